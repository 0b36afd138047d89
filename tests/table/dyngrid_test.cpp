// The text table TdynGrid: cells, counts, steps and its text file form.
#include "table/dyngrid_unit.h"
#include "tests/support/testutil.h"
#include "tests/table/tablefixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Tests for TdynGrid covering column and row counts, the step-wise row allocation, warnings on
// out-of-range input, column search, and saving to and loading from a text file with an optional
// identifier line. Each test builds its own grid, named in the constructor, and a
// tabletest::Messages that collects every warning the grid emits so counts and texts can be
// checked. File tests work inside a vxtest::TempDir. MARK is the byte sequence the file form
// writes after every cell.
const std::string MARK = "\xC2\xA1";

TEST(DynGrid, NewTableColumnsAndClearedRow)
{
    tabletest::Messages msgs;
    TdynGrid g("g");
    EXPECT_EQ(g.getcolcount(), 0);
    EXPECT_EQ(g.getrowcount(), 0);
    g.setcolcount(5);
    g.clearrows();
    EXPECT_EQ(g.getcolcount(), 5);
    // A fresh grid has neither columns nor rows, but clearrows leaves exactly one row with every
    // cell empty.
    EXPECT_EQ(g.getrowcount(), 1);
    for (int c = 0; c < 5; ++c) EXPECT_EQ(g.getcell(c, 0), "");
    EXPECT_EQ(msgs.count(), 0u);
}

TEST(DynGrid, StepsAndAllocation)
{
    tabletest::Messages msgs;
    TdynGrid g("g");
    g.setcolcount(1);
    g.setrowcount(60001);
    // 60001 rows take a step of 50000, and the allocation rounds up to whole steps: two steps make
    // 100000.
    EXPECT_EQ(g.getstep(), 50000);
    EXPECT_EQ(g.getallocatedrows(), 100000);
    g.setrowcount(10);
    EXPECT_EQ(g.getstep(), 50000);
    // Shrinking to 10 rows frees down to one step of 50000 while keeping the step size; only
    // clearrows goes back to 10000.
    EXPECT_EQ(g.getallocatedrows(), 50000);
    g.clearrows();
    EXPECT_EQ(g.getstep(), 10000);
    // Lowering and raising inside the same allocation shows the old cells again.
    g.setrowcount(5);
    g.setcell(0, 3, "three");
    g.setcell(0, 4, "four");
    g.setrowcount(3);
    g.setrowcount(5);
    EXPECT_EQ(g.getcell(0, 3), "three");
    EXPECT_EQ(g.getcell(0, 4), "four");
    EXPECT_EQ(msgs.count(), 0u);
}

TEST(DynGrid, RangeErrorsWarnAndReturnNeutral)
{
    tabletest::Messages msgs;
    TdynGrid g("liste");
    g.setcolcount(2);
    g.setrowcount(3);
    // Row 3 lies inside the allocation but not below the row count, so it still warns and reads as
    // empty.
    EXPECT_EQ(g.getcell(0, 3), "");  // allocated, but outside the row count
    EXPECT_EQ(g.getcell(2, 0), "");
    g.setcell(-1, 0, "x");
    g.setcell(0, 99, "x");
    g.setrowcount(-4);
    g.setcolcount(-1);
    EXPECT_EQ(g.findincol("x", 5), -1);
    // The rejected negative counts left the row count at 3.
    EXPECT_EQ(g.getrowcount(), 3);
    // Each warning names the method and the bad index, then "\n\rQuelle:" and the name given to
    // the constructor.
    EXPECT_EQ(msgs.texts, (std::vector<std::string>{
                              "TdynGrid: getcell: r (3) Außerhalb Bereich\n\rQuelle:liste",
                              "TdynGrid: getcell: c (2) Außerhalb Bereich\n\rQuelle:liste",
                              "TdynGrid: setcell: c (-1) Außerhalb Bereich\n\rQuelle:liste",
                              "TdynGrid: setcell: r (99) Außerhalb Bereich\n\rQuelle:liste",
                              "TdynGrid: setrowcount(): Wert unterschreitet 0!\n\rQuelle:liste",
                              "TdynGrid: setcolcount(): Wert unterschreitet 0!\n\rQuelle:liste",
                              "TdynGrid: findincol: c (5) Außerhalb Bereich\n\rQuelle:liste",
                          }));
    msgs.clear();
    TdynGrid nocols("n");
    nocols.setrowcount(7);
    // Without columns the row count reads 0 and warns, but the 7 is kept and applies once columns
    // exist.
    EXPECT_TRUE(msgs.any("Keine Rows vorhanden da Colcount 0!"));
    EXPECT_EQ(nocols.getrowcount(), 0);
    nocols.setcolcount(1);  // columns made later get the recorded rows
    EXPECT_EQ(nocols.getrowcount(), 7);
}

