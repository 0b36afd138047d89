// Audio and image fingerprints: the record, the sample accumulator that turns decoded sound
// into two value series, the PCM sample reader, and the text form kept by the store.
//
// Stored fingerprints are compared with fresh ones across runs, so every step here (block
// length, rounding to nearest with ties to even, scaling, trimming) is part of the format.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/termination.h"

using RAFPValArray = std::vector<uint8_t>;

struct RAFP {
    RAFPValArray values1;  // audio: loudness per quarter second; image: grey value per pixel
    RAFPValArray values2;  // audio: fluctuation per block; image: horizontal grey difference
    char kind = ' ';       // ' ' none, 'A' audio, 'I' image
    uint8_t valid = 0;
    int32_t reserved = 0;
};

using RAFPcompdataarray = std::vector<RAFP>;

// The sample callback of the PCM readers: decoder, sample of the first channel (8-bit data
// arrives as 0..255), sample rate. Returns false once further samples cannot change the
// fingerprint, and the reader stops.
class TAFPDecoder;
class TAFPDecoder_img;
struct RHeaderinf;
using TAFPSampleCallback = bool (*)(TAFPDecoder *, int16_t, uint32_t);

// The fields of a WAV header that the sample reader uses.
struct RPcmFormat {
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint16_t wBitsPerSample = 0;
};

// Feeds the first-channel samples of WAV bytes to the callback in chunks of 10 MiB. Reading
// starts at byte 0 (the header bytes pass through the sample grid too) and the grid restarts
// at every chunk: a chunk visits position 0 and then every step while
// p < chunk length - 1 - bytes per sample. Bytes can be pushed as they arrive (a pipe): the
// positions that a chunk visits whatever its final length are fed at once, the rest when the
// chunk is full or at the end, so the samples and their order are those of whole chunks.
class TAFPPcmReader {
public:
    static constexpr size_t buffersize = 10485760;

    TAFPPcmReader(const RPcmFormat &fmt, TAFPSampleCallback cb, TAFPDecoder *dec);
    // Adds bytes; false once reading has stopped (fourth failed chunk or callback saturated).
    bool push(const uint8_t *data, size_t len);
    // Processes the last, partial chunk.
    void finish();
    // True when the callback said no further sample matters.
    bool saturated() const { return saturated_; }
    int goodchunks() const { return good_; }
    int failedchunks() const { return failed_; }
    // "pcm read error " + reason after the fourth failed chunk, else empty.
    const std::string &error() const { return error_; }

private:
    // Feeds the positions of the current chunk below the limit for a chunk of fill bytes.
    void visit(size_t fill);
    // Ends the current chunk at n bytes.
    void complete(size_t n);
    RPcmFormat fmt_;
    TAFPSampleCallback cb_;
    TAFPDecoder *dec_;
    const char *fault_ = nullptr;  // why every chunk of this format fails, or none
    size_t bytes_ = 0, step_ = 0;  // bytes per sample, bytes per frame
    std::vector<uint8_t> buf_;
    size_t fill_ = 0;
    bool begun_ = false;     // the current chunk has been counted
    bool visited0_ = false;  // position 0 of the current chunk has been fed
    size_t next_ = 0;        // next position of the current chunk to feed after 0
    int good_ = 0, failed_ = 0;
    bool stopped_ = false, saturated_ = false;
    std::string error_;
};

// Reads a plain PCM WAV file and feeds its samples (the format comes from the caller).
class TAFPDecoder_pcm {
public:
    // True after reading (also when fewer than four chunks failed); False when the file cannot
    // be read (error: the system's text) or from the fourth failed chunk on.
    bool ReadPCMFile(const std::string &path, TAFPSampleCallback cb, TAFPDecoder *dec,
                     std::string &error, const RPcmFormat &fmt);
};

// Runs the configured external decoder. The command line is split into arguments first and
// "%i"/"%o" are replaced inside single arguments in one pass, so a path always stays one
// argument, whatever it holds; no shell is involved.
class TAFPDecoder_ext {
public:
    TAFPDecoder_ext();
    // Removes the private folder of the temporary WAVs.
    ~TAFPDecoder_ext();
    TAFPDecoder_ext(const TAFPDecoder_ext &) = delete;
    TAFPDecoder_ext &operator=(const TAFPDecoder_ext &) = delete;

    std::string ExtDecoderCMD;
    std::string ExtDecoderPipeoutParam;
    std::string ExtDecoderTempDir;
    // How long one decoder run may take before it is stopped.
    int32_t timeoutms = 60000;
    // Base name of this decoder's temporary WAV: thread id, "_", a random GUID.
    const std::string &uniquename() const { return uniquename_; }

