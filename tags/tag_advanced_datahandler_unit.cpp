/*
 * Decodes cover pictures into GdkPixbuf images, along with the colour depth a FLAC picture block
 * records. It wraps the platform's file replacement as the temporary file of a tag rewrite, and
 * holds the state the tag readers and writers share. A reader calls BeginRead, records the tag
 * bytes it reads through PrintRead, and calls FinishRead so that writers can later tell unchanged
 * fields and covers from changed ones. A writer's prepare step leaves an RTagRewrite in pending.
 * WriteRewrite then copies its pieces into a temporary file opened by OpenTargetStream, guards the
 * replacement with prints of what was read, commits through MoveFile, and prints what it wrote.
 * Failures surface as TTagError, and the refused* fields, restored and keptcopy describe what was
 * left behind.
 */
#include "tags/tag_advanced_datahandler_unit.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string_view>
#include <thread>

#include "platform/resstring.h"

using vx::tags::Bytes;
using vx::tags::ByteView;

// The %s of rserrordeletingoverwritingfile is filled in by TTagTempFile::commit with the name of a
// file.
VX_RESOURCESTRING(rserrormovefile, "tag_advanced_datahandler_unit.rserrormovefile",
                  "Fehler beim Copy/Move");
VX_RESOURCESTRING(rserrorfilenotexists, "tag_advanced_datahandler_unit.rserrorfilenotexists",
                  "Datei existiert nicht");
VX_RESOURCESTRING(rserrordeletingoverwritingfile,
                  "tag_advanced_datahandler_unit.rserrordeletingoverwritingfile",
                  "Fehler beim entfernen/überschreiben der Datei %s !");

namespace {

// Colour depth of a bitmap by its pixel format: the bit count of its info header.
int bitmap_depth(ByteView v)
{
    // The bit count sits at offset 28: the 14-byte file header, then the info header's size,
    // width, height (4 bytes each) and planes (2), so 30 bytes are needed to read it.
    if (v.size() < 30) return 0;
    // Any count outside the listed ones gives 0.
    int bits = v.le16(28);
    switch (bits) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: return bits;
    default: return 0;
    }
}

// 8 for a one-component (grey) JPEG, 24 for three components, else 0: from the first
// start-of-frame segment.
int jpeg_depth(ByteView v)
{
    // Starts after the start-of-image marker at offsets 0 and 1; each turn needs a marker and a
    // length, 4 bytes.
    uint64_t p = 2;
    while (v.has(p, 4)) {
        // Anything other than 0xFF where a marker is due ends the scan with 0.
        if (v.u8(p) != 0xFF) return 0;
        uint8_t marker = v.u8(p + 1);
        // A fill byte: advancing one byte makes the next 0xFF the marker prefix.
        if (marker == 0xFF) {
            ++p;
            continue;
        }
        // Markers without a length field (start of image, restarts, TEM): only their two bytes are
        // skipped.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            p += 2;
            continue;
        }
        // The big-endian length counts itself but not the marker, so the next segment is at p + 2
        // + len.
        uint16_t len = v.be16(p + 2);
        // Start-of-frame markers are 0xC0 to 0xCF, except 0xC4 (Huffman tables), 0xC8 and 0xCC
        // (arithmetic conditioning).
        bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                   marker != 0xCC;
        if (sof) {
            // Frame header after the marker: length (2), precision (1), height (2), width (2),
            // components (1), so precision is at p + 4 and the component count at p + 9.
            if (!v.has(p + 4, 6)) return 0;
            uint8_t precision = v.u8(p + 4), comps = v.u8(p + 9);
            // Only 8-bit samples get a depth; a 12-bit frame gives 0.
            if (precision != 8) return 0;
            return comps == 1 ? 8 : comps == 3 ? 24 : 0;
        }
        // A length below 2 would move p backwards or not at all, so the scan stops.
        if (len < 2) return 0;
        p += 2 + len;
    }
    return 0;
}

