/*
 * Turns decoded audio into a fingerprint and converts fingerprints to and from their text form.
 * TAFPPcmReader cuts the WAV bytes into 10 MiB chunks and passes first-channel samples to a
 * callback, normally TAFPDecoder::AddSample or its batched form AddSamples. These sum each quarter
 * second into a pair of loudness and fluctuation. FinishData then scales and trims the pairs, and
 * PairsToFingerprint copies them into the two value planes. TAFPDecoder_ext runs the external
 * decoder into a private temporary folder.
 */
#include "duplicates/engine/afpdecode_unit.h"

#include <glib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/os_api_unit.h"
#include "core/syspfadutil_unit.h"
#include "platform/fdio.h"

namespace {

int32_t round_even(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// round_even(a * 0.5 + b * 0.5) in integers: the sum's half, a tie going to the even neighbour.
inline int32_t halfround(int32_t a, int32_t b)
{
    // Widened to 64 bits so that the sum of two extreme int32 values cannot overflow.
    const int64_t t = static_cast<int64_t>(a) + b;
    const int64_t q = t >> 1;  // floor(t / 2)
    // The odd bit of t marks a half; it is added only when the floor is odd, which rounds the tie
    // to even. Examples: 3 and 4 give t 7, q 3, result 4; 1 and 4 give t 5, q 2, result 2; -1 and
    // -2 give t -3, q -2, result -2.
    return static_cast<int32_t>(q + ((t & 1) & (q & 1)));
}

void append_utf8(std::string &s, uint32_t cp)
{
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else {  // values here stay below U+0800
        // Callers pass 48 + min(v, 200), at most 248, so two bytes always suffice: 248 becomes C3
        // B8.
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Code points of a UTF-8 text; a byte that starts no valid sequence counts as its own value.
void to_values(const std::string &s, RAFPValArray &out)
{
    out.clear();
    out.reserve(s.size());
    const auto *p = reinterpret_cast<const uint8_t *>(s.data());
    size_t n = s.size(), i = 0;
    while (i < n) {
        uint32_t cp = p[i];
        size_t len = 1;
        // Overlong two-byte leads (C0, C1) fail this test and count as single bytes.
        if (cp >= 0xC2 && cp < 0xE0 && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
            cp = (cp & 0x1F) << 6 | (p[i + 1] & 0x3F);
            len = 2;
        } else if (cp >= 0xE0 && cp < 0xF0 && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 &&
                   (p[i + 2] & 0xC0) == 0x80) {
            cp = (cp & 0x0F) << 12 | (p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F);
            len = 3;
        } else if (cp >= 0xF0 && cp < 0xF5 && i + 3 < n && (p[i + 1] & 0xC0) == 0x80 &&
                   (p[i + 2] & 0xC0) == 0x80 && (p[i + 3] & 0xC0) == 0x80) {
            cp = (cp & 0x07) << 18 | (p[i + 1] & 0x3F) << 12 | (p[i + 2] & 0x3F) << 6 |
                 (p[i + 3] & 0x3F);
            len = 4;
        }
        // Undoes the +48 of the text form modulo 256: '0' gives 0, and U+00F8 (248) gives 200.
        out.push_back(static_cast<uint8_t>((cp - 48) & 0xFF));
        i += len;
    }
}

}  // namespace

// ---- Sample reader ----

TAFPPcmReader::TAFPPcmReader(const RPcmFormat &fmt, TAFPSampleCallback cb, TAFPDecoder *dec)
    : fmt_(fmt), cb_(cb), dec_(dec)
{
    // A fault does not stop the reader at once; complete counts each chunk of this format as
    // failed until the fourth.
    if (fmt_.wBitsPerSample != 8 && fmt_.wBitsPerSample != 16) fault_ = "unknown bitspersample";
    else if (fmt_.nChannels == 0)  // the grid would never advance
        fault_ = "invalid channel count";
    bytes_ = fmt_.wBitsPerSample / 8;
    // Only the first channel's sample of each frame is read, so the grid advances one frame per
    // sample.
    step_ = bytes_ * fmt_.nChannels;
}

bool TAFPPcmReader::push(const uint8_t *data, size_t len)
{
    while (len > 0 && !stopped_) {
        // Allocated lazily and released by finish, so an idle reader holds no 10 MiB buffer.
        if (buf_.empty()) buf_.assign(buffersize, 0);
        size_t take = std::min(len, buffersize - fill_);
        std::memcpy(buf_.data() + fill_, data, take);
        fill_ += take;
        data += take;
        len -= take;
        if (fill_ == buffersize) {
            complete(fill_);
            fill_ = 0;
        } else {
            // The limit p + 1 + bytes < fill only widens as fill grows, so the positions fed now
            // are exactly those the whole chunk would feed; next_ carries on from here on the next
            // push.
            visit(fill_);
        }
    }
    return !stopped_;
}

void TAFPPcmReader::finish()
{
    if (!stopped_ && fill_ > 0) complete(fill_);
    fill_ = 0;
    buf_.clear();
    buf_.shrink_to_fit();
}

void TAFPPcmReader::visit(size_t fill)
{
    if (fault_ || stopped_) return;
    if (!begun_) {
        begun_ = true;
        // good_ counts chunks that reached visit, which never happens for a faulted format.
        ++good_;
    }
    const uint8_t *b = buf_.data();
    const uint32_t rate = fmt_.nSamplesPerSec;
    auto sample = [&](size_t p) -> int16_t {
        if (bytes_ == 1) return static_cast<int16_t>(b[p]);
        return static_cast<int16_t>(static_cast<uint16_t>(b[p] | b[p + 1] << 8));
    };
    // Position 0 when the chunk holds a whole sample, further positions while
    // p < n - 1 - bytes: a chunk that ends up longer than fill visits all of these too.
    if (!visited0_) {
        // A 16-bit chunk of one byte cannot hold sample 0; it waits for more bytes.
        if (fill < bytes_) return;
        visited0_ = true;
        next_ = step_;
        if (!cb_(dec_, sample(0), rate)) {
            saturated_ = stopped_ = true;
            return;
        }
    }
    size_t p = next_;
    // The fingerprint's own accumulator runs over the buffer with its state in registers.
    bool more = true;
    // Compared by address so that the usual accumulator takes its batched path.
    if (cb_ == &TAFPDecoder::AddSample) {
        more = TAFPDecoder::AddSamples(dec_, b, p, fill, step_, bytes_, rate);
    } else {
        // Example: fill 10, 16-bit mono (step 2): positions 2, 4 and 6 are fed, 8 fails 8 + 3 <
        // 10, so next_ becomes 8.
        for (; p + 1 + bytes_ < fill && more; p += step_) more = cb_(dec_, sample(p), rate);
    }
    if (!more) {
        saturated_ = stopped_ = true;
        return;
    }
    next_ = p;
}

void TAFPPcmReader::complete(size_t n)
{
    if (fault_) {
        if (++failed_ >= 4) {
            error_ = std::string("pcm read error ") + fault_;
            stopped_ = true;
        }
    } else {
        visit(n);
    }
    // The grid restarts at byte 0 of the next chunk, the header region included.
    begun_ = visited0_ = false;
    next_ = 0;
}

// ---- PCM file ----

bool TAFPDecoder_pcm::ReadPCMFile(const std::string &path, TAFPSampleCallback cb, TAFPDecoder *dec,
                                  std::string &error, const RPcmFormat &fmt)
{
    error.clear();
    // O_NONBLOCK keeps the open from blocking on a FIFO; the S_ISREG test below then rejects it.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = std::strerror(fstat(fd, &st) != 0 ? errno : EINVAL);
        close(fd);
        return false;
    }
    TAFPPcmReader reader(fmt, cb, dec);
    std::vector<uint8_t> buf(TAFPPcmReader::buffersize);
    int64_t remaining = st.st_size;
    bool ok = true;
    while (remaining > 0 && ok) {
        const size_t want = static_cast<size_t>(
            std::min<int64_t>(remaining, static_cast<int64_t>(TAFPPcmReader::buffersize)));
        const size_t got = vx::read_full(fd, buf.data(), want);
        // A short file ends the loop rather than looping on zero reads.
        if (got == 0) break;  // the file shrank meanwhile
        remaining -= static_cast<int64_t>(got);
        ok = reader.push(buf.data(), got);
    }
    close(fd);
    // Called after close so that the last partial chunk is still fed.
    reader.finish();
    if (!reader.error().empty()) {
        error = reader.error();
        return false;
    }
    return true;
}

// ---- External decoder ----

TAFPDecoder_ext::TAFPDecoder_ext() : ExtDecoderTempDir(gettempdir())
{
    gchar *uuid = g_uuid_string_random();
    std::string guid = uuid;
    g_free(uuid);
    for (auto &c : guid) c = static_cast<char>(g_ascii_toupper(c));
    // The thread id and the GUID keep names of decoders in different threads and processes apart.
    uniquename_ = std::to_string(static_cast<long>(syscall(SYS_gettid))) + "_" + guid;
}

std::vector<std::string> TAFPDecoder_ext::commandfor(const std::string &input,
                                                     const std::string &output) const
{
    return buildcommand(ExtDecoderCMD, input, output);
}

TAFPDecoder_ext::~TAFPDecoder_ext() { removeprivatedir(); }

void TAFPDecoder_ext::removeprivatedir()
{
    if (privatedir_.empty()) return;
    unlink((privatedir_ + "/" + uniquename_ + ".wav").c_str());
    rmdir(privatedir_.c_str());
    privatepending_.forget();
}

bool TAFPDecoder_ext::DecodeFile(const std::string &input, std::string &temppath)
{
    std::string dir = ExtDecoderTempDir;
    struct stat st {};
    if (dir.empty() || stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) dir = gettempdir();
    if (dir.empty() || dir.back() != '/') dir += '/';
    temppath.clear();
    // The folder is made once per base directory; a change of directory removes the old folder and
    // makes a new one.
    if (privatebase_ != dir) {
        removeprivatedir();
        std::string tmpl = dir + "vxdecode-XXXXXX";
        {
            // Made and registered in one step: no termination comes in between.
            vx::WholeStep step;
            // mkdtemp fills the XXXXXX of tmpl in place, so on success tmpl holds the created
            // path.
            privatedir_ = mkdtemp(tmpl.data()) ? tmpl : std::string();
            if (!privatedir_.empty()) privatepending_.set(privatedir_, true);
        }
        privatebase_ = privatedir_.empty() ? std::string() : dir;
        // temppath stays empty here, so the caller has nothing to remove.
        if (privatedir_.empty()) return false;
    }
    temppath = privatedir_ + "/" + uniquename_ + ".wav";
    unlink(temppath.c_str());  // a leftover of an earlier run in the private folder
    int fd = open(temppath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    std::string errtext;
    return runprocesswait(commandfor(input, temppath), errtext, timeoutms);
}

// ---- Accumulator ----

void TAFPDecoder::ResetAll()
{
    errortext.clear();
    ResetBlock(true);
}

void TAFPDecoder::ResetBlock(bool full)
{
    if (full) {
        started_ = 0;
        average_ = averagenotset;
        paircount_ = 0;
        pairs_.clear();
    }
    blockcount_ = 0;
    sumabs_ = 0;
    sumdiff_ = 0;
}

bool TAFPDecoder::AddSample(TAFPDecoder *d, int16_t s, uint32_t r)
{
    if (d->paircount_ >= maxpairs) return false;
    if (d->started_ == 0) {
        // Leading samples below 25 are skipped until the first one at or above it, so a quiet
        // start does not shift the blocks.
        if (s < 25) return true;
        d->started_ = 1;
    }
    d->blockcount_ += 1;
    if (d->average_ == averagenotset) d->average_ = s;
    else d->average_ = halfround(s, d->average_);
    d->sumabs_ += std::abs(static_cast<int32_t>(s));
    d->sumdiff_ += std::abs(static_cast<int32_t>(s)) - std::abs(d->average_);
    // A block is a quarter second: 11025 samples at 44100 Hz.
    if (static_cast<int64_t>(d->blockcount_) < static_cast<int64_t>(r / 4)) return true;
    return d->completeblock();
}

bool TAFPDecoder::completeblock()
{
    RPair p;
    // Half the mean absolute value, rounded to even: 11025 samples summing to 441000 give 20.
    p.a = round_even(static_cast<double>(sumabs_) / blockcount_ * 0.5);
    p.b = round_even(static_cast<double>(sumdiff_) / blockcount_ * 0.5);
    // A negative value (sumdiff can go below zero) is stored as 127.
    if (p.a < 0) p.a = 127;
    if (p.b < 0) p.b = 127;
    // Grows in steps of 100 pairs to avoid a reallocation per block.
    if (static_cast<size_t>(paircount_) >= pairs_.size()) pairs_.resize(pairs_.size() + 100);
    pairs_[paircount_] = p;
    paircount_ += 1;
    ResetBlock(false);
    return paircount_ < maxpairs;
}

bool TAFPDecoder::AddSamples(TAFPDecoder *d, const uint8_t *b, size_t &p, size_t limit, size_t step,
                             size_t bytes, uint32_t r)
{
    if (d->paircount_ >= maxpairs) return false;
    // The state in locals: the buffer's bytes could otherwise alias the decoder's fields.
    int32_t started = d->started_, blockcount = d->blockcount_, average = d->average_;
    int64_t sumabs = d->sumabs_, sumdiff = d->sumdiff_;
    const int64_t blocklen = static_cast<int64_t>(r / 4);
    auto writeback = [&] {
        d->started_ = started;
        d->blockcount_ = blockcount;
        d->average_ = average;
        d->sumabs_ = sumabs;
        d->sumdiff_ = sumdiff;
    };
    for (; p + 1 + bytes < limit; p += step) {
        const int16_t s = bytes == 1
                              ? static_cast<int16_t>(b[p])
                              : static_cast<int16_t>(static_cast<uint16_t>(b[p] | b[p + 1] << 8));
        if (started == 0) {
            if (s < 25) continue;
            started = 1;
        }
        blockcount += 1;
        average = average == averagenotset ? s : halfround(s, average);
        const int32_t v = std::abs(static_cast<int32_t>(s));
        sumabs += v;
        sumdiff += v - std::abs(average);
        if (blockcount < blocklen) continue;
        // completeblock reads the decoder's fields, so the locals must be stored before it runs;
        // the zeroing after it mirrors ResetBlock(false).
        writeback();
        const bool more = d->completeblock();
        blockcount = 0;
        sumabs = 0;
        sumdiff = 0;
        if (!more) return false;
    }
    writeback();
    return true;
}

void TAFPDecoder::FinishData()
{
    int32_t n = paircount_;
    // Under 60 pairs (15 seconds of sound) no fingerprint is possible, so all pairs are dropped.
    if (n < 60) {
        pairs_.clear();
        paircount_ = 0;
        return;
    }
    bool cut = false;
    if (n > 4800) {
        n = 4800;
        paircount_ = 4800;
        cut = true;
    }
    // One entry beyond n is kept: a zero pair normally, or the 4801st measured pair when cut. It
    // enters the sums below, which are still divided by n.
    pairs_.resize(static_cast<size_t>(n) + 1);
    if (!cut) pairs_[n] = RPair{};
    int64_t suma = 0, sumb = 0;
    for (const auto &p : pairs_) {
        suma += p.a;
        sumb += p.b;
    }
    const int32_t meana = round_even(static_cast<double>(suma) / n);
    const int32_t meanb = round_even(static_cast<double>(sumb) / n);
    auto scale = [](int32_t v, int32_t mean) {
        const int32_t limit = 2 * mean;
        if (limit > 0) {
            if (v > limit) v = limit;
            else v = round_even(static_cast<double>(v) / limit * 127);
            if (v > 127) v = 127;
        }
        return v;
    };
    for (auto &p : pairs_) {
        p.a = scale(p.a, meana);
        p.b = scale(p.b, meanb);
    }
    // Quiet tail: entries with both values at most 6 at the end are dropped.
    int32_t newcount = n;
    for (int32_t i = n; i >= 1; --i) {
        // Integer values below 6.35 are those up to 6. newcount ends at the first index of the
        // quiet run that reaches the end.
        if (pairs_[i].a < 6.35 && pairs_[i].b < 6.35) newcount = i;
        else break;
    }
    if (newcount < n) {
        paircount_ = newcount;
        pairs_.resize(static_cast<size_t>(paircount_) + 1);
    }
}

bool TAFPDecoder::PairsToFingerprint(RAFP &r)
{
    if (pairs_.size() < 16 || pairs_.size() - 16 < 60) {
        errortext = "decode result fehler (length)";
        return false;
    }
    // Starts at pair 8 and takes paircount - 16 values: with 100 pairs, pairs 8 to 91.
    const size_t n = static_cast<size_t>(paircount_) - 16;
    r.values1.resize(n);
    r.values2.resize(n);
    for (size_t i = 0; i < n; ++i) {
        r.values1[i] = static_cast<uint8_t>(pairs_[8 + i].a & 0xFF);
        r.values2[i] = static_cast<uint8_t>(pairs_[8 + i].b & 0xFF);
    }
    r.valid = 1;
    return true;
}

std::string afperrorlines(const std::string &err)
{
    if (err.empty()) return "unknown error";
    std::string text, line;
    for (size_t i = 0; i < err.size(); ++i) {
        const char c = err[i];
        if (c == '\r' || c == '\n') {
            text += line + " ";
            line.clear();
            // CR LF counts as one line break: "a\r\nb" gives "a b ".
            if (c == '\r' && i + 1 < err.size() && err[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty()) text += line + " ";
    return text;
}

// ---- Text form ----

void afpdatatostring(const RAFP &r, char &kind, std::string &text1, std::string &text2)
{
    kind = r.kind;
    text1.clear();
    text2.clear();
    // Values above 200 are stored as 200, so a round trip through the text clamps them.
    for (uint8_t v : r.values1) append_utf8(text1, 48u + std::min<uint32_t>(v, 200));
    for (uint8_t v : r.values2) append_utf8(text2, 48u + std::min<uint32_t>(v, 200));
}

void afpstringtodata(char kind, const std::string &text1, const std::string &text2, RAFP &r)
{
    r.kind = kind;
    to_values(text1, r.values1);
    to_values(text2, r.values2);
    r.valid = 1;
    r.reserved = 0;
}
