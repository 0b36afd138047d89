// Technical information of a media file: the MPEG audio frame scan, the RIFF/WAVE chunk walk
// and the FLAC STREAMINFO reader, chosen by the file's extension.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "tags/tag_bytereader_unit.h"

struct RHeaderInfMpeg {
    int64_t firstframeoffset = -1;
    std::array<uint8_t, 4> firstheader{};
    std::array<uint8_t, 4> lastheader{};
    int64_t framecount = 0;
    int32_t framelength = 0;
    double frameduration = 0;
    std::string version;
    int32_t layer = 0;
    bool crc = false;
    int32_t bitrate = 0;
    int32_t samplerate = 0;
    bool padding = false;
    bool private_ = false;  // the header's private bit
    int32_t channels = 0;
    std::string channelmode;
    std::string modeextension;
    bool rightsflag = false;
    bool firstgeneration = false;
    std::string emphasis;
};

struct RHeaderinf {
    uint8_t mediatype = 0;  // 0 not recognised, 1 MPEG, 2 FLAC, 3 WAV
    bool valid = false;
    double duration = 0;
    bool fullscan = false;
    bool vbr = false;
    RHeaderInfMpeg mpeg;
    // Offsets are 64-bit so that files above 2 GiB keep their true positions.
    int64_t flacaudiooffset = 0;
    int32_t flacminblocksize = 0;
    int32_t flacmaxblocksize = 0;
    int32_t flacminframesize = 0;
    int32_t flacmaxframesize = 0;
    int32_t flacsamplerate = 0;
    int32_t flacchannels = 0;
    int32_t flacbitspersample = 0;
    int64_t flactotalsamples = 0;
    std::array<uint8_t, 16> flacmd5{};
    int64_t wavdataoffset = 0;
    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    int32_t cbSize = 0;
};

// Progress of the frame scan: "Framescan: <n>%".
using TMediaInfoProgress = std::function<void(const std::string &)>;

class TMediaInfo {
public:
    static bool GetInfo(const std::string &path, bool fullscan, bool quickstop,
                        const TMediaInfoProgress &progress, RHeaderinf &info);
    static void ClearInfo(RHeaderinf &info);
};

class TMediaInfoMP3 {
public:
    static bool ScanFrames(const std::string &path, bool fullscan, bool quickstop,
                           const TMediaInfoProgress &progress, RHeaderinf &info);
    // The same scan over bytes that are already open (file or memory); start is the offset of
    // the data after the tag, found by ScanFrames from the first 100 bytes.
    static void ScanSource(vx::tags::ByteSource &src, bool fullscan, bool quickstop,
                           const TMediaInfoProgress &progress, RHeaderinf &info);
    static bool DecodeHeader(const std::array<uint8_t, 4> &h, RHeaderinf &info);
    static double DurationFromSize(int64_t filesize, int64_t firstframeoffset, int32_t bitrate);
};

class TMediaInfoWAV {
public:
    // Throws std::runtime_error when the file cannot be opened.
    static bool GetInfo(const std::string &path, RHeaderinf &info);
    static bool ReadWaveHeader(vx::tags::ByteSource &src, RHeaderinf &info);
};

class TMediaInfoFLAC {
public:
    static bool GetInfo(const std::string &path, RHeaderinf &info);
    static bool ReadStreamInfo(vx::tags::ByteSource &src, RHeaderinf &info);
};
