// File types: lists of file-name extensions, each one upper-case string in which every entry
// is written with its dot and followed by a comma (".MP3,.MP3(D),"), so that a test is a plain
// substring search for "." + extension + ",".
#pragma once

#include <string>
#include <string_view>

namespace dateitypen_defaults {
inline constexpr const char *wav = ".WAV,";
inline constexpr const char *mp2 = ".MP2,";
inline constexpr const char *mp3 = ".MP3,.MP3(D),";
inline constexpr const char *ogg = ".OGG,";
inline constexpr const char *aac = ".AAC,.M4A,";
inline constexpr const char *aiff = ".AIFF,";
inline constexpr const char *flac = ".FLAC,";
inline constexpr const char *mid = ".MID,";
inline constexpr const char *wma = ".WMA,";
inline constexpr const char *wmv = ".WMV,";
inline constexpr const char *midi = ".MID,.MIDI,.RMI,.KAR,.MIZ,";
inline constexpr const char *cue = ".CUE,";
inline constexpr const char *audio =
    ".MP3,.MP3(D),.MP2,.MP1,.AAC,.APL,.WMA,.MID,.MIDI,.RMI,.KAR,.MIZ,.MOD,.MDZ,.NST,.STM,.STZ,"
    ".S3M,.S3Z,.IT,.ITZ,.XM,.XMZ,.MTM,.ULT,.669,.FAR,.AMF,.OKT,.PTM,.OGG,.MP4,.M4A,.M4B,.M4P,"
    ".CDA,.WAV,.VOC,.AU,.SND,.AIF,.AIFF,.NSA,.AVR,.CAF,.HTK,.IFF,.MAT,.PAF,.PVF,.RAW,.SD2,.SDS,"
    ".SF,.W64,.FLAC,.OPOS,";
inline constexpr const char *video =
    ".NSV,.MPG,.MPEG,.M2V,.AVI,.ASF,.WMV,.DIVX,.VIDX,.MKV,.MP4,.M4V,.MOV,.FLV,.WEBM,";
inline constexpr const char *image = ".GIF,.PNG,.JPG,.JPEG,.BMP,.ICO,.EMF,.WMF,.TIF,.TIFF,";
}  // namespace dateitypen_defaults

// Filled with their contents from the start (before any other initialisation that reads them).
inline std::string ext_wav = dateitypen_defaults::wav;
inline std::string ext_mp2 = dateitypen_defaults::mp2;
inline std::string ext_mp3 = dateitypen_defaults::mp3;
inline std::string ext_ogg = dateitypen_defaults::ogg;
inline std::string ext_aac = dateitypen_defaults::aac;
inline std::string ext_aiff = dateitypen_defaults::aiff;
inline std::string ext_flac = dateitypen_defaults::flac;
inline std::string ext_mid = dateitypen_defaults::mid;
inline std::string ext_wma = dateitypen_defaults::wma;
inline std::string ext_wmv = dateitypen_defaults::wmv;
inline std::string ext_midi = dateitypen_defaults::midi;
inline std::string ext_cue = dateitypen_defaults::cue;
inline std::string ext_audio = dateitypen_defaults::audio;
inline std::string ext_video = dateitypen_defaults::video;
inline std::string ext_image = dateitypen_defaults::image;

// Sets all lists to their contents and appends each non-empty extra (trimmed, upper-cased,
// with a final comma added when missing) to its kind list. Call it on the main thread only,
// before worker threads read the lists.
void initfiletypelists(std::string_view extraaudio = {}, std::string_view extravideo = {},
                       std::string_view extraimage = {});

// True when the extension of `filename` (from its last ".") is in `list`; an empty list
// admits every file, a name without "." is in no list.
bool extinlist(std::string_view filename, std::string_view list);