// Decodes the bytes with the gdk-pixbuf loader for `type`, which is given explicitly rather than
// sniffed; returns a pixbuf holding one reference the caller owns, or nullptr.
GdkPixbuf *load_as(const Bytes &bytes, const char *type)
{
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type(type, nullptr);
    if (!loader) return nullptr;
    GdkPixbuf *pb = nullptr;
    // Errors are not collected. close() runs even after a failed write so the loader is finished,
    // and `&& ok` keeps the write's failure.
    bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr);
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    if (ok) {
        pb = gdk_pixbuf_loader_get_pixbuf(loader);
        // The loader owns the pixbuf it returns; the extra reference keeps it alive after the
        // loader is unreferenced below.
        if (pb) g_object_ref(pb);
    }
    g_object_unref(loader);
    return pb;
}

}  // namespace

// Takes over one reference of `pixbuf`, which the destructor releases; copying is deleted so it is
// released once.
TCoverPicture::TCoverPicture(GdkPixbuf *pixbuf, Format format, int depth)
    : pixbuf_(pixbuf), format_(format), depth_(depth)
{
}

TCoverPicture::~TCoverPicture()
{
    if (pixbuf_) g_object_unref(pixbuf_);
}

// Without a pixbuf both sizes are 0.
int TCoverPicture::width() const { return pixbuf_ ? gdk_pixbuf_get_width(pixbuf_) : 0; }
int TCoverPicture::height() const { return pixbuf_ ? gdk_pixbuf_get_height(pixbuf_) : 0; }

std::unique_ptr<TCoverPicture> DecodeCoverPicture(const Bytes &bytes)
{
    // Empty input returns before any byte is looked at.
    if (bytes.empty()) return nullptr;
    ByteView v(bytes);
    // Each format only when the bytes carry its signature, so that one decoder never guesses
    // at another's data.
    if (v.starts(0, "BM"))
        if (GdkPixbuf *pb = load_as(bytes, "bmp"))
            return std::make_unique<TCoverPicture>(pb, TCoverPicture::Bitmap, bitmap_depth(v));
    // When a signature matches but its loader fails, the later checks cannot match the same bytes,
    // so the result is nullptr.
    if (v.u8(0) == 0xFF && v.u8(1) == 0xD8)
        if (GdkPixbuf *pb = load_as(bytes, "jpeg"))
            return std::make_unique<TCoverPicture>(pb, TCoverPicture::Jpeg, jpeg_depth(v));
    if (v.starts(0, "\x89PNG"))
        if (GdkPixbuf *pb = load_as(bytes, "png"))
            return std::make_unique<TCoverPicture>(pb, TCoverPicture::Png, 0);
    return nullptr;
}

// ---- temporary file ----------------------------------------------------------------------

namespace {

// Appended to a refusal's reason when the file was found changed, to tell that the media file was
// not touched.
const char kLeftAsItWas[] = "; nothing was written";

}  // namespace

void TTagTempFile::create(const std::string &target,
                          const std::function<std::string(const std::string &)> &namer,
                          const vx::FileIdentity *expected)
{
    std::string err;
    // Reset on every call, so an earlier EEXIST failure cannot make OpenTargetStream retry a
    // later, different failure.
    name_taken_ = false;
    if (!file_.begin(target, &err, true, 0644, namer, expected)) {
        // EEXIST means the name from `namer` already exists; this is the only failure
        // OpenTargetStream retries.
        name_taken_ = file_.lasterrno() == EEXIST;
        throw TTagError(file_.changed() ? err + kLeftAsItWas : err);
    }
}

void TTagTempFile::write(const uint8_t *data, uint64_t n)
{
    std::string err;
    if (!file_.write(data, n, &err)) throw TTagError("Stream write error: " + err);
}

