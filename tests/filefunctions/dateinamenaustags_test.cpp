// Names from tags: the composed name for option combinations, the free target path, and runs
// over real MP3 files whose tags mutagen wrote.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/debug_unit.h"
#include "filefunctions/engine/dateinamenaustags_core.h"
#include "tests/filefunctions/ff_fixtures.h"

namespace {

// Builds the four tag values a name can draw on; album and track default to empty, so a case that
// leaves them out tests what an empty value does.
RFFTagValues values(const std::string &artist, const std::string &title,
                    const std::string &album = "", const std::string &track = "")
{
    RFFTagValues v;
    v[fffield_artist] = artist;
    v[fffield_title] = title;
    v[fffield_album] = album;
    v[fffield_track] = track;
    return v;
}

// One table row: what labels a failure, v is the tag input, set changes the default options, and
// name and complete are the expected result and flag.
struct NameCase {
    const char *what;
    RFFTagValues v;
    std::function<void(RNamesFromTagsOptions &)> set;
    std::string name;
    bool complete;
};

}  // namespace

TEST(NameFromTags, OptionCombinations)
{
    // Worked cases: track "5" is padded to "05" but "123" stays, and an empty leading track keeps
    // its separator ("-T") while an empty trailing album leaves none ("A-T"). "AC/DC" and "Live:
    // 1" become "AC DC" and "Live  1", two blanks because only the colon is replaced. Each ".."
    // value ends as ".", giving ".-.".
    const std::vector<NameCase> cases = {
        {"defaults", values("A", "T"), [](auto &) {}, "A-T", true},
        {"blanks around the separator", values("A", "T"), [](auto &o) { o.separatorblanks = true; },
         "A - T", true},
        {"values are trimmed", values("  A ", " T\t"), [](auto &) {}, "A-T", true},
        {"empty album: incomplete, no trailing separator", values("A", "T"),
         [](auto &o) { o.fields[2] = fffield_album; }, "A-T", false},
        {"empty album allowed", values("A", "T"),
         [](auto &o) {
             o.fields[2] = fffield_album;
             // With this flag the same empty album still gives "A-T" but now counts as complete.
             o.evenifincomplete = true;
         },
         "A-T", true},
        {"empty first slot ends the name: start and stop text alone", values("A", "T"),
         [](auto &o) {
             // An empty first slot stops the name at once, so only start and stop text remain,
             // even though artist and title are set.
             o.fields[0] = fffield_none;
             o.starttext = "x";
             o.stoptext = "y";
         },
         "xy", true},
        {"track padded to two digits", values("A", "T", "", "5"),
         [](auto &o) {
             // The track goes first here so its padding shows at the start of the name.
             o.fields = {fffield_track, fffield_title, 0, 0};
         },
         "05-T", true},
        {"long track stays", values("A", "T", "", "123"),
         [](auto &o) {
             o.fields = {fffield_track, fffield_title, 0, 0};
         },
         "123-T", true},
        {"empty track is incomplete", values("A", "T"),
         [](auto &o) {
             o.fields = {fffield_track, fffield_title, 0, 0};
         },
         "-T", false},
        {"other separators", values("A", "T", "L"),
         [](auto &o) {
             o.fields[2] = fffield_album;
             o.separators = {"_", "+", "-"};
         },
         "A_T+L", true},
        {"slash and colon cleaned", values("AC/DC", "Live: 1"), [](auto &) {}, "AC DC-Live  1",
         true},
        {"replacement underscore", values("AC/DC", "x"), [](auto &o) { o.replacement = '_'; },
         "AC_DC-x", true},
        {"dots at the ends cleaned", values("..", ".."), [](auto &) {}, ".-.", true},
        {"non-ASCII kept", values("Ärzte", "日本"), [](auto &) {}, "Ärzte-日本", true},
        {"control characters dropped", values("A\r\nB", "T"), [](auto &) {}, "AB-T", true},
    };
    // Each case starts from default options, so no setting from an earlier row carries over.
    for (const auto &c : cases) {
        RNamesFromTagsOptions o;
        c.set(o);
        // Preset to false, so the cases that expect true only pass if namefromtags writes the
        // flag.
        bool complete = false;
        EXPECT_EQ(namefromtags(c.v, o, complete), c.name) << c.what;
        EXPECT_EQ(complete, c.complete) << c.what;
    }
}