TEST(DynGrid, FindInColumnIgnoresAsciiCaseOnly)
{
    TdynGrid g("g");
    g.setcolcount(1);
    g.setrowcount(4);
    g.setcell(0, 0, "abc ");
    g.setcell(0, 1, "Äbc");
    g.setcell(0, 2, "aBc");
    g.setcell(0, 3, "abc");
    // The first match wins. "abc " fails on its trailing space and "Äbc" differs outside ASCII, so
    // "aBc" at row 2 matches before "abc" at row 3.
    EXPECT_EQ(g.findincol("ABC", 0), 2);
    // Only ASCII letters are folded, so lowercase ä does not match Ä.
    EXPECT_EQ(g.findincol("äbc", 0), -1);
    EXPECT_EQ(g.findincol("Äbc", 0), 1);
}

TEST(DynGrid, SavedBytes)
{
    tabletest::Messages msgs;
    vxtest::TempDir dir;
    TdynGrid g("g");
    g.setcolcount(3);
    g.setrowcount(3);
    g.setcell(1, 0, "x" + MARK + "y");
    g.setcell(0, 1, "\n");
    g.setcell(2, 1, "a\r\nb");
    g.setcell(0, 2, "á");
    g.setcell(1, 2, "š");
    const std::string p = dir.file("dp_work.tmp");
    // The identifier is trimmed of surrounding blanks and tabs and upper-cased on its own first
    // line.
    ASSERT_TRUE(g.savetofile(p, "  #doppelt\t"));
    // Each cell is followed by MARK and each row by "\n". Line breaks and MARK inside a cell
    // become spaces, one per byte: "\n" gives " ", "a\r\nb" gives "a  b" and "x"+MARK+"y" gives "x
    // y".
    EXPECT_EQ(vxtest::read_file(p), "#DOPPELT\n" + MARK + "x y" + MARK + MARK + "\n" + " " + MARK +
                                        MARK + "a  b" + MARK + "\n" + "á" + MARK + "š" + MARK +
                                        MARK + "\n");
    // An empty identifier writes no header line. The first 7 bytes are MARK (2), "x y" (3) and
    // MARK (2).
    ASSERT_TRUE(g.savetofile(p, ""));
    EXPECT_EQ(vxtest::read_file(p).substr(0, 7), MARK + "x y" + MARK);
    // Only the target is in the folder, so no temporary file remains after saving.
    EXPECT_EQ(vxtest::run({"ls", "-A", dir.path()}).out, "dp_work.tmp\n");
    EXPECT_EQ(msgs.count(), 0u);
}

TEST(DynGrid, FailedSaveKeepsTheOldFile)
{
    tabletest::Messages msgs;
    vxtest::TempDir dir;
    TdynGrid g("g");
    g.setcolcount(1);
    g.clearrows();
    // A missing parent folder makes the save fail with a warning.
    EXPECT_FALSE(g.savetofile(dir.file("missing/x.txt"), "#A"));
    EXPECT_TRUE(msgs.any("TdynGrid: savetofile(): "));
    // The target is a folder: nothing is replaced, no temporary file stays.
    const std::string p = dir.file("target");
    ASSERT_EQ(vxtest::run({"mkdir", p}).exit_code, 0);
    vxtest::write_file(p + "/inside", "keep");
    // Saving onto a folder fails and leaves the folder and its content untouched.
    EXPECT_FALSE(g.savetofile(p, "#A"));
    EXPECT_EQ(vxtest::read_file(p + "/inside"), "keep");
    EXPECT_EQ(vxtest::run({"ls", "-A", dir.path()}).out, "target\n");
}

