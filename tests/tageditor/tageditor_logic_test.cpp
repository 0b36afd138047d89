// The tag editor's rules without the window: names from file names, display names, group
// texts, renaming, the file box texts and the decision which tag may be written back.
#include <gtest/gtest.h>

#include <clocale>
#include <optional>

#include "tageditor/tageditor_logic_unit.h"
#include "tageditorapp/tageditorapp_main_unit.h"
#include "tests/support/testutil.h"

using namespace vx::tageditor;
using vxtest::file_exists;
using vxtest::read_file;
using vxtest::TempDir;
using vxtest::write_file;

TEST(TageditorLogic, ArtistAndTitleFromFileName)
{
    struct Case {
        const char *name, *artist, *title;
    } cases[] = {
        {"Jay-Z - Song-Title", "Jay", "Z  SongTitle"},
        {"Just a title", "", "Just a title"},
        {"Band - ", "", "Band"},
        {" - Song", "", "Song"},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        std::string artist = "x", title = "y";
        splitartisttitle(c.name, artist, title);
        EXPECT_EQ(artist, c.artist) << c.name;
        EXPECT_EQ(title, c.title) << c.name;
    }
}

TEST(TageditorLogic, DisplayNameAndRenameProposal)
{
    struct Case {
        const char *t2, *t1, *a2, *a1, *display, *proposal;
    } cases[] = {
        {"X", "", "", "", "X", "X.mp3"},
        {"", "", "A", "", "A", "A - .mp3"},
        {"  ", "Simple", " ", "Band", "Band - Simple", "Band - Simple.mp3"},
        {"Ext", "Simple", "", "", "Ext", "Ext.mp3"},
        {"", "", "", "", "a", ""},
        // Characters that cannot stand in a file name become blanks.
        {"What?/Why", "", "AC/DC", "", "AC/DC - What?/Why", "AC DC - What  Why.mp3"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tagdisplayname(c.t2, c.t1, c.a2, c.a1, "/m/a.mp3"), c.display) << c.display;
        EXPECT_EQ(renameproposal(c.t2, c.t1, c.a2, c.a1, "/m/a.mp3"), c.proposal) << c.display;
    }
}

