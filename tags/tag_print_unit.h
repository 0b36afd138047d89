// What a read of a tag found in the file: the byte ranges of the tag (the ID3v2 tag with its
// padding, the ID3v1 block, the FLAC metadata blocks with their padding) with a 128-bit hash of
// each, and the file they were read from.
//
// A save compares these ranges of the file it is about to replace with the hashes taken when
// the tags were read: a change another program made since is refused, also one that keeps the
// size, the modification time and the inode and that the file system shows no status-change
// time for (sshfs, whole-second times, a writer that puts the time back). Only the tag ranges
// are hashed, and only bytes the readers read anyway.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "platform/atomicwrite.h"
#include "tags/tag_bytereader_unit.h"

struct RTagPrint {
    struct Range {
        const char *what = "";  // the tag the range holds, for the reason given
        bool fromend = false;   // `offset` counts back from the end of the file
        uint64_t offset = 0;
        uint64_t length = 0;
        uint64_t low = 0, high = 0;  // XXH3-128 of the bytes
        bool tag = true;             // tag bytes; otherwise other content (the audio)
    };
    // Known once a reader took the file (`begin`); the ranges may be fewer than the tag when the
    // read stopped early (they are then all that is compared).
    bool known = false;
    std::string path;  // as the reader was given it
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime {};
    mode_t mode = 0;
    std::vector<Range> ranges;

    void clear() { *this = RTagPrint{}; }
    // Starts a print of the file open at `fd`, opened by `path` (its device, inode, size, time
    // and mode).
    void begin(int fd, const std::string &path);
    // The bytes at `offset` (from the end when `fromend`) as read.
    void add(const char *what, uint64_t offset, vx::tags::ByteView bytes, bool fromend = false);
    // The bytes at `offset` of content that is no tag (the audio a rewrite copies), as read.
    void addcontent(const char *what, uint64_t offset, vx::tags::ByteView bytes);
    // The parts of [0, size) that no range of these prints covers (ranges from the end count back
    // from `size`), in order, as offset and length.
    static std::vector<std::pair<uint64_t, uint64_t>> uncovered(
        const std::vector<const RTagPrint *> &prints, uint64_t size);
    // After the program's own write: the file is now the one of `id` (not known: the print is
    // dropped); the ranges stay as they are.
    void follow(const vx::FileIdentity &id);
    // A print of the file of `id` at `path` without ranges yet (none when `id` is not known).
    void restart(const vx::FileIdentity &id, const std::string &path);
    // Whether the print tells what the file at `path`, of `id`, must hold: read by that path,
    // or from the file of `id` (the same device and inode), or, with `renamed`, from a file the
    // program's own rename or overlayfs copy-up gave a new inode (the same device, size,
    // modification time and mode, and the path read no longer names the file read). Tags read
    // from one file and saved into another are not compared with it.
    bool of(const vx::FileIdentity &id, const std::string &path, bool renamed) const;
    // Reads the ranges from the file open at `fd` and compares them. False when one differs
    // (the reason in *error, naming `path`; errno ESTALE) or cannot be read (errno of the read).
    // `size`: where the file's own content ends (ranges from the end count back from there; the
    // program's own room for a larger content may lie past it), or -1: the size the open shows.
    bool matches(int fd, const std::string &path, std::string *error, off_t size = -1) const;
};
