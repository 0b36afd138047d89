// Fingerprint extraction: the sample accumulator, the finishing rules, the sample reader's
// grid and chunk rules, and the text form, each as a table of hand-computed cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "duplicates/engine/afpdecode_unit.h"

namespace {

using Pair = TAFPDecoder::RPair;

std::vector<Pair> pairs_of(std::initializer_list<std::pair<int, std::vector<Pair>>> runs)
{
    std::vector<Pair> v;
    for (const auto &[count, pattern] : runs)
        for (int i = 0; i < count; ++i) v.push_back(pattern[i % pattern.size()]);
    return v;
}

std::vector<Pair> feed(const std::vector<int> &samples, uint32_t rate)
{
    TAFPDecoder d;
    for (int s : samples) TAFPDecoder::AddSample(&d, static_cast<int16_t>(s), rate);
    return std::vector<Pair>(d.pairs().begin(), d.pairs().begin() + d.paircount());
}

// Records what the reader hands over.
std::vector<int> g_seen;
uint32_t g_rate = 0;
bool record(TAFPDecoder *, int16_t s, uint32_t r)
{
    g_seen.push_back(s);
    g_rate = r;
    return true;
}

std::vector<int> read_all(const std::string &bytes, RPcmFormat fmt, size_t piece = 0)
{
    g_seen.clear();
    TAFPPcmReader rd(fmt, record, nullptr);
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.data());
    if (piece == 0) {
        rd.push(p, bytes.size());
    } else {
        for (size_t i = 0; i < bytes.size(); i += piece)
            rd.push(p + i, std::min(piece, bytes.size() - i));
    }
    rd.finish();
    return g_seen;
}

std::string le16(int v)
{
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

}  // namespace

bool operator==(const Pair &x, const Pair &y) { return x.a == y.a && x.b == y.b; }

TEST(AfpAccumulator, BlocksRoundingAndLeadingSilence)
{
    struct {
        const char *name;
        std::vector<int> samples;
        uint32_t rate;
        std::vector<Pair> expected;
    } cases[] = {
        // Samples below 25 before the first louder one are not counted; 14.5 -> 14.
        {"silence, tie down", {10, 24, -3000, 30, 28}, 8, {{14, 0}}},
        // Average 30 then 31 (29.5 -> 30); sumabs 62 -> 15.5 -> 16; sumdiff 1 -> 0.25 -> 0.
        {"tie up", {30, 28, 30, 32}, 8, {{14, 0}, {16, 0}}},
        // A negative fluctuation becomes 127; an incomplete last block gives nothing.
        {"negative b", {100, 50, 100}, 8, {{38, 127}}},
        // After the start, quiet samples count: average 20, sumdiff -20 -> -5 -> 127.
        {"quiet after start", {40, 0}, 8, {{10, 127}}},
        // Block length is rate div 4: 11 div 4 = 2.
        {"rate div 4", {26, 26, 26, 26, 26}, 11, {{13, 0}, {13, 0}}},
    };
    for (const auto &c : cases) EXPECT_EQ(feed(c.samples, c.rate), c.expected) << c.name;
}

TEST(AfpAccumulator, PairsStopAtWhatAFingerprintCanUse)
{
    // A sample rate below 4 makes a pair of every sample: the decoder stops taking samples
    // after 4801 pairs instead of growing without bound, and the reader stops feeding.
    TAFPDecoder d;
    int taken = 0;
    while (TAFPDecoder::AddSample(&d, 1000, 2)) ++taken;
    EXPECT_EQ(d.paircount(), TAFPDecoder::maxpairs);
    EXPECT_EQ(taken, TAFPDecoder::maxpairs - 1);
    EXPECT_FALSE(TAFPDecoder::AddSample(&d, 1000, 2));
    EXPECT_EQ(d.paircount(), TAFPDecoder::maxpairs);

    // The same through the reader: 8-bit mono, 1,000,000 samples at 3 Hz.
    std::string wav(1000000, static_cast<char>(200));
    TAFPDecoder d2;
    TAFPPcmReader rd({1, 3, 8}, TAFPDecoder::AddSample, &d2);
    rd.push(reinterpret_cast<const uint8_t *>(wav.data()), wav.size());
    rd.finish();
    EXPECT_TRUE(rd.saturated());
    EXPECT_EQ(d2.paircount(), TAFPDecoder::maxpairs);
}

