/*
 * Reads technical data of MP3, WAV and FLAC files, chosen by extension in TMediaInfo::GetInfo. The
 * MP3 path reads the source through a ScanWindow and steps from frame header to frame header. It
 * decodes each header with DecodeHeader, which writes into info.mpeg, so the scan's totals and the
 * last decoded header share that record. After the scan, the stream fields are rebuilt from the
 * last frame and the duration comes either from frame sums or from file size and bitrate. The WAV
 * path walks RIFF chunks for "fmt" and "data", and the FLAC path decodes STREAMINFO and then skips
 * metadata blocks to find the audio.
 */
#include "tags/mediainfo_unit.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "core/dateitypen_unit.h"
#include "tags/tag_definitions_unit.h"

using vx::tags::ByteSource;
using vx::tags::ByteView;
using vx::tags::TagFile;

namespace {

// The first window is small, so a file whose frames start early is decided after one short read;
// later windows are ten times larger.
constexpr uint64_t kFirstWindow = 10240;
constexpr uint64_t kWindow = 102400;
// Ten frames are enough to stop a non-full scan: the stream counts as constant-rate if none of
// them changed bitrate.
constexpr int64_t kDecisionFrames = 10;
constexpr int64_t kMissesPerFrame = 300;
constexpr int64_t kMissesAfter = 512000;
// The value that changes is set to once the stream counts as variable-rate, so the per-frame
// change count stops rising.
constexpr int kVariableRate = 9999;

const int kBitrates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // v1 l1
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // v1 l2
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // v1 l3
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // v2 l1
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // v2 l2, l3
};

// Resets every stream field except the first frame's offset, both kept headers and the frame
// count, so that decoding the last header afterwards leaves no value from an earlier frame.
void clear_stream_fields(RHeaderInfMpeg &m)
{
    int64_t first = m.firstframeoffset;
    auto fh = m.firstheader, lh = m.lastheader;
    int64_t count = m.framecount;
    m = RHeaderInfMpeg{};
    m.firstframeoffset = first;
    m.firstheader = fh;
    m.lastheader = lh;
    m.framecount = count;
}

// The window of the frame scan: a part of the source in a fixed buffer, with the scan
// position p relative to the window's start.
class ScanWindow {
public:
    ScanWindow(ByteSource &src, uint64_t start) : src_(src), buf_(kWindow)
    {
        start_ = start;
        uint64_t size = src.size();
        // A start at or past the end gives an empty window, and the scan loop is then never
        // entered.
        want_ = start < size ? std::min<uint64_t>(kFirstWindow, size - start) : 0;
        fill();
    }
    uint64_t start() const { return start_; }
    uint64_t size() const { return len_; }
    bool failed() const { return failed_; }
    // Moves to the next window; false when nothing is left.
    bool next()
    {
        // Each following window begins right after the bytes the previous one actually read.
        start_ += len_;
        uint64_t size = src_.size();
        want_ = start_ < size ? std::min<uint64_t>(kWindow, size - start_) : 0;
        fill();
        return len_ > 0;
    }
    // The 4 bytes at window position p (p may lie near the end: the rest comes from the
    // source). False when they are not all inside the source.
    bool header_at(uint64_t p, std::array<uint8_t, 4> &h)
    {
        if (p + 4 <= len_) {
            for (int i = 0; i < 4; ++i) h[i] = buf_[p + i];
            return true;
        }
        // A header crossing the window's end is read straight from the source. A short read near
        // the end of the file fails without marking the window as failed; only a read error does.
        int64_t r = src_.read_at(start_ + p, h.data(), 4);
        if (r != 4) {
            if (r < 0) failed_ = true;
            return false;
        }
        return true;
    }
    // Positions outside the window read as 0, which never matches the 0xFF sync byte.
    uint8_t byte_at(uint64_t p) const { return p < len_ ? buf_[p] : 0; }

private:
    void fill()
    {
        len_ = 0;
        if (want_ == 0) return;
        // A read error leaves an empty window marked failed, which ends the scan loop.
        int64_t r = src_.read_at(start_, buf_.data(), want_);
        if (r < 0) {
            failed_ = true;
            return;
        }
        len_ = static_cast<uint64_t>(r);
    }

