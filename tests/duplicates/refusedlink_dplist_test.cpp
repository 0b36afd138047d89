// "Duplikate verschieben" of the result page (the list of removable duplicates) on sshfs logged in
// as a plain user, where the server refuses a hard link (a shared folder with another owner's
// files, the same with disable_hardlink, a FAT folder): a listed file goes into the chosen folder
// by name, flat or below its folders; into a folder the login cannot write it stays at its name
// and the dialog says the move failed; where other programs take both names while it is at its
// private name, the dialog names that name. Nothing else is left under a private name or hidden
// by FUSE.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/vendrolix_glob_unit.h"
#include "duplicates/windows/DI_dpAuswerten_Unit.h"
#include "table/ar_doppelt_unit.h"
#include "table/dyngrid_unit.h"
#include "tests/app/cw_unit_testhost.h"
#include "tests/support/refusedlink.h"
#include "windowkit/statusdlg_unit.h"
#include "windowkit/verarbeitungsstatus_unit.h"
#include "windowkit/verzeichniswahl_simple_unit.h"

namespace {

using vxtest::FsCase;
using vxtest::read_file;

using Outcome = vxtest::MoveOutcome;

struct ListRow {
    const char *what;
    bool structure;      // below the file's folders in the chosen one, else flat
    const char *folder;  // the chosen folder on the server
    Outcome outcome;
};

class DpListRefusedLink : public vxtest::CWTest, public testing::WithParamInterface<FsCase> {
protected:
    void SetUp() override
    {
        CWTest::SetUp();
        if (!vxtest::g_have_display) return;
        saved_write = startpfad_write;
        startpfad_write = dir.path();
        TModuleMemoryRelease r;
        r.clear_work_tables = ardoppeltclear;
        r.refresh_pages = RefreshAllCW;
        SetModuleMemoryRelease(r);
        ResetLastDirectory();
        RegisterDuplicateEvaluation();
        ui::app().create_form<TStatusdlg>();
    }
    void TearDown() override
    {
        os_api_internal::whileaside = nullptr;
        if (vxtest::g_have_display) {
            startpfad_write = saved_write;
            SetModuleMemoryRelease({});
            if (ar_doppelt) ar_doppelt->clearrows();
        }
        CWTest::TearDown();
    }
    // The search's saved result: the listed file and the other one in group 1; the list names
    // the first.
    void listed(const std::string &a, const std::string &b)
    {
        TdynGrid t("ar_doppelt");
        t.setcolcount(6);
        t.clearrows();
        t.setrowcount(2);
        for (int r = 0; r < 2; ++r) {
            t.setcell(0, r, r == 0 ? a : b);
            t.setcell(2, r, "1");
            t.setcell(3, r, "1");
            t.setcell(4, r, "9999");
        }
        ASSERT_TRUE(t.savetofile(dir.file("dp_work.tmp"), "#DOPPELT"));
        vxtest::write_file(dir.file("dp_autowahl_log.txt"), a + "\n");
    }
    // The dialog's lines of the last run.
    static std::vector<std::string> dialoglines()
    {
        std::vector<std::string> lines = vxtest::split_lines(Statusdlg->MemoObj->text());
        lines.erase(lines.begin(), std::find(lines.begin(), lines.end(), "Vorgang läuft ..."));
        return lines;
    }

    vxtest::TempDir dir;
    std::string saved_write;
};

TEST_P(DpListRefusedLink, TheFileGoesByNameOrStaysAndTheDialogSaysWhereItIs)
{
    std::vector<ListRow> rows = {
        {"the plain move, flat", false, "ziel", Outcome::moved},
        {"the plain move below its folders", true, "ziel", Outcome::moved},
        {"other programs take both names while the file is aside, flat", false, "ziel",
         Outcome::keptaside},
        {"other programs take both names while the file is aside, below its folders", true, "ziel",
         Outcome::keptaside}};
    if (vxtest::server_keeps_modes(GetParam()))
        rows.push_back({"a folder the login cannot write", false, "locked", Outcome::stays});
    vxtest::TestMount m(GetParam(), [&](const std::string &server) {
        vxtest::make_target_folders(server, GetParam());
        for (size_t i = 0; i < rows.size(); ++i) {
            const std::string n = std::to_string(i);
            vxtest::write_file(server + "/a" + n + ".mp3",
                               "the listed file " + n + std::string(30000, 'l'));
            vxtest::write_file(server + "/b" + n + ".mp3", "the group's other file " + n);
        }
    });
    if (!m.ok()) GTEST_SKIP() << m.skipped();
    CreateMainCW(FindCWClass("TDI_dpAuswerten"));
    pump();
    auto *page = dynamic_cast<TDI_dpAuswerten *>(getcontainerform(host->content));
    ASSERT_NE(page, nullptr);
    for (size_t i = 0; i < rows.size(); ++i) {
        const ListRow &r = rows[i];
        SCOPED_TRACE(r.what);
        const std::string name = "a" + std::to_string(i) + ".mp3";
        const std::string a = m.file(name), mine = read_file(m.server_file(name));
        // Where the file goes, in the mount: below the chosen folder, its folders are the mount's
        // path.
        const std::string moveto = std::string(r.folder) +
                                   (r.structure ? m.path() : std::string()) + "/" + name;
        const std::string target = m.server_file(moveto);
        listed(a, m.file("b" + std::to_string(i) + ".mp3"));
        RefreshAllCW();
        ASSERT_TRUE(page->auto_verschieben->enabled());
        page->cbVerschiebenMitVerzeichnissen->set_checked(r.structure);
        ui::Responder::instance().answer_message(ui::mrYes);
        ui::Responder::instance().answer_files({m.file(r.folder)});
        {
            vxtest::OthersTakeBothNames others(m, [&](const std::string &) {
                return r.outcome == Outcome::keptaside ? target : std::string();
            });
            page->auto_verschieben->click();
            if (r.outcome == Outcome::keptaside) others.expect_theirs_stay(1);
        }
        const std::set<std::string> privates = vxtest::private_names_below(m.source());
        std::vector<std::string> said = {"Vorgang läuft ..."};
        switch (r.outcome) {
        case Outcome::moved:
            EXPECT_TRUE(vxtest::holds(target, mine)) << target;
            EXPECT_FALSE(vxtest::file_exists(m.server_file(name)));
            EXPECT_TRUE(privates.empty()) << *privates.begin();
            said.push_back(a);
            break;
        case Outcome::stays:
            EXPECT_TRUE(vxtest::holds(m.server_file(name), mine)) << "the file left its name";
            EXPECT_FALSE(vxtest::file_exists(target)) << target;
            EXPECT_TRUE(privates.empty()) << *privates.begin();
            said.push_back("Fehler beim Verschieben/Umbenennen 13 " + a);
            break;
        case Outcome::keptaside: {
            // The file is whole under one private name in its folder, which the dialog names.
            EXPECT_EQ(privates.size(), 1u);
            const std::string aside = vxtest::private_name_holding(m.source(), privates, mine);
            said.push_back(vxtest::kept_aside_sentence(a, m.file(moveto), m.file(aside)));
            break;
        }
        }
        said.push_back("");
        said.push_back("*** Vorgang abgeschlossen");
        EXPECT_EQ(dialoglines(), said);
        vxtest::end_row(m.source());
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, DpListRefusedLink,
                         testing::ValuesIn(vxtest::refused_link_servers()),
                         vxtest::refused_link_name);

}  // namespace
