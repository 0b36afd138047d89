// File-type lists (see dateitypen_unit.h).
#include "core/dateitypen_unit.h"

#include "core/stringutil_unit.h"
#include "platform/strutil.h"

namespace {

// A comma is added only when missing, so the next appended text starts a fresh entry: an extra of
// ".mkv" is appended as ".MKV,", and ".mkv," gives the same.
void append_extra(std::string &list, std::string_view extra)
{
    std::string e = vx::ascii_upper(trimctl(extra));
    if (e.empty()) return;
    if (e.back() != ',') e += ',';
    list += e;
}

}  // namespace

// Every list is reset from its default before the extras are added, so a second call replaces the
// earlier extras instead of piling them up.
void initfiletypelists(std::string_view extraaudio, std::string_view extravideo,
                       std::string_view extraimage)
{
    namespace d = dateitypen_defaults;
    ext_wav = d::wav;
    ext_mp2 = d::mp2;
    ext_mp3 = d::mp3;
    ext_ogg = d::ogg;
    ext_aac = d::aac;
    ext_aiff = d::aiff;
    ext_flac = d::flac;
    ext_mid = d::mid;
    ext_wma = d::wma;
    ext_wmv = d::wmv;
    ext_midi = d::midi;
    ext_cue = d::cue;
    ext_audio = d::audio;
    ext_video = d::video;
    ext_image = d::image;
    append_extra(ext_audio, extraaudio);
    append_extra(ext_video, extravideo);
    append_extra(ext_image, extraimage);
}

bool extinlist(std::string_view filename, std::string_view list)
{
    if (list.empty()) return true;
    // rfind takes the last dot, so "song.live.mp3" is tested as "MP3" and "track.Mp3(d)" as
    // "MP3(D)".
    size_t dot = filename.rfind('.');
    if (dot == std::string_view::npos) return false;
    // Built by appending: g++ 12 warns falsely (-Wrestrict) on "." + temporary at -O2.
    std::string key(".");
    // The leading dot and the trailing comma tie the key to one whole entry: ".MP," does not match
    // inside ".MP3,", and ".P3," does not match either.
    key.append(vx::ascii_upper(trimctl(filename.substr(dot + 1)))).append(",");
    return list.find(key) != std::string_view::npos;
}