    ByteSource &src_;
    std::vector<uint8_t> buf_;
    uint64_t start_ = 0, want_ = 0, len_ = 0;
    bool failed_ = false;
};

}  // namespace

void TMediaInfo::ClearInfo(RHeaderinf &info) { info = RHeaderinf{}; }

bool TMediaInfo::GetInfo(const std::string &path, bool fullscan, bool quickstop,
                         const TMediaInfoProgress &progress, RHeaderinf &info)
{
    // Cleared first, so an unknown extension returns false with an all-default record.
    ClearInfo(info);
    if (extinlist(path, ext_mp3) || extinlist(path, ext_mp2) || extinlist(path, ext_aac))
        return TMediaInfoMP3::ScanFrames(path, fullscan, quickstop, progress, info);
    if (extinlist(path, ext_wav)) return TMediaInfoWAV::GetInfo(path, info);
    if (extinlist(path, ext_flac)) return TMediaInfoFLAC::GetInfo(path, info);
    return false;
}

double TMediaInfoMP3::DurationFromSize(int64_t filesize, int64_t firstframeoffset, int32_t bitrate)
{
    // Example: 4,000,000 bytes, first frame at 0, 128 kbit/s gives 4,000,000 / 128 * 8 / 1000 =
    // 250 seconds.
    if (filesize <= 0 || firstframeoffset < 0 || bitrate <= 0) return 0;
    return std::nearbyint(double(filesize - firstframeoffset) / bitrate * 8 / 1000);
}

