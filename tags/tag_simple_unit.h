// The simple tag: the 128-byte ID3v1.1 block at the end of MP3, MP2, AIFF and AAC/M4A files.
#pragma once

#include <string>

#include "tags/tag_simple_base_unit.h"

struct RSimpleTags {
    std::string track, title, artist, album, year, genre, comment;
};

class TSimpleTag : public TSimpleBaseTag {
public:
    TSimpleTag() { clear(); }
    ~TSimpleTag() { clear(); }

    RSimpleTags tags;

    static void supportedtags(const std::string &path, bool &readable, bool &writable);
    void clear();
    bool readfromfile(const std::string &path);
    bool writetofile(const std::string &path);
    bool removetags(const std::string &path);

    // The block reader and writer, on a file of one of the four lists.
    bool loadfromfileid3v1(const std::string &path);
    bool savetofile(const std::string &path);
    // Fields from a 128-byte block / the block of the fields.
    void parseblock(vx::tags::ByteView block);
    void buildblock(uint8_t block[128]) const;
};