TEST(NameFromTags, RenameTakesTheFirstFreeNumberAndCountsItselfFree)
{
    vxtest::TempDir d;
    // A-T.mp3 and A-T(1).mp3 are taken beforehand, so the first free number for "A-T" is 2; each
    // file holds its own name as content so later reads show which file moved.
    for (const char *n : {"A-T.mp3", "A-T(1).mp3", "song.mp3", "other.mp3"})
        vxtest::write_file(d.file(n), n);
    bool ok = false;
    // The rename is written to the last-actions log once, with the name it gets.
    vxtest::TempDir logdir;
    // The log must be started before the rename and dumped before Debug_Done, or the entry is not
    // captured.
    ASSERT_TRUE(Debug_Init("names from tags", logdir.path()));
    EXPECT_EQ(renametoname(d.file("song.mp3"), "A-T", ok), d.file("A-T(2).mp3"));
    std::string dump;
    debug_dump(dump);
    Debug_Done(false);
    // The log lists every entry once after its time stamp and "> ".
    size_t count = 0;
    const std::string entry = "> Dateinamenwiederherstellung: Umbenennen von";
    // Searching again from p + 1 counts every occurrence, so a doubled log entry would show as 2.
    for (size_t p = dump.find(entry); p != std::string::npos; p = dump.find(entry, p + 1)) ++count;
    EXPECT_EQ(count, 1u) << dump;
    EXPECT_NE(dump.find(d.file("A-T(2).mp3")), std::string::npos) << dump;
    // The log names only the name the file gets, never the taken candidates that were passed over.
    for (const char *taken : {"A-T.mp3", "A-T(1).mp3"})
        EXPECT_EQ(dump.find(d.file(taken)), std::string::npos) << dump;
    EXPECT_TRUE(ok);
    EXPECT_EQ(vxtest::read_file(d.file("A-T(2).mp3")), "song.mp3");
    EXPECT_EQ(vxtest::read_file(d.file("A-T.mp3")), "A-T.mp3") << "never replaced";
    // The file's own name is no collision: it stays as it is.
    EXPECT_EQ(renametoname(d.file("A-T(1).mp3"), "A-T", ok), "");
    EXPECT_TRUE(ok);
    EXPECT_EQ(vxtest::read_file(d.file("A-T(1).mp3")), "A-T(1).mp3");
    // A file that is gone is not renamed and not reported.
    EXPECT_EQ(renametoname(d.file("gone.mp3"), "B", ok), "");
    EXPECT_TRUE(ok);
    // No extension: none is added; a dot in a folder is no extension.
    ::mkdir(d.file("f.d").c_str(), 0755);
    vxtest::write_file(d.file("f.d/noext"), "x");
    EXPECT_EQ(renametoname(d.file("f.d/noext"), "N", ok), d.file("f.d/N"));
    // A rename that fails for another reason is told.
    ::mkdir(d.file("A-T(3).mp3").c_str(), 0755);
    ::mkdir(d.file("ro").c_str(), 0755);
    vxtest::write_file(d.file("ro/x.mp3"), "x");
    // 300 characters plus ".mp3" go past the file system's name limit: the target path is still
    // returned, ok turns false and the file keeps its content.
    const std::string longname(300, 'n');
    EXPECT_EQ(renametoname(d.file("ro/x.mp3"), longname, ok), d.file("ro/" + longname + ".mp3"));
    EXPECT_FALSE(ok) << "a name longer than the file system takes";
    EXPECT_EQ(vxtest::read_file(d.file("ro/x.mp3")), "x");
}

class RenameFromTags : public ::testing::Test {
protected:
    // Builds a file list from the paths and runs the rename with the recorder's hooks, which count
    // steps, collect log pairs and can stop the run.
    void run(const std::vector<std::string> &files, const RNamesFromTagsOptions &o = {})
    {
        auto list = fftest::filelist(files);
        renamefromtags(*list, o, rec.hooks());
    }
    vxtest::TempDir d;
    fftest::RecordingHooks rec;
};

