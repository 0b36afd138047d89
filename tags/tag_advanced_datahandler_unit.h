// The data of the extended tag: fields, covers, kept raw frames, the work buffer, and the
// temporary-file rewrite shared by the ID3v2 and FLAC writers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/atomicwrite.h"
#include "tags/tag_bytereader_unit.h"
#include "tags/tag_definitions_unit.h"

typedef struct _GdkPixbuf GdkPixbuf;

struct RAdvancedTags {
    std::string track, title, artist, album, year, genre, comment, origartist, composer, url,
        copyright, encodedby, bpm, groups;
    int32_t rating = 0;
    int32_t synpos = 0;
};

struct RAdvancedRawTag {
    uint8_t kind = 0;
    std::string frameid;
    vx::tags::Bytes flags;
    bool skip = false;
    vx::tags::Bytes data;
    std::string text;
    int32_t dataoffset = 0;
    int32_t datasize = 0;
};
using RAdvancedRawTags = std::vector<RAdvancedRawTag>;

struct RCover {
    uint8_t picturetype = 255;
    std::string typename_;
    vx::tags::Bytes picture;  // the image file's bytes; empty = no picture
    std::string mimetype;
};
using RCovers = std::vector<RCover>;

// Progress of the tag writers: (total, done, step text). May be empty.
using TTagProgressEvent = std::function<void(int64_t total, int64_t done, const std::string &text)>;

// A decoded cover picture. Frees its image when destroyed.
class TCoverPicture {
public:
    enum Format { Bitmap, Jpeg, Png };
    TCoverPicture(GdkPixbuf *pixbuf, Format format, int depth);
    ~TCoverPicture();
    TCoverPicture(const TCoverPicture &) = delete;
    TCoverPicture &operator=(const TCoverPicture &) = delete;
    GdkPixbuf *pixbuf() const { return pixbuf_; }
    Format format() const { return format_; }
    int width() const;
    int height() const;
    // Colour depth as the FLAC picture block records it: bitmap 1/4/8/16/24/32 by its pixel
    // format, JPEG 8 or 24, PNG 0.
    int depth() const { return depth_; }

private:
    GdkPixbuf *pixbuf_;
    Format format_;
    int depth_;
};

// The temporary file of a rewrite, on the program's file replacement (platform/atomicwrite.h):
// created exclusively next to the media file (a symbolic link is followed to the file it
// names), which keeps its permission bits and every hard link; a read-only file is refused.
// commit() syncs it and puts the content in the media file's place. Destroyed without
// commit(), it removes itself.
class TTagTempFile {
public:
    TTagTempFile() = default;
    TTagTempFile(const TTagTempFile &) = delete;
    TTagTempFile &operator=(const TTagTempFile &) = delete;
    // The temporary file for the media file at `target`, named by `namer` from the file the
    // path finally names. Throws TTagError.
    void create(const std::string &target,
                const std::function<std::string(const std::string &)> &namer);
    void write(const uint8_t *data, uint64_t n);
    void commit();
    void discard();
    const std::string &path() const { return file_.temppath(); }
    // The last create() failed because the name was taken.
    bool name_taken() const { return name_taken_; }

private:
    bool name_taken_ = false;
    vx::FileReplacement file_;
};

// Failures inside the tag readers and writers; caught before they leave a tag object.
struct TTagError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class TAdvancedDatahandler {
public:
    static constexpr size_t kWorkBufferSize = 5242881;

    TAdvancedDatahandler();

    std::string lasterror;
    RTagtyp tagtyp = tt_unsupported;
    uint8_t tagversion = 0;
    int32_t tagsize = 0;
    bool tagpresent = false;
    RAdvancedTags tags;
    RAdvancedRawTags rawtags;
    RCovers covers;
    std::vector<uint8_t> workbuffer;
    // Set by a reader that skipped or cut part of the tag; the writers then refuse to write
    // these data back (removal stays possible).
    bool incomplete = false;
    std::string incompletereason;

    // The state every format reader starts from: no error, the kind looked for, nothing found.
    void BeginRead(RTagtyp kind);
    void MarkIncomplete(const std::string &reason);
    void ZeroWorkBuffer();
    void ClearCovers();
    std::unique_ptr<TCoverPicture> GetCoverPicture(int n) const;
    // Throws TTagError when the file cannot be read.
    bool AddCoverFromFile(const std::string &path, uint8_t picturetype);

    // <path without extension>.<yyyymmddhhnnsszzz>.tmp
    static std::string GetTempFileName(const std::string &path);
    void OpenTargetStream(TTagTempFile &target, const std::string &path);
    // Copies count bytes from start (count <= 0: to the end) through the work buffer.
    bool CopyData(vx::tags::TagFile &source, TTagTempFile &target, const std::string &text,
                  const TTagProgressEvent &progress, uint64_t start, int64_t count);
    // Puts the temporary file in the media file's place (atomic replacement).
    bool MoveFile(TTagTempFile &temp, const std::string &path);
};

// Decodes image file bytes (bitmap, else JPEG, else PNG); none for anything else.
std::unique_ptr<TCoverPicture> DecodeCoverPicture(const vx::tags::Bytes &bytes);
