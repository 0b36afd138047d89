// Media fixtures for the tag tests, made by the oracle tools in a temporary folder, and the
// checks that run the oracles over what our writers produced.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/folders.h"
#include "tests/support/testutil.h"

namespace tagtest {

// ffmpeg with the arguments after "-y -v error"; fails the test when it does not succeed.
void ffmpeg(const std::vector<std::string> &args);
// A sine tone: "-f lavfi -i sine=...:duration=<seconds>" with the given output options.
void make_tone(const std::string &path, double seconds, const std::vector<std::string> &opts,
               int samplerate = 44100);
// Shorthands.
void make_mp3_cbr(const std::string &path, double seconds, int kbps = 128);
void make_mp3_vbr(const std::string &path, double seconds);
void make_flac(const std::string &path, double seconds, int samplerate = 44100, int channels = 2,
               const std::string &sample_fmt = "s16");
void make_wav(const std::string &path, double seconds);
// A small PNG / JPEG picture of the given size (ffmpeg).
std::string make_png(const vxtest::TempDir &dir, const std::string &name, int w, int h);
std::string make_jpeg(const vxtest::TempDir &dir, const std::string &name, int w, int h);

// An MP3 of 0.3 s whose ID3v2.3 tag (one TPE1 frame) carries the unsynchronisation flag, which
// the reader does not undo: the tag is read only in part. Returns the file's bytes.
std::string make_partly_read_mp3(const std::string &path);

// The file's bytes after its leading ID3v2 tag.
std::string after_id3v2(const std::string &bytes);
// The frames of one ID in a file's leading ID3v2.3 or 2.4 tag, header and data, in file order.
std::vector<std::string> id3v2_frames(const std::string &path, const std::string &id);
// How mutagen and ffprobe see the comments of an MP3: mutagen's COMM frames (key, language,
// description, text), then ffprobe's tags but the title.
std::string comments_outside(const std::string &path);
// The bytes of a FLAC file after its metadata blocks (the audio frames).
std::string flac_audio(const std::string &bytes);

// ffmpeg decodes the whole file without an error message.
void expect_decodes(const std::string &path);
// flac -t accepts the file.
void expect_flac_valid(const std::string &path);
// mutagen and ffprobe both read `want` as the title and as the first comment of the MP3.
void expect_mp3_title_and_comment(const std::string &path, const std::string &want);
// Names of the files in a folder.
using vxtest::folder_entries;

// The SHA-256 of the file's bytes in hexadecimal (sha256sum).
std::string sha256(const std::string &path);

// Runs a program and fails the test unless it exits with 0; returns its standard output.
std::string run_ok(const std::vector<std::string> &argv);
// python3 with a script (mutagen as the oracle); returns its standard output.
std::string python(const std::string &script, const std::vector<std::string> &args = {});

std::string bytes(std::initializer_list<int> b);
// Numbers as bytes: little-endian, big-endian, and the ID3v2 synchsafe form (7 bits a byte).
std::string le16(uint32_t v);
std::string le32(uint32_t v);
std::string be24(uint32_t v);
std::string be32(uint32_t v);
std::string synchsafe(uint32_t v);

}  // namespace tagtest