TEST_F(RenameFromTags, RenamesCollisionsCaseAndTheExtendedTagWins)
{
    // upper is lowercase on purpose: a-t.MP3 already carries the name its tags give, so it stays
    // and does not collide with the A-T files.
    const fftest::RTags at{"A", "T"}, v1only{"V1", "Song"}, upper{"a", "t"};
    fftest::put_mp3(d.file("one.mp3"));
    fftest::put_mp3(d.file("two.mp3"));
    fftest::put_mp3(d.file("a-t.MP3"));
    fftest::put_mp3(d.file("three.mp3"));
    // one, two and three all give "A-T" and receive A-T, A-T(1), A-T(2) in list order; old.mp3 has
    // only a simple tag and becomes V1-Song.
    fftest::set_v2({{d.file("one.mp3"), at},
                    {d.file("two.mp3"), at},
                    {d.file("a-t.MP3"), upper},
                    {d.file("three.mp3"), at}});
    // The simple tag says otherwise; the extended tag wins.
    fftest::append_v1(d.file("three.mp3"), v1only);
    fftest::make_mp3(d.file("old.mp3"), nullptr, &v1only);
    // one.mp3 is first in the list and so gets the plain A-T.mp3; its bytes are kept to compare
    // after the rename.
    const std::string before = vxtest::read_file(d.file("one.mp3"));

    // The list holds seven rows: five files, an empty row and a missing file.
    run({d.file("one.mp3"), d.file("two.mp3"), d.file("a-t.MP3"), d.file("three.mp3"),
         d.file("old.mp3"), "", d.file("gone.mp3")});

    EXPECT_EQ(fftest::tree(d.path()),
              (std::vector<std::string>{"A-T(1).mp3", "A-T(2).mp3", "A-T.mp3", "V1-Song.mp3",
                                        "a-t.MP3"}));
    EXPECT_EQ(vxtest::read_file(d.file("A-T.mp3")), before) << "a rename keeps the bytes";
    EXPECT_EQ(rec.steps, 7) << "an empty row is counted too";
    ASSERT_EQ(rec.log.size(), 1u) << "only the missing file's tags could not be read";
    EXPECT_EQ(rec.log[0].first, d.file("gone.mp3"));
    // rfind with position 0 only matches at the start, so this checks the detail begins with that
    // text.
    EXPECT_EQ(rec.log[0].second.rfind("Fehler beim Laden des Tag ", 0), 0u);
}

TEST_F(RenameFromTags, HostileTagsStayInTheFolder)
{
    // Expected outcomes: "../../etc" becomes ". .. etc" and "a/b" becomes "a b" (slashes to
    // blanks, end dots cleaned), line breaks are dropped, "-rf" is kept as is, and every result
    // stays inside m.
    const std::vector<std::string> artists = {"..",     "../../etc", "a/b", ".",
                                              "x\r\ny", "-rf",       "/",   "\r\n"};
    std::vector<std::pair<std::string, fftest::RTags>> tagged;
    std::vector<std::string> files;
    ::mkdir(d.file("m").c_str(), 0755);
    for (size_t i = 0; i < artists.size(); ++i) {
        const std::string p = d.file("m/f" + std::to_string(i) + ".mp3");
        fftest::put_mp3(p);
        tagged.push_back({p, {artists[i], ""}});
        files.push_back(p);
    }
    fftest::set_v2(tagged);
    RNamesFromTagsOptions o;
    // Only the artist slot is used, so the empty titles do not make the names incomplete.
    o.fields = {fffield_artist, 0, 0, 0};
    run(files, o);
    const auto t = fftest::tree(d.path());
    EXPECT_EQ(t, (std::vector<std::string>{"m/-rf.mp3", "m/. .. etc.mp3", "m/a b.mp3", "m/f0.mp3",
                                           "m/f3.mp3", "m/f6.mp3", "m/f7.mp3", "m/xy.mp3"}));
    // "..", "." and "/" leave nothing usable: each is logged and stays; a tag of line breaks
    // alone is an empty value (the file stays without a word).
    std::vector<std::string> refused;
    for (const auto &[m, dtl] : rec.log)
        if (dtl.find("kein gültiger Dateiname") != std::string::npos) refused.push_back(m);
    EXPECT_EQ(refused, (std::vector<std::string>{files[0], files[3], files[6]}));
}

