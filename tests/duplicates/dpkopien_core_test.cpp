// The search for copies without windows: its three modes on real files.
#include "duplicates/engine/dpkopien_core.h"
#include "table/ar_doppelt_unit.h"
#include "tests/support/testutil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

namespace {

using vxtest::TempDir;
using vxtest::write_file;

std::vector<std::string> pairsofrun(TDpCopyMode mode, const std::vector<std::string> &paths,
                                    int threads = 4, TDpCopySearch **keep = nullptr)
{
    static std::unique_ptr<TDpCopySearch> last;
    last = std::make_unique<TDpCopySearch>(mode, paths);
    std::vector<std::string> out;
    std::mutex mu;
    EXPECT_TRUE(dpkopien_run(*last, threads, {}, [&](const TDpPair &p) {
        std::lock_guard lk(mu);
        EXPECT_NE(p.path1, p.path2);
        out.push_back(p.path1.substr(p.path1.rfind('/') + 1) + "+" +
                      p.path2.substr(p.path2.rfind('/') + 1) + ":" + p.value1b + ":" + p.value2b);
    }));
    if (keep) *keep = last.get();
    return out;
}

using Pairs = std::vector<std::string>;

// One small tree for the three modes.
class CopyTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        // "plumless" and "buckeroo" share their CRC-32.
        add("a1", "plumless");
        add("a2", "buckeroo");
        add("a3", "plumless");
        add("e1", "");
        add("e2", "");
        add("d1", "xxxxxxxx");
        add("gone", "yyyyyyyy");  // removed after the list was made
        mkfifo(dir.file("fifo").c_str(), 0600);
        paths.push_back(dir.file("fifo"));
        mkdir(dir.file("folder").c_str(), 0700);
        paths.push_back(dir.file("folder"));
        link(dir.file("a1").c_str(), dir.file("hard").c_str());
        paths.push_back(dir.file("hard"));
        add("line\nbreak", "plumless");
        unlink(dir.file("gone").c_str());
    }
    void add(const std::string &name, const std::string &content)
    {
        write_file(dir.file(name), content);
        paths.push_back(dir.file(name));
    }
    TempDir dir;
    std::vector<std::string> paths;
};

TEST_F(CopyTree, SizesModePairsEqualSizesOnly)
{
    EXPECT_EQ(pairsofrun(TDpCopyMode::sizes, paths),
              (Pairs{"a1+a2:8:8", "a1+a3:8:8", "a1+d1:8:8", "a2+a3:8:8", "a2+d1:8:8", "a2+hard:8:8",
                     "a3+d1:8:8", "a3+hard:8:8", "e1+e2:0:0", "d1+hard:8:8"}));
}

TEST_F(CopyTree, ContentModeNeedsEqualContentBeyondTheCrc)
{
    TDpCopySearch *s = nullptr;
    // a1/a2 share the CRC-32 but not the content; empty files have no checksum; the hard link
    // is a1 itself; the path with a line break is left out.
    EXPECT_EQ(pairsofrun(TDpCopyMode::content, paths, 4, &s), (Pairs{"a1+a3:8:8", "a3+hard:8:8"}));
    EXPECT_EQ(s->excludedrows(), std::vector<size_t>{10});
    EXPECT_EQ(s->size(6), -1);  // vanished
    EXPECT_EQ(s->size(7), -1);  // fifo
    EXPECT_EQ(s->size(8), -1);  // folder
}

TEST_F(CopyTree, WithoutTagsComparesChecksumAndHashWithoutSizes)
{
    EXPECT_EQ(pairsofrun(TDpCopyMode::withouttags, paths), (Pairs{"a1+a3::", "a3+hard::"}));
}

TEST(CopySearch, SizesAbove4GiBAreComparedInFull)
{
    TempDir dir;
    const std::vector<std::pair<std::string, int64_t>> files = {
        {"big", 5000000000LL}, {"low", 705032704LL}, {"big2", 5000000000LL}};
    std::vector<std::string> paths;
    for (auto &[n, sz] : files) {
        const int fd = open(dir.file(n).c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, sz), 0);
        close(fd);
        paths.push_back(dir.file(n));
    }
    EXPECT_EQ(pairsofrun(TDpCopyMode::sizes, paths), (Pairs{"big+big2:5000000000:5000000000"}));
}