void TTagTempFile::commit()
{
    // No open temporary file: reported as a missing file.
    if (file_.fd() < 0) throw TTagError(rserrorfilenotexists.str());
    // Copied before commit, because the temporary path may be empty after a failed commit (tested
    // below).
    const std::string temp = file_.temppath(), target = file_.target();
    std::string err;
    if (!file_.commit(&err)) {
        // Left as another program left it: the reason says so.
        if (file_.left_as_found()) throw TTagError(err);
        // left_as_found is tested before changed, so a file left as found is reported without
        // kLeftAsItWas.
        if (file_.changed()) throw TTagError(err + kLeftAsItWas);
        // Written in part: the reason names the file that holds the whole new content.
        if (file_.torn()) throw TTagError(err);
        // The temporary file is gone: the file named is the one saved, left as it was.
        std::string msg = rserrordeletingoverwritingfile.str();
        auto at = msg.find("%s");
        // Only the first %s is replaced. If the temporary path was cleared by the failed commit,
        // the target is named; otherwise the temporary file that remains is named.
        if (at != std::string::npos) msg.replace(at, 2, file_.temppath().empty() ? target : temp);
        throw TTagError(target + " " + msg + " (" + err + ")");
    }
}

void TTagTempFile::discard() { file_.discard(); }

// With no prints the check is cleared. Otherwise the closure owns the prints and tests them in
// order, stopping at the first mismatch, whose message fills `error`.
void TTagTempFile::expect(std::vector<RTagPrint> prints, const std::string &path)
{
    if (prints.empty()) {
        file_.verify_before_replace({});
        return;
    }
    file_.verify_before_replace(
        [prints = std::move(prints), path](int fd, off_t size, std::string *error) {
            for (const RTagPrint &p : prints)
                if (!p.matches(fd, path, error, size)) return false;
            return true;
        });
}

// The closure owns `content`; it is tested against the file descriptor and size that
// verify_content passes in.
void TTagTempFile::expectcontent(RTagPrint content, const std::string &path)
{
    file_.verify_content(
        [content = std::move(content), path](int fd, off_t size, std::string *error) {
            return content.matches(fd, path, error, size);
        });
}

// ---- data handler -------------------------------------------------------------------------

TAdvancedDatahandler::TAdvancedDatahandler() : workbuffer(kWorkBufferSize, 0) {}

// Resets what a new read finds, including readprint, then clears the memory of the previous read
// through ForgetRead.
void TAdvancedDatahandler::BeginRead(RTagtyp kind)
{
    lasterror.clear();
    tagtyp = kind;
    tagversion = 0;
    tagsize = 0;
    tagpresent = false;
    readprint.clear();
    ForgetRead();
}

void TAdvancedDatahandler::PrintRead(int fd, const std::string &path, const char *what,
                                     uint64_t offset, ByteView bytes)
{
    // The first range fixes the file and path of the print; later calls only add ranges, and their
    // `fd` is not used.
    if (!readprint.known) readprint.begin(fd, path);
    readprint.add(what, offset, bytes);
}

void TAdvancedDatahandler::MarkIncomplete(const std::string &reason)
{
    // Only the first reason is kept; later calls just keep the flag set.
    if (!incomplete) incompletereason = reason;
    incomplete = true;
}

void TAdvancedDatahandler::ZeroWorkBuffer() { std::fill(workbuffer.begin(), workbuffer.end(), 0); }

// Each cover is emptied field by field before the vector itself is cleared.
void TAdvancedDatahandler::ClearCovers()
{
    for (auto &c : covers) {
        c.picturetype = 255;
        c.typename_.clear();
        c.mimetype.clear();
        c.picture.clear();
        c.origin = tt_unsupported;
        c.orighead.clear();
        c.origflags.clear();
    }
    covers.clear();
}

std::unique_ptr<TCoverPicture> TAdvancedDatahandler::GetCoverPicture(int n) const
{
    // A negative or too large index gives nullptr. Each call decodes anew and returns a new
    // picture.
    if (n < 0 || static_cast<size_t>(n) >= covers.size()) return nullptr;
    return DecodeCoverPicture(covers[n].picture);
}