    // File mode: the decoder writes uniquename + ".wav" in a private folder (mode 0700, made
    // with mkdtemp once per decoder) inside the configured directory when it exists, else the
    // system temporary folder; the file is created there exclusively before the decoder runs,
    // so nothing planted at a known name is ever followed. The path is returned also after a
    // failure, so that the caller can remove the file.
    bool DecodeFile(const std::string &input, std::string &temppath);
    // Pipe mode: "%o" becomes ExtDecoderPipeoutParam and the WAV on standard output is read as
    // it arrives (the header from its start, then the samples in chunks of 10 MiB). Samples fed
    // before a failed run are the caller's to discard. False with error set on failure.
    bool DecodePipe(const std::string &input, TAFPSampleCallback cb, TAFPDecoder *dec,
                    std::string &error, RHeaderinf &info);
    // The argument vector of a run.
    std::vector<std::string> commandfor(const std::string &input, const std::string &output) const;

private:
    // Removes the temporary WAV and the private folder, when there is one.
    void removeprivatedir();
    std::string uniquename_;
    std::string privatedir_, privatebase_;
    // The private folder, removed by a termination of the program while it exists.
    vx::PendingPath privatepending_;
};

class TAFPDecoder {
public:
    struct RPair {
        int32_t a = 0;  // loudness
        int32_t b = 0;  // fluctuation
    };
    // Pairs beyond this count never reach a fingerprint (20 minutes plus the one that takes
    // part in the mean).
    static constexpr int32_t maxpairs = 4801;
    static constexpr int32_t averagenotset = 2147483647;

    TAFPDecoder();
    ~TAFPDecoder();

    std::string errortext;
    uint8_t FDecodertype = 1;

    void SetImgDecoderDir(const std::string &dir);
    void SetExtDecoderCMD(const std::string &cmd) { extdecoder->ExtDecoderCMD = cmd; }
    void SetExtDecoderPipeoutParam(const std::string &p) { extdecoder->ExtDecoderPipeoutParam = p; }
    void SetExtDecoderTempDir(const std::string &d) { extdecoder->ExtDecoderTempDir = d; }
    void SetExtDecoderTimeout(int32_t ms) { extdecoder->timeoutms = ms; }
    // Makes the fingerprint of one file; on False errortext holds the reason (may be empty).
    // A decoder that failed (exit code, signal, time-out) yields no fingerprint even when
    // samples had arrived.
    bool Decode(const std::string &path, RAFP &r);

    static bool AddSample(TAFPDecoder *dec, int16_t sample, uint32_t samplerate);
    // AddSample for the samples of a WAV buffer at p, p + step, ... while p + 1 + bytes < limit
    // (bytes 1: unsigned 8-bit, 2: signed 16-bit little-endian), with the state kept in
    // registers. p ends at the first sample not fed; false as soon as AddSample would be.
    static bool AddSamples(TAFPDecoder *dec, const uint8_t *b, size_t &p, size_t limit, size_t step,
                           size_t bytes, uint32_t samplerate);
    void ResetAll();
    void ResetBlock(bool full);
    void FinishData();
    // Turns the finished pairs into the fingerprint planes (dropping 8 pairs at each end).
    // False with errortext "decode result fehler (length)" when fewer than 75 pairs remain.
    bool PairsToFingerprint(RAFP &r);

    const std::vector<RPair> &pairs() const { return pairs_; }
    // Starts from measured pairs (tools and tests that bypass the sample stage).
    void SetPairs(const std::vector<RPair> &p)
    {
        pairs_ = p;
        paircount_ = static_cast<int32_t>(p.size());
    }
    int32_t paircount() const { return paircount_; }

private:
    // Stores the pair of the completed block and starts the next; false once no further pair
    // can change the fingerprint.
    bool completeblock();
    std::unique_ptr<TAFPDecoder_ext> extdecoder;
    std::unique_ptr<TAFPDecoder_pcm> pcmdecoder;
    std::unique_ptr<TAFPDecoder_img> imgdecoder;
    std::vector<RPair> pairs_;
    int32_t paircount_ = 0;
    int32_t blockcount_ = 0;
    int32_t started_ = 0;
    int64_t sumabs_ = 0;
    int64_t sumdiff_ = 0;
    int32_t average_ = averagenotset;
};

// A failed run's standard error as the fingerprint error text: each line followed by one
// blank, or "unknown error" when there was none.
std::string afperrorlines(const std::string &err);

// Text form: one character per value, code 48 + min(v, 200), as UTF-8.
void afpdatatostring(const RAFP &r, char &kind, std::string &text1, std::string &text2);
// Each character gives (code - 48) mod 256; valid := 1, reserved := 0.
void afpstringtodata(char kind, const std::string &text1, const std::string &text2, RAFP &r);