TEST(AfpFinish, ScalingCutAndQuietTail)
{
    struct {
        const char *name;
        std::vector<Pair> in;
        int paircount;
        // expected (index, a, b) samples of the finished array
        std::vector<std::tuple<int, int, int>> at;
    } cases[] = {
        {"59 pairs: nothing", pairs_of({{59, {{50, 50}}}}), 0, {}},
        // sumA = 25 + 19 + 58 x 10 = 624, /60 -> 10, limit 20: 25 -> 20 (the limit, not 127),
        // 19 -> 120.65 -> 121, 10 -> 63.5 -> 64; b: mean 30, limit 60, 30 -> 64. Entry 60 = 0.
        {"60 pairs, limit",
         pairs_of({{1, {{25, 30}}}, {1, {{19, 30}}}, {58, {{10, 30}}}}),
         60,
         {{0, 20, 64}, {1, 121, 64}, {2, 64, 64}, {59, 64, 64}, {60, 0, 0}}},
        // 4800 values of 10 and the 4801st of 10000 take part in the mean: 48000+10000 / 4800
        // = 12.08 -> 12, limit 24: 10 -> 52.9 -> 53, 10000 -> 24; later pairs are ignored.
        {"cut at 4800",
         pairs_of({{4800, {{10, 0}}}, {1, {{10000, 0}}}, {199, {{5000000, 0}}}}),
         4800,
         {{0, 53, 0}, {4799, 53, 0}, {4800, 24, 0}}},
        // 90 loud, 30 quiet: mean (4500 + 30) / 120 = 37.75 -> 38, limit 76: 50 -> 84,
        // 1 -> 2. The quiet blocks and the closing entry go: 90 pairs, 91 entries.
        {"quiet tail",
         pairs_of({{90, {{50, 50}}}, {30, {{1, 1}}}}),
         90,
         {{0, 84, 84}, {89, 84, 84}, {90, 2, 2}}},
        // Mean 0 (300 / 1000 -> 0): raw values stay; b (20, mean 20, limit 40) -> 63.5 -> 64.
        {"mean 0 keeps raw",
         pairs_of({{500, {{0, 20}}}, {1, {{300, 20}}}, {499, {{0, 20}}}}),
         1000,
         {{0, 0, 64}, {500, 300, 64}, {1000, 0, 0}}},
    };
    for (const auto &c : cases) {
        TAFPDecoder d;
        d.SetPairs(c.in);
        d.FinishData();
        EXPECT_EQ(d.paircount(), c.paircount) << c.name;
        EXPECT_EQ(d.pairs().size(), c.paircount ? static_cast<size_t>(c.paircount) + 1 : 0u)
            << c.name;
        for (auto [i, a, b] : c.at) {
            ASSERT_LT(static_cast<size_t>(i), d.pairs().size()) << c.name;
            EXPECT_EQ(d.pairs()[i].a, a) << c.name << " at " << i;
            EXPECT_EQ(d.pairs()[i].b, b) << c.name << " at " << i;
        }
    }
}

TEST(AfpFinish, LengthRuleAndPlanes)
{
    for (int n : {59, 60, 74, 75, 200}) {
        TAFPDecoder d;
        // Values rise so that no quiet tail forms and each pair is recognisable.
        std::vector<Pair> in;
        for (int i = 0; i < n; ++i) in.push_back({50 + i % 50, 60});
        d.SetPairs(in);
        d.FinishData();
        RAFP r;
        bool ok = d.PairsToFingerprint(r);
        EXPECT_EQ(ok, n >= 75) << n;
        if (!ok) {
            EXPECT_EQ(d.errortext, "decode result fehler (length)");
            continue;
        }
        ASSERT_EQ(r.values1.size(), static_cast<size_t>(n - 16));
        EXPECT_EQ(r.values2.size(), r.values1.size());
        EXPECT_EQ(r.valid, 1);
        // First value from pair 8, last from pair n - 9.
        EXPECT_EQ(r.values1.front(), d.pairs()[8].a);
        EXPECT_EQ(r.values1.back(), d.pairs()[n - 9].a);
    }
}

