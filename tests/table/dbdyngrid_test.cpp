// The ".db" table file format, its file handler and the file-backed table.
#include "platform/ui/ui.h"
#include "table/dbdyngrid_unit.h"
#include "table/dbdyngridimport_unit.h"
#include "table/tablecommon.h"
#include "tests/support/testutil.h"
#include "tests/table/tablefixture.h"
#include "windowkit/dbdyngridimport_form.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

namespace {

// slot() writes these bytes before every value, and the byte-exact file comparisons below expect
// them there.
const std::string M = "\xCF\xBB\xC2\xBF";

// Hand-built header: fields at their fixed offsets, NUL elsewhere.
std::string header(const std::string &counter, const std::string &cc, const std::string &flags,
                   const std::string &ident = "", const std::string &params = "", char rev = 'C')
{
    // Example: header("0000000001", "0000000002", "11") is 1024 bytes: "#DB" at 0, the revision
    // letter at 15, the counter at 17, the column count at 28, one flag character per column from
    // 39, the identifier at 100, the parameter text at 161, and NUL everywhere else.
    std::string h(1024, '\0');
    h.replace(0, 3, "#DB");
    h[15] = rev;
    h.replace(17, counter.size(), counter);
    h.replace(28, cc.size(), cc);
    h.replace(39, flags.size(), flags);
    h.replace(100, ident.size(), ident);
    h.replace(161, params.size(), params);
    return h;
}

std::string slot(const std::string &no, char flag, const std::vector<std::string> &vals)
{
    // Example: slot("0000000001", '0', {"a"}) is 0x02, the ten-digit number, a tab, the flag,
    // 0x05, and then M, "a" and 0x05. In these tests flag '0' marks a live record and '1' a
    // deleted one.
    std::string r = std::string("\x02") + no + "\t" + flag + "\x05";
    for (auto &v : vals) r += M + v + "\x05";
    return r;
}

// Each test gets its own folder and a Messages object that collects the warnings. open() calls
// db_init with that folder and one base name, in index mode 5 unless the test gives another.
struct Db : ::testing::Test {
    vxtest::TempDir dir;
    tabletest::Messages msgs;
    std::string path(const std::string &base = "store") { return dir.file(base + ".db"); }
    bool open(TDbDynGrid &g, uint8_t mode = 5, const std::string &base = "store")
    {
        return g.db_init(dir.path(), Rdnamen{base}, mode);
    }
};

TEST_F(Db, NewFileHeaderBytes)
{
    TDbDynGrid g("t");
    std::vector<std::string> params{"AFPREV=6"};
    // A new file is the header alone: counter 0, column count 3, flags "100" from {true, false,
    // false}, the identifier trimmed and upper-cased, and each parameter followed by a newline.
    ASSERT_TRUE(g.db_createfile(path(), 3, {true, false, false}, " #afpinf ", &params));
    EXPECT_EQ(vxtest::read_file(path()),
              header("0000000000", "0000000003", "100", "#AFPINF", "AFPREV=6\n"));
    EXPECT_EQ(msgs.count(), 0u);
}

TEST_F(Db, CreateRefusesBadArguments)
{
    TDbDynGrid g("t");
    struct Case {
        std::string file;
        int64_t cc;
        Rindexeinstellungen flags;
        std::string warning;
    } cases[] = {
        {"a.txt", 1, {true}, "falsche Dateierweiterung"},
        {"a.db", 2, {true}, "falsche Indexeinstellung"},
        {"a.db", 61, Rindexeinstellungen(61, true), "falsche Indexeinstellung"},
    };
    // Refused cases: the wrong extension, one flag for two columns, and 61 columns. Each must warn
    // and create no file.
    for (auto &c : cases) {
        msgs.clear();
        EXPECT_FALSE(g.db_createfile(dir.file(c.file), c.cc, c.flags, "", nullptr)) << c.file;
        EXPECT_TRUE(msgs.any(c.warning)) << msgs.all();
        EXPECT_FALSE(vxtest::file_exists(dir.file(c.file)));
    }
    // Too much parameter text: refused, nothing left behind.
    std::vector<std::string> params(100, "PARAMETER=0123456789");
    msgs.clear();
    EXPECT_FALSE(g.db_createfile(path(), 1, {true}, "", &params));
    EXPECT_TRUE(msgs.any("Zu viele Parameter angegeben!"));
    EXPECT_FALSE(vxtest::file_exists(path()));
}

TEST_F(Db, OverwriteNeedsYesAndKeepsOldFileOtherwise)
{
    TDbDynGrid g("t");
    vxtest::write_file(path(), "old bytes");
    EXPECT_FALSE(g.db_createfile(path(), 1, {true}, "", nullptr));  // no handler: No
    EXPECT_EQ(vxtest::read_file(path()), "old bytes");
    std::string asked;
    // setconfirmhandler returns the previous handler, which is put back right after so that later
    // tests get the default No again.
    auto old = TDbDynGridFileHandler::setconfirmhandler([&](const std::string &q) {
        asked = q;
        return true;
    });
    EXPECT_TRUE(g.db_createfile(path(), 1, {true}, "", nullptr));
    TDbDynGridFileHandler::setconfirmhandler(old);
    EXPECT_NE(asked.find("existiert bereits, überschreiben?!"), std::string::npos);
    // 1024 bytes: the replacement is exactly one empty header.
    EXPECT_EQ(vxtest::read_file(path()).size(), 1024u);
    // No temporary file is left in the folder.
    EXPECT_EQ(vxtest::run({"ls", "-A", dir.path()}).out, "store.db\n");
}

TEST_F(Db, AppendedRecordBytesAndRowInfo)
{
    TDbDynGrid g("t");
    ASSERT_TRUE(g.db_createfile(path(), 2, {true, true}, "", nullptr));
    ASSERT_TRUE(open(g));
    dbrowdata v{"a", ""};
    // addrow returns the new row index and writes the record at once: the counter becomes 1, the
    // flags read "11", and the record is numbered 0000000001.
    EXPECT_EQ(g.addrow(v), 0);
    EXPECT_EQ(vxtest::read_file(path()),
              header("0000000001", "0000000002", "11") + slot("0000000001", '0', {"a", ""}));
    dbrowdata w{"b\x01\x1b", "tab\there\nline"};
    EXPECT_EQ(g.addrow(w), 1);
    EXPECT_EQ(w[0], "b  ");  // cleaned in the caller's array too
    g.close();
    ASSERT_TRUE(open(g));
    EXPECT_EQ(g.getrowcount(), 2);
    EXPECT_EQ(g.getcell(0, 1), "b  ");
    // Tab and newline survive the reload, while the other control bytes became spaces when the row
    // was added.
    EXPECT_EQ(g.getcell(1, 1), "tab\there\nline");
    EXPECT_EQ(msgs.count(), 0u) << msgs.all();
}

TEST_F(Db, SlotLifecycleDeleteReloadReuse)
{
    TDbDynGrid g("t");
    ASSERT_TRUE(g.db_createfile(path(), 1, {true}, "", nullptr));
    ASSERT_TRUE(open(g));
    dbrowdata v{"abcdef"};
    ASSERT_EQ(g.addrow(v), 0);
    // Deleting rewrites the record in place with number 0000000000 and flag 1, keeping its value
    // bytes; the header counter stays 1.
    ASSERT_TRUE(g.deleterow(0));
    const std::string h1 = header("0000000001", "0000000001", "1");
    EXPECT_EQ(vxtest::read_file(path()), h1 +
                                             "\x02"
                                             "0000000000\t1\x05" +
                                             M + "abcdef\x05");
    g.close();
    ASSERT_TRUE(open(g));
    EXPECT_EQ(g.getrowcount(), 1);  // the single empty row
    EXPECT_EQ(g.getfreeslotcount(), 1);
    // Same length as the slot: appended, the slot stays free. Numbers go on from the highest
    // number in the file (a deleted record shows 0).
    dbrowdata same{"ghijkl"};
    EXPECT_EQ(g.addrow(same), 0);
    // One byte shorter: reuses the slot, padded with one NUL.
    dbrowdata shorter{"mnopq"};
    EXPECT_EQ(g.addrow(shorter), 1);
    EXPECT_EQ(g.getfreeslotcount(), 0);
    const std::string h2 = header("0000000002", "0000000001", "1");
    // Expected bytes: the reused slot first (mnopq plus one NUL filling the sixth byte), then the
    // appended ghijkl. The counter now reads 2.
    EXPECT_EQ(vxtest::read_file(path()), h2 + slot("0000000002", '0', {"mnopq"}) +
                                             std::string(1, '\0') +
                                             slot("0000000001", '0', {"ghijkl"}));
    g.close();
    ASSERT_TRUE(open(g));
    // Row numbers follow the file order after a reload: ghijkl was row 0 in memory but is row 1
    // now.
    EXPECT_EQ(g.getcell(0, 0), "mnopq");
    EXPECT_EQ(g.getcell(0, 1), "ghijkl");
    EXPECT_EQ(msgs.count(), 0u) << msgs.all();
}

TEST_F(Db, RowsStayInPlaceAfterDelete)
{
    TDbDynGrid g("t");
    ASSERT_TRUE(g.db_createfile(path(), 1, {true}, "", nullptr));
    ASSERT_TRUE(open(g));
    for (const char *s : {"x", "y", "z"}) {
        dbrowdata v{s};
        g.addrow(v);
    }
    ASSERT_TRUE(g.deleterow(1));
    // A deleted row keeps its place: the count stays 3, and getrow on it fails with a warning.
    EXPECT_EQ(g.getrowcount(), 3);
    dbrowdata out;
    EXPECT_FALSE(g.getrow(1, out));
    EXPECT_TRUE(msgs.any("TDbDynGrid: getrow: Zeile wurde gelöscht"));
    dbrowdata v{"w"};
    // A new row goes after the last row, not into the gap at row 1.
    EXPECT_EQ(g.addrow(v), 3);
    ASSERT_TRUE(g.deleterow(3));
    dbrowdata u{"v"};
    EXPECT_EQ(g.addrow(u), 3);  // a deleted last row is used again
    // The search ignores case: "Z" finds the "z" at row 2.
    EXPECT_EQ(g.findincol("Z", 0, 0), 2);
}

TEST_F(Db, ColumnsKeptOnlyInTheFileAreReadBack)
{
    TDbDynGrid g("t");
    ASSERT_TRUE(g.db_createfile(path(), 2, {true, false}, "", nullptr));
    ASSERT_TRUE(open(g));
    dbrowdata v{"key", "Payload"};
    ASSERT_EQ(g.addrow(v), 0);
    // Column 1 has flag false: getcell reads it from the file, and findincol finds nothing there.
    // The flagged column 0 matches "KEY" regardless of case.
    EXPECT_EQ(g.getcell(1, 0), "Payload");
    EXPECT_EQ(g.findincol("payload", 1, 0), -1);
    EXPECT_EQ(g.findincol("KEY", 0, 0), 0);
    dbrowdata u{"key2", "other"};
    // updaterow writes both fields to the file, as the reopen below shows.
    ASSERT_TRUE(g.updaterow(0, u));
    g.close();
    ASSERT_TRUE(open(g));
    EXPECT_EQ(g.getcell(0, 0), "key2");
    EXPECT_EQ(g.getcell(1, 0), "other");
    // Index mode 9 keeps everything in memory, 0 nothing.
    ASSERT_TRUE(open(g, 9));
    EXPECT_EQ(g.findincol("OTHER", 1, 0), 0);
    ASSERT_TRUE(open(g, 0));
    // Mode 0 keeps no column in memory, so the search fails, yet getcell still reads the value
    // from the file.
    EXPECT_EQ(g.findincol("key2", 0, 0), -1);
    EXPECT_EQ(g.getcell(0, 0), "key2");
}

TEST_F(Db, SetcellWithoutUpdateStaysInMemory)
{
    TDbDynGrid g("t");
    ASSERT_TRUE(g.db_createfile(path(), 1, {true}, "", nullptr));
    ASSERT_TRUE(open(g));
    dbrowdata v{"old"};
    g.addrow(v);
    // By default setcell changes only the copy in memory; reopening reads the file, which still
    // holds "old".
    g.setcell(0, 0, "new");
    EXPECT_EQ(g.getcell(0, 0), "new");
    EXPECT_EQ(g.findincol("new", 0, 0), 0);
    ASSERT_TRUE(open(g));
    EXPECT_EQ(g.getcell(0, 0), "old");
    // With update on setcell, the new value goes to the file too.
    g.setupdateonsetcell(true);
    g.setcell(0, 0, "newer");
    ASSERT_TRUE(open(g));
    EXPECT_EQ(g.getcell(0, 0), "newer");
}

TEST_F(Db, FailedUpdateKeepsTheRecord)
{
    TDbDynGrid g("t");
    ASSERT_TRUE(g.db_createfile(path(), 1, {true}, "", nullptr));
    ASSERT_TRUE(open(g));
    dbrowdata v{"keep me"};
    g.addrow(v);
    const std::string before = vxtest::read_file(path());
    dbrowdata huge{std::string(200000, 'x')};  // larger than any record may be
    g.updaterow(0, huge);
    EXPECT_TRUE(msgs.any("Fehler beim Updaten der Datei!"));
    // The file is unchanged byte for byte, and the record was not turned into a free slot, as the
    // count of 0 below confirms.
    EXPECT_EQ(vxtest::read_file(path()), before);
    ASSERT_TRUE(open(g));
    EXPECT_EQ(g.getcell(0, 0), "keep me");
    EXPECT_EQ(g.getfreeslotcount(), 0);
}

TEST_F(Db, RangeAndModeErrorsWarn)
{
    TDbDynGrid g("t");
    dbrowdata v{"a"};
    // Before any file is opened the grid is in mode 0, where adding is refused.
    EXPECT_EQ(g.addrow(v), -1);
    EXPECT_TRUE(msgs.any("TDbDynGrid: addrow: Nicht möglich in Modus 0"));
    ASSERT_TRUE(g.db_createfile(path(), 1, {true}, "", nullptr));
    ASSERT_TRUE(open(g));
    msgs.clear();
    EXPECT_EQ(g.getcell(3, 0), "");
    EXPECT_EQ(g.getcell(0, 5), "");
    EXPECT_EQ(g.getcell(-1, -1), "");
    g.setcell(0, 9, "x");
    EXPECT_EQ(g.findincol("a", 7, 0), -1);
    EXPECT_FALSE(g.deleterow(42));
    dbrowdata two{"a", "b"};
    EXPECT_EQ(g.addrow(two), -1);
    // Seven calls outside the range, one warning each: getcell at column 3, at row 5 and at -1/-1,
    // setcell at row 9, findincol in column 7, deleterow 42, and addrow with two values for one
    // column.
    EXPECT_EQ(msgs.count(), 7u) << msgs.all();
    // The warning ends with the name given to the constructor.
    EXPECT_TRUE(msgs.any("TDbDynGrid: getcell: col (3)  Außerhalb Bereich\n\rQuelle:t"));
    EXPECT_TRUE(msgs.any("Übergebene Spaltenanzahl stimmt nicht!"));
}

TEST_F(Db, InitErrors)
{
    TDbDynGrid g("t");
    // An empty path is refused.
    EXPECT_FALSE(g.db_init("", Rdnamen{"x"}, 5));
    EXPECT_FALSE(g.db_init(dir.path(), Rdnamen{}, 5));
    EXPECT_TRUE(msgs.any("mindestens eine Datei"));
    EXPECT_FALSE(g.db_init(dir.file("nope"), Rdnamen{"x"}, 5));
    // The missing folder is reported with a trailing "/".
    EXPECT_TRUE(msgs.any("Pfad " + dir.file("nope") + "/ existiert nicht!"));
    ASSERT_TRUE(g.db_createfile(path("a"), 1, {true}, "", nullptr));
    ASSERT_TRUE(g.db_createfile(path("b"), 2, {true, true}, "", nullptr));
    msgs.clear();
    // The files of one table must have the same column count; here they have 1 and 2.
    EXPECT_FALSE(g.db_init(dir.path(), Rdnamen{"a", "b"}, 5));
    EXPECT_TRUE(
        msgs.any("db_init() Exception: Sie haben mehrere Dateien mit unterschiedlichem CC"));
    // After this failure getmode reads 1, not 0.
    EXPECT_EQ(g.getmode(), 1);
}

// Loader cases: each file is hand-built; the result, the warning and the rows are checked.
TEST_F(Db, LoaderCases)
{
    const std::string h1 = header("0000000001", "0000000001", "1");
    struct Case {
        const char *name;
        std::string bytes;
        bool ok;
        const char *warning;  // part of a warning, or "" for none
        // getrowcount after the open. It is 1 for every failed load, a grid left with one empty
        // row.
        int64_t rows;
    } cases[] = {
        {"valid", h1 + slot("0000000001", '0', {"a"}), true, "", 1},
        {"empty file", "", false, "Headerprüfung fehlgeschlagen", 1},
        {"short header", "#DB" + std::string(20, '\0'), false, "Headerprüfung fehlgeschlagen", 1},
        {"bad magic", "#XB" + header("0000000000", "0000000001", "1").substr(3), false,
         "Headerprüfung fehlgeschlagen", 1},
        {"revision B", header("0000000000", "0000000001", "1", "", "", 'B'), false, "ab Revision C",
         1},
        {"revision D", header("0000000000", "0000000001", "1", "", "", 'D'), false,
         "Ungültige Dateirev: D", 1},
        {"truncated header", header("0000000000", "0000000001", "1").substr(0, 500), false,
         "Header Ungültig (Size)", 1},
        {"no columns", header("0000000000", "0000000000", "1"), false, "(CC)", 1},
        {"61 columns", header("0000000000", "0000000061", std::string(60, '1')), false, "(CC)", 1},
        {"flags disagree", header("0000000000", "0000000003", "11"), false,
         "Indexeinstellungsfehler", 1},
        {"counter not a number", header("00000000x0", "0000000001", "1"), false, "(DC)", 1},
        {"short counter", header("00000", "0000000001", "1"), false, "CC/Einst", 1},
        {"bad record number", h1 + slot("00000000z1", '0', {"a"}), false, "Lesefehler(Pos) bei 1",
         1},
        {"bad delete flag", h1 + slot("0000000001", 'x', {"a"}), false, "Lesefehler(LoeschFlag)",
         1},
        {"torn record",
         header("0000000002", "0000000002", "11") + slot("0000000001", '0', {"a"}) +
             slot("0000000002", '0', {"b", "c"}),
         true, "beschädigte Datensätze", 1},
        {"oversized record",
         header("0000000002", "0000000001", "1") +
             slot("0000000001", '0', {std::string(150000, 'q')}) + slot("0000000002", '0', {"b"}),
         true, "beschädigte Datensätze", 1},
        {"more fields than columns", h1 + slot("0000000001", '0', {"a", "b", "c"}), true, "", 1},
        {"short piece skipped",
         h1 +
             "\x02"
             "0000" +
             slot("0000000001", '0', {"a"}),
         true, "", 1},
        {"counter wrong",
         header("0000000005", "0000000001", "1") + slot("0000000001", '0', {"a"}) +
             slot("0000000002", '1', {"b"}) + slot("0000000003", '0', {"c"}) +
             slot("0000000004", '0', {"d"}),
         true, "Datenanzahl stimmt nicht! (ist/sol) 4 5\n\rFehler wurde korrigiert!", 3},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        vxtest::write_file(path(), c.bytes);
        msgs.clear();
        // A new grid for each case, so nothing carries over from the case before.
        TDbDynGrid g("t");
        EXPECT_EQ(open(g), c.ok) << msgs.all();
        if (*c.warning) EXPECT_TRUE(msgs.any(c.warning)) << msgs.all();
        else EXPECT_EQ(msgs.count(), 0u) << msgs.all();
        // Worked cases: "torn record" drops the record holding one value for two columns and keeps
        // the other. "counter wrong" has four records, one of them deleted, so 3 rows load and the
        // counter 5 is rewritten as 4.
        EXPECT_EQ(g.getrowcount(), c.rows);
    }
    // The repaired counter is in the file.
    EXPECT_EQ(vxtest::read_file(path()).substr(17, 10), "0000000004");
}

TEST_F(Db, RecordCallbackSeesEveryRecord)
{
    // The header has two columns with flags "10", and the first record is flagged deleted.
    vxtest::write_file(path(), header("0000000002", "0000000002", "10") +
                                   slot("0000000001", '1', {"gone", "x"}) +
                                   slot("0000000002", '0', {"k", "v"}));
    std::vector<std::string> seen;
    TDbDynGrid g("t");
    ASSERT_TRUE(
        g.db_initwithcallback(dir.path(), Rdnamen{"store"},
                              [&](int32_t f, int32_t counter, int32_t n, const dbrowdata &v) {
                                  seen.push_back(std::to_string(f) + "/" + std::to_string(counter) +
                                                 "/" + std::to_string(n) + ":" + v[0] + "," + v[1]);
                              }));
    // The callback arguments read 0, then the header counter 2, then the record number. The
    // deleted record comes with empty values.
    EXPECT_EQ(seen, (std::vector<std::string>{"0/2/1:,", "0/2/2:k,v"}));
    EXPECT_EQ(g.getcell(0, 0), "k");  // mode 0: read back from the file
    // Mode 0 keeps nothing in memory to search in.
    EXPECT_EQ(g.findincol("k", 0, 0), -1);
}

TEST_F(Db, ReadOnlyFileIsNeverWritten)
{
    vxtest::write_file(path(),
                       header("0000000009", "0000000001", "1") + slot("0000000001", '0', {"a"}));
    TDbDynGrid first("first");
    ASSERT_TRUE(open(first));  // holds the file and repairs the counter
    const std::string bytes = vxtest::read_file(path());
    // The header claimed 9 records for one record in the file; the first opener writes 1.
    EXPECT_EQ(bytes.substr(17, 10), "0000000001");
    TDbDynGrid second("second");
    msgs.clear();
    ASSERT_TRUE(open(second));
    EXPECT_TRUE(msgs.any("im Lesemodus geöffnet"));
    dbrowdata v{"only in memory"};
    // Adding works in memory only, as the row after the one loaded.
    EXPECT_EQ(second.addrow(v), 1);
    EXPECT_EQ(second.getcell(0, 1), "only in memory");
    dbrowdata out;
    EXPECT_TRUE(second.getrow(1, out));
    // None of the second grid's work reached the file.
    EXPECT_EQ(vxtest::read_file(path()), bytes);
}

TEST_F(Db, SecondProcessGetsTheStoreReadOnly)
{
    TDbDynGrid g("t");
    ASSERT_TRUE(g.db_createfile(path(), 1, {true}, "", nullptr));
    ASSERT_TRUE(open(g));
    dbrowdata v{"parent"};
    g.addrow(v);
    const std::string before = vxtest::read_file(path());
    // The child reports which check failed through exit codes 1 to 3.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int code = 0;
        {
            tabletest::Messages m;
            TDbDynGrid c("child");
            if (!c.db_init(dir.path(), Rdnamen{"store"}, 5)) code = 1;
            else if (!m.any("im Lesemodus")) code = 2;
            else if (c.getcell(0, 0) != "parent") code = 3;
            dbrowdata w{"child"};
            // This add must not reach the file, which the parent checks below.
            c.addrow(w);
        }
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(vxtest::read_file(path()), before);
    // Once the first holder closes, a new opener may write.
    g.close();
    pid = fork();
    if (pid == 0) {
        tabletest::Messages m;
        TDbDynGrid c("child");
        bool ok = c.db_init(dir.path(), Rdnamen{"store"}, 5) && !m.any("im Lesemodus");
        _exit(ok ? 0 : 1);
    }
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// 60 columns, two records, then zero bytes; the counter as given.
std::string padded_store(const std::string &counter, size_t zeros)
{
    // Example: padded_store("0000000002", 0) is a 60-column header followed by two records, whose
    // 60 values all read "v0000000001" or "v0000000002".
    std::string b = header(counter, "0000000060", std::string(60, '1'));
    for (const char *no : {"0000000001", "0000000002"})
        b += slot(no, '0', std::vector<std::string>(60, std::string("v") + no));
    return b + std::string(zeros, '\0');
}

TEST_F(Db, CellsFollowTheRecordsNotTheCounter)
{
    // The cells of a 60-column table cost about 2 KB per row: a counter taken at its word
    // would make a padded file of a few MB allocate hundreds of thousands of rows.
    for (const char *counter : {"0000000002", "0000200000", "9999999999"}) {
        SCOPED_TRACE(counter);
        // 4 << 20 is 4194304 zero bytes after the two records.
        vxtest::write_file(path(), padded_store(counter, 4 << 20));
        msgs.clear();
        TDbDynGrid g("t");
        ASSERT_TRUE(open(g)) << msgs.all();
        EXPECT_EQ(g.getrowcount(), 2);
        EXPECT_EQ(g.getcell(59, 1), "v0000000002");
        // Whatever the counter claims, rows are allocated in one step of 10000, and the counter is
        // rewritten as 2.
        EXPECT_EQ(g.getallocatedrows(), 10000);
        EXPECT_EQ(g.getstep(), 10000);
        EXPECT_EQ(vxtest::read_file(path()).substr(17, 10), "0000000002");
    }
}

TEST_F(Db, FuzzedFilesNeverCrash)
{
    // A valid store as the seed.
    {
        TDbDynGrid g("seed");
        ASSERT_TRUE(g.db_createfile(path(), 3, {true, false, true}, "#SEED", nullptr));
        ASSERT_TRUE(open(g));
        for (int i = 0; i < 20; ++i) {
            dbrowdata v{"key" + std::to_string(i), std::string(size_t(i * 7), 'v'), "ä"};
            g.addrow(v);
        }
        g.deleterow(3);
        g.deleterow(11);
    }
    // Two seeds: the store just written (20 rows, two of them deleted) and the padded 60-column
    // file with a counter far beyond its records.
    const std::string seeds[] = {vxtest::read_file(path()), padded_store("9999999999", 65536)};
    // A fixed seed makes every run try the same 200 files.
    std::mt19937 rng(12345);
    for (int iter = 0; iter < 200; ++iter) {
        // iter / 4 % 2 switches the seed every four rounds. iter % 4 picks the damage: cut to a
        // random length (possibly empty), eight random bytes anywhere, four of 0x02, 0x05, tab or
        // NUL after the header, or 64 random bytes inside the header.
        std::string b = seeds[iter / 4 % 2];
        switch (iter % 4) {
        case 0: b.resize(rng() % b.size()); break;
        case 1:
            for (int k = 0; k < 8; ++k) b[rng() % b.size()] = static_cast<char>(rng());
            break;
        case 2:
            for (int k = 0; k < 4; ++k)
                b[1024 + rng() % (b.size() - 1024)] = "\x02\x05\t\0"[rng() % 4];
            break;
        default:
            for (size_t k = 0; k < 64; ++k) b[rng() % 1024] = static_cast<char>(rng());
        }
        vxtest::write_file(path(), b);
        TDbDynGrid g("fuzz");
        open(g);
        // Every cell is read and a row added; the results are not checked, and the test passes
        // when nothing crashes.
        for (int64_t r = 0; r < g.getrowcount(); ++r)
            for (int64_t c = 0; c < g.getcolcount(); ++c) g.getcell(c, r);
        dbrowdata v(static_cast<size_t>(g.getcolcount()), "new");
        g.addrow(v);
    }
}

TEST_F(Db, ParallelAddersAndReaders)
{
    TDbDynGrid g("t");
    ASSERT_TRUE(g.db_createfile(path(), 2, {true, false}, "", nullptr));
    ASSERT_TRUE(open(g));
    std::vector<std::thread> th;
    // Eight threads each add 200 rows to one grid and at once look up their own key and value;
    // each lookup must return the row that addrow gave.
    for (int t = 0; t < 8; ++t)
        th.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
                dbrowdata v{key, "v" + key};
                int64_t r = g.addrow(v);
                EXPECT_EQ(g.findincol(key, 0, 0), r);
                EXPECT_EQ(g.getcell(1, r), "v" + key);
                g.getrowcount();
            }
        });
    for (auto &t : th) t.join();
    ASSERT_TRUE(open(g));
    // After reopening, all 8 × 200 rows come back from the file.
    EXPECT_EQ(g.getrowcount(), 1600);
    EXPECT_EQ(g.getcell(1, g.findincol("k7_199", 0, 0)), "vk7_199");
    EXPECT_EQ(msgs.count(), 0u);
}