TEST_F(RenameFromTags, UnusableNameIsToldOnlyForAFileThatWouldBeRenamed)
{
    // The artist ".." gives no usable name. A file that is not to be renamed anyway (its title
    // is empty, or its path lacks the character) stays without a word.
    for (const char *n : {"incomplete.mp3", "nochar.mp3", "told~.mp3"}) fftest::put_mp3(d.file(n));
    // All three files give the unusable artist "..", and all but incomplete.mp3 are rerun with
    // only the artist slot.
    fftest::set_v2({{d.file("incomplete.mp3"), {"..", ""}},
                    {d.file("nochar.mp3"), {"..", ""}},
                    {d.file("told~.mp3"), {"..", ""}}});
    // Default options use artist and title, and the title is empty, so this file is skipped as
    // incomplete before its name is checked.
    run({d.file("incomplete.mp3")});
    RNamesFromTagsOptions o;
    o.fields = {fffield_artist, 0, 0, 0};
    // With this option only told~.mp3 qualifies, so it alone reaches the name check and is logged.
    o.onlywithchar = true;
    run({d.file("nochar.mp3"), d.file("told~.mp3")}, o);
    EXPECT_EQ(fftest::tree(d.path()),
              (std::vector<std::string>{"incomplete.mp3", "nochar.mp3", "told~.mp3"}));
    ASSERT_EQ(rec.log.size(), 1u);
    EXPECT_EQ(rec.log[0].first, d.file("told~.mp3"));
    EXPECT_NE(rec.log[0].second.find("kein gültiger Dateiname"), std::string::npos);
}

TEST_F(RenameFromTags, OnlyFilesWithTheCharacterAndEmptyNames)
{
    ::mkdir(d.file("x~y").c_str(), 0755);
    const fftest::RTags at{"A", "T"};
    // The "~" in x~y/in.mp3 sits only in the folder, yet that file is renamed, so the whole path
    // is checked, not just the file name; the upper-case extension of SONGNA~1.MP3 is kept.
    for (const char *n : {"SONGNA~1.MP3", "song.mp3", "x~y/in.mp3"}) fftest::put_mp3(d.file(n));
    fftest::set_v2(
        {{d.file("SONGNA~1.MP3"), at}, {d.file("song.mp3"), at}, {d.file("x~y/in.mp3"), at}});
    RNamesFromTagsOptions o;
    o.onlywithchar = true;
    run({d.file("SONGNA~1.MP3"), d.file("song.mp3"), d.file("x~y/in.mp3")}, o);
    EXPECT_EQ(fftest::tree(d.path()),
              (std::vector<std::string>{"A-T.MP3", "song.mp3", "x~y/A-T.mp3"}));

    // An empty first slot without start and stop text renames nothing.
    RNamesFromTagsOptions none;
    // No slot and no start or stop text give an empty name, and the tree below shows no file is
    // touched.
    none.fields = {0, 0, 0, 0};
    run({d.file("A-T.MP3"), d.file("song.mp3")}, none);
    EXPECT_EQ(fftest::tree(d.path()),
              (std::vector<std::string>{"A-T.MP3", "song.mp3", "x~y/A-T.mp3"}));
}

TEST_F(RenameFromTags, AbortEndsTheRun)
{
    const fftest::RTags at{"A", "T"};
    fftest::put_mp3(d.file("1.mp3"));
    fftest::put_mp3(d.file("2.mp3"));
    fftest::set_v2({{d.file("1.mp3"), at}, {d.file("2.mp3"), at}});
    // The recorder stops the run after two steps; the tree shows 1.mp3 renamed and 2.mp3 left as
    // it was.
    rec.stopafter = 2;
    run({d.file("1.mp3"), d.file("2.mp3")});
    EXPECT_EQ(fftest::tree(d.path()), (std::vector<std::string>{"2.mp3", "A-T.mp3"}));
}