bool TAdvancedDatahandler::AddCoverFromFile(const std::string &path, uint8_t picturetype)
{
    vx::tags::TagFile f;
    if (!f.open(path)) throw TTagError(f.error());
    RCover c;
    // Reads the whole image into memory in one exact read.
    c.picture.resize(f.size());
    if (!f.read_exact(0, c.picture.data(), f.size())) throw TTagError(f.error());
    std::string ext;
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    // The extension counts only when the last dot follows the last slash, so "/a.d/cover" has
    // none. It is lower-cased, so ".JPG" maps too; an unknown extension leaves mimetype empty.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        ext = vx::tags::lower_ascii(path.substr(dot));
    if (ext == ".bmp") c.mimetype = "image/bmp";
    else if (ext == ".jpg" || ext == ".jpeg") c.mimetype = "image/jpeg";
    else if (ext == ".png") c.mimetype = "image/png";
    c.picturetype = picturetype;
    c.typename_ = vx::tags::picturetypename(picturetype);
    covers.push_back(std::move(c));
    return true;
}

std::string TAdvancedDatahandler::GetTempFileName(const std::string &path)
{
    // The stamp is local time to the millisecond, 17 digits. "/m/song.mp3" becomes
    // "/m/song.<stamp>.tmp"; "/m/.hidden" becomes "/m/.hidden.<stamp>.tmp"; "/m.d/song" keeps its
    // whole path, since the dot at 2 lies before namestart 5.
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    struct tm lt {};
    time_t secs = tv.tv_sec;
    localtime_r(&secs, &lt);
    char stamp[96];
    snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d%03d", lt.tm_year + 1900, lt.tm_mon + 1,
             lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, static_cast<int>(tv.tv_usec / 1000));
    auto slash = path.rfind('/');
    size_t namestart = slash == std::string::npos ? 0 : slash + 1;
    auto dot = path.rfind('.');
    std::string base = path;
    // A leading dot of a hidden file's name is not an extension.
    if (dot != std::string::npos && dot > namestart) base = path.substr(0, dot);
    return base + "." + stamp + ".tmp";
}

