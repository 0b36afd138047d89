// Settings file values: encodings, typed reads, bookkeeping at start, the directory
// composition, and the write-back at close.
#include <gtest/gtest.h>

#include <set>

#include "core/settingsfile_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "tests/app/settingsfile_fake.h"
#include "tests/support/testutil.h"

#include <glib.h>

#include "platform/messagesink.h"

using vxtest::FakeIni;
using vxtest::FakeIniData;

namespace {

// A fresh engine with a fixed seed starts from the same state on each call, so every load draws
// the same random sequence for the user id.
std::mt19937 fixed_rng() { return std::mt19937(12345); }

// Each call makes a new fixed-seed engine, so two loads in one test draw the same numbers. The
// version "7.23" and day number 46000 serve as defaults for tests that don't care about them.
void load(ISettingsIni &ini, const std::string &version = "7.23", int64_t today = 46000)
{
    auto rng = fixed_rng();
    LoadConfigValues(ini, version, today, rng);
}

}  // namespace

// Each case is checked in both directions: encoding the decoded text gives the stored form, and
// decoding the stored form gives the decoded text back. Empty text and text without quotes pass
// through unchanged.
TEST(SettingsEncoding, QuoteAndEqualsEncodingsRoundTripAndMapTheMarkers)
{
    struct Case {
        std::string decoded, stored;
    };
    // Quote encoding: '"' <-> '#'. A '#' typed by the user comes back as '"'.
    for (const Case &c :
         std::vector<Case>{{"ffmpeg -i \"%i\" -f wav \"%o\"", "ffmpeg -i #%i# -f wav #%o#"},
                           {"", ""},
                           {"no quotes", "no quotes"}}) {
        EXPECT_EQ(QuoteEncode(c.decoded), c.stored);
        EXPECT_EQ(QuoteDecode(c.stored), c.decoded);
    }
    EXPECT_EQ(QuoteDecode(QuoteEncode("a#b")), "a\"b");
    // The equals encoding stores '=' as '$' and turns it back into '=' on decode; the ':' and '-'
    // in the value are left alone.
    EXPECT_EQ(EqualsEncode("scale=640:-1"), "scale$640:-1");
    EXPECT_EQ(EqualsDecode("scale$640:-1"), "scale=640:-1");
}

// Only a leading '1' counts as true for a present, non-empty value, so "10" is true while "true",
// "yes" and " 1" are false. An empty stored value and an absent key both give the default.
TEST(SettingsEncoding, BooleansAreReadByTheirFirstCharacter)
{
    struct Case {
        const char *stored;  // nullptr: key absent
        bool def, expected;
    };
    const Case cases[] = {{"1", false, true},    {"0", true, false},   {"10", false, true},
                          {"true", true, false}, {"", true, true},     {"", false, false},
                          {nullptr, true, true}, {" 1", false, false}, {"yes", true, false}};
    for (const Case &c : cases) {
        FakeIniData d;
        FakeIni ini(d);
        // The section and key are written in one letter case and read in another; the lookup still
        // finds them because the fake compares names without regard to case.
        if (c.stored) ini.WriteString("KONFIG", "flag", c.stored);
        EXPECT_EQ(IniReadBool(ini, "konfig", "FLAG", c.def), c.expected)
            << (c.stored ? c.stored : "(absent)") << " default " << c.def;
    }
}

// Only a whole, valid integer is taken. "12abc" and an empty value fall back to the default 1,
// just as the missing key falls back to 5.
TEST(SettingsEncoding, IntegersFallBackToTheDefaultWhenMalformed)
{
    FakeIniData d;
    FakeIni ini(d);
    ini.WriteString("S", "a", "42");
    ini.WriteString("S", "b", "-7");
    ini.WriteString("S", "c", "12abc");
    ini.WriteString("S", "d", "");
    EXPECT_EQ(IniReadInt(ini, "S", "a", 1), 42);
    EXPECT_EQ(IniReadInt(ini, "S", "b", 1), -7);
    EXPECT_EQ(IniReadInt(ini, "S", "c", 1), 1);
    EXPECT_EQ(IniReadInt(ini, "S", "d", 1), 1);
    EXPECT_EQ(IniReadInt(ini, "S", "missing", 5), 5);
}

