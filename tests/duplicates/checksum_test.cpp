// CRC-32 of files and file ranges, checked against known values and python's zlib as an
// independent oracle; the content hash covers the same range.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <string>

#include "duplicates/engine/checksum_unit.h"
#include "tests/support/testutil.h"

namespace {

std::string random_bytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto &c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

uint32_t ref_crc(const std::string &bytes)
{
    // Standard CRC-32 conditioning around the bytewise routine: the register starts at all ones
    // and the result is inverted, so for "123456789" this yields 0xCBF43926, the same value the
    // first test expects from FileCRC.
    return crc32_bytewise(0xFFFFFFFFu, reinterpret_cast<const uint8_t *>(bytes.data()),
                          bytes.size()) ^
           0xFFFFFFFFu;
}

// CRC-32 of a file range computed by python's zlib.
uint32_t python_crc(const std::string &path, int64_t from, int64_t count)
{
    // The Python program reads at most 1<<24 bytes per read and chains zlib.crc32 through c. A
    // range above 4 GiB is therefore never held in memory at once, and a short file ends the loop
    // at end of file instead of spinning.
    std::string prog =
        "import sys,zlib\n"
        "f=open(sys.argv[1],'rb'); f.seek(int(sys.argv[2])); n=int(sys.argv[3]); c=0\n"
        "while n>0:\n"
        "    b=f.read(min(n,1<<24))\n"
        "    if not b: break\n"
        "    c=zlib.crc32(b,c); n-=len(b)\n"
        "print(c)\n";
    auto r = vxtest::run(
        {"python3", "-c", prog, path, std::to_string(from), std::to_string(count)});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // zlib.crc32 in python3 prints an unsigned decimal, so stoul plus the cast recovers the 32-bit
    // value. A failed run has already been reported by the EXPECT above.
    return static_cast<uint32_t>(std::stoul(r.out));
}

}  // namespace

TEST(CRC32, CheckValuesAndTableStep)
{
    vxtest::TempDir dir;
    auto crc = std::make_unique<TCRC32>();
    struct {
        std::string bytes;
        uint32_t expected;
    } cases[] = {{"abc", 0x352441C2u}, {"123456789", 0xCBF43926u}, {"a", 0xE8B7BE43u}};
    for (const auto &c : cases) {
        std::string p = dir.file("f");
        vxtest::write_file(p, c.bytes);
        // The output starts at a non-zero value so the check proves that FileCRC writes the result
        // rather than leaving the old one.
        uint32_t v = 1;
        ASSERT_TRUE(crc->FileCRC(p, v)) << c.bytes;
        EXPECT_EQ(v, c.expected) << c.bytes;
        EXPECT_EQ(ref_crc(c.bytes), c.expected);
        // The content hash records how many bytes were hashed, here the whole file.
        EXPECT_EQ(crc->lasthash().length, static_cast<int64_t>(c.bytes.size()));
    }
    // Zero stays zero through one table step, and step 1 gives the well-known entry 1 of the
    // reflected CRC-32 table.
    EXPECT_EQ(TCRC32::UpdateCRC(0, 0), 0u);
    EXPECT_EQ(TCRC32::UpdateCRC(1, 0), 0x77073096u);
}

TEST(CRC32, FailuresGiveFalseAndZero)
{
    vxtest::TempDir dir;
    auto crc = std::make_unique<TCRC32>();
    vxtest::write_file(dir.file("empty"), "");
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    // An empty file, a missing path, a directory and a FIFO must each fail both calls, set the
    // output to zero and leave lasthash at its default.
    for (const std::string &p :
         {dir.file("empty"), dir.file("missing"), dir.path(), dir.file("fifo")}) {
        uint32_t v = 7;
        EXPECT_FALSE(crc->FileCRC(p, v)) << p;
        EXPECT_EQ(v, 0u) << p;
        EXPECT_EQ(crc->lasthash(), RContentHash{}) << p;
        v = 7;
        EXPECT_FALSE(crc->FilePartCRC(p, 0, 0, v)) << p;
        EXPECT_EQ(v, 0u);
    }
    // Root ignores permission bits, so the unreadable-file case only means something for other
    // users.
    if (geteuid() != 0) {
        vxtest::write_file(dir.file("locked"), "data");
        chmod(dir.file("locked").c_str(), 0);
        uint32_t v = 7;
        EXPECT_FALSE(crc->FileCRC(dir.file("locked"), v));
        EXPECT_EQ(v, 0u);
    }
}

