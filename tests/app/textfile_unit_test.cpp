// Text files line by line: line ends read and written, encoding kept byte for byte, errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core/textfile_unit.h"
#include "tests/support/testutil.h"

namespace {

// Collects lines until Eof(); since "a\n" yields only {"a"}, Eof() must turn true as soon as the
// last line end is consumed, and an empty file yields no lines because the loop body never runs.
std::vector<std::string> read_all(const std::string &path)
{
    std::vector<std::string> lines;
    TTextFileReader r(path);
    while (!r.Eof()) {
        std::string line;
        r.ReadLine(line);
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

// Each row pairs file bytes with the expected lines: CR LF is one line end, a lone CR or LF is
// one, and LF followed by CR is two; in "a\r\r\nb" the first CR ends "a" and the CR LF then ends
// an empty line.
TEST(TTextFileReader, SplitsAtEveryKindOfLineEnd)
{
    using L = std::vector<std::string>;
    struct Case {
        std::string bytes;
        L want;
    } cases[] = {
        {"", L{}},
        {"a", L{"a"}},  // last line without line end
        {"a\nb", L{"a", "b"}},
        {"a\n", L{"a"}},
        {"a\r\nb\r\n", L{"a", "b"}},
        {"a\rb\r", L{"a", "b"}},  // lone CR
        {"a\r\r\nb", L{"a", "", "b"}},
        {"\n\n", L{"", ""}},
        {"\r\n", L{""}},
        {"a\n\rb", L{"a", "", "b"}},  // LF then CR: two line ends
        // The byte-order mark stays part of the first line; bytes pass unchanged.
        {"\xEF\xBB\xBFx\ny\xFF\n", L{"\xEF\xBB\xBFx", "y\xFF"}},
        {std::string("a\0b\n", 4), L{std::string("a\0b", 3)}},
    };
    vxtest::TempDir dir;
    for (const auto &c : cases) {
        const std::string f = dir.file("t.txt");
        vxtest::write_file(f, c.bytes);
        // The input size is printed instead of the bytes, which may hold a NUL or bytes that are
        // not UTF-8.
        EXPECT_EQ(read_all(f), c.want) << "input of " << c.bytes.size() << " bytes";
    }
}

TEST(TTextFileReader, CrLfAcrossTheReadBlockIsOneLineEnd)
{
    vxtest::TempDir dir;
    // Lines long enough that some CR LF pairs straddle the internal read block.
    std::string bytes;
    std::vector<std::string> want;
    for (int i = 0; i < 3000; ++i) {
        std::string line(static_cast<size_t>(i % 97) + 1, static_cast<char>('a' + i % 26));
        want.push_back(line);
        bytes += line + "\r\n";
    }
    vxtest::write_file(dir.file("big.txt"), bytes);
    EXPECT_EQ(read_all(dir.file("big.txt")), want);
}

TEST(TTextFileReader, ReadLineAtTheEndGivesEmptyLine)
{
    vxtest::TempDir dir;
    vxtest::write_file(dir.file("a.txt"), "x\n");
    TTextFileReader r(dir.file("a.txt"));
    std::string line;
    r.ReadLine(line);
    EXPECT_EQ(line, "x");
    EXPECT_TRUE(r.Eof());
    // The stale value shows that ReadLine at the end clears its output instead of leaving it as it
    // was.
    line = "stale";
    r.ReadLine(line);
    EXPECT_EQ(line, "");
}

TEST(TTextFileReader, RefusesMissingFilesFoldersAndFifos)
{
    vxtest::TempDir dir;
    EXPECT_THROW(TTextFileReader(dir.file("missing.txt")), EInOutError);
    EXPECT_THROW(TTextFileReader(dir.path()), EInOutError);
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    // The FIFO has no writer, so the constructor has to refuse it without waiting for one.
    EXPECT_THROW(TTextFileReader(dir.file("fifo")), EInOutError);  // and does not block
}

TEST(TTextFileWriter, WritesUtf8LinesWithLf)
{
    vxtest::TempDir dir;
    const std::string f = dir.file("out.txt");
    {
        TTextFileWriter w(f, false);
        w.WriteLine(
            "Gr\xC3\xBC\xC3\x9F"
            "e");
        w.WriteLine("");
        w.WriteLine("zwei");
        w.Close();
    }
    EXPECT_EQ(vxtest::read_file(f),
              "Gr\xC3\xBC\xC3\x9F"
              "e\n\nzwei\n");

    // Rewrite empties the file; append adds at its end.
    {
        // This writer is never closed explicitly, so the "a\n" read below shows its destructor
        // writes the line out; false rewrites the file, true appends to it.
        TTextFileWriter w(f, false);
        w.WriteLine("a");
    }
    {
        TTextFileWriter w(f, true);
        w.WriteLine("b");
        w.Close(true);
    }
    EXPECT_EQ(vxtest::read_file(f), "a\nb\n");
}

TEST(TTextFileWriter, LinesReadBackUnchanged)
{
    vxtest::TempDir dir;
    const std::string f = dir.file("rt.txt");
    std::vector<std::string> lines = {"", "tab\there", "\xC2\xA1sep\xC2\xA1", "x", ""};
    for (int i = 0; i < 5000; ++i) lines.push_back(std::string(static_cast<size_t>(i % 50), 'q'));
    {
        TTextFileWriter w(f, false);
        for (const auto &l : lines) w.WriteLine(l);
        w.Close();
    }
    EXPECT_EQ(read_all(f), lines);
}

TEST(TTextFileWriter, OpenAndWriteErrorsThrow)
{
    vxtest::TempDir dir;
    EXPECT_THROW(TTextFileWriter(dir.file("missing.txt"), true), EInOutError);
    // Appending to a missing file fails and does not create it.
    EXPECT_FALSE(vxtest::file_exists(dir.file("missing.txt")));
    EXPECT_THROW(TTextFileWriter(dir.file("no/such/dir.txt"), false), EInOutError);
    EXPECT_THROW(TTextFileWriter(dir.path(), false), EInOutError);

    // A full disk is reported by Close(), not lost.
    if (::access("/dev/full", W_OK) == 0) {
        TTextFileWriter w("/dev/full", true);
        w.WriteLine("data");
        try {
            w.Close();
            ADD_FAILURE() << "no error from a full device";
        } catch (const EInOutError &e) {
            EXPECT_EQ(e.code(), ENOSPC);
        }
        w.Close();  // closing again does nothing
        EXPECT_THROW(w.WriteLine("more"), EInOutError);
    }
}
