/*
 * Builds media fixtures by running ffmpeg over lavfi sources, and checks written files with
 * outside tools (ffprobe, mutagen through python3, flac, sha256sum). Every tool call goes through
 * vxtest::run, mostly by way of run_ok, which fails the test on a nonzero exit. make_tone is the
 * base that each audio maker passes its codec options to. A second group reads raw bytes:
 * after_id3v2 and id3v2_frames walk an ID3v2 header and its frames, and flac_audio skips the FLAC
 * metadata blocks. The bytes, le, be and synchsafe helpers build byte strings for crafted headers.
 */
#include "tests/tags/tags_fixtures.h"

#include <algorithm>

namespace tagtest {

std::string run_ok(const std::vector<std::string> &argv)
{
    auto r = vxtest::run(argv);
    // EXPECT rather than ASSERT, so the caller goes on and still gets whatever output there was.
    EXPECT_EQ(r.exit_code, 0) << argv[0] << " failed: " << r.err;
    return r.out;
}

std::string sha256(const std::string &path)
{
    const std::string out = run_ok({"sha256sum", "-b", "--", path});
    // With -b the line reads "<hex> *<path>", so the hash is everything before the first space;
    // with no space the whole output is returned.
    return out.substr(0, out.find(' '));
}

void ffmpeg(const std::vector<std::string> &args)
{
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-y", "-v", "error"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = vxtest::run(argv);
    // A fatal failure here returns only from this helper; the calling test keeps running.
    ASSERT_EQ(r.exit_code, 0) << r.err;
}

void make_tone(const std::string &path, double seconds, const std::vector<std::string> &opts,
               int samplerate)
{
    // std::to_string of a double writes six decimals, for example 0.3 becomes "0.300000".
    std::vector<std::string> a{"-f", "lavfi", "-i",
                               "sine=frequency=440:sample_rate=" + std::to_string(samplerate) +
                                   ":duration=" + std::to_string(seconds)};
    a.insert(a.end(), opts.begin(), opts.end());
    // The path goes last so that the options before it apply to this output file.
    a.push_back(path);
    ffmpeg(a);
}

void make_mp3_cbr(const std::string &path, double seconds, int kbps)
{
    // -id3v2_version 0 writes no ID3v2 tag and -write_xing 0 no Xing frame, so the file starts
    // directly with plain MPEG frames.
    make_tone(path, seconds,
              {"-ac", "2", "-c:a", "libmp3lame", "-b:a", std::to_string(kbps) + "k",
               "-id3v2_version", "0", "-write_xing", "0"});
}

void make_mp3_vbr(const std::string &path, double seconds)
{
    // Noise with a rising tone gives frames of different sizes.
    ffmpeg({"-f", "lavfi", "-i", "anoisesrc=d=" + std::to_string(seconds) + ":c=pink:a=0.3:r=44100",
            "-f", "lavfi", "-i", "sine=f=220:d=" + std::to_string(seconds), "-filter_complex",
            "amix=inputs=2", "-ac", "2", "-c:a", "libmp3lame", "-q:a", "4", "-id3v2_version", "0",
            path});
}

void make_flac(const std::string &path, double seconds, int samplerate, int channels,
               const std::string &sample_fmt)
{
    make_tone(path, seconds,
              {"-ac", std::to_string(channels), "-sample_fmt", sample_fmt, "-c:a", "flac"},
              samplerate);
}

void make_wav(const std::string &path, double seconds)
{
    make_tone(path, seconds, {"-ac", "2", "-c:a", "pcm_s16le"});
}

std::string make_partly_read_mp3(const std::string &path)
{
    make_mp3_cbr(path, 0.3);
    // Version 2.3 frame sizes are plain 32-bit big-endian: 9 = one encoding byte (0) + the 8 text
    // bytes; the two zeros before it are the frame flags.
    const std::string frame = "TPE1" + be32(9) + bytes({0, 0, 0}) + "an artis";
    // Header: version 3.0, flags 0x80 (unsynchronisation), then the size 10 + 9 = 19 in synchsafe
    // form, followed directly by the old MP3 bytes.
    const std::string all = "ID3" + bytes({3, 0, 0x80}) +
                            synchsafe(static_cast<uint32_t>(frame.size())) + frame +
                            vxtest::read_file(path);
    vxtest::write_file(path, all);
    return all;
}

std::string make_png(const vxtest::TempDir &dir, const std::string &name, int w, int h)
{
    std::string p = dir.file(name);
    ffmpeg({"-f", "lavfi", "-i",
            "testsrc=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=1", "-frames:v",
            "1", p});
    return p;
}

std::string make_jpeg(const vxtest::TempDir &dir, const std::string &name, int w, int h)
{
    std::string p = dir.file(name);
    ffmpeg({"-f", "lavfi", "-i",
            "testsrc=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=1", "-frames:v",
            "1", "-pix_fmt", "yuvj420p", p});
    return p;
}

std::string after_id3v2(const std::string &b)
{
    // The same tag length as the writer takes: a 2.4 footer counts, a size of 0 is no tag.
    if (b.size() < 10 || b.compare(0, 3, "ID3") != 0) return b;
    auto u = [&](size_t i) { return static_cast<unsigned char>(b[i]) & 0x7F; };
    // Size bytes 00 00 02 01 give 2 << 7 | 1 = 257, so len = 267 with the 10-byte header.
    size_t len = 10 + (size_t(u(6)) << 21 | size_t(u(7)) << 14 | size_t(u(8)) << 7 | u(9));
    // Flag 0x10 of a version 4 header marks a 10-byte footer after the body.
    if (b[3] == 4 && (b[5] & 0x10)) len += 10;
    // A size of 0 gives len 10: the bytes come back unchanged.
    if (len <= 10) return b;
    // A size past the buffer leaves nothing after the tag.
    return len <= b.size() ? b.substr(len) : std::string();
}

std::vector<std::string> id3v2_frames(const std::string &path, const std::string &id)
{
    const std::string b = vxtest::read_file(path);
    std::vector<std::string> out;
    // Only versions 3 and 4 are walked; any other version gives no frames.
    if (b.size() < 10 || b.compare(0, 3, "ID3") != 0 || (b[3] != 3 && b[3] != 4)) return out;
    auto u = [&](size_t i) { return size_t(static_cast<unsigned char>(b[i])); };
    auto synchsafe = [&](size_t i) {
        return (u(i) & 0x7F) << 21 | (u(i + 1) & 0x7F) << 14 | (u(i + 2) & 0x7F) << 7 |
               (u(i + 3) & 0x7F);
    };
    // Clamped to the buffer, so a size that lies cannot move the walk past the data.
    const size_t end = std::min(b.size(), 10 + synchsafe(6));
    size_t pos = 10;
    // A zero byte starts the padding; the walk also stops when no full 10-byte frame header fits.
    while (pos + 10 <= end && b[pos] != '\0') {
        // Version 4 frame sizes are synchsafe, version 3 sizes plain 32-bit.
        const size_t n = b[3] == 4
                             ? synchsafe(pos + 4)
                             : (u(pos + 4) << 24 | u(pos + 5) << 16 | u(pos + 6) << 8 | u(pos + 7));
        // Written as a subtraction so that a huge n cannot overflow pos + 10 + n; the loop
        // condition keeps end - pos - 10 from going below zero. The frames found before a frame
        // that overruns are kept.
        if (n > end - pos - 10) break;
        // The whole frame, 10-byte header included.
        if (b.compare(pos, 4, id) == 0) out.push_back(b.substr(pos, 10 + n));
        pos += 10 + n;
    }
    return out;
}

// How mutagen and ffprobe see the comments of a file: mutagen's COMM frames (key, language,
// description, text), then ffprobe's tags but the title.
std::string comments_outside(const std::string &path)
{
    std::string out = python(R"PY(
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
for k in sorted(k for k in t.keys() if k.startswith('COMM')):
    print(k, t[k].lang, repr(t[k].desc), t[k].text)
)PY",
                             {path});
    // nw=1 drops the section wrappers, leaving lines of the form "TAG:key=value".
    std::string probe = run_ok(
        {"ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "default=nw=1", path});
    size_t at = 0;
    while (at < probe.size()) {
        const size_t nl = probe.find('\n', at);
        // For a last line without a newline, nl is npos and substr takes the rest.
        const std::string line = probe.substr(at, nl - at);
        // rfind from position 0 is a prefix test.
        if (line.rfind("TAG:title=", 0) != 0) out += line + "\n";
        at = nl == std::string::npos ? probe.size() : nl + 1;
    }
    return out;
}

std::string flac_audio(const std::string &b)
{
    // Skips the 4-byte "fLaC" marker without checking it.
    size_t pos = 4;
    while (pos + 4 <= b.size()) {
        auto h = static_cast<unsigned char>(b[pos]);
        // Each block header is one byte (0x80 = last block, low bits = type) and a 24-bit
        // big-endian length.
        size_t len = size_t(static_cast<unsigned char>(b[pos + 1])) << 16 |
                     size_t(static_cast<unsigned char>(b[pos + 2])) << 8 |
                     static_cast<unsigned char>(b[pos + 3]);
        pos += 4 + len;
        // Stops after the block flagged last; without that flag the walk ends when no 4-byte
        // header fits.
        if (h & 0x80) break;
    }
    // A length running past the end leaves no audio.
    return pos <= b.size() ? b.substr(pos) : std::string();
}

void expect_decodes(const std::string &path)
{
    auto r = vxtest::run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Any message at -v error fails the check, even with exit code 0.
    EXPECT_EQ(r.err, "") << path;
}

void expect_flac_valid(const std::string &path)
{
    auto r = vxtest::run({"flac", "-t", "-s", path});
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

void expect_mp3_title_and_comment(const std::string &path, const std::string &want)
{
    EXPECT_EQ(python(R"PY(
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
print(t['TIT2'].text[0])
print(t.getall('COMM')[0].text[0])
)PY",
                     {path}),
              want + "\n" + want + "\n");
    EXPECT_EQ(run_ok({"ffprobe", "-v", "error", "-show_entries", "format_tags=title,comment", "-of",
                      "default=nw=1", path}),
              "TAG:title=" + want + "\nTAG:comment=" + want + "\n");
}

std::string python(const std::string &script, const std::vector<std::string> &args)
{
    // The Debian interpreter, which has python3-mutagen.
    std::vector<std::string> argv{"/usr/bin/python3", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_ok(argv);
}

std::string bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int v : b) s += static_cast<char>(v);
    return s;
}

std::string le16(uint32_t v) { return bytes({int(v & 255), int((v >> 8) & 255)}); }

std::string le32(uint32_t v)
{
    return bytes({int(v & 255), int((v >> 8) & 255), int((v >> 16) & 255), int(v >> 24)});
}

std::string be24(uint32_t v) { return bytes({int(v >> 16), int((v >> 8) & 255), int(v & 255)}); }

std::string be32(uint32_t v)
{
    return bytes({int(v >> 24), int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255)});
}

std::string synchsafe(uint32_t v)
{
    // Seven bits a byte, for example 257 becomes 00 00 02 01; bits above 28 are dropped.
    return bytes({int((v >> 21) & 127), int((v >> 14) & 127), int((v >> 7) & 127), int(v & 127)});
}

}  // namespace tagtest
