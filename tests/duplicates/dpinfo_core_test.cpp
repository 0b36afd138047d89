// The search by file information without windows: keys from tags and names, the small-file
// groups, and the comparison (the fast one against the plain loop).
#include "duplicates/engine/dpinfo_core.h"
#include "duplicates/engine/dpkopien_core.h"
#include "table/ar_doppelt_unit.h"
#include "tags/tag_advanced_unit.h"
#include "tags/tag_simple_unit.h"
#include "tests/support/testutil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>

namespace {

using vxtest::TempDir;

// Returns the text after the last '/'; with no '/' at all, rfind gives npos, npos + 1 wraps to 0,
// and the whole string is returned.
std::string name(const std::string &p) { return p.substr(p.rfind('/') + 1); }

// Keeps the search object alive so tests can still query it (key, excludedrows), beside three flat
// text lists: per-row key with size, small-file pairs and compared pairs.
struct Outcome {
    std::unique_ptr<TDpInfoSearch> s;
    std::vector<std::string> keys, small, pairs;
};

// Runs the phases in the order the tests rely on: keyof for every row, then smallpairs per row,
// then preparecompare once, then comparepairs per row. Each row's fast result is checked against
// comparepairsplain for the same row: same count and the same path2 in the same order.
Outcome runsearch(const std::vector<std::string> &paths, TDpInfoOptions opt)
{
    Outcome r;
    r.s = std::make_unique<TDpInfoSearch>(paths, opt);
    TSimpleTag st;
    TAdvancedTag at;
    for (size_t i = 0; i < paths.size(); ++i) {
        r.s->keyof(i, st, at);
        // Key and size text joined by '|', so a row with neither reads as "|", as the missing,
        // excluded and FIFO rows do below.
        r.keys.push_back(r.s->key(i) + "|" + r.s->sizetext(i));
    }
    TDpPairList l;
    for (size_t i = 0; i < paths.size(); ++i) {
        r.s->smallpairs(i, l);
        // Small-file pairs are recorded as name, value1a and value1b, e.g. "tiny.mp3:tiny:100".
        for (auto &p : l) r.small.push_back(name(p.path1) + ":" + p.value1a + ":" + p.value1b);
    }
    r.s->preparecompare();
    for (size_t i = 0; i < paths.size(); ++i) {
        r.s->comparepairs(i, l);
        TDpPairList plain;
        r.s->comparepairsplain(i, plain);
        EXPECT_EQ(l.size(), plain.size()) << "row " << i;
        // Bounded by both sizes so that, after a count mismatch is reported, the loop never
        // indexes past the shorter list.
        for (size_t k = 0; k < l.size() && k < plain.size(); ++k)
            EXPECT_EQ(l[k].path2, plain[k].path2);
        // Pairs are recorded as both file names and value1a, e.g. "Artist - Song One.mp3+artist -
        // song one.mp3:ARTIST - SONG ONE".
        for (auto &p : l) r.pairs.push_back(name(p.path1) + "+" + name(p.path2) + ":" + p.value1a);
    }
    return r;
}

TEST(DpInfoSearch, KeysSmallFilesAndPairsFromNames)
{
    TempDir dir;
    const std::vector<std::pair<std::string, size_t>> files = {
        {"Artist - Song One.mp3", 5000},      // 0
        {"artist - song one.mp3", 6000},      // 1 other case: same key once upper-cased
        {"Artist - Song One.avi", 5000},      // 2 video: other kind
        {"Artist - Song Two.mp3", 5000},      // 3 other word
        {"Track 01 Love.mp3", 5000},          // 4
        {"Track 02 Love.mp3", 5000},          // 5 differs only in the number: no pair
        {"Various Hits.mp3", 5000},           // 6 exclusion word in the earlier key
        {"Various Hits .mp3", 5000},          // 7
        {"Artist - Song One.txt", 5000},      // 8 no media kind
        {"tiny.mp3", 100},                    // 9 too small: a group of its own
        {"Artist - Song One (2).mp3", 5000},  // 10
    };
    // Rows 0 to 10 are regular files filled with the listed number of 'x' bytes.
    std::vector<std::string> paths;
    for (auto &[n, sz] : files) {
        paths.push_back(dir.file(n));
        vxtest::write_file(paths.back(), std::string(sz, 'x'));
    }
    // Row 11 is never written, so it is missing; row 12 has a line feed in its name.
    paths.push_back(dir.file("missing.mp3"));
    paths.push_back(dir.file("Artist - Song One\n.mp3"));
    vxtest::write_file(paths.back(), std::string(5000, 'x'));
    // Row 13 is a named pipe, not a regular file; opening it for reading would block with no
    // writer, so the search must give it an empty key without opening it.
    mkfifo(dir.file("Artist - Song One.mp2").c_str(), 0600);
    paths.push_back(dir.file("Artist - Song One.mp2"));

    TDpInfoOptions opt;
    // The exclusion word is upper case, matching the upper-cased keys.
    opt.words = {"VARIOUS"};
    Outcome r = runsearch(paths, opt);
    EXPECT_EQ(r.keys[0], "Artist - Song One|5000");
    EXPECT_EQ(r.keys[11], "|");  // missing
    EXPECT_EQ(r.keys[12], "|");  // left out
    EXPECT_EQ(r.keys[13], "|");  // not a regular file, never opened
    // Only the line-feed name (row 12) is listed as excluded; the missing file and the pipe get
    // empty keys without being excluded.
    EXPECT_EQ(r.s->excludedrows(), std::vector<size_t>{12});
    EXPECT_EQ(r.small, (std::vector<std::string>{"tiny.mp3:tiny:100"}));
    // Rows 0, 1 and 10 pair with each other, listed by the earlier row and then the later one; the
    // .avi, .txt, "Song Two" and "Track" files give no pair.
    EXPECT_EQ(r.pairs, (std::vector<std::string>{
                           "Artist - Song One.mp3+artist - song one.mp3:ARTIST - SONG ONE",
                           "Artist - Song One.mp3+Artist - Song One (2).mp3:ARTIST - SONG ONE",
                           "artist - song one.mp3+Artist - Song One (2).mp3:ARTIST - SONG ONE",
                       }));
}

TEST(DpInfoSearch, KeysFromTagsWhenPresent)
{
    TempDir dir;
    const std::string a = dir.file("one.mp3"), b = dir.file("two.mp3"), c = dir.file("three.mp3");
    for (const auto &p : {a, b, c}) {
        auto res = vxtest::run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                "sine=frequency=440:duration=0.3", "-c:a", "libmp3lame", p});
        ASSERT_EQ(res.exit_code, 0) << res.err;
    }
    // Files a and c get the same artist and title; b gets only a title.
    ASSERT_EQ(vxtest::run({"mid3v2", "-a", "The Band", "-t", "Real Title", a}).exit_code, 0);
    ASSERT_EQ(vxtest::run({"mid3v2", "-t", "Only Title", b}).exit_code, 0);
    ASSERT_EQ(vxtest::run({"mid3v2", "-a", "The Band", "-t", "Real Title", c}).exit_code, 0);
    // The file bytes are kept so the test can show that the search leaves the tags untouched.
    const std::string before = vxtest::read_file(a);

    TDpInfoOptions opt;
    Outcome r = runsearch({a, b, c}, opt);
    // Artist and title are joined and upper-cased; b has no artist, so its key is the title alone.
    EXPECT_EQ(r.s->key(0), "THE BAND REAL TITLE");
    EXPECT_EQ(r.s->key(1), "ONLY TITLE");
    EXPECT_EQ(r.pairs, (std::vector<std::string>{"one.mp3+three.mp3:THE BAND REAL TITLE"}));
    EXPECT_EQ(vxtest::read_file(a), before) << "tags are only read";

    // Without tags the key comes from the file name: "one.mp3" gives "ONE", and the three names
    // differ, so there are no pairs.
    opt.usetags = false;
    Outcome n = runsearch({a, b, c}, opt);
    EXPECT_EQ(n.s->key(0), "ONE");
    EXPECT_TRUE(n.pairs.empty());
}

