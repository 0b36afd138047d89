// Audio for the fingerprint benchmarks: music-like MP3 files made with ffmpeg, and the audio
// fingerprint of a file through the external decoder in pipe mode with the preset command line
// of the settings dialog.
#pragma once

#include <cstdio>
#include <string>

#include "bench/benchutil.h"
#include "core/syspfadutil_unit.h"
#include "duplicates/engine/afpdecode_unit.h"

namespace vxbench {

// The decoder preset: "<dir>/ffmpeg" -loglevel quiet -i "%i" -f wav -fs 250000000 -y "%o".
inline std::string decoderpreset()
{
    const std::string q = "\"";
    return q + getdecoderpreset1dir() + "/ffmpeg" + q + " -loglevel quiet -i " + q + "%i" + q +
           " -f wav -fs 250000000 -y " + q + "%o" + q;
}

// A decoder set up as the content analysis sets it for pipe mode.
inline void pipemode(TAFPDecoder &d)
{
    d.SetExtDecoderCMD(decoderpreset());
    d.SetExtDecoderPipeoutParam("pipe:1");
    d.FDecodertype = 2;
}

// Writes an MP3 (44.1 kHz stereo, 128 kbit/s) of the given length: two tones and pink or brown
// noise whose levels change by sections of some seconds, with a beat envelope on the tones.
// The seed varies the tones, the tempo, the section length and the levels. True on success.
inline bool makemusic(const std::string &mp3, int seconds, unsigned seed)
{
    auto num = [](double v) {
        char b[32];
        std::snprintf(b, sizeof b, "%.4f", v);
        return std::string(b);
    };
    auto frac = [](double v) { return v - static_cast<long long>(v); };
    const double s = seed * 0.6180339887 + 0.137;
    const double f1 = 110 + 330 * frac(s * 3.1), f2 = f1 * (1.25 + 0.5 * frac(s * 7.7));
    const double section = 6 + 12 * frac(s * 5.3), beat = 1.4 + 1.6 * frac(s * 11.9);
    // A different pseudo-random level per section: fract(|sin(k * a + b)| * 43758.5453).
    auto hashed = [&](const std::string &k, double salt) {
        return "mod(abs(sin((" + k + ")*12.9898+" + num(salt) + "))*43758.5453,1)";
    };
    const std::string sec = "floor(t/" + num(section) + ")";
    const std::string tones = "(0.1+0.9*" + hashed(sec, s) + ")*(1-0.6*mod(t*" + num(beat) + ",1))";
    const std::string noise = "(0.05+0.6*" + hashed(sec, s + 91.7) + ")";
    const std::string d = std::to_string(seconds);
    const std::string graph =
        "[0][1]amix=inputs=2,volume=eval=frame:volume='" + tones + "'[t];" +
        "[2]volume=eval=frame:volume='" + noise + "'[n];" +
        "[t][n]amix=inputs=2,aformat=sample_rates=44100:channel_layouts=stereo";
    return ok({"ffmpeg",
               "-nostdin",
               "-v",
               "error",
               "-y",
               "-f",
               "lavfi",
               "-i",
               "sine=f=" + num(f1) + ":r=44100:d=" + d,
               "-f",
               "lavfi",
               "-i",
               "sine=f=" + num(f2) + ":r=44100:d=" + d,
               "-f",
               "lavfi",
               "-i",
               std::string("anoisesrc=r=44100:a=0.5:c=") + (seed % 2 ? "pink" : "brown") +
                   ":seed=" + std::to_string(seed) + ":d=" + d,
               "-filter_complex",
               graph,
               "-c:a",
               "libmp3lame",
               "-b:a",
               "128k",
               mp3});
}

}  // namespace vxbench