void TAdvancedDatahandler::OpenTargetStream(TTagTempFile &target, const std::string &path,
                                            const vx::FileIdentity *expected)
{
    // Two rewrites within the same millisecond would want the same name: the exclusive
    // create refuses the second, which then waits for the next millisecond.
    for (int attempt = 0;; ++attempt) {
        try {
            target.create(path, GetTempFileName, expected);
            return;
        } catch (const TTagError &) {
            if (attempt >= 5 || !target.name_taken()) throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
}

bool TAdvancedDatahandler::CopyData(vx::tags::TagFile &source, TTagTempFile &target,
                                    const std::string &text, const TTagProgressEvent &progress,
                                    uint64_t start, int64_t count, RTagPrint *copied)
{
    // (0, 0, text) announces the step; each block then reports (total, done).
    if (progress) progress(0, 0, text);
    uint64_t size = source.size();
    // With count 0, total is the whole size, so done starts at `start`. For size 1000 and start
    // 200: remaining is 800 and the first report is (1000, 200). A start past the end copies
    // nothing.
    uint64_t total = count > 0 ? static_cast<uint64_t>(count) : size;
    uint64_t remaining;
    if (count > 0) {
        // Tested as count > size - start, so start + count cannot overflow; a range running past
        // the end is refused before anything is written.
        if (start > size || static_cast<uint64_t>(count) > size - start)
            throw TTagError("Stream read error");
        remaining = static_cast<uint64_t>(count);
    } else {
        remaining = start < size ? size - start : 0;
    }
    uint64_t pos = start;
    // The report before the break gives (total, total) after the last block, even for an empty
    // range.
    do {
        if (progress)
            progress(static_cast<int64_t>(total), static_cast<int64_t>(total - remaining), text);
        if (remaining == 0) break;
        // Blocks are at most the size of the work buffer.
        uint64_t n = std::min<uint64_t>(remaining, workbuffer.size());
        if (!source.read_exact(pos, workbuffer.data(), n)) throw TTagError(source.error());
        if (copied) copied->addcontent("data the save copies", pos, ByteView(workbuffer.data(), n));
        target.write(workbuffer.data(), n);
        pos += n;
        remaining -= n;
    } while (true);
    return true;
}

bool TAdvancedDatahandler::MoveFile(TTagTempFile &temp, const std::string &path)
{
    // Only the emptiness of `path` is checked; commit() replaces the target that was given to
    // create().
    if (temp.path().empty() || path.empty()) throw TTagError(rserrormovefile.str());
    temp.commit();
    return true;
}

RTagRewrite::Piece RTagRewrite::newbytes(const char *step, vx::tags::Bytes bytes)
{
    Piece p;
    p.step = step;
    p.bytes = std::move(bytes);
    return p;
}

RTagRewrite::Piece RTagRewrite::sourcerange(const char *step, uint64_t start, int64_t count,
                                            const char *copytext)
{
    Piece p;
    p.step = step;
    p.fromsource = true;
    p.start = start;
    p.count = count;
    p.copytext = copytext;
    return p;
}

// The identity is taken from the open descriptor, so later checks compare with the file actually
// read.
void RTagRewrite::open(const std::string &file)
{
    path = file;
    if (!source.open(file)) throw TTagError(source.error());
    std::string err;
    if (!vx::capture_identity(file, source.fd(), identity, &err)) throw TTagError(err);
}

void TAdvancedDatahandler::CheckReplaceable(const std::string &path)
{
    std::string file, err;
    struct stat st {};
    bool found = false;
    // Only the refusal matters; what the resolve finds is discarded.
    if (!vx::resolve_replaceable(path, true, file, st, found, &err)) throw TTagError(err);
}

void TAdvancedDatahandler::WriteRewrite(const TTagProgressEvent &progress, const RTagTail *tail)
{
    // Moved into a local, so the pending rewrite is dropped on every exit. The results are reset
    // first so that a throw leaves none from an earlier write.
    std::unique_ptr<RTagRewrite> plan = std::move(pending);
    written = vx::FileIdentity{};
    refusedchanged = false;
    refusedleft = false;
    restored = vx::FileIdentity{};
    keptcopy.clear();
    if (!plan) throw TTagError("no tag save was prepared");
    if (plan->nothing) {
        // Nothing is written; the file read counts as the one written.
        written = plan->identity;
        return;
    }
    std::vector<RTagRewrite::Piece> &pieces = plan->pieces;
    const uint64_t size = plan->source.size();
    // A block that replaces the source's last 128 bytes: the last piece that copies the
    // source to its end stops 128 bytes earlier. When no piece reaches the end (an old tag
    // covers it), the block is appended to what is written.
    if (tail && tail->replaceslast && size >= 128)
        for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
            // Only the last piece that copies from the source is considered. For size 10000 and a
            // piece from 300 to the end, count becomes 9572 and the tail covers the last 128
            // bytes. A piece from 9872 would get count 0, which would mean "to the end", so it
            // stops copying instead.
            if (!it->fromsource) continue;
            const uint64_t end = it->count > 0 ? it->start + static_cast<uint64_t>(it->count)
                                               : size;
            if (end == size && it->start <= size - 128) {
                it->count = static_cast<int64_t>(size - 128 - it->start);
                if (it->count == 0) it->fromsource = false;
            }
            break;
        }
    TTagTempFile temp;
    // The copy reads the file opened when the rewrite was prepared: it replaces that file
    // only, and only while its size and modification time show it unchanged.
    try {
        OpenTargetStream(temp, plan->path, &plan->identity);
    } catch (const TTagError &) {
        // Records whether create() refused because the file was no longer the one prepared from.
        refusedchanged = temp.changed();
        throw;
    }
    // Where a larger content goes into the file's own inode, it first makes room there, whose
    // own writes move the file's times: the file must then still hold the content the new one
    // was built from, compared by hashes of what the copy reads, of the tag bytes read (the
    // prints expected), and of whatever else the file holds (read here; seldom more than a few
    // header bytes).
    uint64_t newsize = tail ? 128 : 0;
    // Same lengths as CopyData uses: bytes, an exact count, or the rest of the source.
    for (const RTagRewrite::Piece &p : pieces)
        newsize += !p.fromsource    ? p.bytes.size()
                   : p.count > 0    ? static_cast<uint64_t>(p.count)
                   : p.start < size ? size - p.start
                                    : 0;
    RTagPrint content;
    // Only a growing file written into its own inode needs the content print.
    const bool inplace = newsize > size && temp.in_place();
    if (inplace) content.restart(plan->identity, plan->path);
    try {
        for (const RTagRewrite::Piece &p : pieces) {
            if (!p.step.empty() && progress) progress(0, 0, p.step);
            if (p.fromsource)
                CopyData(plan->source, temp, p.copytext, progress, p.start, p.count,
                         inplace ? &content : nullptr);
            else if (!p.bytes.empty()) temp.write(p.bytes.data(), p.bytes.size());
        }
        // The ranges no print covers are read and added too, so that together the prints hold
        // every byte of the old file.
        if (inplace) {
            std::vector<const RTagPrint *> prints = {&content};
            for (const RTagPrint &p : plan->expect) prints.push_back(&p);
            for (const auto &[at, length] : RTagPrint::uncovered(prints, size))
                for (uint64_t done = 0; done < length;) {
                    const uint64_t n = std::min<uint64_t>(length - done, workbuffer.size());
                    if (!plan->source.read_exact(at + done, workbuffer.data(), n))
                        throw TTagError(plan->source.error());
                    content.addcontent("data the save replaces", at + done,
                                       ByteView(workbuffer.data(), n));
                    done += n;
                }
        }
    } catch (const TTagError &) {
        // A file that another program cut short fails the copy: that is the reason to give.
        std::string why;
        // Relies on check_identity leaving ESTALE in errno when the file was replaced or cut short
        // by another program.
        if (!vx::check_identity(plan->path, plan->identity, &why) && errno == ESTALE) {
            refusedchanged = true;
            throw TTagError(why + kLeftAsItWas);
        }
        throw;
    }
    // The tail always follows every piece, whether or not the last piece was shortened above.
    if (tail) temp.write(tail->block, 128);
    // The source is closed before the commit replaces it.
    plan->source.close();
    if (progress) progress(0, 0, "movefile");
    // The expected prints move into the check; plan->expect is empty after this.
    temp.expect(std::move(plan->expect), plan->path);
    if (inplace) temp.expectcontent(std::move(content), plan->path);
    try {
        MoveFile(temp, plan->path);
    } catch (const TTagError &) {
        // Copies what the failed commit left into the results the caller reads.
        refusedchanged = temp.changed();
        refusedleft = temp.left_as_found();
        if (temp.torn()) keptcopy = temp.kept();
        restored = temp.restored();
        throw;
    }
    written = temp.written();
    // What the file holds now in front of its audio: every new piece where it was written
    // (copied ranges and the audio come from the file as it was).
    readprint.restart(written, plan->path);
    // The label comes from the first non-empty new piece: "fLaC" at its start marks FLAC metadata.
    const char *what = "ID3v2 tag";
    for (const RTagRewrite::Piece &p : pieces)
        if (!p.fromsource && !p.bytes.empty()) {
            if (ByteView(p.bytes).starts(0, "fLaC")) what = "FLAC metadata";
            break;
        }
    uint64_t at = 0;
    for (const RTagRewrite::Piece &p : pieces) {
        if (p.fromsource) {
            at += p.count > 0 ? static_cast<uint64_t>(p.count) : size - p.start;
            continue;
        }
        if (!p.bytes.empty()) readprint.add(what, at, ByteView(p.bytes));
        at += p.bytes.size();
    }
}

namespace {

// Only tells a replaced picture from the one read (whose size is compared as well).
uint64_t picture_hash(const Bytes &b)
{
    // Hashes the picture bytes as a string view; picture size is compared alongside this.
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char *>(b.data()), b.size()));
}

}  // namespace

