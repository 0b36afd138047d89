// Sorting by tags through its page on sshfs logged in as a plain user, where the server refuses a
// hard link (a shared folder with another owner's files, the same with disable_hardlink, a FAT
// folder): the files go into their tag folder by name, or stay at their names with the log
// saying so where the login cannot write that folder; where other programs take both names of a
// file while it is at its private name, the log names that name and the file is there. Nothing
// else is left under a private name or hidden by FUSE.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "filefunctions/windows/DI_funktion_sortierennachtags_Unit.h"
#include "filefunctions/windows/filefunctions_pages.h"
#include "platform/ui/stdctrls.h"
#include "table/ar_sortlist_unit.h"
#include "tests/filefunctions/ff_fixtures.h"
#include "tests/filefunctions/ffpage_fixture.h"
#include "tests/support/refusedlink.h"
#include "windowkit/verarbeitungsstatus_unit.h"

namespace {

using vxtest::FsCase;
using vxtest::read_file;

using Outcome = vxtest::MoveOutcome;

struct SortRow {
    const char *what;
    const char *folder;  // the files' folder on the server, one per row
    const char *artist;  // the tag folder they go to, in that folder
    Outcome outcome;
};

class SortRefusedLink : public fftest::PageTest, public testing::WithParamInterface<FsCase> {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        if (!vxtest::g_have_display) return;
        arsortlistinit();
        RegisterFileFunctionPages();
    }
    void TearDown() override
    {
        os_api_internal::whileaside = nullptr;
        if (vxtest::g_have_display) arsortlistclear();
        PageTest::TearDown();
    }
};

// Two files a row: the first waits in the queue until the second justifies the new tag folder
// (both then go); into a folder that is there already, each goes at once.
TEST_P(SortRefusedLink, TheFilesGoByNameOrStayAndTheLogSaysWhereTheyAre)
{
    std::vector<SortRow> rows = {{"the plain move", "plain", "Band", Outcome::moved},
                                 {"other programs take both names while a file is aside", "taken",
                                  "Band", Outcome::keptaside}};
    if (vxtest::server_keeps_modes(GetParam()))
        rows.push_back({"a tag folder the login cannot write", "locked", "Fest", Outcome::stays});
    const std::vector<std::string> names = {"1.mp3", "2.mp3"};
    // Tagged here: the FAT file system on the server cannot shorten a file, as a tagger does.
    vxtest::TempDir made;
    std::vector<std::pair<std::string, fftest::RTags>> tags;
    for (const SortRow &r : rows)
        for (const std::string &n : names) {
            tags.push_back(
                {made.file(std::string(r.folder) + n), fftest::RTags(r.artist, r.folder + n)});
            fftest::put_mp3(tags.back().first);
        }
    fftest::set_v2(tags);
    vxtest::TestMount m(GetParam(), [&](const std::string &server) {
        for (const SortRow &r : rows) {
            const std::string folder = server + "/" + r.folder;
            vxtest::make_writable_folder(folder);
            if (r.outcome == Outcome::stays) vxtest::make_readonly_folder(folder + "/" + r.artist);
            for (const std::string &n : names)
                vxtest::write_file(folder + "/" + n,
                                   read_file(made.file(std::string(r.folder) + n)));
        }
    });
    if (!m.ok()) GTEST_SKIP() << m.skipped();
    for (const SortRow &r : rows) {
        SCOPED_TRACE(r.what);
        const std::string folder = std::string(r.folder) + "/";
        std::vector<std::string> paths, mine;
        for (const std::string &n : names) {
            paths.push_back(m.file(folder + n));
            mine.push_back(read_file(m.server_file(folder + n)));
        }
        statusframe().log_memo->clear();
        setfiles(paths);
        auto *page = openpage<TDI_funktion_sortierennachtags>();
        ASSERT_NE(page, nullptr);
        {
            vxtest::OthersTakeBothNames others(m, [&](const std::string &oldname) {
                if (r.outcome != Outcome::keptaside) return std::string();
                return m.server_file(folder + r.artist + "/" +
                                     oldname.substr(oldname.rfind('/') + 1));
            });
            runpage(dynamic_cast<ui::Button *>(page->find_component("nachalbensortieren_start")));
            EXPECT_EQ(lastmessage(), "Fertig!");
            if (r.outcome == Outcome::keptaside) others.expect_theirs_stay(names.size());
        }
        const std::string log = statuslog();
        const std::set<std::string> privates = vxtest::private_names_below(m.server_file(r.folder));
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string at = m.server_file(folder + names[i]);
            const std::string sorted = m.server_file(folder + r.artist + "/" + names[i]);
            switch (r.outcome) {
            case Outcome::moved:
                EXPECT_TRUE(vxtest::holds(sorted, mine[i])) << sorted;
                EXPECT_FALSE(vxtest::file_exists(at)) << at;
                break;
            case Outcome::stays:
                EXPECT_TRUE(vxtest::holds(at, mine[i])) << "the file left " << at;
                EXPECT_FALSE(vxtest::file_exists(sorted)) << sorted;
                EXPECT_NE(log.find("Fehler beim Verschieben der Datei " + paths[i]),
                          std::string::npos)
                    << log;
                break;
            case Outcome::keptaside: {
                // The file is whole under one private name in its folder, and the log names it.
                const std::string aside = vxtest::private_name_holding(m.server_file(r.folder),
                                                                       privates, mine[i]);
                EXPECT_NE(log.find(vxtest::kept_aside_sentence(
                              paths[i], m.file(folder + r.artist + "/" + names[i]),
                              m.file(folder + aside))),
                          std::string::npos)
                    << log;
                break;
            }
            }
        }
        if (r.outcome == Outcome::moved) {
            EXPECT_EQ(log, "");
        }
        EXPECT_EQ(privates.size(), r.outcome == Outcome::keptaside ? names.size() : 0u)
            << (privates.empty() ? std::string() : *privates.begin());
        vxtest::end_row(m.server_file(r.folder));
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, SortRefusedLink,
                         testing::ValuesIn(vxtest::refused_link_servers()),
                         vxtest::refused_link_name);

}  // namespace
