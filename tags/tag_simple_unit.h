// The simple tag: the 128-byte ID3v1 block at the end of MP3, MP2, AIFF and AAC/M4A files.
// A block whose byte 125 is not zero is ID3v1.0: its comment has 30 bytes and it has no track
// (the track reads empty); it is written back in that form while the track stays empty.
// A write keeps the bytes of every field that still holds what was read (so an unchanged
// block keeps all its 128 bytes); a changed text field is written in ISO-8859-1, the encoding
// other ID3v1 readers use, with "?" for characters outside it.
#pragma once

#include <string>

#include "platform/atomicwrite.h"
#include "tags/tag_print_unit.h"
#include "tags/tag_simple_base_unit.h"

struct RSimpleTags {
    std::string track, title, artist, album, year, genre, comment;
};

// A write of the block decided by TSimpleTag::preparesave: the file is open, the block is
// built and its place known; nothing has been written yet.
struct RSimpleSave {
    RSimpleSave() = default;
    ~RSimpleSave();
    RSimpleSave(const RSimpleSave &) = delete;
    RSimpleSave &operator=(const RSimpleSave &) = delete;
    // The file, open for reading only: an open for writing would copy a file of an overlay's
    // lower layer up before anything is decided. It is held until the write, which opens the
    // file for writing and must find this very file.
    int fd = -1;
    // The path and the file it named when the block was built (a link followed): the block is
    // written only while the path still names that file, unchanged.
    std::string path, file;
    vx::FileIdentity identity;
    uint64_t size = 0;  // of the file
    // Where the block goes: size - 128 over an old block or zero bytes, else size.
    uint64_t pos = 0;
    uint8_t block[128] = {};
    // The file's last 128 bytes when the block was built (what a block over them replaces).
    uint8_t last[128] = {};
    bool replaceslast() const { return size >= 128 && pos == size - 128; }
    // After commitsave: the file's identity with the block written; or whether the write was
    // refused because the file was not the one prepared from any more.
    vx::FileIdentity written;
    bool changed = false;
    // After a commitsave whose write failed (a full disk) and that gave the file back (the
    // appended block taken off, the bytes written over put back; its last bytes compared): the
    // file's identity as it is now, its modification time put back where it can be set, for a
    // save of the same block once there is room. Not known otherwise.
    vx::FileIdentity restored;
    // The block as read (when known), which the file opened for writing must still hold.
    RTagPrint expect;
};

class TSimpleTag : public TSimpleBaseTag {
public:
    TSimpleTag() { clear(); }
    ~TSimpleTag() { clear(); }

    RSimpleTags tags;
    // The block the last read found and its fields as read (cleared by clear()).
    bool blockread = false;
    uint8_t readblock[128] = {};
    RSimpleTags readtags;
    // The last read failed: the fields are not the file's, and a write is refused until
    // clear() (removetags clears first, so removal stays possible).
    bool readfailed = false;
    // The last 128 bytes of the file as the last read found them (reset by a read only: a
    // cleared tag still describes the file it was read from). A write into that file compares
    // them with the file it opened for writing, and takes the block it wrote as the new print.
    RTagPrint readprint;

    static void supportedtags(const std::string &path, bool &readable, bool &writable);
    // The same by the kind a read found (tagtyp after readfromfile): writable only when the
    // file read was one that carries the simple tag, whatever its name is now.
    static void supportedtagsforkind(RTagtyp kind, bool &readable, bool &writable);
    void clear();
    bool readfromfile(const std::string &path);
    bool writetofile(const std::string &path);
    bool removetags(const std::string &path);

    // The block reader and writer, on a file of one of the four lists.
    bool loadfromfileid3v1(const std::string &path);
    bool savetofile(const std::string &path);
    // writetofile in two steps, for a save of both tags of a file (tags/tag_save_unit.h):
    // preparesave runs every check that can refuse the write and builds the block without
    // writing anything; commitsave writes it in place.
    bool preparesave(const std::string &path, RSimpleSave &save);
    bool commitsave(RSimpleSave &save);
    // Whether the file at `path` is of a format that carries the simple tag; when not, the
    // reason in lasterror.
    bool carriedby(const std::string &path);
    // Fields from a 128-byte block / the block of the fields.
    void parseblock(vx::tags::ByteView block);
    void buildblock(uint8_t block[128]) const;
};