// Must run after picture, picturetype and mimetype hold the values read, since it snapshots them
// for unchanged().
void RCover::setorigin(RTagtyp kind, ByteView head, const Bytes &flags)
{
    origin = kind;
    orighead = head.copy(0, head.size());
    origflags = flags;
    origtype = picturetype;
    origmime = mimetype;
    origsize = picture.size();
    orighash = picture_hash(picture);
}

bool RCover::unchanged(RTagtyp kind) const
{
    // An empty orighead means no origin was recorded, so such a cover always counts as changed.
    return origin == kind && !orighead.empty() && picturetype == origtype && mimetype == origmime &&
           picture.size() == origsize && picture_hash(picture) == orighash;
}

Bytes RCover::original() const
{
    // Head first, then the picture, as the frame or block held them.
    Bytes b = orighead;
    b.insert(b.end(), picture.begin(), picture.end());
    return b;
}

// Groups, rating and synpos have no text entry here and give nullptr.
std::string *tagfield(RAdvancedTags &t, RTagField f)
{
    switch (f) {
    case tf_track: return &t.track;
    case tf_title: return &t.title;
    case tf_artist: return &t.artist;
    case tf_album: return &t.album;
    case tf_year: return &t.year;
    case tf_genre: return &t.genre;
    case tf_comment: return &t.comment;
    case tf_origartist: return &t.origartist;
    case tf_composer: return &t.composer;
    case tf_url: return &t.url;
    case tf_copyright: return &t.copyright;
    case tf_encodedby: return &t.encodedby;
    case tf_bpm: return &t.bpm;
    default: return nullptr;
    }
}

