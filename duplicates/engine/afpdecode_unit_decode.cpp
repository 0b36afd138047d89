// The decoding part of afpdecode_unit: choosing the way of decoding by the file, the external
// decoder's pipe mode, and the whole fingerprint of one file.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "core/dateitypen_unit.h"
#include "core/os_api_unit.h"
#include "duplicates/engine/afpdecode_unit.h"
#include "duplicates/engine/afpdecoder_img_unit.h"
#include "tags/mediainfo_unit.h"
#include "tags/tag_bytereader_unit.h"

namespace {

RPcmFormat pcmformat(const RHeaderinf &info)
{
    return RPcmFormat{info.nChannels, info.nSamplesPerSec, info.wBitsPerSample};
}

bool isplainpcm(const RHeaderinf &info)
{
    return info.valid && info.mediatype == 3 && info.wFormatTag == 1;
}

// Plain PCM WAV by the file's header; an unreadable file is no WAV here.
bool wavinfo(const std::string &path, RHeaderinf &info)
{
    try {
        return TMediaInfo::GetInfo(path, false, false, nullptr, info) && isplainpcm(info);
    } catch (const std::exception &) {
        return false;
    }
}

}  // namespace

bool TAFPDecoder_ext::DecodePipe(const std::string &input, TAFPSampleCallback cb, TAFPDecoder *dec,
                                 std::string &error, RHeaderinf &info)
{
    error.clear();
    std::vector<uint8_t> head;  // the output up to the first full chunk, for the header
    head.reserve(TAFPPcmReader::buffersize + (1u << 20));
    std::unique_ptr<TAFPPcmReader> reader;
    uint64_t total = 0;
    enum { pending, pcm, notpcm, noheader } state = pending;
    auto readheader = [&] {
        vx::tags::MemorySource src(vx::tags::ByteView(head.data(), head.size()));
        if (!TMediaInfoWAV::ReadWaveHeader(src, info)) {
            state = noheader;
        } else if (isplainpcm(info)) {
            state = pcm;
            reader = std::make_unique<TAFPPcmReader>(pcmformat(info), cb, dec);
            reader->push(head.data(), head.size());
        } else {
            state = notpcm;
        }
        head.clear();
        head.shrink_to_fit();
    };
    // The header is read as soon as the chunks up to "data" have arrived: the walk over the
    // chunks stops there, so the whole output cannot tell it anything more. Until then (or 10
    // MiB) the output is held.
    auto headercomplete = [&] {
        if (head.size() < 100) return false;
        vx::tags::MemorySource src(vx::tags::ByteView(head.data(), head.size()));
        RHeaderinf t;
        t.wavdataoffset = 0;
        return TMediaInfoWAV::ReadWaveHeader(src, t) && t.valid && t.wavdataoffset > 0;
    };
    std::string err;
    const bool ran = runprocesstostreams(
        buildcommand(ExtDecoderCMD, input, ExtDecoderPipeoutParam),
        [&](const char *p, size_t n) {
            total += n;
            const auto *b = reinterpret_cast<const uint8_t *>(p);
            if (state == pending) {
                head.insert(head.end(), b, b + n);
                if (head.size() >= TAFPPcmReader::buffersize || headercomplete()) readheader();
            } else if (state == pcm) {
                reader->push(b, n);  // after saturation the rest is drained and dropped
            }
            // A decoder writes in small pieces (ffmpeg: one audio frame, 4608 bytes); waking
            // up for each costs both sides more than the samples. While the pipe is not
            // nearly full, give it a moment to fill: it holds several milliseconds of output.
            if (n < 64 * 1024) std::this_thread::sleep_for(std::chrono::microseconds(500));
        },
        err, timeoutms);
    if (!ran) {
        error = afperrorlines(err);
        return false;
    }
    if (total == 0) {
        error = "decoderoutputstream error (empty)";
        return false;
    }
    if (state == pending) readheader();
    if (state == noheader) {
        error = "decoderoutputstream error (read header)";
        return false;
    }
    if (state == notpcm) {
        error = "decoderoutputstream error (not pcm)";
        return false;
    }
    reader->finish();
    if (!reader->error().empty()) error = reader->error();
    return reader->goodchunks() > 0;
}

TAFPDecoder::TAFPDecoder()
    : extdecoder(std::make_unique<TAFPDecoder_ext>()),
      pcmdecoder(std::make_unique<TAFPDecoder_pcm>()),
      imgdecoder(std::make_unique<TAFPDecoder_img>())
{
    ResetAll();
}

TAFPDecoder::~TAFPDecoder() = default;

void TAFPDecoder::SetImgDecoderDir(const std::string &dir) { imgdecoder->imgdecoderdir = dir; }

bool TAFPDecoder::Decode(const std::string &path, RAFP &r)
{
    errortext.clear();
    r = RAFP{};
    if (path.empty()) return false;
    std::string temp;
    bool ok = false;
    try {
        if (extinlist(path, ext_image)) {
            if (imgdecoder->imgdecoderdir.empty()) return false;
            r.kind = 'I';
            std::string e;
            if (!imgdecoder->Decode(path, r, e)) throw std::runtime_error("img decode error");
            ok = true;
        } else {
            r.kind = 'A';
            if (extinlist(path, ext_midi)) return false;
            ResetBlock(true);
            RHeaderinf info;
            std::string e;
            if (wavinfo(path, info)) {
                if (!pcmdecoder->ReadPCMFile(path, AddSample, this, e, pcmformat(info)))
                    throw std::runtime_error("pcm decode error");
            } else if (FDecodertype == 0) {
                throw std::runtime_error("acm unsupported");
            } else if (FDecodertype == 1) {
                if (!extdecoder->DecodeFile(path, temp))
                    throw std::runtime_error("ext decode error (filemode,decode)");
                RHeaderinf tinfo;
                if (wavinfo(temp, tinfo) &&
                    !pcmdecoder->ReadPCMFile(temp, AddSample, this, e, pcmformat(tinfo)))
                    throw std::runtime_error("ext decode error (filemode,pcmread)");
            } else if (FDecodertype == 2) {
                if (!extdecoder->DecodePipe(path, AddSample, this, e, info))
                    throw std::runtime_error("ext decode error (pipemode)");
            } else {
                throw std::runtime_error("invalid FDecodertype");
            }
            FinishData();
            if (!PairsToFingerprint(r)) throw std::runtime_error("decode result fehler (length)");
            ok = true;
        }
    } catch (const std::exception &e) {
        errortext = e.what();
        ok = false;
    }
    pairs_.clear();
    paircount_ = 0;
    if (!temp.empty()) unlink(temp.c_str());
    return ok;
}
