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
#include "tags/tag_print_unit.h"

typedef struct _GdkPixbuf GdkPixbuf;

struct RAdvancedTags {
    std::string track, title, artist, album, year, genre, comment, origartist, composer, url,
        copyright, encodedby, bpm, groups;
    int32_t rating = 0;
    int32_t synpos = 0;
};

// The fields of RAdvancedTags by number, in the record's order; tf_rating stands for the
// rating and the groups together (one private frame carries both).
enum RTagField : int8_t {
    tf_none = -1,
    tf_track = 0,
    tf_title,
    tf_artist,
    tf_album,
    tf_year,
    tf_genre,
    tf_comment,
    tf_origartist,
    tf_composer,
    tf_url,
    tf_copyright,
    tf_encodedby,
    tf_bpm,
    tf_rating,
    tf_synpos,
};
constexpr int kTextFieldCount = 13;  // tf_track .. tf_bpm

struct RAdvancedRawTag {
    uint8_t kind = 0;
    std::string frameid;
    vx::tags::Bytes flags;
    bool skip = false;
    vx::tags::Bytes data;
    std::string text;
    int32_t dataoffset = 0;
    int32_t datasize = 0;
    // The field this frame or comment filled when it was read (TAdvancedDatahandler::fieldframes).
    RTagField field = tf_none;
};
using RAdvancedRawTags = std::vector<RAdvancedRawTag>;

struct RCover {
    uint8_t picturetype = 255;
    std::string typename_;
    vx::tags::Bytes picture;  // the image file's bytes; empty = no picture
    std::string mimetype;
    // The picture's description as text (APIC description, FLAC PICTURE description); a cover
    // built anew carries it into either format.
    std::string description;
    // Where the cover was read from: the bytes of its APIC frame (ID3v2) or PICTURE block
    // (FLAC) in front of the picture (description, sizes and colour data included), and the
    // picture's size and hash. While picture type, MIME type and picture are the ones read
    // (unchanged()), the cover is written back as those bytes and the picture; a new or
    // changed cover is built.
    RTagtyp origin = tt_unsupported;
    vx::tags::Bytes orighead;
    vx::tags::Bytes origflags;  // ID3v2 frame flags
    uint8_t origtype = 255;
    std::string origmime;
    uint64_t origsize = 0;
    uint64_t orighash = 0;
    // Records the origin of a cover whose picture is already in `picture`.
    void setorigin(RTagtyp kind, vx::tags::ByteView head, const vx::tags::Bytes &flags);
    // The frame or block data as read.
    vx::tags::Bytes original() const;
    bool unchanged(RTagtyp kind) const;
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
    // path finally names; with `expected`, only while the path names that file, unchanged (also
    // checked by commit()). Throws TTagError.
    void create(const std::string &target,
                const std::function<std::string(const std::string &)> &namer,
                const vx::FileIdentity *expected = nullptr);
    void write(const uint8_t *data, uint64_t n);
    void commit();
    void discard();
    const std::string &path() const { return file_.temppath(); }
    // The last create() failed because the name was taken.
    bool name_taken() const { return name_taken_; }
    // Set before commit(): the file about to be replaced must still hold the tag bytes of
    // each print (RTagPrint::matches); otherwise commit() refuses as for another change. The
    // reason names `path`.
    void expect(std::vector<RTagPrint> prints, const std::string &path);
    // Whether commit() is to write into the media file's own inode, as things stand after
    // create() (see vx::FileReplacement::in_place).
    bool in_place() const { return file_.in_place(); }
    // Set before commit(), with expect(): where the content goes into the media file's own
    // inode after room was made there, the file must still hold the content the new one was
    // built from; `content` holds, with the prints given to expect(), every byte of it (see
    // vx::FileReplacement::verify_content). The reason names `path`.
    void expectcontent(RTagPrint content, const std::string &path);
    // The last create() or commit() was refused: the file is not the one expected any more.
    bool changed() const { return file_.changed(); }
    // The last commit() was refused as another program's change past the media file's old end,
    // and the file is left as it was found (see vx::FileReplacement::left_as_found).
    bool left_as_found() const { return file_.left_as_found(); }
    // The last commit() failed after the first byte of the media file was written: it is
    // incomplete, and kept() holds the whole new content (see FileReplacement::torn).
    bool torn() const { return file_.torn(); }
    const std::string &kept() const { return file_.kept(); }
    // After commit(): the identity of the file with its new content (see FileReplacement).
    const vx::FileIdentity &written() const { return file_.written(); }
    // After a commit() refused for want of room that gave back the room it had made in the
    // media file: the file's identity as it is now (see FileReplacement::restored).
    const vx::FileIdentity &restored() const { return file_.restored(); }

private:
    bool name_taken_ = false;
    vx::FileReplacement file_;
};