const std::string *tagfield(const RAdvancedTags &t, RTagField f)
{
    // The cast only shares the switch; nothing is written through it.
    return tagfield(const_cast<RAdvancedTags &>(t), f);
}

namespace {

// A text still holds what was read: as read, trimmed, or as a display that drops control
// characters shows it (a single-line edit, or a memo that keeps line breaks).
bool same_text(const std::string &now, const std::string &read)
{
    // `now` is trimmed and compared with `read` as read and stripped both ways; `read` itself is
    // never trimmed.
    if (now == read) return true;
    const std::string n = vx::tags::trim32(now);
    return n == read || n == stripcontrolchars(read, false) || n == stripcontrolchars(read, true);
}

}  // namespace

bool TAdvancedDatahandler::keepsoriginals(RTagtyp kind) const
{
    // A read cut short or unfinished keeps nothing, and neither does a read of another kind.
    return readcomplete && tagtyp == kind && !incomplete;
}

bool TAdvancedDatahandler::fieldunchanged(RTagField f) const
{
    // Rating and groups are compared together, as one private frame carries both.
    if (f == tf_rating) return tags.rating == readtags.rating && tags.groups == readtags.groups;
    if (f == tf_synpos) return tags.synpos == readtags.synpos;
    const std::string *now = tagfield(tags, f), *read = tagfield(readtags, f);
    // A field with no text entry counts as changed.
    return now && read && same_text(*now, *read);
}

std::vector<std::string> TAdvancedDatahandler::valuesofchanged(RTagField f,
                                                               const std::string &value) const
{
    // Comments, URLs and fields read with at most one value stay whole: a title read as one value
    // stays one value even when it holds the separator. An empty split also falls back to the
    // whole value.
    if (f >= 0 && f < kTextFieldCount && f != tf_comment && f != tf_url && readvalues[f] > 1)
        if (std::vector<std::string> v = vx::tags::splitvalues(value); !v.empty()) return v;
    return {value};
}

void TAdvancedDatahandler::ForgetRead()
{
    readtags = RAdvancedTags{};
    fieldframes.clear();
    // readvalues are counts per text field; 0 means not read.
    std::fill(std::begin(readvalues), std::end(readvalues), 0);
    readcomplete = false;
}

void TAdvancedDatahandler::FinishRead()
{
    // The snapshot is taken once the reader has filled tags; fieldframes and readvalues stay as
    // the reader left them.
    readtags = tags;
    readcomplete = true;
}
