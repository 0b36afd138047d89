// The inventory and missing-list runs on the executor: the inventory of a file list saved in
// the data folder (a path a row cannot hold is told), the missing list of two inventory files
// compared by their keys (rows from elsewhere and paths with a tab take part), and the start
// checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/vendrolix_glob_unit.h"
#include "filefunctions/engine/autosyn_bestand_unit.h"
#include "filefunctions/windows/di_funktion_autosyn_bestand_unit.h"
#include "table/ar_dateien2_unit.h"
#include "table/dyngrid_unit.h"
#include "tests/filefunctions/ffpage_fixture.h"

namespace {

const std::string E = dyngridcellend;

class AutoSynRuns : public fftest::AutoSynTest {
protected:
    std::vector<RBestandRow> read(const std::string &file, const char *ident)
    {
        std::vector<RBestandRow> rows;
        std::vector<std::string> skipped;
        EXPECT_TRUE(readbestand(file, ident, false, rows, skipped)) << file;
        return rows;
    }
};

TEST_F(AutoSynRuns, InventoryOfTheFileList)
{
    if (!vxtest::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    fftest::make_tagged_mp3(dir.file("x.mp3"), {"TPE1=Artist", "TIT2=Song"});
    tagtest::make_wav(dir.file("plain.wav"), 0.2);
    tagtest::make_wav(dir.file("line\nbreak.wav"), 0.2);
    setfiles({dir.file("x.mp3"), dir.file("plain.wav"), dir.file("gone.mp3"),
              dir.file("line\nbreak.wav")});
    ui::Responder::instance().answer_message(ui::mrOk);
    ASSERT_TRUE(AutoSyn_Bestanderstellen("coll"));
    ASSERT_TRUE(wait_for([] { return !IsFunctionRunning(); }, 60000));
    EXPECT_EQ(lastmessage(),
              "Bestandsdatei erstellt und gespeichert als coll in " + data.file("coll.Bestand"));
    const auto rows = read(data.file("coll.Bestand"), "#BESTAND");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].key, "Artist Song");
    EXPECT_EQ(rows[1].key, "plain");
    EXPECT_EQ(rows[1].size, std::to_string(vxtest::read_file(dir.file("plain.wav")).size()));
    EXPECT_EQ(rows[2].key, "");
    EXPECT_EQ(rows[2].size, "");
    // A name with a line break cannot be kept in a row: it gets no key, and the log says so.
    EXPECT_EQ(rows[3].key, "");
    EXPECT_NE(statuslog().find(dir.file("line?break.wav") + "\n>Nicht durchsucht"),
              std::string::npos)
        << statuslog();
}

TEST_F(AutoSynRuns, MissingListOfTwoInventories)
{
    auto line = [](const std::string &p, const std::string &k, const std::string &s) {
        return p + E + k + E + s + E + E + E + "\n";
    };
    vxtest::write_file(data.file("one.Bestand"),
                       "#BESTAND\n" + line("/one/a.mp3", "Artist Song", "500000") +
                           line("/one/b.mp3", "Only One", "500000") +
                           line("/one/tab\tname.mp3", "Tab Song", "500000"));
    vxtest::write_file(data.file("two.Bestand"),
                       "#BESTAND\n" + line("/two/renamed.mp3", "artist song ", "400000") +
                           line("/two/new.mp3", "Only Two", "400000") +
                           line("../../etc/passwd", "Evil", "400000") +
                           line("/two/tiny.mp3", "Tiny", "10") +
                           line("/two/tabname.mp3", "tab song", "400000"));
    ui::Responder::instance().answer_query(std::string("my/list"));
    ui::Responder::instance().answer_message(ui::mrOk);
    ASSERT_TRUE(
        AutoSyn_FehlBestanderstellen(data.file("one.Bestand"), data.file("two.Bestand"), 1, false));
    ASSERT_TRUE(wait_for([] { return !IsFunctionRunning(); }, 60000));
    // The name is cleaned into one file name in the data folder. The comparison works on keys
    // alone: a row whose path holds a tab finds its twin, and a row from elsewhere takes part
    // (opening the list for copying checks the paths).
    auto rows = read(data.file("my list.Fehlbestand"), "#FEHLBESTAND");
    std::sort(rows.begin(), rows.end(),
              [](const RBestandRow &a, const RBestandRow &b) { return a.path < b.path; });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].path, "../../etc/passwd");
    EXPECT_EQ(rows[1].path, "/two/new.mp3");
    EXPECT_EQ(rows[1].key, "ONLY TWO");
}

TEST_F(AutoSynRuns, MissingListStartChecks)
{
    vxtest::write_file(data.file("one.Bestand"), "#BESTAND\n");
    vxtest::write_file(data.file("bad.Bestand"), "#FEHLBESTAND\n");
    struct Case {
        std::string p1, p2;
        const char *message;
    };
    const Case cases[] = {
        {"", data.file("one.Bestand"),
         "Bestand1, Bestand2 oder Ziel Fehlbestand ist nicht definiert!"},
        {data.file("one.Bestand"), data.file("one.Bestand"),
         "Bitte wählen Sie zwei unterschiedliche Bestandsdateien aus!"},
        {data.file("one.Bestand"), data.file("none.Bestand"),
         "Beide Bestandsdateien müssen existieren!"},
        {data.file("one.Bestand"), data.file("bad.Bestand"), "Fehler beim Laden der Bestandsdatei"},
    };
    for (const Case &c : cases) {
        ui::Responder::instance().answer_query(std::string("x"));
        ui::Responder::instance().answer_message(ui::mrOk);
        // The table's own warning about the wrong kind of file comes first.
        if (c.p2 == data.file("bad.Bestand")) ui::Responder::instance().answer_message(ui::mrOk);
        EXPECT_FALSE(AutoSyn_FehlBestanderstellen(c.p1, c.p2, 2, true)) << c.message;
        EXPECT_EQ(lastmessage(), c.message);
        EXPECT_FALSE(IsFunctionRunning());
    }
    ui::Responder::instance().answer_query(std::string(" / "));
    ui::Responder::instance().answer_message(ui::mrOk);
    EXPECT_FALSE(AutoSyn_FehlBestanderstellen(data.file("one.Bestand"), data.file("x"), 1, false));
    EXPECT_EQ(lastmessage(), "Es muss ein Name angegeben werden");
}

}  // namespace