bool TMediaInfoMP3::DecodeHeader(const std::array<uint8_t, 4> &b, RHeaderinf &info)
{
    RHeaderInfMpeg &m = info.mpeg;
    uint32_t h = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    // The top 11 bits must all be set (frame sync); a reserved version, layer 0, bitrate index 15
    // or sample rate index 3 rejects the header.
    if (h == 0 || (h & 0xFFE00000u) != 0xFFE00000u) return false;
    int vbits = (h >> 19) & 3, lbits = (h >> 17) & 3;
    if (vbits == 1) return false;
    m.version = vbits == 0 ? "2.5" : vbits == 2 ? "2" : "1";
    if (lbits == 0) return false;
    m.layer = 4 - lbits;
    m.crc = ((h >> 16) & 1) == 0;
    int bi = (h >> 12) & 15;
    if (bi == 15) return false;
    bool v1 = vbits == 3;
    // MPEG-1 uses rows 0 to 2 by layer; versions 2 and 2.5 use row 3 for layer 1 and row 4 for
    // layers 2 and 3. Bitrate index 0 gives bitrate 0 (free format).
    int row = v1 ? m.layer - 1 : (m.layer == 1 ? 3 : 4);
    m.bitrate = kBitrates[row][bi];
    int si = (h >> 10) & 3;
    if (si == 3) return false;
    static const int rates[3][3] = {
        {44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    m.samplerate = rates[v1 ? 0 : vbits == 2 ? 1 : 2][si];
    m.padding = (h >> 9) & 1;
    m.private_ = (h >> 8) & 1;
    static const char *const modes[4] = {"Stereo", "Joint stereo", "Dual channel",
                                         "Single channel"};
    int mode = (h >> 6) & 3;
    m.channelmode = modes[mode];
    m.channels = mode == 3 ? 1 : 2;
    static const char *const ext12[4] = {"bands 4 - 31", "bands 8 - 31", "bands 12 - 31",
                                         "bands 16 - 31"};
    static const char *const ext3[4] = {"-", "Intensity stereo", "MS stereo",
                                        "MS+Intensity stereo"};
    int me = (h >> 4) & 3;
    m.modeextension = m.layer == 3 ? ext3[me] : ext12[me];
    m.rightsflag = (h >> 3) & 1;
    m.firstgeneration = (h >> 2) & 1;
    static const char *const emph[4] = {"-", "50/12 ms", "reversed", "CCIT J.17"};
    m.emphasis = emph[h & 3];
    if (m.bitrate > 0 && m.samplerate > 0) {
        double pad = m.padding ? 1 : 0;
        double len;
        // Example: layer 3, MPEG-1, 128 kbit/s, 44100 Hz gives trunc(417.96) = 417 bytes, or 418
        // with padding, and a duration of 417 / 128000 * 8 ≈ 0.026 s. Layer 1 counts 4-byte slots:
        // 384 kbit/s at 48000 Hz gives 96 * 4 = 384 bytes.
        if (m.layer == 1) len = std::trunc(12000.0 * m.bitrate / m.samplerate + pad) * 4;
        else if (m.layer == 2 || v1) len = std::trunc(144000.0 * m.bitrate / m.samplerate + pad);
        else len = std::trunc(72000.0 * m.bitrate / m.samplerate + pad);
        m.framelength = static_cast<int32_t>(len);
        m.frameduration = m.framelength / (m.bitrate * 1000.0) * 8;
    }
    return true;
}

void TMediaInfoMP3::ScanSource(ByteSource &src, bool fullscan, bool quickstop,
                               const TMediaInfoProgress &progress, RHeaderinf &info)
{
    RHeaderInfMpeg &m = info.mpeg;
    const uint64_t filesize = src.size();
    int64_t frames = 0, misses = 0;
    int changes = 0;
    int32_t lastrate = 0;
    double sumrates = 0, sumdurations = 0;
    int budget = 0;
    int64_t lastshown = 0;
    int64_t tried = -1;  // the furthest file position where a header was tried

    // Files under 100 bytes, or a failed head read, skip the scan; completion still runs with zero
    // frames.
    if (filesize >= 100) {
        uint8_t head[100];
        if (src.read_at(0, head, 100) == 100) {
            uint64_t start = 0;
            ByteView hv(head, 100);
            // An ID3v2 tag is skipped by its 10-byte header plus its synchsafe size; a RIFF head
            // starts the scan at byte 44.
            if (hv.starts(0, "ID3"))
                start = 10 +
                        static_cast<uint64_t>(synchsafetoint(head[6], head[7], head[8], head[9]));
            if (hv.starts(0, "RIFF")) start = 44;

            ScanWindow w(src, start);
            int64_t p = 0;
            while (!w.failed() && w.size() > 0) {
                // p has run past the window: it is made relative to the next window, and progress
                // is reported at most once per five percentage points of the window start.
                if (static_cast<uint64_t>(p) >= w.size()) {
                    p -= static_cast<int64_t>(w.size());
                    if (!w.next()) break;
                    int64_t pct = static_cast<int64_t>(
                        std::nearbyint(double(w.start()) / double(filesize) * 100));
                    if (pct >= lastshown + 5) {
                        if (progress) progress("Framescan: " + std::to_string(lastshown) + "%");
                        lastshown = pct;
                    }
                    continue;  // p may still lie beyond this window
                }
                std::array<uint8_t, 4> h{};
                const int64_t before = tried;
                tried = std::max(tried, static_cast<int64_t>(w.start()) + p);
                bool ok = w.header_at(static_cast<uint64_t>(p), h) && DecodeHeader(h, info);
                // The back-step only looks at positions never tried before: a free-format frame
                // advances by one byte, and stepping back behind it would scan the same bytes
                // again and again.
                if (!ok && !w.failed() && budget > 0) {
                    // budget is 5 right after a recognised frame and 0 after any miss, so only the
                    // first miss after a frame looks back, at up to six earlier positions that
                    // begin with the sync pattern.
                    for (int k = 0; k <= budget && p - k >= 3; ++k) {
                        int64_t q = p - 3 - k;
                        if (static_cast<int64_t>(w.start()) + q <= before) break;
                        if (w.byte_at(q) == 0xFF && (w.byte_at(q + 1) & 0xE0) == 0xE0 &&
                            w.header_at(static_cast<uint64_t>(q), h) && DecodeHeader(h, info)) {
                            p = q;
                            ok = true;
                            break;
                        }
                    }
                }
                if (ok) {
                    int32_t rate = m.bitrate;
                    // Bitrate 0 (free format) or any rate of 64 kbit/s or less marks the stream as
                    // variable-rate at once; otherwise each change from the previous frame's rate
                    // counts.
                    if (rate == 0) changes = kVariableRate;
                    if (lastrate > 0 && lastrate != rate && changes < kVariableRate) ++changes;
                    lastrate = rate;
                    if (rate <= 64) changes = kVariableRate;
                    sumdurations += m.frameduration;
                    sumrates += rate;
                    m.lastheader = h;
                    if (frames == 0) {
                        m.firstframeoffset = static_cast<int64_t>(w.start()) + p;
                        m.firstheader = h;
                    }
                    ++frames;
                    budget = 5;
                    // Free format has no frame length, so the scan moves on by one byte.
                    p += m.framelength < 1 ? 1 : m.framelength;
                } else {
                    ++misses;
                    budget = 0;
                    ++p;
                }
                if (!fullscan) {
                    if (frames >= kDecisionFrames && changes == 0) break;
                    if (quickstop && frames >= kDecisionFrames) break;
                }
                // Ends a stream that has gone bad: once the first frame's offset plus the window
                // start passes 512000, more than 300 misses per recognised frame stop the scan;
                // with no frame, any miss does.
                if (m.firstframeoffset + static_cast<int64_t>(w.start()) > kMissesAfter &&
                    misses > kMissesPerFrame * frames)
                    break;
                if (static_cast<int64_t>(w.start()) + p >= static_cast<int64_t>(filesize)) break;
            }
        }
    }

    // Completion: the stream fields describe the last recognised frame.
    clear_stream_fields(m);
    // Re-decoding the last header fills version, layer, rates and modes from the last frame; with
    // no frame they stay at their defaults.
    if (frames > 0) DecodeHeader(m.lastheader, info);
    m.framecount = frames;
    info.vbr = changes >= 1;
    info.fullscan = fullscan;
    if (info.vbr || fullscan) {
        info.duration = sumdurations;
        // With variable rate or a full scan, duration is the sum of frame durations and bitrate is
        // their mean; -1 in the frame fields marks that no single frame describes the stream.
        m.bitrate = static_cast<int32_t>(std::nearbyint(sumrates / double(frames ? frames : 1)));
        m.framelength = -1;
        m.frameduration = -1;
    } else {
        // With zero frames the bitrate is 0, so the duration is 0.
        info.duration = DurationFromSize(static_cast<int64_t>(filesize), m.firstframeoffset,
                                         m.bitrate);
    }
    info.valid = true;
}

bool TMediaInfoMP3::ScanFrames(const std::string &path, bool fullscan, bool quickstop,
                               const TMediaInfoProgress &progress, RHeaderinf &info)
{
    info.mediatype = 1;
    info.valid = info.fullscan = info.vbr = false;
    info.duration = 0;
    // mp2 and aac files are accepted without a scan: only the cleared fields above are set.
    if (!extinlist(path, ext_mp3)) return true;
    TagFile f;
    if (f.open(path)) {
        ScanSource(f, fullscan, quickstop, progress, info);
    } else {
        // An unopened file is scanned as empty, so info still gets its completion fields (valid,
        // with duration 0).
        vx::tags::MemorySource none{ByteView()};
        ScanSource(none, fullscan, quickstop, progress, info);
    }
    return true;
}

bool TMediaInfoWAV::GetInfo(const std::string &path, RHeaderinf &info)
{
    if (path.empty()) return false;
    if (!extinlist(path, ext_wav)) return true;
    TagFile f;
    // Unlike the FLAC reader, an open failure throws instead of returning false.
    if (!f.open(path)) throw std::runtime_error(f.error());
    return ReadWaveHeader(f, info);
}

bool TMediaInfoWAV::ReadWaveHeader(ByteSource &src, RHeaderinf &info)
{
    info.mediatype = 3;
    info.valid = info.fullscan = info.vbr = false;
    info.duration = 0;
    const uint64_t size = src.size();
    if (size < 100) return false;  // filesizeerror
    uint8_t head[12];
    if (src.read_at(0, head, 12) != 12) return false;
    ByteView hv(head, 12);
    // A file that is not RIFF/WAVE returns true but leaves valid false.
    if (!hv.starts(0, "RIFF") || !hv.starts(8, "WAVE")) return true;
    bool havefmt = false, havedata = false;
    uint64_t c = 12;
    while (c + 8 <= size) {
        uint8_t ch[8];
        if (src.read_at(c, ch, 8) != 8) return false;
        ByteView cv(ch, 8);
        // The chunk id is trimmed and lowercased, so "fmt " matches "fmt".
        std::string id = vx::tags::lower_ascii(vx::tags::trim32(cv.chars(0, 4)));
        uint64_t s = cv.le32(4);
        if (id == "fmt") {
            uint8_t fb[16];
            if (src.read_at(c + 8, fb, 16) != 16) return false;
            ByteView fv(fb, 16);
            info.wFormatTag = fv.le16(0);
            info.nChannels = fv.le16(2);
            info.nSamplesPerSec = fv.le32(4);
            info.nAvgBytesPerSec = fv.le32(8);
            info.nBlockAlign = fv.le16(12);
            info.wBitsPerSample = fv.le16(14);
            info.cbSize = 0;
            info.valid = true;
            havefmt = true;
        } else if (id == "data") {
            info.wavdataoffset = static_cast<int64_t>(c + 8);
            havedata = true;
        }
        if (havefmt && havedata) break;
        // Every chunk moves the walk forward by at least its 8 header bytes.
        c += 8 + s + (s & 1);
    }
    // Example: data at offset 44 in a 176,444-byte file at 176,400 bytes per second gives 1.0 s.
    if (info.valid && info.nAvgBytesPerSec != 0)
        info.duration = double(static_cast<int64_t>(size) - info.wavdataoffset) /
                        info.nAvgBytesPerSec;
    return true;
}

bool TMediaInfoFLAC::GetInfo(const std::string &path, RHeaderinf &info)
{
    info.mediatype = 2;
    info.valid = info.fullscan = info.vbr = false;
    info.duration = 0;
    if (path.empty()) return false;
    if (!extinlist(path, ext_flac)) return true;
    TagFile f;
    if (!f.open(path)) return false;
    return ReadStreamInfo(f, info);
}

bool TMediaInfoFLAC::ReadStreamInfo(ByteSource &src, RHeaderinf &info)
{
    info.mediatype = 2;
    const uint64_t size = src.size();
    if (size < 100) return false;  // filesizeerror
    uint8_t head[100];
    if (src.read_at(0, head, 100) != 100) return false;
    ByteView hv(head, 100);
    if (!hv.starts(0, "fLaC")) return true;
    // STREAMINFO is read only when it is the first block (type 0) with its fixed length of 34.
    if ((head[4] & 0x7F) == 0 && hv.be24(5) == 34) {
        info.flacminblocksize = hv.be16(8);
        info.flacmaxblocksize = hv.be16(10);
        info.flacminframesize = static_cast<int32_t>(hv.be24(12));
        info.flacmaxframesize = static_cast<int32_t>(hv.be24(15));
        // These 8 bytes hold a 20-bit sample rate, then channels - 1 in 3 bits, bits per sample -
        // 1 in 5 bits and 36 bits of total samples; 441,000 samples at 44100 Hz give 10 s.
        uint64_t x = uint64_t(hv.be32(18)) << 32 | hv.be32(22);
        info.flacsamplerate = static_cast<int32_t>(x >> 44);
        info.flacchannels = static_cast<int32_t>((x >> 41) & 7) + 1;
        info.flacbitspersample = static_cast<int32_t>((x >> 36) & 31) + 1;
        info.flactotalsamples = static_cast<int64_t>(x & 0xFFFFFFFFFULL);
        for (int i = 0; i < 16; ++i) info.flacmd5[i] = head[26 + i];
        if (info.flactotalsamples > 0 && info.flacsamplerate > 0)
            info.duration = double(info.flactotalsamples) / info.flacsamplerate;
        info.valid = true;
    }
    uint64_t pos = 4;
    // Steps over metadata blocks by their 24-bit length. It stops after the block flagged as last,
    // at a frame sync, at block type 127 or at a short read. With only STREAMINFO flagged as last,
    // the audio starts at 4 + 4 + 34 = 42.
    while (pos < size) {
        uint8_t bh[4];
        if (src.read_at(pos, bh, 4) != 4) break;
        if (bh[0] == 0xFF && bh[1] >= 0xF8 && bh[1] <= 0xFB) break;
        if ((bh[0] & 0x7F) == 127) break;
        pos += 4 + ByteView(bh, 4).be24(1);
        if (bh[0] & 0x80) break;
    }
    info.flacaudiooffset = static_cast<int64_t>(pos);
    return true;
}