TEST(AfpPcmReader, GridFollowsTheFileStart)
{
    // 16-bit stereo, left = 1000 + k, right = -k. After a 44-byte header the grid meets
    // every left sample; after 78 bytes every right sample.
    for (int header : {44, 78}) {
        std::string bytes(header, 'h');
        for (int k = 0; k < 100; ++k) bytes += le16(1000 + k) + le16(-k);
        auto seen = read_all(bytes, {2, 44100, 16});
        EXPECT_EQ(g_rate, 44100u);
        ASSERT_GT(seen.size(), 90u);
        // The header bytes pass through the grid too ("hh" = 0x6868).
        EXPECT_EQ(seen[0], 0x6868);
        if (header == 44) {
            EXPECT_EQ(seen[11], 1000);  // byte 44
            EXPECT_EQ(seen[12], 1001);
        } else {
            EXPECT_EQ(seen[20], 0);  // byte 80: right channel of the first frame
            EXPECT_EQ(seen[21], -1);
        }
    }
    // 8-bit data passes unchanged as 0..255; the chunk's last two samples are left out.
    const std::string eight("\x00\x80\xff\x10\x20", 5);
    EXPECT_EQ(read_all(eight, {1, 8000, 8}), (std::vector<int>{0, 128, 255}));
    // 16-bit mono: the last sample of a chunk is left out.
    EXPECT_EQ(read_all(le16(1) + le16(2) + le16(3), {1, 8000, 16}), (std::vector<int>{1, 2}));
    EXPECT_EQ(read_all("\x05", {1, 8000, 16}), (std::vector<int>{}));
    EXPECT_EQ(read_all(std::string("\x05\x00", 2), {1, 8000, 16}), (std::vector<int>{5}));
}

TEST(AfpPcmReader, ChunkEdgesAndPushedPieces)
{
    const size_t n = TAFPPcmReader::buffersize;
    std::string bytes(n + 10, '\0');
    for (size_t i = 0; i < bytes.size(); i += 2) {
        bytes[i] = static_cast<char>((i / 2) & 0xFF);
        bytes[i + 1] = static_cast<char>(((i / 2) >> 8) & 0x7F);
    }
    auto whole = read_all(bytes, {1, 44100, 16});
    // First chunk: positions 0 .. n-4 (the sample at the last two bytes is not read);
    // second chunk of 10 bytes: positions 0, 2, 4, 6.
    ASSERT_EQ(whole.size(), (n - 4) / 2 + 1 + 4);
    EXPECT_EQ(whole[(n - 4) / 2], static_cast<int>(((n - 4) / 2) & 0x7FFF));
    EXPECT_EQ(whole[(n - 4) / 2 + 1], static_cast<int>((n / 2) & 0x7FFF));
    // Bytes pushed in odd pieces (as from a pipe) give the same samples.
    EXPECT_EQ(read_all(bytes, {1, 44100, 16}, 65537), whole);
}

// Samples are fed as the bytes arrive: whatever the pieces (splitting samples and frames, across
// the chunk edge), the samples, their order, the chunk counts and the point where a saturated
// callback stops are those of whole chunks.
namespace {

std::vector<int> g_fed;
size_t g_limit = 0;
bool record_until(TAFPDecoder *, int16_t s, uint32_t)
{
    g_fed.push_back(s);
    return g_fed.size() < g_limit;
}

}  // namespace