TEST(CRC32, PartRanges)
{
    vxtest::TempDir dir;
    auto crc = std::make_unique<TCRC32>();
    const std::string data = random_bytes(1000, 1);
    const std::string p = dir.file("f");
    vxtest::write_file(p, data);
    uint32_t whole = 0;
    ASSERT_TRUE(crc->FileCRC(p, whole));
    const RContentHash wholehash = crc->lasthash();
    struct {
        int64_t head, tail;
        bool ok;
        // head bytes are skipped at the start and tail bytes at the end, so count is 1000 - head -
        // tail. For example, 10/128 gives bytes 10..871, count 862. A negative head acts as 0,
        // while a negative tail, an empty range or an over-long range fails.
        int64_t from, count;
    } cases[] = {
        {0, 0, true, 0, 1000},   {10, 128, true, 10, 862}, {-5, 0, true, 0, 1000},
        {0, 999, true, 0, 1},    {999, 0, true, 999, 1},   {500, 500, false, 0, 0},
        {600, 500, false, 0, 0}, {1000, 0, false, 0, 0},   {0, 1000, false, 0, 0},
        {0, -1, false, 0, 0},    {990, -20, false, 0, 0},  {2000, -5000, false, 0, 0},
    };
    for (const auto &c : cases) {
        // The start value 5 shows that every failing range writes 0.
        uint32_t v = 5;
        bool ok = crc->FilePartCRC(p, c.head, c.tail, v);
        EXPECT_EQ(ok, c.ok) << c.head << "/" << c.tail;
        if (c.ok) {
            EXPECT_EQ(v, ref_crc(data.substr(c.from, c.count))) << c.head << "/" << c.tail;
            EXPECT_EQ(crc->lasthash().length, c.count);
        } else {
            EXPECT_EQ(v, 0u);
        }
    }
    uint32_t v = 0;
    // A range with no head and no tail must match the whole-file CRC and its hash exactly.
    ASSERT_TRUE(crc->FilePartCRC(p, 0, 0, v));
    EXPECT_EQ(v, whole);
    EXPECT_EQ(crc->lasthash(), wholehash);
}

TEST(CRC32, PieceEdgesAndHashFollowsContent)
{
    vxtest::TempDir dir;
    auto crc = std::make_unique<TCRC32>();
    // These sizes sit just below, at and just past one piece, plus two full pieces and 3 bytes.
    // This checks that piecewise reading joins at each boundary and handles a short last piece.
    for (size_t n : {TCRC32::piecesize - 1, TCRC32::piecesize, TCRC32::piecesize + 1,
                     2 * TCRC32::piecesize + 3}) {
        const std::string data = random_bytes(n, static_cast<unsigned>(n));
        vxtest::write_file(dir.file("f"), data);
        uint32_t v = 0;
        ASSERT_TRUE(crc->FileCRC(dir.file("f"), v)) << n;
        EXPECT_EQ(v, ref_crc(data)) << n;
        EXPECT_EQ(v, python_crc(dir.file("f"), 0, static_cast<int64_t>(n))) << n;
        const RContentHash h = crc->lasthash();
        // A one-byte change in the last piece changes both values.
        std::string changed = data;
        // Flipping the last byte puts the change into the final, possibly short, piece.
        changed[n - 1] ^= 1;
        vxtest::write_file(dir.file("g"), changed);
        uint32_t w = 0;
        ASSERT_TRUE(crc->FileCRC(dir.file("g"), w));
        EXPECT_NE(w, v);
        EXPECT_NE(crc->lasthash(), h);
        // Same bytes in another file: same hash.
        vxtest::write_file(dir.file("h"), data);
        ASSERT_TRUE(crc->FileCRC(dir.file("h"), w));
        // The hash depends on the bytes read, not on the file's name.
        EXPECT_EQ(crc->lasthash(), h);
    }
}

TEST(CRC32, SparseFileAbove4GB)
{
    vxtest::TempDir dir;
    const std::string p = dir.file("sparse");
    // Offsets above 32 bits: the size is 2^32 + 4097, and ftruncate makes it sparse without
    // writing 4 GiB.
    const int64_t size = (int64_t{1} << 32) + 4097;
    int fd = open(p.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    const char mark[] = "beyond four gigabytes";
    ASSERT_EQ(pwrite(fd, "head", 4, 0), 4);
    // A marker past the 4 GiB mark makes the checked range hold non-zero data beyond the 32-bit
    // boundary.
    ASSERT_EQ(pwrite(fd, mark, sizeof mark, (int64_t{1} << 32) + 10),
              static_cast<ssize_t>(sizeof mark));
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
    auto crc = std::make_unique<TCRC32>();
    uint32_t v = 0;
    // Skipping 5 head and 3 tail bytes leaves size - 8 bytes, which python_crc hashes from offset
    // 5.
    ASSERT_TRUE(crc->FilePartCRC(p, 5, 3, v));
    EXPECT_EQ(crc->lasthash().length, size - 8);
    EXPECT_EQ(v, python_crc(p, 5, size - 8));
}