// Failures inside the tag readers and writers; caught before they leave a tag object.
struct TTagError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A rewrite of a media file decided by a writer's prepare step: every check that can refuse
// the save has run and the new bytes are built, but nothing has been written. The new content
// is the pieces in order: new bytes, or ranges of the source file.
struct RTagRewrite {
    struct Piece {
        std::string step;  // progress step reported before the piece (none when empty)
        vx::tags::Bytes bytes;
        bool fromsource = false;  // a range of the source instead of `bytes`:
        uint64_t start = 0;       // `count` bytes from `start` (count 0: to the end)
        int64_t count = 0;
        std::string copytext;  // the progress text of the copy
    };
    // New bytes, with the progress step reported before them.
    static Piece newbytes(const char *step, vx::tags::Bytes bytes);
    // `count` bytes of the source from `start` (count 0: to the end), copied with progress
    // text `copytext`.
    static Piece sourcerange(const char *step, uint64_t start, int64_t count, const char *copytext);
    // Opens the source at `path` and records which file it is (throws TTagError): the rewrite
    // replaces only that file, and only while it is unchanged.
    void open(const std::string &path);
    std::string path;
    vx::tags::TagFile source;
    vx::FileIdentity identity;
    std::vector<Piece> pieces;
    bool nothing = false;  // nothing to write (a removal of a tag that is not there)
    // The tag bytes as read, which the file must still hold right before it is replaced.
    std::vector<RTagPrint> expect;
};

// An ID3v1 block that goes at the end of a rewritten file, in the same temporary file: over
// the source's last 128 bytes (an old block or zero bytes) or after them.
struct RTagTail {
    const uint8_t *block = nullptr;  // 128 bytes
    bool replaceslast = false;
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

    // The tag bytes the last read found in the file (reset by BeginRead only: a tag cleared
    // for a removal or an empty save still describes the file it was read from). A write of
    // this tag into that file compares them with the file before it replaces anything, and
    // takes what it wrote as the new print.
    RTagPrint readprint;
    // Starts the print of the read of the file open at `fd` (by `path`), or adds a range to it.
    void PrintRead(int fd, const std::string &path, const char *what, uint64_t offset,
                   vx::tags::ByteView bytes);

    // What the last read found, so that a write keeps what the caller did not change: the
    // fields as read, and the frames or comments that filled each field, in file order. A
    // writer of the same tag kind writes an unchanged field's frames back byte for byte (all
    // values, descriptions, owners, counters) and builds only a changed field from its text.
    // Frames that fill no field stay in rawtags, as before.
    RAdvancedTags readtags;
    RAdvancedRawTags fieldframes;
    bool readcomplete = false;  // readtags and fieldframes belong to a finished read
    // The number of values each text field was read with (several values are shown joined by
    // the separator "; ").
    uint32_t readvalues[kTextFieldCount] = {};
    // The values a changed text field is written as: split at the separator only when the
    // field was read with several values; a field read with one value or none stays one value,
    // whatever it holds. Comments and URLs are never split.
    std::vector<std::string> valuesofchanged(RTagField f, const std::string &value) const;
    // The read of this kind left frames that can be written back as they are.
    bool keepsoriginals(RTagtyp kind) const;
    // The field holds what was read (as read, trimmed, or in the form a display without
    // control characters shows it); rating and groups count together.
    bool fieldunchanged(RTagField f) const;
    // Resets what BeginRead resets, and the memory of the last read.
    void ForgetRead();
    void FinishRead();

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
    void OpenTargetStream(TTagTempFile &target, const std::string &path,
                          const vx::FileIdentity *expected = nullptr);
    // Copies count bytes from start (count <= 0: to the end) through the work buffer; with
    // `copied`, each block copied is added to it as content (RTagPrint::addcontent).
    bool CopyData(vx::tags::TagFile &source, TTagTempFile &target, const std::string &text,
                  const TTagProgressEvent &progress, uint64_t start, int64_t count,
                  RTagPrint *copied = nullptr);
    // Puts the temporary file in the media file's place (atomic replacement).
    bool MoveFile(TTagTempFile &temp, const std::string &path);

    // Throws TTagError when the file at `path` could not be replaced (read-only, no regular
    // file): the refusal the temporary file would give, before anything is built or written.
    static void CheckReplaceable(const std::string &path);
    // The rewrite a writer prepared, until it is written or dropped.
    std::unique_ptr<RTagRewrite> pending;
    // Writes the pending rewrite through a temporary file (with `tail`, when given, at its
    // end) and puts it in the media file's place; the pending rewrite is dropped either way.
    // Refused when the path no longer names the file the rewrite was prepared from, unchanged.
    // Throws TTagError; the media file is then unchanged.
    void WriteRewrite(const TTagProgressEvent &progress, const RTagTail *tail);
    // What the last WriteRewrite left: the identity of the file it wrote (not known when it
    // failed, or when the file could not be looked at right after), and whether it was refused
    // because the file was not the one the rewrite was prepared from any more.
    vx::FileIdentity written;
    bool refusedchanged = false;
    // Refused as another program's change that wrote past the file's old end into the room the
    // write had made there: the file is left as it was found, that room included (see
    // vx::FileReplacement::left_as_found).
    bool refusedleft = false;
    // Refused for want of room after the write had made room in the file and given it back:
    // the identity of the file as it is now, with its content and times as read (not known
    // otherwise; see vx::FileReplacement::restored).
    vx::FileIdentity restored;
    // The last WriteRewrite failed after the first byte of the media file was written: the
    // file is incomplete, and this file holds the whole new content (empty otherwise).
    std::string keptcopy;
};

// The text of a field by number (tf_track .. tf_bpm); nullptr for the others.
std::string *tagfield(RAdvancedTags &t, RTagField f);
const std::string *tagfield(const RAdvancedTags &t, RTagField f);

// Decodes image file bytes (bitmap, else JPEG, else PNG); none for anything else.
std::unique_ptr<TCoverPicture> DecodeCoverPicture(const vx::tags::Bytes &bytes);