TEST(AfpPcmReader, PiecesGiveTheSamplesOfWholeChunks)
{
    const size_t n = TAFPPcmReader::buffersize;
    std::string big(n + 1001, '\0'), small(1001, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7 + i / 3) & 0xFF);
    small.assign(big, n - 500, small.size());
    struct Case {
        RPcmFormat fmt;
        const std::string *bytes;
        std::vector<size_t> pieces;
        size_t limit;  // the callback says stop at this sample (0: never)
    };
    const std::vector<size_t> some{4607, 4608, 65537};
    const Case cases[] = {
        {{1, 8000, 16}, &small, {1, 2, 5}, 0},   {{2, 44100, 16}, &small, {1, 3, 4}, 0},
        {{3, 8000, 8}, &small, {1, 2, 7}, 0},    {{1, 8000, 8}, &small, {1, 2}, 0},
        {{2, 44100, 16}, &big, some, 0},         {{3, 8000, 8}, &big, some, 0},
        {{2, 44100, 16}, &big, some, n / 4 + 3}, {{1, 8000, 8}, &small, {1, 3}, 100},
    };
    auto run = [](const Case &c, size_t piece, int &good) {
        g_fed.clear();
        g_limit = c.limit ? c.limit : SIZE_MAX;
        TAFPPcmReader rd(c.fmt, record_until, nullptr);
        const auto *p = reinterpret_cast<const uint8_t *>(c.bytes->data());
        const size_t len = c.bytes->size();
        for (size_t i = 0; i < len; i += piece)
            if (!rd.push(p + i, std::min(piece, len - i))) break;
        rd.finish();
        good = rd.goodchunks();
        EXPECT_EQ(rd.saturated(), c.limit != 0 && g_fed.size() == c.limit);
        return g_fed;
    };
    for (const Case &c : cases) {
        int wholegood = 0, good = 0;
        const std::vector<int> whole = run(c, c.bytes->size(), wholegood);
        if (c.limit) {
            EXPECT_EQ(whole.size(), c.limit);
        }
        for (size_t piece : c.pieces) {
            EXPECT_EQ(run(c, piece, good), whole) << c.fmt.nChannels << " ch, piece " << piece;
            EXPECT_EQ(good, wholegood) << c.fmt.nChannels << " ch, piece " << piece;
        }
    }
}

TEST(AfpPcmReader, BadFormatsFailWithoutHanging)
{
    // 24-bit: every chunk fails; from the fourth failed chunk reading stops with the error.
    std::string big(4 * TAFPPcmReader::buffersize + 5, '\x40');
    {
        g_seen.clear();
        TAFPPcmReader rd({2, 44100, 24}, record, nullptr);
        EXPECT_FALSE(rd.push(reinterpret_cast<const uint8_t *>(big.data()), big.size()));
        rd.finish();
        EXPECT_EQ(rd.failedchunks(), 4);
        EXPECT_EQ(rd.error(), "pcm read error unknown bitspersample");
        EXPECT_TRUE(g_seen.empty());
    }
    {
        // Fewer than four failed chunks: no error text, nothing read.
        TAFPPcmReader rd({2, 44100, 24}, record, nullptr);
        rd.push(reinterpret_cast<const uint8_t *>(big.data()), 1000);
        rd.finish();
        EXPECT_EQ(rd.error(), "");
        EXPECT_EQ(rd.goodchunks(), 0);
    }
    {
        // Zero channels would keep the grid at position 0 for ever.
        g_seen.clear();
        TAFPPcmReader rd({0, 44100, 16}, record, nullptr);
        rd.push(reinterpret_cast<const uint8_t *>(big.data()), big.size());
        rd.finish();
        EXPECT_TRUE(g_seen.empty());
        EXPECT_EQ(rd.error(), "pcm read error invalid channel count");
    }
}

TEST(AfpTextForm, RoundTrip)
{
    RAFP r;
    r.kind = 'A';
    r.values1 = {0, 79, 80, 127, 200, 250};
    r.values2 = {1};
    char kind = 0;
    std::string t1, t2;
    afpdatatostring(r, kind, t1, t2);
    EXPECT_EQ(kind, 'A');
    EXPECT_EQ(t1, "0\x7f\xc2\x80\xc2\xaf\xc3\xb8\xc3\xb8");
    EXPECT_EQ(t2, "1");
    RAFP back;
    back.reserved = 9;
    afpstringtodata('I', t1, t2, back);
    EXPECT_EQ(back.kind, 'I');
    EXPECT_EQ(back.values1, (RAFPValArray{0, 79, 80, 127, 200, 200}));
    EXPECT_EQ(back.values2, (RAFPValArray{1}));
    EXPECT_EQ(back.valid, 1);
    EXPECT_EQ(back.reserved, 0);
    // Characters below "0" wrap modulo 256.
    afpstringtodata('A', "/", "", back);
    EXPECT_EQ(back.values1, (RAFPValArray{255}));
    EXPECT_TRUE(back.values2.empty());
}