TEST(DbBase, RowInfoParts)
{
    // Parts are counted from 1, each ended by a tab: part 2 of "N\tx\t" is "x", and part 3 does
    // not exist, so it gives "".
    EXPECT_EQ(TDbDynGridBase::getrowinfpart("N\tx\t", 2), "x");
    EXPECT_EQ(TDbDynGridBase::getrowinfpart("N\tx\t", 3), "");
    EXPECT_EQ(TDbDynGridBase::getrowinfpart("", 1), "");
    std::string s = "C\tx\tx\tx\tx\tx\t";
    EXPECT_TRUE(TDbDynGridBase::setrowinfpart(s, 1, "U"));
    EXPECT_EQ(s, "U\tx\tx\tx\tx\tx\t");
    // Setting part 8 of a six-part string first adds an empty seventh part.
    EXPECT_TRUE(TDbDynGridBase::setrowinfpart(s, 8, "z"));
    EXPECT_EQ(s, "U\tx\tx\tx\tx\tx\t\tz\t");
    std::string e;
    // An empty string has no part 1 to set.
    EXPECT_FALSE(TDbDynGridBase::setrowinfpart(e, 1, "U"));
}

TEST(DbBase, CountsAndSteps)
{
    tabletest::Messages msgs;
    TDbDynGridBase b("b");
    b.setrowcount(60001);
    // 60001 rows: the step is 50000, so two steps, 100000 rows, are allocated.
    EXPECT_EQ(b.getstep(), 50000);
    EXPECT_EQ(b.getallocatedrows(), 100000);
    EXPECT_EQ(b.getrowcount(), 0);  // no columns
    b.setcolcount(2);
    EXPECT_EQ(b.getrowcount(), 60001);
    // A negative count warns and keeps the old value.
    b.setrowcount(-1);
    EXPECT_TRUE(msgs.any("TDbDynGrid: setrowcount: Wert unterschreitet 0!\n\rQuelle:b"));
    EXPECT_EQ(b.getrowcount(), 60001);
}