// Every file is read at most once, first blocks decide before whole files are read, and a
// checksum of 0 takes no part in content mode.
TEST(CopySearch, EachFileIsReadAtMostOnce)
{
    TempDir dir;
    std::vector<std::string> paths;
    const std::string big(100000, 'q');
    for (int k = 0; k < 4; ++k) {  // one group of four copies
        paths.push_back(dir.file("c" + std::to_string(k)));
        write_file(paths.back(), big);
    }
    for (int k = 0; k < 3; ++k) {  // equal size, other first block
        paths.push_back(dir.file("o" + std::to_string(k)));
        write_file(paths.back(), std::string(1, char('a' + k)) + big.substr(1));
    }
    // Equal size, equal first block, other tail.
    paths.push_back(dir.file("t"));
    write_file(paths.back(), big.substr(0, big.size() - 1) + "z");
    TDpCopySearch *s = nullptr;
    EXPECT_EQ(pairsofrun(TDpCopyMode::content, paths, 8, &s),
              (Pairs{"c0+c1:100000:100000", "c0+c2:100000:100000", "c0+c3:100000:100000",
                     "c1+c2:100000:100000", "c1+c3:100000:100000", "c2+c3:100000:100000"}));
    EXPECT_EQ(s->headreads(), 8);
    EXPECT_EQ(s->fullreads(), 5);
}

// The last-actions log names every checksum computed, once, with its path (content: a first
// block or a whole file; without tags: the offsets, then the content of every file).
TEST(CopySearch, TheLastActionsLogNamesEveryRead)
{
    TempDir dir;
    std::vector<std::string> paths;
    for (const char *n : {"big1", "big2", "big3"}) {  // first blocks equal, one tail differs
        paths.push_back(dir.file(n));
        write_file(paths.back(), std::string(10000, 'b') + (n[3] == '3' ? "y" : "x"));
    }
    for (const char *n : {"small1", "small2", "alone"}) {
        paths.push_back(dir.file(n));
        write_file(paths.back(), n[0] == 'a' ? "no partner" : "small");
    }
    for (TDpCopyMode mode : {TDpCopyMode::content, TDpCopyMode::withouttags}) {
        TDpCopySearch s(mode, paths);
        std::mutex mu;
        std::vector<std::string> lines;
        s.setlog([&](const std::string &line) {
            std::lock_guard lk(mu);
            lines.push_back(line);
        });
        ASSERT_TRUE(dpkopien_run(s, 4, {}, [](const TDpPair &) {}));
        std::multiset<std::string> got(lines.begin(), lines.end()), want;
        if (mode == TDpCopyMode::content) {
            // Three first blocks and three whole big files, two whole small files.
            for (size_t k = 0; k < 5; ++k)
                want.insert("gleiche Dateien suchen: (Inhalt ermitteln)\n\r" + paths[k]);
            for (size_t k = 0; k < 3; ++k)
                want.insert("gleiche Dateien suchen: (Inhalt ermitteln)\n\r" + paths[k]);
            EXPECT_EQ(int64_t(lines.size()), s.headreads() + s.fullreads());
        } else {
            for (const std::string &p : paths) {
                const std::string offset = "Inhalt ohne Tags vergelichen: offset ermitteln: " + p,
                                  content = "Inhalt ohne Tags vergelichen: inhalt ermitteln: " + p;
                want.insert(offset);
                want.insert(content);
                const auto o = std::find(lines.begin(), lines.end(), offset);
                EXPECT_LT(o, std::find(lines.begin(), lines.end(), content)) << p;
            }
        }
        EXPECT_EQ(got, want) << "mode " << int(mode);
    }
}

// 1 thread and 8 threads give the same table, byte for byte, as a plain loop of the
// algorithm (a group member reached through a later pair first included).
TEST(CopySearch, TableIsTheSameForAnyThreadCount)
{
    TempDir dir;
    std::vector<std::string> paths;
    // Sizes in a pattern that makes groups overlap in row order.
    for (int k = 0; k < 120; ++k) {
        paths.push_back(dir.file("f" + std::to_string(k)));
        write_file(paths.back(), std::string(size_t(1000 + (k * 7) % 13), char('a' + (k % 3))));
    }
    std::map<std::string, std::string> saved;
    for (TDpCopyMode mode : {TDpCopyMode::sizes, TDpCopyMode::content, TDpCopyMode::withouttags}) {
        // The plain loop.
        ardoppeltinit();
        for (size_t i = 0; i < paths.size(); ++i)
            for (size_t j = i + 1; j < paths.size(); ++j) {
                const std::string a = vxtest::read_file(paths[i]), b = vxtest::read_file(paths[j]);
                const bool pair = mode == TDpCopyMode::sizes ? a.size() == b.size() : a == b;
                if (!pair) continue;
                const std::string sa = mode == TDpCopyMode::withouttags ? ""
                                                                        : std::to_string(a.size());
                const std::string sb = mode == TDpCopyMode::withouttags ? ""
                                                                        : std::to_string(b.size());
                ardoppeltaddpair(paths[i], "", sa, paths[j], "", sb, "", "");
            }
        ASSERT_TRUE(ar_doppelt->savetofile(dir.file("plain.tmp"), "#DOPPELT"));
        const std::string plain = vxtest::read_file(dir.file("plain.tmp"));
        for (int threads : {1, 8}) {
            ardoppeltinit();
            TDpCopySearch s(mode, paths);
            ASSERT_TRUE(dpkopien_run(s, threads, {}));
            ASSERT_TRUE(ar_doppelt->savetofile(dir.file("run.tmp"), "#DOPPELT"));
            EXPECT_EQ(vxtest::read_file(dir.file("run.tmp")), plain)
                << "mode " << int(mode) << " threads " << threads;
        }
    }
}

