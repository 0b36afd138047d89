// The evaluation window's "Verschieben" on sshfs logged in as a plain user, where the server
// refuses a hard link (a shared folder with another owner's files, the same with
// disable_hardlink, a FAT folder): the file goes into the chosen folder by name, also from a
// local folder into the mount; into a folder the login cannot write it stays at its name and the
// box says the move failed; where other programs take both names while it is at its private
// name, the box names that name and the row follows the file there. Nothing else is left under a
// private name or hidden by FUSE.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "duplicates/windows/auswerten_unit.h"
#include "tests/duplicates/auswerten_fixture.h"
#include "tests/support/refusedlink.h"
#include "windowkit/verzeichniswahl_simple_unit.h"

namespace {

using vxtest::FsCase;
using vxtest::read_file;

using Outcome = vxtest::MoveOutcome;

struct MoveRow {
    const char *what;
    bool fromlocal;      // the file is in a local folder, moved into the mount
    const char *folder;  // the chosen folder on the server
    Outcome outcome;
};

class AuswertenRefusedLink : public vxtest::AuswertenTest,
                             public testing::WithParamInterface<FsCase> {
protected:
    void SetUp() override
    {
        AuswertenTest::SetUp();
        ResetLastDirectory();
    }
    void TearDown() override
    {
        os_api_internal::whileaside = nullptr;
        AuswertenTest::TearDown();
    }
    // Yes to the question that names the chosen folder.
    static void yes()
    {
        ui::Responder::instance().answer_modal([](ui::Form &f) {
            for (auto *b : static_cast<Tmessagedlgform &>(f).buttons())
                if (b->modal_result == ui::mrYes) {
                    b->click();
                    break;
                }
        });
    }
    static std::vector<std::string> messages()
    {
        std::vector<std::string> out;
        for (auto &r : ui::Responder::instance().log())
            if (r.kind == "message") out.push_back(r.text);
        return out;
    }
};

TEST_P(AuswertenRefusedLink, TheFileGoesByNameOrStaysAndTheBoxAndRowSayWhereItIs)
{
    std::vector<MoveRow> rows = {
        {"the plain move", false, "ziel", Outcome::moved},
        {"a move from a local folder into the mount", true, "ziel", Outcome::moved},
        {"other programs take both names while the file is aside", false, "ziel",
         Outcome::keptaside}};
    if (vxtest::server_keeps_modes(GetParam()))
        rows.push_back({"a folder the login cannot write", false, "locked", Outcome::stays});
    vxtest::TestMount m(GetParam(), [&](const std::string &server) {
        vxtest::make_target_folders(server, GetParam());
        for (size_t i = 0; i < rows.size(); ++i) {
            const std::string n = std::to_string(i);
            if (!rows[i].fromlocal)
                vxtest::write_file(server + "/a" + n + ".dat",
                                   "the moved file " + n + std::string(30000, 'm'));
            vxtest::write_file(server + "/b" + n + ".dat", "the group's other file " + n);
        }
    });
    if (!m.ok()) GTEST_SKIP() << m.skipped();
    for (size_t i = 0; i < rows.size(); ++i) {
        const MoveRow &r = rows[i];
        SCOPED_TRACE(r.what);
        ui::Responder::instance().clear();
        const std::string name = "a" + std::to_string(i) + ".dat";
        const std::string a = r.fromlocal ? dir.file(name) : m.file(name);
        if (r.fromlocal) vxtest::write_file(a, "a local file " + std::string(30000, 'l'));
        const std::string mine = read_file(a);
        const std::string b = m.file("b" + std::to_string(i) + ".dat");
        const std::string folder = std::string(r.folder) + "/";
        vxtest::fill_doppelt({{a, 1, ""}, {b, 1, ""}});
        open_at(1);
        select_file(0);
        ui::Responder::instance().answer_files({m.file(r.folder)});
        yes();
        if (r.outcome != Outcome::moved) ui::Responder::instance().answer_message(ui::mrOk);
        {
            vxtest::OthersTakeBothNames others(m, [&](const std::string &) {
                return r.outcome == Outcome::keptaside ? m.server_file(folder + name)
                                                       : std::string();
            });
            form->btnverschieben->click();
            if (r.outcome == Outcome::keptaside) others.expect_theirs_stay(1);
        }
        const std::vector<std::string> said = messages();
        const std::string moved = m.server_file(folder + name);
        const std::set<std::string> privates = vxtest::private_names_below(m.source());
        switch (r.outcome) {
        case Outcome::moved:
            EXPECT_TRUE(vxtest::holds(moved, mine)) << moved;
            EXPECT_FALSE(vxtest::file_exists(a)) << a;
            EXPECT_TRUE(said.empty()) << said[0];
            EXPECT_TRUE(privates.empty()) << *privates.begin();
            break;
        case Outcome::stays:
            EXPECT_TRUE(vxtest::holds(m.server_file(name), mine)) << "the file left its name";
            EXPECT_FALSE(vxtest::file_exists(moved)) << moved;
            EXPECT_EQ(said.size(), 1u);
            for (const std::string &text : said)
                EXPECT_EQ(text.rfind("Datei konnte nicht verschoben werden!", 0), 0u) << text;
            EXPECT_EQ(ar_doppelt->getcell(0, 0), a);
            EXPECT_TRUE(privates.empty()) << *privates.begin();
            break;
        case Outcome::keptaside: {
            // The file is whole under one private name in its folder, which the box and the row
            // name.
            EXPECT_EQ(privates.size(), 1u);
            const std::string aside = m.file(
                vxtest::private_name_holding(m.source(), privates, mine));
            EXPECT_EQ(said, std::vector<std::string>{
                                vxtest::kept_aside_sentence(a, m.file(folder + name), aside)});
            EXPECT_EQ(ar_doppelt->getcell(0, 0), aside);
            break;
        }
        }
        vxtest::end_row(m.source());
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, AuswertenRefusedLink,
                         testing::ValuesIn(vxtest::refused_link_servers()),
                         vxtest::refused_link_name);

}  // namespace