// Revision B: header line and record lines ended by CR LF, fields ended by 0xA1.
TEST_F(Db, ConvertsRevisionB)
{
    const std::string A1 = "\xA1", BF = "\xBF";
    // Header: magic, counter 3, revision B, 2 columns and flags "10", each field ended by 0xA1.
    std::string old = "#DB" + A1 + "0000000003" + A1 + "B" + A1 + "2" + A1 + "10" + A1 + "\r\n";
    // 0xBF inside the second field comes back as a tab, as the check of cell (1, 0) shows.
    old += BF + "0000000005" + BF + "0" + A1 + "first" + A1 + "x" + BF + "y" + A1 + "\r\n";
    old += BF + "0000000006" + BF + "1" + A1 + "deleted" + A1 + "z" + A1 + "\r\n";
    // Single high bytes of the old text are converted to the UTF-8 characters checked below.
    old += BF + "0000000009" + BF + "0" + A1 + "caf\xE9" + A1 + "\x80" + "\r\n";
    vxtest::write_file(path(), old);
    std::vector<int> positions;
    struct P : TDbImportProgress {
        std::vector<int> *out;
        void setposition(int p) override { out->push_back(p); }
    };
    // The progress factory is swapped for a recorder and restored right after the open.
    auto prev = TDBdyngridimport::setprogressfactory([&] {
        auto p = std::make_unique<P>();
        p->out = &positions;
        return p;
    });
    TDbDynGrid g("t");
    ASSERT_TRUE(open(g)) << msgs.all();
    TDBdyngridimport::setprogressfactory(prev);
    EXPECT_TRUE(msgs.any("Es muss eine Datenkonvertierung durchgeführt werden."));
    // Two rows: the deleted record is not carried over.
    ASSERT_EQ(g.getrowcount(), 2);
    EXPECT_EQ(g.getcell(0, 0), "first");
    EXPECT_EQ(g.getcell(1, 0), "x\ty");
    EXPECT_EQ(g.getcell(0, 1), "café");
    EXPECT_EQ(g.getcell(1, 1), "€");
    g.close();
    const std::string now = vxtest::read_file(path());
    // The new file gets a header of the current revision with counter 2, and the records are
    // renumbered 1 and 2.
    EXPECT_EQ(now.substr(0, 1024), header("0000000002", "0000000002", "10"));
    EXPECT_NE(now.find("\x02"
                       "0000000001\t0\x05"),
              std::string::npos);
    EXPECT_NE(now.find("\x02"
                       "0000000002\t0\x05"),
              std::string::npos);
    auto ls = vxtest::run({"ls", dir.path()}).out;
    auto at = ls.find("store.db.oldrevision");
    ASSERT_NE(at, std::string::npos) << ls;
    // "store.db.oldrevision" is 20 characters, followed by a 17-character stamp.
    std::string stamp = ls.substr(at + 20, ls.find('\n', at) - at - 20);
    EXPECT_EQ(stamp.size(), 17u);
    EXPECT_EQ(vxtest::read_file(dir.file(ls.substr(at, 20 + 17))), old);
    EXPECT_FALSE(positions.empty());
    EXPECT_EQ(positions.front(), 0);
}

