// The byte range of a file that the search for copies without tags compares: from the start
// of the audio data (first MPEG frame, FLAC audio, WAV data chunk; 0 for other files) up to
// the end less a 128-byte ID3v1 block when one is there.
#pragma once

#include <cstdint>
#include <string>

void dptaglessrange(const std::string &path, int64_t &head, int64_t &tail);
