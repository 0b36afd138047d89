// Moves and renames of the file functions where another program puts its own file at the old
// name while the file is moved (on a FUSE mount without a no-replace rename, once the file has gone
// from that name to a private one and has its new name): the file is whole at its new name, the
// other file keeps the old one, and the run goes on as after any move, with nothing more to log.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

#include "core/os_api_unit.h"
#include "filefunctions/engine/dateienbearbeiten_unit.h"
#include "filefunctions/engine/dateinamenaustags_core.h"
#include "filefunctions/engine/ffpathparts.h"
#include "filefunctions/engine/sortierennachtags_core.h"
#include "table/ar_sortlist_unit.h"
#include "tests/filefunctions/ff_fixtures.h"
#include "tests/support/mounts.h"
#include "tests/support/moveraces.h"

namespace {

using Files = std::vector<std::string>;
using vxtest::read_file;

const std::string kOther = "another program's file";

// Another program renames its own file onto the old name once the new name is made, once for
// each name.
std::set<std::string> raced;
void racer(const char *source, const char *)
{
    const std::string s(source);
    if (raced.insert(s).second) vxtest::rename_onto(s, kOther);
}

class BothNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        arsortlistinit();
        m = std::make_unique<vxtest::TestMount>(vxtest::FsKind::bindfs);
        if (!m->ok()) GTEST_SKIP() << m->skipped();
    }
    void TearDown() override
    {
        os_api_internal::betweenlinkandunlink = nullptr;
        raced.clear();
        arsortlistclear();
    }
    // An MP3 with the artist and title in its ID3v2 tag; its bytes.
    std::string mp3(const std::string &name, const std::string &artist, const std::string &title)
    {
        const std::string p = m->file(name);
        fftest::make_mp3(p, fftest::RTags(artist, title));
        return read_file(p);
    }
    std::unique_ptr<vxtest::TestMount> m;
    fftest::RecordingHooks rec;
};

TEST_F(BothNames, SortingByTagsMovesTheFileAndLeavesTheOtherAtTheOldName)
{
    // A single file moved at once, and a move that waited for a second file of its folder.
    struct Case {
        const char *what;
        bool singlefiles;
        Files names;
    } cases[] = {{"a single file", true, {"s1.mp3"}},
                 {"a queued move", false, {"q1.mp3", "q2.mp3"}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        arsortlistclear();
        arsortlistinit();
        rec.log.clear();
        Files paths, bytes;
        for (const std::string &n : c.names) {
            bytes.push_back(mp3(n, std::string("Band ") + c.what, "T"));
            paths.push_back(m->file(n));
        }
        RSortByTagsOptions o;
        o.singlefiles = c.singlefiles;
        os_api_internal::betweenlinkandunlink = racer;
        sortbytags(*fftest::filelist(paths), o, rec.hooks());
        os_api_internal::betweenlinkandunlink = nullptr;
        for (size_t i = 0; i < paths.size(); ++i) {
            const std::string target = m->file(std::string("Band ") + c.what + "/" + c.names[i]);
            EXPECT_TRUE(read_file(target) == bytes[i]) << target;
            EXPECT_EQ(read_file(paths[i]), kOther);
        }
        EXPECT_TRUE(rec.log.empty()) << rec.log[0].second;
    }
}

TEST_F(BothNames, NamesFromTagsLeaveTheOtherFileAtTheOldName)
{
    const std::string bytes = mp3("alt.mp3", "A", "T");
    const std::string old = m->file("alt.mp3");
    os_api_internal::betweenlinkandunlink = racer;
    renamefromtags(*fftest::filelist({old}), RNamesFromTagsOptions{}, rec.hooks());
    os_api_internal::betweenlinkandunlink = nullptr;
    EXPECT_TRUE(read_file(m->file("A-T.mp3")) == bytes);
    EXPECT_EQ(read_file(old), kOther);
    EXPECT_FALSE(vxtest::file_exists(m->file("A-T(1).mp3"))) << "the other file was renamed";
    EXPECT_TRUE(rec.log.empty()) << rec.log[0].second;
}

TEST_F(BothNames, TheNameEditingLeavesTheOtherFileAtTheOldName)
{
    const std::string rule = m->file("regel alt.mp3");
    const std::string rulebytes = mp3("regel alt.mp3", "B", "U");
    RDateienbearbeiten o;
    o.regeln.on[2] = true;
    o.regeln.DUE_2a = "alt";
    o.regeln.DUE_2b = "neu";
    os_api_internal::betweenlinkandunlink = racer;
    dateienbearbeiten(o, {rule}, rec.hooks());
    os_api_internal::betweenlinkandunlink = nullptr;
    EXPECT_TRUE(read_file(m->file("regel neu.mp3")) == rulebytes);
    EXPECT_EQ(read_file(rule), kOther);
    EXPECT_TRUE(rec.log.empty()) << rec.log[0].second;
}

TEST_F(BothNames, ANewFileKeepsItsNameAndTheOtherFileItsTemporaryName)
{
    // A file written anew (an exported cover) is in place, and what another program put at the
    // temporary name is left to it.
    const std::string path = m->file("cover.jpg");
    std::string error;
    os_api_internal::betweenlinkandunlink = racer;
    EXPECT_TRUE(writenewfile(path, "picture bytes", error)) << error;
    os_api_internal::betweenlinkandunlink = nullptr;
    EXPECT_EQ(read_file(path), "picture bytes");
    std::string tmp;
    for (const std::string &e : fftest::tree(m->path()))
        if (e != "cover.jpg") tmp = m->file(e);
    ASSERT_FALSE(tmp.empty()) << "the other program's file is gone";
    EXPECT_EQ(read_file(tmp), kOther);
    EXPECT_EQ(error, "");
}

}  // namespace

// Sorting into a folder on another file system while another program renames its own version
// over the file or changes it: the log says where the file and its content are and what holds the
// old name, and the files are where it says.
TEST(MoveReports, SortingLogsWhereTheFileAndItsContentAre)
{
    vxtest::MoveRaces races(
        [](const std::string &path) { fftest::make_mp3(path, fftest::RTags("Band", "T")); });
    if (!races.ok()) GTEST_SKIP() << races.skipped();
    for (const vxtest::MoveRace &r : vxtest::move_races()) {
        SCOPED_TRACE(r.what);
        arsortlistinit();
        const std::string path = races.file(r), mine = read_file(path);
        const std::string target = races.to(r) + "/Band/" + races.name(r);
        RSortByTagsOptions o;
        o.singlefiles = true;
        o.usesourcedir = false;
        o.root = races.to(r) + "/";
        fftest::RecordingHooks rec;
        races.arm(r);
        sortbytags(*fftest::filelist({path}), o, rec.hooks());
        ASSERT_TRUE(races.acted()) << "the move did not copy across file systems";
        races.expect_files(r, path, target, mine);
        EXPECT_EQ(rec.log, (std::vector<std::pair<std::string, std::string>>{
                               {path, vxtest::race_report(r, path, target)}}));
        arsortlistclear();
    }
}