TEST_F(Db, ConversionErrors)
{
    const std::string A1 = "\xA1", BF = "\xBF";
    // Revision A head with CR-only line ends: counter 2, one column, flag "1".
    const std::string head = "#DB" + A1 + "0000000002" + A1 + "A" + A1 + "1" + A1 + "1" + A1 + "\r";
    // A record line without its start byte stops the conversion; the records before it stay.
    vxtest::write_file(path(), head + BF + "0000000001" + BF + "0" + A1 + "one" + A1 + "\r" +
                                   "X0000000002" + BF + "0" + A1 + "two" + A1 + "\r");
    {
        TDbDynGrid g("t");
        open(g);
        // Position 2 is the second record, the one without its start byte.
        EXPECT_TRUE(msgs.any("Lesefehler(Start) bei pos 2"));
        EXPECT_TRUE(msgs.any("ein Backup der Daten wird in der Datei"));
        EXPECT_EQ(g.getcell(0, 0), "one");
    }
    // Broken at its first record: nothing is added, yet the backup stays as it was and the new,
    // empty file loads from then on (the old file back in place would be refused at every
    // start).
    msgs.clear();
    const std::string first = head + "X0000000001" + BF + "0" + A1 + "one" + A1 + "\r";
    vxtest::write_file(path("first"), first);
    {
        TDbDynGrid g("t");
        open(g, 5, "first");
        EXPECT_TRUE(msgs.any("Lesefehler(Start) bei pos 1")) << msgs.all();
    }
    const std::string backups =
        vxtest::run({"sh", "-c", "ls " + dir.path() + " | grep first.db.oldrevision"}).out;
    ASSERT_FALSE(backups.empty());
    // The backup holds the broken file byte for byte.
    EXPECT_EQ(vxtest::read_file(dir.file(backups.substr(0, backups.find('\n')))), first);
    msgs.clear();
    {
        TDbDynGrid g("t");
        // The converted, empty file now opens without a warning.
        EXPECT_TRUE(open(g, 5, "first")) << msgs.all();
        EXPECT_LE(g.getrowcount(), 1);
        EXPECT_EQ(g.getcell(0, 0), "");
        EXPECT_EQ(msgs.count(), 0u) << msgs.all();
    }
    // A header that cannot be read leaves the old file where it is.
    msgs.clear();
    const std::string bad = "#DB" + A1 + "0000000002" + A1 + "B" + A1 + "zz" + A1 + "\r";
    vxtest::write_file(path("bad"), bad);
    // "zz" as the column count: the conversion is refused before any backup is made.
    TDBdyngridimport conv(path("bad"));
    EXPECT_FALSE(conv.succeeded());
    EXPECT_TRUE(msgs.any("(CC)"));
    EXPECT_EQ(vxtest::read_file(path("bad")), bad);
    // Two backups so far, those of store and first; the refused conversion added none.
    EXPECT_EQ(vxtest::run({"sh", "-c", "ls " + dir.path() + " | grep -c oldrevision"}).out, "2\n");
    // LF-only lines are one single line: only the header is read.
    msgs.clear();
    vxtest::write_file(path("lf"), "#DB" + A1 + "0000000001" + A1 + "B" + A1 + "1" + A1 + "1" + A1 +
                                       "\n" + BF + "0000000001" + BF + "0" + A1 + "v" + A1 + "\n");
    TDbDynGrid g("t");
    ASSERT_TRUE(open(g, 5, "lf"));
    // Only the header was read: a single empty row.
    EXPECT_EQ(g.getrowcount(), 1);
    EXPECT_EQ(g.getcell(0, 0), "");
    // 15 bytes fail the header test.
    vxtest::write_file(path("short"), "#DB" + std::string(12, '0'));
    bool conv2 = false;
    EXPECT_FALSE(TDBdyngridimport::checkheader(path("short"), conv2));
    // Splits at the byte pair and trims spaces: part 2 of "a", pair, " b ", pair is "b".
    EXPECT_EQ(TDBdyngridimport::getsubpart("a\xC2\xBF b \xC2\xBF", 2), "b");
}

}  // namespace

