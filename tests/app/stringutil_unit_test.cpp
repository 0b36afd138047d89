// String and file-name routines: case folds, name parts, generated-name cleaning with the
// path-part check, album folders and the cover search on real folders.
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "core/stringutil_unit.h"
#include "tests/support/testutil.h"

TEST(CaseFold, FoldsAsciiAndUmlautsOnly)
{
    struct Case {
        std::string in, up, low;
    } cases[] = {
        {"M\xC3\xA4\xC3\x9Fig cd", "M\xC3\x84\xC3\x9FIG CD", "m\xC3\xA4\xC3\x9Fig cd"},
        {"\xC3\x84RGER", "\xC3\x84RGER", "\xC3\xA4rger"},
        {"\xC3\xB6\xC3\xBC\xC3\x96\xC3\x9C", "\xC3\x96\xC3\x9C\xC3\x96\xC3\x9C",
         "\xC3\xB6\xC3\xBC\xC3\xB6\xC3\xBC"},
        // Other letters stay: é, É, ÿ, Greek, the sharp s.
        {"\xC3\xA9\xC3\x89\xC3\xBF\xCE\xB1\xC3\x9F", "\xC3\xA9\xC3\x89\xC3\xBF\xCE\xB1\xC3\x9F",
         "\xC3\xA9\xC3\x89\xC3\xBF\xCE\xB1\xC3\x9F"},
        {"a1-Z_", "A1-Z_", "a1-z_"},
        // A broken sequence does not swallow the next letter.
        {"\xC3z", "\xC3Z", "\xC3z"},
        {"", "", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(uppercaseumlaut(c.in), c.up) << c.in;
        EXPECT_EQ(lowercaseumlaut(c.in), c.low) << c.in;
    }
}

TEST(FileNameParts, SplitAtTheLastSlashAndDot)
{
    // The trimming forms are for texts; the exact forms give the parts as the disk has them.
    struct Case {
        std::string path, noext, dir, name, exactdir, exactname;
    } cases[] = {
        {"/a/b.c/track", "track", "/a/b.c", "track", "/a/b.c", "track"},
        {"/a/b/song.live.mp3", "song.live", "/a/b", "song.live.mp3", "/a/b", "song.live.mp3"},
        {"/x.mp3", "x", "", "x.mp3", "", "x.mp3"},
        {"x.mp3", "x", "", "x.mp3", "", "x.mp3"},
        {"/a/.hidden", "", "/a", ".hidden", "/a", ".hidden"},
        {" /a b /  c.mp3 ", "  c", "/a b", "c.mp3", " /a b ", "  c.mp3 "},
        {"/m/Album /\t01.mp3", "\t01", "/m/Album", "01.mp3", "/m/Album ", "\t01.mp3"},
        {"/a/dir/", "", "/a/dir", "", "/a/dir", ""},
        {"", "", "", "", "", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(filenamewithoutext(c.path), c.noext) << c.path;
        EXPECT_EQ(extractdirnoslash(c.path), c.dir) << c.path;
        EXPECT_EQ(extractfilenametrim(c.path), c.name) << c.path;
        EXPECT_EQ(extractdirexact(c.path), c.exactdir) << c.path;
        EXPECT_EQ(extractfilenameexact(c.path), c.exactname) << c.path;
    }
}

TEST(ValidFileName, CleansGeneratedNames)
{
    struct Case {
        std::string in;
        char rep;
        std::string want;
    } cases[] = {
        {"  x|y?  ", '_', "x_y_"},
        {"AC:DC", ' ', "AC DC"},
        {"a\"b*c/d:e<f>g?h\\i|j", '_', "a_b_c_d_e_f_g_h_i_j"},
        {"   ", '_', "   "},  // blank text comes back unchanged
        {"", '_', ""},
        {"a\tb\nc\x01", '_', "abc"},  // control characters are dropped
        {"\x01 a \x02", '_', "a"},
        {".hidden.", ' ', "hidden"},  // leading and trailing dot, blank replacement
        {".hidden.", '_', "_hidden_"},
        {"...", ' ', "."},
        {"....", ' ', ".."},
        {".", ' ', ""},
        {"..", '_', "__"},
        {"a.b", ' ', "a.b"},
        {":.x", ' ', ".x"},  // the dot is not at the start when the colon is
        {"x.:", ' ', "x."},
        {":.x", '_', "_.x"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         ' ',
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(validfilename(c.in, c.rep), c.want) << "[" << c.in << "] with [" << c.rep << "]";
}

TEST(ValidFileName, PathPartCheckCatchesWhatCleaningLeaves)
{
    // What validfilename can return and must not become a path part.
    for (std::string in : {"....", "...", ".", "..", "   ", "", "\t\n", " . "}) {
        EXPECT_FALSE(issafepathpart(validfilename(in, ' '))) << "[" << in << "]";
    }
    for (std::string bad :
         {std::string("a/b"), std::string("a\0b", 3), std::string("a\rb"), std::string("a\nb"),
          std::string("/"), std::string("."), std::string("..")})
        EXPECT_FALSE(issafepathpart(bad));
    for (std::string ok : {"a", "...x", ".hidden", "a..", " a ",
                           "Gr\xC3\xBC\xC3\x9F"
                           "e"})
        EXPECT_TRUE(issafepathpart(ok)) << ok;
    for (std::string in : {"Artist - Album", "_..._", "AC:DC"})
        EXPECT_TRUE(issafepathpart(validfilename(in, '_'))) << in;
}

TEST(AlbumFolder, SkipsDiscFolders)
{
    struct Case {
        std::string path, want;
    } cases[] = {
        {"/m/Album/CD1/01.mp3", "Album"},
        {"/m/Album/01.mp3", "Album"},
        {"/m/CD/01.mp3", "m"},
        {"/m/Band/cd 2/01.mp3", "Band"},
        {"/m/Band/Disk 1/01.mp3", "Band"},
        {"/m/Band/DISC2/01.mp3", "Band"},
        {"/m/Band/Discography/01.mp3", "Band"},
        {"/m/Band/Dis/01.mp3", "Dis"},
        {"/m/Band/C/01.mp3", "C"},
        {"/m/ Album /01.mp3", "Album"},
        {"/CD1/01.mp3", ""},
        {"/01.mp3", ""},
        {"01.mp3", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(albumfoldername(c.path), c.want) << c.path;
}

namespace {

void make_dir(const std::string &p) { ASSERT_EQ(::mkdir(p.c_str(), 0755), 0) << p; }

}  // namespace

TEST(FindCoverImage, TriesPngJpgBmpThenTheFolderAboveADiscFolder)
{
    vxtest::TempDir t;
    const std::string album = t.file("Album");
    make_dir(album);
    make_dir(album + "/CD2");
    vxtest::write_file(album + "/front.png", "png");
    vxtest::write_file(album + "/CD2/01.mp3", "x");
    vxtest::write_file(album + "/CD2/notes.txt", "x");

    // CD2 holds no picture: the folder above is searched.
    EXPECT_EQ(findcoverimage(album + "/CD2/01.mp3", ""), album + "/front.png");

    // A picture in the file's own folder wins.
    vxtest::write_file(album + "/CD2/back.bmp", "bmp");
    EXPECT_EQ(findcoverimage(album + "/CD2/01.mp3", ""), album + "/CD2/back.bmp");
    EXPECT_EQ(findcoverimage(album + "/CD2/01.mp3", " *.png "), album + "/front.png");
    EXPECT_EQ(findcoverimage(album + "/CD2/01.mp3", "*.txt"), album + "/CD2/notes.txt");
    EXPECT_EQ(findcoverimage(album + "/CD2/01.mp3", "*.gif"), "");

    // Matching is case-sensitive.
    EXPECT_EQ(findcoverimage(album + "/CD2/01.mp3", "*.PNG"), "");
}

TEST(FindCoverImage, EmptyFirstMatchEndsThatTry)
{
    vxtest::TempDir t;
    const std::string d = t.file("Album");
    make_dir(d);
    vxtest::write_file(d + "/a.jpg", "");  // the only jpg match: empty, so the jpg try fails
    vxtest::write_file(d + "/c.bmp", "bmp");
    EXPECT_EQ(findcoverimage(d + "/01.mp3", ""), d + "/c.bmp");

    // A folder named like a picture is not a picture; nothing above a non-disc folder.
    const std::string e = t.file("Other");
    make_dir(e);
    make_dir(e + "/x.png");
    EXPECT_EQ(findcoverimage(e + "/01.mp3", ""), "");
    EXPECT_EQ(findcoverimage(t.file("missing/01.mp3"), ""), "");
}

TEST(FindCoverImage, OwnFolderNeverTheSiblingWithoutItsBlank)
{
    vxtest::TempDir t;
    make_dir(t.file("Album"));
    make_dir(t.file("Album "));
    vxtest::write_file(t.file("Album/front.png"), "sibling");
    EXPECT_EQ(findcoverimage(t.file("Album /01.mp3"), ""), "");
    // A picture of the file's own folder is returned with its name as it stands.
    vxtest::write_file(t.file("Album / cover.jpg "), "own");
    EXPECT_EQ(findcoverimage(t.file("Album /01.mp3"), "*.jpg*"), t.file("Album / cover.jpg "));
}

TEST(FindCoverImage, WildcardsMatchWholeNames)
{
    vxtest::TempDir t;
    vxtest::write_file(t.file("cover.jpg.txt"), "x");
    vxtest::write_file(t.file("f\xC3\xB6.jpg"), "x");
    EXPECT_EQ(findcoverimage(t.file("01.mp3"), "f?.jpg"), t.file("f\xC3\xB6.jpg"));
    EXPECT_EQ(findcoverimage(t.file("01.mp3"), "cover*"), t.file("cover.jpg.txt"));
    EXPECT_EQ(findcoverimage(t.file("01.mp3"), "*.j*g"), t.file("f\xC3\xB6.jpg"));
    EXPECT_EQ(findcoverimage(t.file("01.mp3"), "cover"), "");
}

TEST(Fmt, MarkersTakeTheArgumentsInOrder)
{
    struct Case {
        std::string pattern;
        std::initializer_list<std::string> args;
        std::string want;
    };
    const Case cases[] = {
        {"Datei %s fehlt", {"/a b/%s.mp3"}, "Datei /a b/%s.mp3 fehlt"},  // inserted text stays
        {"%d von %s", {"3", "x"}, "3 von x"},
        {"%s und %s", {"eins"}, "eins und %s"},  // more markers than arguments
        {"100%", {"x"}, "100%"},                 // a lone percent sign at the end
        {"50%x %s", {"y"}, "50%x y"},
    };
    for (const Case &c : cases) EXPECT_EQ(fmt(c.pattern, c.args), c.want) << c.pattern;
}