TEST(DynGrid, LoadCases)
{
    vxtest::TempDir dir;
    struct Case {
        const char *name;
        std::string bytes;
        std::string ident;
        bool ok;
        const char *warning;
        // Expected cells after loading. For a failed load this is the row set before the load.
        std::vector<std::vector<std::string>> rows;  // 2 columns
    } cases[] = {
        {"plain", "#BESTAND\na" + MARK + "b" + MARK + "\n", "#bestand", true, "", {{"a", "b"}}},
        {"identifier mismatch",
         "#OTHER\na" + MARK + "\n",
         "#BESTAND",
         false,
         "Datei ist keine ",
         {{"old", "rows"}}},
        {"identifier only", "#BESTAND\n", "#BESTAND", true, "", {{"", ""}}},
        {"missing final mark", "#B\na" + MARK + "b\n", "#B", true, "", {{"a", "b"}}},
        {"surplus pieces",
         "#B\na" + MARK + "b" + MARK + "c" + MARK + "d\n",
         "#B",
         true,
         "",
         {{"a", "b"}}},
        {"empty lines skipped",
         "#B\n\n\na" + MARK + "\n\r\n" + MARK + "z" + MARK + "\n",
         "#B",
         true,
         "",
         {{"a", ""}, {"", "z"}}},
        {"CR only and CR LF",
         "#B\ra" + MARK + "1" + MARK + "\r\nb" + MARK + "2" + MARK + "\rc" + MARK,
         "#B",
         true,
         "",
         {{"a", "1"}, {"b", "2"}, {"c", ""}}},
        {"no identifier: first line is data",
         "x" + MARK + "y" + MARK + "\n",
         "",
         true,
         "",
         {{"x", "y"}}},
        {"lone A1 byte is not a mark",
         "#B\na\xA1"
         "b" +
             MARK + "\n",
         "#B",
         true,
         "",
         {{"a\xA1"
           "b",
           ""}}},
        {"blank identifier line trimmed", "  #b \t\nq" + MARK + "\n", "#B", true, "", {{"q", ""}}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        tabletest::Messages msgs;
        const std::string p = dir.file("t.txt");
        vxtest::write_file(p, c.bytes);
        TdynGrid g("g");
        g.setcolcount(2);
        g.setrowcount(1);
        // A known row is put in place before each load, so a rejected file can be seen to keep the
        // old content.
        g.setcell(0, 0, "old");
        g.setcell(1, 0, "rows");
        EXPECT_EQ(g.loadfromfile(p, c.ident), c.ok);
        // An empty warning text means the case must produce no message at all.
        if (*c.warning) {
            EXPECT_EQ(msgs.count(), 1u);
            EXPECT_TRUE(msgs.any(c.warning)) << msgs.all();
        } else {
            EXPECT_EQ(msgs.count(), 0u) << msgs.all();
        }
        ASSERT_EQ(g.getrowcount(), static_cast<int>(c.rows.size()));
        for (size_t r = 0; r < c.rows.size(); ++r)
            for (int k = 0; k < 2; ++k) EXPECT_EQ(g.getcell(k, int(r)), c.rows[r][size_t(k)]);
    }
    tabletest::Messages msgs;
    TdynGrid g("g");
    // A missing file fails with a message that names the full path.
    EXPECT_FALSE(g.loadfromfile(dir.file("none"), "#B"));
    EXPECT_TRUE(msgs.any("Datei " + dir.file("none") + " existiert nicht!"));
}

TEST(DynGrid, RoundTripAndIdentifierCheck)
{
    tabletest::Messages msgs;
    vxtest::TempDir dir;
    TdynGrid g("g");
    g.setcolcount(6);
    g.setrowcount(500);
    for (int r = 0; r < 500; ++r)
        for (int c = 0; c < 6; ++c)
            g.setcell(c, r, (r + c) % 7 ? "/m/ä ö/" + std::to_string(r * c) : "");
    const std::string p = dir.file("rt");
    ASSERT_TRUE(g.savetofile(p, "#DOPPELT"));
    TdynGrid h("h");
    h.setcolcount(6);
    // Loading sets h's row count from the file: 500 rows.
    ASSERT_TRUE(h.loadfromfile(p, "#DOPPELT"));
    ASSERT_EQ(h.getrowcount(), 500);
    for (int r = 0; r < 500; ++r)
        for (int c = 0; c < 6; ++c) ASSERT_EQ(h.getcell(c, r), g.getcell(c, r));
    // The identifier check ignores case, as the header was saved upper-cased.
    EXPECT_TRUE(h.checkfileidentifier(p, "#doppelt"));
    EXPECT_FALSE(h.checkfileidentifier(p, "#BESTAND"));
    // A blank identifier is refused with its own warning instead of being compared.
    EXPECT_FALSE(h.checkfileidentifier(p, " "));
    EXPECT_TRUE(msgs.any("identifier muss übergeben werden!"));
    EXPECT_TRUE(msgs.any("Datei ist keine " + p + " Datei!"));
}

// Readers never race with a table that grows under them.
TEST(DynGrid, ReadersWhileWritersAppend)
{
    TdynGrid g("g");
    g.setcolcount(2);
    g.clearrows();
    // The writers serialize their read-then-grow step among themselves. The reader takes no lock,
    // so the grid itself must keep concurrent reads consistent.
    std::mutex appendlock;
    std::atomic<bool> stop{false};
    std::vector<std::thread> th;
    for (int t = 0; t < 4; ++t)
        th.emplace_back([&, t] {
            for (int i = 0; i < 3000; ++i) {
                std::lock_guard lk(appendlock);
                int r = g.getrowcount();
                g.setrowcount(r + 1);
                g.setcell(0, r, "w" + std::to_string(t) + "_" + std::to_string(i));
            }
        });
    std::thread reader([&] {
        while (!stop) {
            int n = g.getrowcount();
            // The newest row may not be filled yet, so only the call's completion matters here.
            if (n > 0) g.getcell(0, n - 1);
            g.findincol("w0_2999", 0);
        }
    });
    for (auto &t : th) t.join();
    stop = true;
    reader.join();
    // One row from clearrows plus 4 writers times 3000 appends gives 12001.
    EXPECT_EQ(g.getrowcount(), 12001);
    // The case-insensitive search finds writer 3's last value somewhere after row 0, which
    // clearrows left empty.
    EXPECT_GE(g.findincol("W3_2999", 0), 1);
}

}  // namespace
