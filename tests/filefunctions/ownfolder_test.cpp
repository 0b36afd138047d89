// Files stay in their own folders: a folder whose name begins or ends with a blank, beside a
// sibling without the blank, under the three functions that build a new path from a file's
// folder (names from tags, sorting by tags, sorting by name parts). Nothing may reach the
// sibling, and a file name with blanks at its ends keeps them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "filefunctions/engine/dateinamenaustags_core.h"
#include "filefunctions/engine/sortierennachdateinamen_core.h"
#include "filefunctions/engine/sortierennachtags_core.h"
#include "table/ar_sortlist_unit.h"
#include "tests/filefunctions/ff_fixtures.h"

namespace {

using Job = std::function<void(const TdynGrid &, const RDateijobHooks &)>;

void namesfromtags(const TdynGrid &list, const RDateijobHooks &hooks)
{
    renamefromtags(list, RNamesFromTagsOptions{}, hooks);
}

void sortbyalbum(const TdynGrid &list, const RDateijobHooks &hooks)
{
    RSortByTagsOptions o;
    o.fields = {fffield_album, fffield_none, fffield_none};
    o.singlefiles = true;
    sortbytags(list, o, hooks);
}

void sortbynameparts(const TdynGrid &list, const RDateijobHooks &hooks)
{
    RSortByNamesOptions o;
    o.singlefiles = true;
    sortbynames(list, o, hooks);
}

class OwnFolder : public ::testing::Test {
protected:
    void SetUp() override { arsortlistinit(); }
    void TearDown() override { arsortlistclear(); }
};

TEST_F(OwnFolder, NothingMovesIntoTheSiblingWithoutTheBlank)
{
    struct Case {
        const char *what;
        Job job;
        std::string folder, file;  // the file's folder (with its blank) and name
        std::string sibling;       // the folder beside it, already holding `siblingfile`
        std::string siblingfile;
        std::string want;  // where the file must end, relative to the temporary folder
    };
    const fftest::RTags tags{"A", "T", "X"};
    const std::vector<Case> cases = {
        {"names from tags, trailing blank", namesfromtags, "Artist ", "x.mp3", "Artist", "keep.mp3",
         "Artist /A-T.mp3"},
        {"names from tags, leading blank", namesfromtags, " Artist", "x.mp3", "Artist", "keep.mp3",
         " Artist/A-T.mp3"},
        {"names from tags, no sibling target", namesfromtags, "Solo ", "x.mp3", "Other", "keep.mp3",
         "Solo /A-T.mp3"},
        {"sorting by tags, trailing blank", sortbyalbum, "Album ", "1.mp3", "Album", "X/keep.mp3",
         "Album /X/1.mp3"},
        {"sorting by tags, leading blank", sortbyalbum, " Album", "1.mp3", "Album", "X/keep.mp3",
         " Album/X/1.mp3"},
        {"sorting by tags, file name with blanks", sortbyalbum, "Album ", " 1.mp3 ", "Album",
         "X/keep.mp3", "Album /X/ 1.mp3 "},
        {"sorting by name parts, trailing blank", sortbynameparts, "Alb ", "Artist - Song.mp3",
         "Alb", "Artist/keep.mp3", "Alb /Artist/Artist - Song.mp3"},
        {"sorting by name parts, leading blank", sortbynameparts, " Alb", "Artist - Song.mp3",
         "Alb", "Artist/keep.mp3", " Alb/Artist/Artist - Song.mp3"},
        {"sorting by name parts, file name with blanks", sortbynameparts, "Alb ",
         " Artist - Song.mp3 ", "Alb", "Artist/keep.mp3", "Alb /Artist/ Artist - Song.mp3 "},
        // The group names the file's own folder (its blank aside): it is where it belongs.
        {"sorting by name parts, already in its folder", sortbynameparts, "Artist ",
         "Artist - Song.mp3", "Artist", "keep.mp3", "Artist /Artist - Song.mp3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        arsortlistreset();
        vxtest::TempDir d;
        const std::string sibling = d.file(c.sibling);
        ASSERT_EQ(::mkdir(d.file(c.folder).c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(sibling.c_str(), 0755), 0);
        const size_t slash = c.siblingfile.find('/');
        if (slash != std::string::npos) {
            ASSERT_EQ(::mkdir((sibling + "/" + c.siblingfile.substr(0, slash)).c_str(), 0755), 0);
        }
        vxtest::write_file(sibling + "/" + c.siblingfile, "sibling");
        const std::string path = d.file(c.folder + "/" + c.file);
        fftest::make_mp3(path, tags);
        const std::string bytes = vxtest::read_file(path);

        fftest::RecordingHooks rec;
        c.job(*fftest::filelist({path}), rec.hooks());

        EXPECT_TRUE(rec.log.empty()) << rec.log.front().first << ": " << rec.log.front().second;
        std::vector<std::string> want{c.sibling + "/" + c.siblingfile, c.want};
        std::sort(want.begin(), want.end());
        EXPECT_EQ(fftest::tree(d.path()), want);
        EXPECT_EQ(vxtest::read_file(d.file(c.want)), bytes);
    }
}

}  // namespace