TEST(TageditorLogic, GroupTexts)
{
    EXPECT_EQ(splitgroups("a/ /b/"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(splitgroups("  "), std::vector<std::string>{});
    EXPECT_EQ(joingroups({"a", "", " b ", "  ", "c"}), "a/b/c");
    EXPECT_EQ(joingroups({}), "");
    EXPECT_EQ(addmarkerletter("[I]", 'D'), "[ID]");
    EXPECT_EQ(addmarkerletter("[ID]", 'D'), "[ID]");
    EXPECT_EQ(addmarkerletter("", 'A'), "[A]");
}

TEST(TageditorLogic, FileBoxTexts)
{
    // Two decimals with a decimal comma, whatever the locale's separator.
    for (bool comma : {false, true}) {
        std::optional<vxtest::CommaNumbers> numbers;
        if (comma) {
            numbers.emplace();
            ASSERT_TRUE(numbers->ok()) << "no German locale can be made here";
        }
        EXPECT_EQ(filesizetext(1572864), "1,50 MB");
        EXPECT_EQ(filesizetext(0), "0,00 MB");
        EXPECT_EQ(filesizetext(5242880 + 5243), "5,01 MB");
    }
    EXPECT_EQ(filetypetext("/m/song.mp3"), ".MP3 (Audio)");
    EXPECT_EQ(filetypetext("/m/clip.mp4"), ".MP4 (Audio) (Video)");
    EXPECT_EQ(filetypetext("/m.d/noext"), ".D/NOEXT");
    EXPECT_EQ(filetypetext("/m/x.xyz"), ".XYZ");
    EXPECT_EQ(coverexportname("/m/a.flac", ".png"), "/m/a_Cover.png");
    EXPECT_EQ(coverexportname("/m.d/a", ".jpg"), "/m.d/a_Cover.jpg");
    EXPECT_EQ(progresspercent(0, 5), 0);
    EXPECT_EQ(progresspercent(200, 1), 0);  // 0.5 rounds to even
    EXPECT_EQ(progresspercent(200, 3), 2);  // 1.5 rounds to even
    EXPECT_EQ(progresspercent(3, 3), 100);
    EXPECT_EQ(rawframetext(std::string(" ab\x01\xC3\xA4 c\n ", 10)), "ab c");
}

TEST(TageditorLogic, RenameStaysInTheFolderAndNeverReplaces)
{
    TempDir d;
    std::string src = d.file("a.mp3");
    write_file(src, "audio");
    write_file(d.file("taken.mp3"), "other");
    std::string newpath;
    struct Case {
        const char *name;
        RenameResult want;
    } refused[] = {{"", RenameResult::BadName},
                   {".", RenameResult::BadName},
                   {"..", RenameResult::BadName},
                   {"sub/b.mp3", RenameResult::BadName},
                   {"../b.mp3", RenameResult::BadName},
                   {"b\nc.mp3", RenameResult::BadName},
                   {"taken.mp3", RenameResult::Failed},
                   {"a.mp3", RenameResult::Unchanged},
                   // The format of the file stays what its extension says.
                   {"a.flac", RenameResult::ExtensionChanged},
                   {"a", RenameResult::ExtensionChanged},
                   {"a.mp3.ogg", RenameResult::ExtensionChanged}};
    for (const Case &c : refused) {
        EXPECT_EQ(renamefile(src, c.name, newpath), c.want) << c.name;
        EXPECT_EQ(newpath, "");
    }
    EXPECT_EQ(read_file(src), "audio");
    EXPECT_EQ(read_file(d.file("taken.mp3")), "other");
    ASSERT_EQ(renamefile(src, "b c.MP3", newpath), RenameResult::Renamed);
    EXPECT_EQ(newpath, d.file("b c.MP3"));
    EXPECT_FALSE(file_exists(src));
    EXPECT_EQ(read_file(newpath), "audio");
}

// A field shows every value of a multi-value tag field apart, and hands back the value
// exactly as read unless its text was edited.
TEST(TageditorLogic, FieldsShowValuesApartAndKeepWhatWasNotEdited)
{
    using namespace std::string_literals;
    struct Case {
        std::string read;
        bool keeplinebreaks;
        std::string shown;
    } shown[] = {
        {"Artist A\0Artist B"s, false, "Artist A; Artist B"},
        {"Rock\0\x01Jazz\0"s, false, "Rock; Jazz"},
        {" Titel\t "s, false, "Titel"},
        {"eins\r\nzwei"s, true, "eins\r\nzwei"},
        {"eins\r\nzwei"s, false, "einszwei"},
        {"AC/DC"s, false, "AC/DC"},
        {""s, false, ""},
    };
    for (const Case &c : shown) {
        EXPECT_EQ(fielddisplaytext(c.read, c.keeplinebreaks), c.shown) << c.shown;
        // Not edited: the value as read, also where the display had to change it.
        EXPECT_EQ(fieldsavevalue(c.read, c.shown, c.shown), c.read) << c.shown;
    }
    // Edited: the new text; values typed apart in a field read with several values go back
    // apart, a field read with one value takes the text as typed.
    EXPECT_EQ(fieldsavevalue("A\0B"s, "A; B", "A; B; C"), "A\0B\0C"s);
    EXPECT_EQ(fieldsavevalue("A\0B"s, "A; B", "Solo"), "Solo");
    EXPECT_EQ(fieldsavevalue("Titel\x01", "Titel", "Neu; Titel"), "Neu; Titel");
    EXPECT_EQ(fieldsavevalue("Titel", "Titel", ""), "");
}

TEST(TageditorLogic, OnlyATagReadWholeIsWritten)
{
    struct Case {
        RTagLoadState s;
        bool write;
        bool explained;
    } cases[] = {
        {{true, true, true, false, ""}, true, false},
        {{true, true, true, true, "frame cut"}, false, true},
        {{true, true, false, false, "read error"}, false, true},
        {{true, false, true, false, ""}, false, false},  // not writable: nothing to explain
        {{false, false, false, false, ""}, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(maywrite(c.s), c.write);
        std::string why = notsavedreason(c.s, "(advanced tag)");
        EXPECT_EQ(!why.empty(), c.explained) << why;
        if (c.explained) {
            EXPECT_NE(why.find(c.s.reason), std::string::npos) << why;
        }
    }
}

TEST(TageditorProgramLoop, ResultCodesSteerTheIndex)
{
    struct Case {
        int32_t code;
        size_t index, count;
        bool goes_on;
        size_t next;
        int32_t code_after;
    } cases[] = {
        {1, 0, 3, true, 0, 1},  // previous on the first stays
        {1, 2, 3, true, 1, 1},  {2, 1, 3, true, 2, 2},
        {2, 2, 3, true, 2, 2},                           // next on the last stays
        {3, 0, 3, true, 1, 3},  {3, 2, 3, false, 2, 0},  // OK on the last ends
        {4, 0, 1, false, 0, 0}, {0, 1, 3, false, 1, 0},  // cancel ends
        {7, 1, 3, true, 1, 7},                           // unknown: same file again
    };
    for (const Case &c : cases) {
        int32_t code = c.code;
        size_t index = c.index;
        EXPECT_EQ(tageditorloopstep(code, index, c.count), c.goes_on) << c.code;
        EXPECT_EQ(index, c.next) << c.code;
        EXPECT_EQ(code, c.code_after) << c.code;
    }
}