// IniWriteText turns each '\r' and each '\n' into one blank, so "\r\n" becomes two blanks. The
// stored text stays on one line, and "[KONFIG]" can never stand as a section header of its own.
TEST(SettingsEncoding, LineBreaksInTextsAreNeverWritten)
{
    FakeIniData d;
    FakeIni ini(d);
    IniWriteText(ini, "DECODER", "ExtDecoderCMD", "ffmpeg\r\n[KONFIG]\neulaok=1");
    std::string v = ini.ReadString("DECODER", "ExtDecoderCMD", "");
    EXPECT_EQ(v.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(v, "ffmpeg  [KONFIG] eulaok=1");
}

// An empty KONFIG section counts as a first start. The version is stored trimmed (" 7.23 " becomes
// "7.23"), the day passed in becomes INSTDATUM in both the file and the global, and UCOUNT starts
// at 1.
TEST(SettingsLoad, FirstStartWritesTheBookkeepingKeys)
{
    FakeIniData d;
    FakeIni ini(d);
    ini.WriteString("FORM_Mainform", "TOP", "5");
    load(ini, " 7.23 ", 46000);
    EXPECT_EQ(ini.ReadString("KONFIG", "PROGVERS", ""), "7.23");
    EXPECT_EQ(ini.ReadString("KONFIG", "INSTDATUM", ""), "46000");
    EXPECT_EQ(INSTDATUM, 46000);
    EXPECT_EQ(ini.ReadString("KONFIG", "UCOUNT", ""), "1");
    EXPECT_EQ(UCOUNT, 1);
    // A new install starts with the default window placement.
    EXPECT_FALSE(ini.Has("FORM_Mainform", "TOP"));
    // The user id: 25 letters A..Y, stored.
    ASSERT_EQ(userid.size(), 25u);
    for (char c : userid) EXPECT_TRUE(c >= 'A' && c <= 'Y') << c;
    EXPECT_EQ(ini.ReadString("KONFIG", "userid", ""), userid);
}

// A matching PROGVERS keeps the stored install date 45000 and the id "ABC". UCOUNT goes from 6 to
// 7, both in the global and in the file, and the window placement key survives.
TEST(SettingsLoad, SameVersionKeepsDateAndIdAndCountsTheStart)
{
    FakeIniData d;
    FakeIni ini(d);
    ini.WriteString("KONFIG", "INSTDATUM", "45000");
    ini.WriteString("KONFIG", "PROGVERS", "7.23");
    ini.WriteString("KONFIG", "userid", "ABC");
    ini.WriteString("KONFIG", "UCOUNT", "6");
    ini.WriteString("FORM_Mainform", "TOP", "5");
    load(ini, "7.23", 46000);
    EXPECT_EQ(INSTDATUM, 45000);
    EXPECT_EQ(userid, "ABC");
    EXPECT_EQ(UCOUNT, 7);
    EXPECT_EQ(ini.ReadString("KONFIG", "UCOUNT", ""), "7");
    EXPECT_TRUE(ini.Has("FORM_Mainform", "TOP"));

    // A new version resets the install date and the window placement, not the id.
    load(ini, "7.24", 46001);
    // After the version changes, INSTDATUM takes the new day 46001 instead of keeping 45000.
    EXPECT_EQ(INSTDATUM, 46001);
    EXPECT_EQ(ini.ReadString("KONFIG", "PROGVERS", ""), "7.24");
    EXPECT_EQ(userid, "ABC");
    EXPECT_FALSE(ini.Has("FORM_Mainform", "TOP"));
}

// 200 ids of 25 letters each make 5000 draws. Exactly 25 distinct letters, with 'A' the smallest
// and 'Y' the largest, means every letter from A to Y turns up and 'Z' never does.
TEST(SettingsLoad, UserIdsUseAllLettersAToYAndNeverZ)
{
    std::mt19937 rng(7);
    std::set<char> seen;
    for (int i = 0; i < 200; ++i)
        for (char c : NewUserId(rng)) seen.insert(c);
    EXPECT_EQ(seen.size(), 25u);
    EXPECT_EQ(*seen.begin(), 'A');
    EXPECT_EQ(*seen.rbegin(), 'Y');
}

// The empty file shows the defaults. The loop then shows three things: the accessibility key is
// found in any letter case, only the first character of "_x" is taken for ReplaceFileChar, and
// dpabfragepos is read from MANUELLEAUSWAHL.
TEST(SettingsLoad, FlagsDefaultsAndBothSpellingsOfTheAccessibilityKey)
{
    {
        FakeIniData d;
        FakeIni ini(d);
        load(ini);
        EXPECT_FALSE(debugstart);
        EXPECT_TRUE(DPIscaling);
        EXPECT_FALSE(Barrierefrei);
        EXPECT_TRUE(UnicodeTagsErzeugen);
        EXPECT_EQ(ReplaceFileChar, ' ');
        EXPECT_EQ(dpabfragepos, 1);
    }
    for (const char *key : {"BarriereFrei", "Barrierefrei", "BARRIEREFREI"}) {
        FakeIniData d;
        FakeIni ini(d);
        ini.WriteString("konfig", key, "1");
        ini.WriteString("KONFIG", "ReplaceFileChar", "_x");
        ini.WriteString("KONFIG", "DebugStart", "1");
        ini.WriteString("MANUELLEAUSWAHL", "dpabfragepos", "17");
        load(ini);
        EXPECT_TRUE(Barrierefrei) << key;
        EXPECT_EQ(ReplaceFileChar, '_');
        EXPECT_TRUE(debugstart);
        EXPECT_EQ(dpabfragepos, 17);
    }
}

// Each of these stored values falls back to a blank: an empty value, either slash, a multi-byte
// character, a tab, ':', '?' and '*'.
TEST(SettingsLoad, ReplacementCharacterThatCannotStandInANameBecomesABlank)
{
    for (const char *stored : {"", "/", "\\", "\xc3\xa4", "\t", ":", "?", "*"}) {
        FakeIniData d;
        FakeIni ini(d);
        ini.WriteString("KONFIG", "ReplaceFileChar", stored);
        load(ini);
        EXPECT_EQ(ReplaceFileChar, ' ') << stored;
    }
}

// The entries verz1, verz2 and so on are read in order. An empty entry ends the list and is not
// kept. A blank-only entry "  " is kept, but reading stops after it, so "/b" is lost. A '!' prefix
// is kept, and of 30 entries only the first 25 are read.
TEST(SettingsLoad, CompositionStopsAtTheFirstBlankEntryAndAfter25)
{
    struct Case {
        std::vector<std::string> stored;
        std::vector<std::string> expected;
    };
    std::vector<std::string> thirty, first25;
    for (int i = 1; i <= 30; ++i) thirty.push_back("/d" + std::to_string(i));
    first25.assign(thirty.begin(), thirty.begin() + 25);
    const Case cases[] = {
        {{"/a", "  ", "/b"}, {"/a", "  "}},
        {{"", "/b"}, {}},
        {{"!/music", "/video"}, {"!/music", "/video"}},
        {thirty, first25},
    };
    for (const Case &c : cases) {
        FakeIniData d;
        FakeIni ini(d);
        for (size_t i = 0; i < c.stored.size(); ++i)
            ini.WriteString("VERZEICHNISAUTOMATIK", "verz" + std::to_string(i + 1), c.stored[i]);
        // zusammenstellung is given a leftover entry before each load, to show that the load
        // empties it whatever it reads.
        zusammenstellung = {"/left over"};
        load(ini);
        EXPECT_EQ(letztezusammenstellung, c.expected);
        EXPECT_TRUE(zusammenstellung.empty());
    }
}

// Values are set that differ from the defaults, so the read-back after the save proves they were
// written. Keys the save does not handle, such as eulaok and OTHER/keep, must survive.
TEST(SettingsSave, WritesTheGlobalsEncodedAndKeepsUnknownKeys)
{
    FakeIniData d;
    FakeIni ini(d);
    ini.WriteString("KONFIG", "eulaok", "1");
    ini.WriteString("OTHER", "keep", "me");
    ini.WriteString("VERZEICHNISAUTOMATIK", "verz1", "/old1");
    ini.WriteString("VERZEICHNISAUTOMATIK", "verz2", "/old2");
    ini.WriteString("VERZEICHNISAUTOMATIK", "verz3", "/old3");
    load(ini);

    debugstart = true;
    Barrierefrei = true;
    ReplaceFileChar = '_';
    dpabfragepos = 3;
    ExtDecoderVerwenden = true;
    ExtDecoderCMD = "ffmpeg -i \"%i\" \"%o\"";
    ExtEncoderHelp = "say \"hi\"";
    ExtEncoderParamScale = "-vf scale=640:-1";
    ExtEncoderAuswahlFramerate = "\"25\"";
    zusammenstellung = {"!/m", "/n"};
    SaveConfigValues(ini);

    EXPECT_EQ(ini.ReadString("KONFIG", "eulaok", ""), "1");
    EXPECT_EQ(ini.ReadString("OTHER", "keep", ""), "me");
    EXPECT_EQ(ini.ReadString("KONFIG", "debugstart", ""), "1");
    EXPECT_EQ(ini.ReadString("KONFIG", "BarriereFrei", ""), "1");
    EXPECT_EQ(ini.ReadString("KONFIG", "ReplaceFileChar", ""), "_");
    EXPECT_EQ(ini.ReadString("MANUELLEAUSWAHL", "dpabfragepos", ""), "3");
    EXPECT_EQ(ini.ReadString("DECODER", "ExtDecoderVerwenden", ""), "1");
    EXPECT_EQ(ini.ReadString("DECODER", "ExtDecoderCMD", ""), "ffmpeg -i #%i# #%o#");
    // ExtEncoderHelp is stored with its quotes as they stand. Its value is not quote-encoded,
    // unlike ExtDecoderCMD and ExtEncoderAuswahlFramerate.
    EXPECT_EQ(ini.ReadString("ENCODER", "ExtEncoderHelp", ""), "say \"hi\"");
    EXPECT_EQ(ini.ReadString("ENCODER", "ExtEncoderParamScale", ""), "-vf scale$640:-1");
    EXPECT_EQ(ini.ReadString("ENCODER", "ExtEncoderAuswahlFramerate", ""), "#25#");
    // The composition replaces the old section entirely.
    EXPECT_EQ(ini.ReadString("VERZEICHNISAUTOMATIK", "verz1", ""), "!/m");
    EXPECT_EQ(ini.ReadString("VERZEICHNISAUTOMATIK", "verz2", ""), "/n");
    // verz3 disappears because the save replaces the whole section with just the two current
    // entries.
    EXPECT_FALSE(ini.Has("VERZEICHNISAUTOMATIK", "verz3"));

    // Read back: the same values.
    ExtDecoderCMD.clear();
    ExtEncoderParamScale.clear();
    ExtEncoderAuswahlFramerate.clear();
    // The encoded globals were cleared first, so the values checked here can only come from the
    // file. The load turns '#' back into '"' and '$' back into '=', and the saved composition
    // comes back as letztezusammenstellung.
    load(ini);
    EXPECT_EQ(ExtDecoderCMD, "ffmpeg -i \"%i\" \"%o\"");
    EXPECT_EQ(ExtEncoderParamScale, "-vf scale=640:-1");
    EXPECT_EQ(ExtEncoderAuswahlFramerate, "\"25\"");
    EXPECT_EQ(letztezusammenstellung, (std::vector<std::string>{"!/m", "/n"}));
    EXPECT_TRUE(debugstart);
}

// An empty zusammenstellung makes the save leave VERZEICHNISAUTOMATIK as it was, instead of
// erasing it, so "/old1" survives.
TEST(SettingsSave, AnEmptyCompositionLeavesTheStoredOneAlone)
{
    FakeIniData d;
    FakeIni ini(d);
    ini.WriteString("VERZEICHNISAUTOMATIK", "verz1", "/old1");
    zusammenstellung.clear();
    SaveConfigValues(ini);
    EXPECT_EQ(ini.ReadString("VERZEICHNISAUTOMATIK", "verz1", ""), "/old1");
}

// 790 by 590 is still large enough; one pixel less in either dimension triggers the warning.
TEST(SettingsMisc, ScreenSizeWarningBelow790x590)
{
    EXPECT_FALSE(ScreenTooSmall(800, 600));
    EXPECT_FALSE(ScreenTooSmall(790, 590));
    EXPECT_TRUE(ScreenTooSmall(789, 600));
    EXPECT_TRUE(ScreenTooSmall(800, 589));
}

TEST(SettingsMisc, DayNumbersCountFrom30December1899)
{
    // Local noon avoids a time-zone edge.
    std::tm tm{};
    tm.tm_year = 2000 - 1900;
    tm.tm_mon = 0;
    tm.tm_mday = 1;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    // Noon of the first day of 2000 gives day 36526, and the same day in 1970 gives 25569. This
    // shows that whole days are counted from the epoch named in the test.
    EXPECT_EQ(DayNumber(std::mktime(&tm)), 36526);
    tm.tm_year = 1970 - 1900;
    EXPECT_EQ(DayNumber(std::mktime(&tm)), 25569);
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 14;
    // BackupTimeStamp writes the local time as year-month-day, then hour, minute and second,
    // joined by '_'.
    EXPECT_EQ(BackupTimeStamp(std::mktime(&tm)), "2026-12-14_12_00_00");
}

// Loading with the same version changes only UCOUNT, from 2 to 3. The comment line, the key order
// and the blanks around '=' in the foreign section stay byte for byte.
TEST(SettingsFile, StartAndCloseThroughTheRealFileKeepUnknownContent)
{
    vxtest::TempDir dir;
    const std::string path = dir.file("Vendrolix.ini");
    vxtest::write_file(path,
                       "; comment\n[KONFIG]\neulaok=1\nPROGVERS=7.23\nINSTDATUM=45000\n"
                       "userid=ABC\nUCOUNT=2\n[Fremd]\nkey = value with blanks \n");
    {
        auto ini = OpenSettingsIni(path);
        load(*ini, "7.23", 46000);
    }
    EXPECT_EQ(vxtest::read_file(path),
              "; comment\n[KONFIG]\neulaok=1\nPROGVERS=7.23\nINSTDATUM=45000\n"
              "userid=ABC\nUCOUNT=3\n[Fremd]\nkey = value with blanks \n");

    // The line breaks in the command become blanks when saved. So "eulaok=0" ends up inside the
    // ExtDecoderCMD value and never stands as a line of its own, while the real eulaok=1 stays.
    ExtDecoderCMD = "ffmpeg -i \"%i\"\n[KONFIG]\neulaok=0";
    zusammenstellung = {"/music"};
    {
        auto ini = OpenSettingsIni(path);
        SaveConfigValues(*ini);
    }
    const std::string saved = vxtest::read_file(path);
    EXPECT_NE(saved.find("[Fremd]\nkey = value with blanks \n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("ExtDecoderCMD=ffmpeg -i #%i# [KONFIG] eulaok=0\n"), std::string::npos)
        << saved;
    EXPECT_NE(saved.find("eulaok=1\n"), std::string::npos);
    EXPECT_EQ(saved.find("\neulaok=0\n"), std::string::npos);
    EXPECT_NE(saved.find("[VERZEICHNISAUTOMATIK]\nverz1=/music\n"), std::string::npos);
    // No temporary file is left beside it.
    int entries = 0;
    // Only the settings file may remain in the temporary folder after the saves.
    if (GDir *d = g_dir_open(dir.path().c_str(), 0, nullptr)) {
        while (g_dir_read_name(d)) ++entries;
        g_dir_close(d);
    }
    EXPECT_EQ(entries, 1);
    zusammenstellung.clear();
    ExtDecoderCMD.clear();
}

// The inner scope destroys the settings object before the file is read. A file that did not exist
// before is then found to hold all four bookkeeping keys.
TEST(SettingsFile, MissingFileIsCreatedWithTheBookkeepingKeys)
{
    vxtest::TempDir dir;
    const std::string path = dir.file("Vendrolix.ini");
    {
        auto ini = OpenSettingsIni(path);
        load(*ini, "7.23", 46000);
    }
    const std::string s = vxtest::read_file(path);
    EXPECT_NE(s.find("PROGVERS=7.23"), std::string::npos) << s;
    EXPECT_NE(s.find("INSTDATUM=46000"), std::string::npos) << s;
    EXPECT_NE(s.find("UCOUNT=1"), std::string::npos) << s;
    EXPECT_NE(s.find("userid=" + userid), std::string::npos) << s;
}

namespace {

// A fixed local time, so the backup names in the reset tests can be spelled out as the stamp
// string.
std::time_t fixed_clock()
{
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 14;
    tm.tm_hour = 15;
    tm.tm_min = 4;
    tm.tm_sec = 9;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Each test gets a Backup folder, a settings file holding a user id and other keys, and
// dp_work.tmp. Messages sent to the sink are recorded, and the destructor restores the previous
// handler.
struct ResetFixture {
    vxtest::TempDir dir;
    std::vector<std::pair<vx::MsgKind, std::string>> messages;
    vx::MessageHandler old;
    ResetFixture()
    {
        g_mkdir_with_parents(dir.file("Backup").c_str(), 0755);
        vxtest::write_file(dir.file("Vendrolix.ini"),
                           "[KONFIG]\neulaok=1\nuserid=KEEPME\nUCOUNT=9\n[DECODER]\nx=1\n");
        vxtest::write_file(dir.file("dp_work.tmp"), "#DOPPELT\n");
        old = vx::set_message_handler(
            [this](vx::MsgKind k, const std::string &t) { messages.emplace_back(k, t); });
    }
    ~ResetFixture() { vx::set_message_handler(old); }
};

}  // namespace

TEST(SettingsReset, MovesTheFileToBackupAndKeepsOnlyTheUserId)
{
    ResetFixture f;
    // The folder is passed with a trailing slash here and without one in the next test.
    ASSERT_TRUE(ResetConfigurationFiles(f.dir.path() + "/", fixed_clock(), DefaultResetFileOps()));
    const std::string stamp = "2026-12-14_15_04_09";
    EXPECT_EQ(vxtest::read_file(f.dir.file("Backup/Vendrolix.inibackup_" + stamp)),
              "[KONFIG]\neulaok=1\nuserid=KEEPME\nUCOUNT=9\n[DECODER]\nx=1\n");
    // The old file is moved to the backup name, and the new file keeps only the KONFIG userid.
    // dp_work.tmp is renamed with the stamp as its suffix, and no message is sent.
    EXPECT_EQ(vxtest::read_file(f.dir.file("Vendrolix.ini")), "[KONFIG]\nuserid=KEEPME\n");
    EXPECT_TRUE(vxtest::file_exists(f.dir.file("dp_work.tmp_" + stamp)));
    EXPECT_FALSE(vxtest::file_exists(f.dir.file("dp_work.tmp")));
    EXPECT_TRUE(f.messages.empty());
}

TEST(SettingsReset, AnExistingBackupIsNeverReplaced)
{
    ResetFixture f;
    const std::string backup = f.dir.file("Backup/Vendrolix.inibackup_2026-12-14_15_04_09");
    vxtest::write_file(backup, "older backup");
    // When the backup name is already taken, the call returns false and changes nothing. It
    // reports exactly one error, which names the folder after a '\r'.
    EXPECT_FALSE(ResetConfigurationFiles(f.dir.path(), fixed_clock(), DefaultResetFileOps()));
    EXPECT_EQ(vxtest::read_file(backup), "older backup");
    EXPECT_EQ(vxtest::read_file(f.dir.file("Vendrolix.ini")),
              "[KONFIG]\neulaok=1\nuserid=KEEPME\nUCOUNT=9\n[DECODER]\nx=1\n");
    EXPECT_TRUE(vxtest::file_exists(f.dir.file("dp_work.tmp")));
    ASSERT_EQ(f.messages.size(), 1u);
    EXPECT_EQ(f.messages[0].first, vx::MsgKind::Error);
    EXPECT_EQ(f.messages[0].second,
              "Fehler beim Löschen der Konfigurationsdatei. Bitte Anwendung schließen und Datei "
              "manuell löschen\rstartpfad_write: " +
                  f.dir.path());
}