namespace {

// The question before an existing table file is replaced reaches the user as a confirmation
// box once the programs' window hooks are installed.
TEST(DbImportWindow, OverwriteQuestionIsAConfirmationBox)
{
    if (!vxtest::g_have_display) GTEST_SKIP() << "no display";
    ui::app().initialize();
    tabletest::Messages msgs;
    vxtest::TempDir dir;
    const std::string p = dir.file("x.db");
    vxtest::write_file(p, "keep");
    // From here the overwrite question goes to a message box. The enabled Responder answers each
    // box with the answer set before it and logs the box.
    dbdyngrid_usewindows();
    auto &resp = ui::Responder::instance();
    resp.enable(true);
    const size_t before = resp.log().size();
    TDbDynGrid g("t");
    resp.answer_message(ui::mrNo);
    EXPECT_FALSE(g.db_createfile(p, 1, {true}, "", nullptr));
    EXPECT_EQ(vxtest::read_file(p), "keep");
    resp.answer_message(ui::mrYes);
    EXPECT_TRUE(g.db_createfile(p, 1, {true}, "", nullptr));
    EXPECT_EQ(vxtest::read_file(p).substr(0, 3), "#DB");
    // Two questions, two log entries; the first is a message that names the file.
    ASSERT_EQ(resp.log().size(), before + 2);
    EXPECT_EQ(resp.log()[before].kind, "message");
    EXPECT_NE(resp.log()[before].text.find(p), std::string::npos) << resp.log()[before].text;
    // Handler removed and responder disabled, so later tests get the default No again.
    TDbDynGridFileHandler::setconfirmhandler(nullptr);
    resp.enable(false);
}

// The conversion shows its progress window while it runs and frees it at the end.
TEST(DbImportWindow, ShowsProgressWhileConverting)
{
    if (!vxtest::g_have_display) GTEST_SKIP() << "no display";
    ui::app().initialize();
    tabletest::Messages msgs;
    // check_all_layouts must report nothing for the forms.
    EXPECT_TRUE(ui::check_all_layouts().empty());
    vxtest::TempDir dir;
    const std::string A1 = "\xA1", BF = "\xBF";
    std::string old = "#DB" + A1 + "0000000040" + A1 + "B" + A1 + "1" + A1 + "1" + A1 + "\r";
    // 40 records, so the progress moves through many positions.
    for (int i = 1; i <= 40; ++i)
        old += BF + tbl::zeropad10(i) + BF + "0" + A1 + "v" + std::to_string(i) + A1 + "\r";
    vxtest::write_file(dir.file("s.db"), old);
    dbdyngridimport_usewindow();
    const size_t before = ui::app().forms().size();
    int seen = 0;
    // Setting nullptr returns the factory dbdyngridimport_usewindow installed; it is kept in prev
    // and wrapped by a Spy.
    auto prev = TDBdyngridimport::setprogressfactory(nullptr);
    TDBdyngridimport::setprogressfactory([&]() -> std::unique_ptr<TDbImportProgress> {
        auto inner = prev();
        struct Spy : TDbImportProgress {
            std::unique_ptr<TDbImportProgress> in;
            int *seen;
            void setposition(int p) override
            {
                in->setposition(p);
                // seen takes a position only when a showing import form's bar shows that same
                // position, proving the window was visible and kept up to date.
                for (ui::Form *f : ui::app().forms())
                    if (auto *w = dynamic_cast<Tdbdyngridimport_form *>(f))
                        if (w->showing() && w->Progress->position() == p) *seen = p;
            }
        };
        auto s = std::make_unique<Spy>();
        s->in = std::move(inner);
        s->seen = &seen;
        return s;
    });
    TDBdyngridimport conv(dir.file("s.db"));
    TDBdyngridimport::setprogressfactory(nullptr);
    EXPECT_TRUE(conv.succeeded());
    // A position of at least 90 was seen, so the window stayed up until near the end.
    EXPECT_GE(seen, 90);
    // A few turns of the event loop let the closed window be freed; the form count then returns to
    // what it was.
    for (int i = 0; i < 5; ++i) ui::app().process_messages();
    EXPECT_EQ(ui::app().forms().size(), before);
    EXPECT_EQ(msgs.count(), 0u) << msgs.all();
}

}  // namespace
