// Fixtures of the file-function tests: MP3 files with tags written by mutagen (and ID3v1 blocks
// built here), the tags read back by mutagen, a file list, and hooks that record the log.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "filefunctions/engine/dateijob_unit.h"
#include "table/dyngrid_unit.h"
#include "tests/support/testutil.h"

namespace fftest {

struct RTags {
    RTags(std::string a = "", std::string t = "", std::string l = "", std::string n = "")
        : artist(std::move(a)), title(std::move(t)), album(std::move(l)), track(std::move(n))
    {
    }
    std::string artist, title, album, track, year, genre, comment;
};

// An MP3 file without tags: a short tone made once per test run.
const std::string &mp3bytes();
// Writes the untagged MP3 to path.
void put_mp3(const std::string &path);
// Writes ID3v2.3 frames (mutagen) into the files, all in one run of the oracle.
void set_v2(const std::vector<std::pair<std::string, RTags>> &files);
// Adds cover pictures (type, picture file) to the ID3v2 tag of the file (mutagen).
void add_covers(const std::string &path, const std::vector<std::pair<int, std::string>> &covers);
// Appends an ID3v1.1 block.
void append_v1(const std::string &path, const RTags &tags);
// An MP3 at path with the given tags (either may be null).
void make_mp3(const std::string &path, const RTags *v2, const RTags *v1 = nullptr);
inline void make_mp3(const std::string &path, const RTags &v2) { make_mp3(path, &v2); }
inline void make_mp3(const std::string &path, const RTags &v2, const RTags &v1)
{
    make_mp3(path, &v2, &v1);
}

// The ID3v2 text frames of the file as mutagen reads them (frame id -> text), plus "APIC" ->
// the number of pictures; empty when the file has no ID3v2 tag.
std::map<std::string, std::string> read_v2(const std::string &path);
// The ID3v1 block's fields, or nothing when the file has none (title, artist, album).
bool read_v1(const std::string &path, RTags &tags);

// A file list (5 columns) with one row per path.
std::unique_ptr<TdynGrid> filelist(const std::vector<std::string> &paths);

// Hooks that record the log entries (message, detail) and answer every step with true.
struct RecordingHooks {
    std::vector<std::pair<std::string, std::string>> log;
    int steps = 0;
    int stopafter = -1;  // pos answers false from this step on
    RDateijobHooks hooks();
};

// Names of all files below dir (relative, sorted).
std::vector<std::string> tree(const std::string &dir);

}  // namespace fftest
