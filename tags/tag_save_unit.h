// One save of a file's tags: the simple tag (ID3v1) and the extended tag (ID3v2 or FLAC
// metadata) are written all or nothing. Both writes are decided before either is done: every
// check that can refuse one of them runs first (a tag not read whole, a read-only file or
// folder, a format that takes no such tag inside, more than a tag can hold, ...), and when one
// is refused neither is written. When both are written, the ID3v1 block goes into the
// extended writer's temporary file, so that the file is replaced once, and a failure up to
// that replacement leaves it byte for byte as it was. The file is written only while its path
// still names the file the save read, unchanged (no new link, the same inode, size,
// modification and status-change time); otherwise the save is refused with the reason. A
// caller that shows the tags to the user before the save (the tag editor) passes the identity
// it took when it read them: then the save is also refused when another program changed the
// file at any time since. Right before the file is replaced (or the ID3v1 block written in
// place), the tag bytes about to be replaced are read from the file opened there and compared
// with those the tags were read from (RTagPrint): a change no attribute shows (the same size,
// the time put back, no status-change time of the file system's own) is refused as well. The
// audio is copied from the file as it is. Every writer of both tags uses this.
//
// Threading: none of its own; the tag objects belong to the calling thread.
#pragma once

#include <string>
#include <vector>

#include "tags/tag_advanced_unit.h"
#include "tags/tag_simple_unit.h"

namespace vx::tags {

// What a save did with one tag.
enum class TagSaveState : uint8_t {
    notasked,  // the caller left this tag alone
    written,
    notcarried,  // the file's format carries no such tag: not written, and the other tag is
                 // saved all the same (the reason is in the tag's last error)
    refused,     // refused or failed (the reason is in the tag's last error)
    heldback,    // could have been written, but the other tag was refused (last error says so)
};

struct RTagSaveResult {
    TagSaveState simple = TagSaveState::notasked;
    TagSaveState advanced = TagSaveState::notasked;
    // Nothing was refused: every tag asked for that the format carries was written. When not,
    // the file was left as it was (or as another program left it: see left).
    bool ok() const;
    // Refused because the file is not the one read (or prepared from) any more: another
    // program changed it, and nothing was written.
    bool changed = false;
    // With changed: another program wrote past the file's old end into the room the save had made
    // there, and the file is left as it was found (not as it was read), that room included.
    bool left = false;
    // The write failed after the first byte of the file was written (an I/O error): the file is
    // incomplete, and this file holds the whole new content. Empty otherwise: a failed save left
    // the file as it was.
    std::string incomplete;
    // When a tag was written: the identity of the file as this save left it, for the next
    // save of the same tags (not known when it could not be taken right after the write).
    vx::FileIdentity written;
    // Refused for want of room (a full disk, a quota) after the write had made room in the
    // file and given it back: the identity of the file as it is now, its content and size as
    // before (compared) and its modification time put back where the file system lets it be set,
    // for the next save of the same tags. Not known otherwise: a file another program changed
    // keeps no new identity.
    vx::FileIdentity restored;
};

// Saves the tags given (nullptr: that tag is left alone) into the file at `path`: the simple
// tag's fields and the extended tag's fields, covers and kept frames, as their writetofile
// would. `progress` and `unicode` are the extended writer's. With `read` (the identity of the
// file taken when the tags were read, vx::capture_identity), nothing is written unless the file
// is still in that state.
RTagSaveResult savetags(const std::string &path, TSimpleTag *simple, TAdvancedTag *advanced,
                        const TTagProgressEvent &progress, bool unicode,
                        const vx::FileIdentity *read = nullptr);

// Removes the extended tag from the file at `path` (what TAdvancedTag::removetags writes) as
// savetags saves: every check first, then the write, only while the file is as read (`read`)
// and still holds the tag bytes read. When the tag is removed, `advanced` is cleared (its
// print then describes the file as written); otherwise it stays as it was, with the reason in
// its last error.
RTagSaveResult removetag(const std::string &path, TAdvancedTag &advanced,
                         const TTagProgressEvent &progress, const vx::FileIdentity *read = nullptr);

// What of the tags as read a save of them into the file at `path` leaves out, by short name:
// the extended tag's part that the writer of this file's format does not write
// (TAdvancedTag::notcarried), and "ID3v1" for a simple tag that the format does not carry
// when one of its values is not held by the extended fields written (a value cut to the
// block's width counts as held by the field it was cut from). A format without a writer of
// the extended tag is not looked at: the save itself reports that tag as not carried.
// `unicode` is the flag the extended tag is written with; it changes nothing here, as no
// character of a value is lost with either setting (TAdvancedTag::notcarried).
std::vector<std::string> notcarried(const std::string &path, const TSimpleTag *simple,
                                    const TAdvancedTag *advanced, bool unicode = true);

// The seven fields of the simple tag by the extended tag's field (tf_track .. tf_comment, the
// order of both records); nullptr for any other field.
std::string *simplefield(RSimpleTags &tags, RTagField field);
const std::string *simplefield(const RSimpleTags &tags, RTagField field);

// When tags go into a file of another format: every one of the seven fields that the extended
// tag leaves empty takes the simple tag's value (an MP3 whose values are only in its ID3v1
// block gives them to the other format's tag). A simple tag not in the file gives nothing.
void fillfromsimple(const TSimpleTag &simple, TAdvancedTag &advanced);

// Whether a write of the extended tag as it stands into a file of the format `kind` puts any
// of it there: a text field that format holds, a cover, the rating or groups or position
// (ID3v2), or a kept frame or comment of that format.
bool writesanything(const TAdvancedTag &advanced, RTagtyp kind);

}  // namespace vx::tags

namespace vx::tags {

// The parts of the tags as read that hold something, by short name, each once: the frame ID or
// comment name read (a field filled otherwise by the ID3v2 frame or Vorbis comment name its
// tag kind uses), APIC or PICTURE for a cover, ID3v1 for a simple tag with a value (track 0 is
// no value). Empty when the tags have no content: no tag, an empty one, or a FLAC comment
// block with only the encoder's vendor string.
std::vector<std::string> tagcontent(const TSimpleTag *simple, const TAdvancedTag *advanced);

}  // namespace vx::tags