// A stopped run hands over the pairs of a prefix of rows only.
TEST(CopySearch, StoppedRunAddsAPrefixOfRows)
{
    TempDir dir;
    std::vector<std::string> paths;
    for (int k = 0; k < 40; ++k) {
        paths.push_back(dir.file("f" + std::to_string(k)));
        write_file(paths.back(), std::string(size_t(10 + k % 4), 'x'));
    }
    for (int threads : {1, 4}) {
        TDpCopySearch s(TDpCopyMode::content, paths);
        std::atomic<int> calls{0};
        TDpRunControl ctl;
        // 40 size reads, then one test per row and one per later partner (ten for row 0).
        ctl.aborted = [&] { return ++calls > 70; };
        std::vector<size_t> firsts;
        EXPECT_FALSE(dpkopien_run(s, threads, ctl, [&](const TDpPair &p) {
            firsts.push_back(size_t(std::stoi(p.path1.substr(p.path1.rfind('f') + 1))));
        }));
        // Rows come in order and each row that is there has all its pairs.
        EXPECT_TRUE(std::is_sorted(firsts.begin(), firsts.end()));
        std::map<size_t, int> perrow;
        for (size_t r : firsts) ++perrow[r];
        for (auto &[r, n] : perrow) EXPECT_EQ(n, int((40 - 1 - r) / 4)) << "row " << r;
        if (threads == 1) {
            EXPECT_EQ(perrow.size(), 3u);
        }
    }
}

}  // namespace

namespace {

std::string id3v2tag(const std::string &title)
{
    std::string frame = "TIT2";
    const uint32_t len = uint32_t(title.size() + 1);
    for (int s : {24, 16, 8, 0}) frame += char((len >> s) & 0xff);
    frame += std::string(3, '\0') + title;
    const uint32_t n = uint32_t(frame.size());
    std::string h = std::string("ID3") + char(3) + char(0) + char(0);
    for (int s : {21, 14, 7, 0}) h += char((n >> s) & 0x7f);
    return h + frame;
}

// The same audio frames under other tags: paired without tags (the ID3v2 tag skipped at the
// head, the ID3v1 block at the tail), never in content mode.
TEST(CopySearch, WithoutTagsSkipsBothTags)
{
    TempDir dir;
    const std::string src = dir.file("src.mp3");
    auto r = vxtest::run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                          "sine=frequency=440:duration=1", "-c:a", "libmp3lame", "-write_xing", "0",
                          "-id3v2_version", "0", src});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string audio = vxtest::read_file(src);
    std::string v1 = "TAG" + std::string("Title");
    v1.resize(128, '\0');
    write_file(dir.file("a.mp3"), id3v2tag("First") + audio);
    write_file(dir.file("b.mp3"), id3v2tag("A much longer title") + audio + v1);
    std::string other = audio;
    other[other.size() / 2] = char(other[other.size() / 2] ^ 0x55);
    write_file(dir.file("c.mp3"), id3v2tag("First") + other);
    const std::vector<std::string> paths{dir.file("a.mp3"), dir.file("b.mp3"), dir.file("c.mp3")};
    TDpCopySearch *s = nullptr;
    EXPECT_EQ(pairsofrun(TDpCopyMode::withouttags, paths, 4, &s), (Pairs{"a.mp3+b.mp3::"}));
    EXPECT_EQ(s->fullreads(), 3);
    EXPECT_TRUE(pairsofrun(TDpCopyMode::content, paths).empty());
}

// Two copies of four bytes whose CRC-32 is 0: in content mode 0 stands for "no checksum" and
// such files are never paired; without tags the checksum text "0" is a value like any other.
TEST(CopySearch, ChecksumZero)
{
    TempDir dir;
    const std::vector<std::string> paths{dir.file("z1"), dir.file("z2")};
    for (const auto &p : paths) write_file(p, std::string("\x9d\x0a\xd9\x6d", 4));
    TDpCopySearch *s = nullptr;
    EXPECT_TRUE(pairsofrun(TDpCopyMode::content, paths, 2, &s).empty());
    EXPECT_EQ(s->fullreads(), 1) << "z1 has no checksum: its partner need not be read";
    EXPECT_EQ(pairsofrun(TDpCopyMode::withouttags, paths, 2, &s), (Pairs{"z1+z2::"}));
    EXPECT_EQ(s->checksumtext(0), "0");
}

}  // namespace