// The fast comparison finds the plain loop's pairs, in its order, on many similar keys.
TEST(DpInfoSearch, FastComparisonEqualsThePlainLoop)
{
    TempDir dir;
    // A fixed seed makes the 300 names the same on every run.
    std::mt19937 rng(7);
    const char *words[] = {"LOVE", "SONG", "NIGHT", "DAY", "II", "III", "1", "2", "BLUE", "ÄRGER"};
    std::vector<std::string> paths;
    for (int k = 0; k < 300; ++k) {
        std::string n;
        const int len = 1 + int(rng() % 4);
        for (int w = 0; w < len; ++w) n += std::string(words[rng() % 10]) + " ";
        // Names start with k % 7 and hold one to four words, the non-ASCII "ÄRGER" among them;
        // every fifth file (k % 5 == 0) is .mkv.
        paths.push_back(dir.file(std::to_string(k % 7) + " " + n + (k % 5 ? ".mp3" : ".mkv")));
        vxtest::write_file(paths.back(), "x");
    }
    for (int percent : {75, 90, 100}) {
        TDpInfoOptions opt;
        opt.percent = percent;
        Outcome r = runsearch(paths, opt);  // compares every row with the plain loop
        if (percent == 75) {
            // At 75 percent more than 20 pairs are required, so the checks in runsearch cover a
            // non-trivial result.
            EXPECT_GT(r.pairs.size(), 20u);
        }
    }
}

// The three phases on 1 and on 8 threads, pairs through the ordered sink: the saved table is
// the same, byte for byte, as the plain single-thread loop's.
TEST(DpInfoSearch, SavedTableIsTheSameForAnyThreadCount)
{
    TempDir dir;
    std::vector<std::string> paths;
    const char *names[] = {"Blue Moon",  "blue moon",  "Red Sun",   "Blue Moon (Live)", "red sun",
                           "Green Tree", "Blue  Moon", "Red Sun 2", "green tree!",      "Other"};
    for (int k = 0; k < 60; ++k) {
        // k / 10 adds 0 to 5 trailing spaces; e.g. k = 23 gives "3 Red Sun" plus two spaces and
        // ".mp3".
        paths.push_back(dir.file(std::to_string(k % 4) + " " + names[k % 10] +
                                 std::string(size_t(k / 10), ' ') + ".mp3"));
        // When k % 3 == 0 the file is 100 bytes, so a third of the rows go through the small-file
        // phase.
        vxtest::write_file(paths.back(), std::string(size_t(k % 3 ? 5000 : 100), 'x'));
    }
    TDpInfoOptions opt;
    std::string plain;
    // Zero stands for the plain loop; it runs first, so its saved table is the reference for 1 and
    // 8 threads.
    for (int threads : {0, 1, 8}) {
        // Clears the global table so that rounds do not add up.
        ardoppeltinit();
        TDpInfoSearch s(paths, opt);
        TSimpleTag st;
        TAdvancedTag at;
        for (size_t i = 0; i < paths.size(); ++i) s.keyof(i, st, at);
        const int32_t last = int32_t(paths.size()) - 1;
        if (threads == 0) {  // the plain loop
            TDpPairList l;
            for (size_t i = 0; i < paths.size(); ++i) {
                s.smallpairs(i, l);
                for (auto &p : l) dpaddpairtotable(p);
            }
            s.preparecompare();
            for (size_t i = 0; i < paths.size(); ++i) {
                s.comparepairsplain(i, l);
                for (auto &p : l) dpaddpairtotable(p);
            }
        } else {
            // Workers hand each row's list to the sink with complete; the sink takes rows 0 to
            // last.
            TDpPairSink small(0, last);
            dprunrows(paths.size(), threads, [&](size_t row) {
                TDpPairList l;
                s.smallpairs(row, l);
                small.complete(int32_t(row), std::move(l));
                return true;
            });
            // Flushed before preparecompare, so small-file pairs reach the table before any
            // compared pair, in the plain loop's order.
            small.flush();
            s.preparecompare();
            TDpPairSink pairs(0, last);
            dprunrows(paths.size(), threads, [&](size_t row) {
                TDpPairList l;
                s.comparepairs(row, l);
                pairs.complete(int32_t(row), std::move(l));
                return true;
            });
            pairs.flush();
        }
        ASSERT_TRUE(ar_doppelt->savetofile(dir.file("r.tmp"), "#DOPPELT"));
        const std::string saved = vxtest::read_file(dir.file("r.tmp"));
        if (threads == 0) {
            plain = saved;
            // More than 20 rows shows the reference table is not trivially small.
            EXPECT_GT(ar_doppelt->getrowcount(), 20);
        } else {
            EXPECT_EQ(saved, plain) << threads << " threads";
        }
    }
}

}  // namespace
