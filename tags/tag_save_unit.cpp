/*
 * Saves the ID3v1 tag and the extended tag of one file together. save first prepares and checks
 * both writes and commits only when neither is refused: both go in the extended tag's single
 * replacement of the file when that write is going, otherwise the ID3v1 write goes alone. A
 * prepared write whose partner is refused is held back, so no save replaces one tag without the
 * other. removetag runs the same path on a scratch tag; the rest tells which content a save would
 * drop or write and which frames a tag holds.
 */
#include "tags/tag_save_unit.h"

#include <algorithm>

#include "platform/strutil.h"

namespace vx::tags {

namespace {

std::string heldbacktext(const char *other)
{
    return std::string("not written: the ") + other +
           " tag of this file could not be saved, and the file stays as it was";
}

bool done(TagSaveState s)
{
    // Not asked, written, and not carried by this file's format count as success; any other state,
    // such as refused or held back, makes ok false.
    return s == TagSaveState::notasked || s == TagSaveState::written ||
           s == TagSaveState::notcarried;
}

}  // namespace

bool RTagSaveResult::ok() const { return done(simple) && done(advanced); }

namespace {

// The tag bytes a caller read from the file it names by `read` (the tag objects were read
// from it, perhaps before the program's own rename): the file must still hold them.
void expectread(const RTagPrint &print, const vx::FileIdentity *read, const std::string &path,
                std::vector<RTagPrint> &expect)
{
    // Only a print of the file the caller read is expected. A print with the same device, inode
    // and range count already in the plan is taken to be this one and not added twice.
    if (!read || !print.of(*read, path, true)) return;
    for (const RTagPrint &p : expect)
        if (p.dev == print.dev && p.ino == print.ino && p.ranges.size() == print.ranges.size())
            return;  // already there (of the file prepared from)
    expect.push_back(print);
}

// After a save refused for want of room that gave the file back as it was read (`restored`): the
// tag bytes read from it describe the file under its new identity (for a later comparison after
// the program's own rename, which looks at the identity the bytes were read with).
void followrestored(const std::string &path, const vx::FileIdentity *read, TSimpleTag *simple,
                    TAdvancedTag *advanced, const vx::FileIdentity &restored)
{
    // Each print moves to the restored identity only if it was a print of the file read.
    if (!restored.known || !read) return;
    if (simple && simple->readprint.of(*read, path, true)) simple->readprint.follow(restored);
    RTagPrint *print = advanced ? &advanced->datahandler->readprint : nullptr;
    if (print && print->of(*read, path, true)) print->follow(restored);
}

RTagSaveResult save(const std::string &path, TSimpleTag *simple, TAdvancedTag *advanced,
                    const TTagProgressEvent &progress, bool unicode, const vx::FileIdentity *read,
                    bool removal)
{
    RTagSaveResult r;
    RSimpleSave simplesave;
    bool simplego = false, advancedgo = false;
    // First every check of both writes, without writing anything.
    if (simple) {
        bool readable = false, writable = false;
        TSimpleTag::supportedtags(path, readable, writable);
        // A file that cannot carry the ID3v1 tag is no refusal: the extended write may still go
        // alone.
        if (!writable) {
            simple->lasterror.clear();
            simple->carriedby(path);
            r.simple = TagSaveState::notcarried;
        } else if (simple->preparesave(path, simplesave)) {
            simplego = true;
            // When the prepared save expects no bytes of its own, the print from the read is used,
            // provided it belongs to the file read.
            if (!simplesave.expect.known && read && simple->readprint.of(*read, path, true))
                simplesave.expect = simple->readprint;
            std::string why;
            // The file now at path must be the one the caller read; otherwise neither tag is
            // written and `changed` tells the caller why.
            if (read && !vx::same_identity(path, *read, simplesave.identity, &why)) {
                simplego = false;
                r.changed = true;
                simple->lasterror = why + "; nothing was written (savetofile)";
                r.simple = TagSaveState::refused;
            }
        } else {
            r.simple = TagSaveState::refused;
        }
    }
    if (advanced) {
        bool readable = false, writable = false, covers = false, rating = false;
        const RTagtyp kind = advanced->writekind(path);
        TAdvancedTag::supportedtagsforkind(kind, readable, writable, covers, rating);
        if (!writable) {
            advanced->datahandler->lasterror =
                "the format of this file carries no extended tag that is written: " + path;
            r.advanced = TagSaveState::notcarried;
        } else if (removal ? advanced->prepareremoval(path, progress)
                           : advanced->preparesave(path, progress, unicode)) {
            advancedgo = true;
            // The source the writer opened must be the file as it was read.
            RTagRewrite *plan = advanced->datahandler->pending.get();
            // The rewrite must then also find the bytes read from the file unchanged when it
            // replaces it.
            if (plan) expectread(advanced->datahandler->readprint, read, path, plan->expect);
            std::string why;
            if (read && plan && !vx::same_identity(path, *read, plan->identity, &why)) {
                advancedgo = false;
                r.changed = true;
                advanced->datahandler->pending.reset();
                advanced->datahandler->lasterror = why + "; nothing was written";
                r.advanced = TagSaveState::refused;
            }
        } else {
            r.advanced = TagSaveState::refused;
        }
    }
    // Marks a prepared write as held back because the other write failed. Each text names the tag
    // that failed: the extended tag for the ID3v1 write, ID3v1 for the extended write.
    auto holdback = [&] {
        if (simplego) {
            r.simple = TagSaveState::heldback;
            simple->lasterror = heldbacktext("extended");
        }
        if (advancedgo) {
            r.advanced = TagSaveState::heldback;
            advanced->datahandler->pending.reset();
            advanced->datahandler->lasterror = heldbacktext("ID3v1");
        }
    };
    // Any refusal stops both writes before anything is written; a tag that is not carried does not
    // stop the other.
    if (r.simple == TagSaveState::refused || r.advanced == TagSaveState::refused) {
        holdback();
        return r;
    }
    // Then the writes: both in one replacement of the file, or the one asked for.
    if (advancedgo) {
        // The ID3v1 block and replaceslast's answer travel with the extended write, so one
        // replacement of the file writes both tags.
        const RTagTail tail{simplesave.block, simplesave.replaceslast()};
        // The ID3v1 block goes into the same replacement: the block read must still be there.
        if (RTagRewrite *plan = advanced->datahandler->pending.get();
            plan && simplego && simplesave.expect.known)
            plan->expect.push_back(simplesave.expect);
        if (advanced->commitsave(progress, simplego ? &tail : nullptr)) {
            r.advanced = TagSaveState::written;
            r.written = advanced->datahandler->written;
            if (simplego) {
                r.simple = TagSaveState::written;
                // The ID3v1 print starts over on the written file, holding the block just written
                // 128 bytes from its end, so a following save checks against these bytes.
                simple->readprint.restart(r.written, path);
                simple->readprint.add("ID3v1 block", 128, ByteView(simplesave.block, 128), true);
            }
        } else {
            // A failed extended write also holds back the ID3v1 write. The refusal details are
            // passed on, and when the file was given back as read, the prints follow its new
            // identity.
            r.advanced = TagSaveState::refused;
            r.changed = advanced->datahandler->refusedchanged;
            r.left = advanced->datahandler->refusedleft;
            r.incomplete = advanced->datahandler->keptcopy;
            r.restored = advanced->datahandler->restored;
            advancedgo = false;
            holdback();
            followrestored(path, read, simple, advanced, r.restored);
        }
        // Returning here keeps the ID3v1 write from running on its own once the extended write was
        // attempted.
        return r;
    }
    if (simplego) {
        // Only the ID3v1 tag goes: its own commit replaces the file and reports the new identity
        // and any change it found.
        r.simple = simple->commitsave(simplesave) ? TagSaveState::written : TagSaveState::refused;
        r.written = simplesave.written;
        r.changed = simplesave.changed;
        r.restored = simplesave.restored;
        followrestored(path, read, simple, advanced, r.restored);
    }
    return r;
}

}  // namespace

RTagSaveResult savetags(const std::string &path, TSimpleTag *simple, TAdvancedTag *advanced,
                        const TTagProgressEvent &progress, bool unicode,
                        const vx::FileIdentity *read)
{
    return save(path, simple, advanced, progress, unicode, read, false);
}

RTagSaveResult removetag(const std::string &path, TAdvancedTag &advanced,
                         const TTagProgressEvent &progress, const vx::FileIdentity *read)
{
    // The removal is prepared on a tag without content, so that the caller's tag stays as it
    // is when the removal is refused.
    TAdvancedTag removal;
    // The scratch tag gets the type and print of what was read, so preparation knows the format
    // and the rewrite checks the bytes read.
    removal.datahandler->tagtyp = advanced.datahandler->tagtyp;
    removal.datahandler->readprint = advanced.datahandler->readprint;
    const RTagSaveResult r = save(path, nullptr, &removal, progress, false, read, true);
    if (r.advanced == TagSaveState::written) {
        // Only a written removal empties the caller's tag, which then takes the print the scratch
        // tag holds after the save.
        advanced.clear(false);
        advanced.datahandler->readprint = removal.datahandler->readprint;
    }
    advanced.datahandler->lasterror = removal.datahandler->lasterror;
    return r;
}

namespace {

// Leading decimal digits as a number; -1 when there are none.
int64_t leadingnumber(const std::string &s)
{
    int64_t v = -1;
    // At most 9 characters are read, so the value stays below 10^9; "07/12" gives 7 and "x" gives
    // -1.
    for (size_t n = 0; n < s.size() && n < 9 && s[n] >= '0' && s[n] <= '9'; ++n)
        v = (v < 0 ? 0 : v * 10) + (s[n] - '0');
    return v;
}

// An ID3v1 value is held by the extended field: empty, or the field or one of its values
// begins with it (the block cuts values at its width); a track by its number, a genre in any
// letter case.
bool heldby(const std::string &simplevalue, const std::string &field, RTagField f)
{
    const std::string v = trim32(simplevalue);
    if (v.empty()) return true;
    // The whole trimmed field is tried along with its separate values, because the block may have
    // cut a joined text anywhere.
    std::vector<std::string> values = splitvalues(field);
    values.push_back(trim32(field));
    for (const std::string &have : values) {
        if (f == tf_track) {
            // Tracks compare by number: ID3v1 "3" is held by "03/12", since both give 3. A field
            // with no leading digits never holds a track.
            if (leadingnumber(have) >= 0 && leadingnumber(have) == leadingnumber(v)) return true;
        } else if (f == tf_genre) {
            if (upper_ascii(have).rfind(upper_ascii(v), 0) == 0) return true;
        } else if (have.rfind(v, 0) == 0) {
            // Other fields need the field to begin with the ID3v1 text exactly: "Hello Wor" is
            // held by "Hello World".
            return true;
        }
    }
    return false;
}

}  // namespace

// Lists the tags whose content a save would lose. These are the names advanced->notcarried gives
// for a writable extended kind, plus "ID3v1" when the file has an ID3v1 tag it cannot be written
// back to and a field of that tag is not held by the extended tag.
std::vector<std::string> notcarried(const std::string &path, const TSimpleTag *simple,
                                    const TAdvancedTag *advanced, bool unicode)
{
    std::vector<std::string> names;
    bool readable = false, writable = false, covers = false, rating = false;
    const RTagtyp kind = advanced ? advanced->writekind(path) : tt_unsupported;
    TAdvancedTag::supportedtagsforkind(kind, readable, writable, covers, rating);
    if (advanced && writable) names = advanced->notcarried(kind, unicode);
    bool simplereadable = false, simplewritable = false;
    TSimpleTag::supportedtags(path, simplereadable, simplewritable);
    if (simple && simple->tagpresent && !simplewritable) {
        // A WMA or unwritable extended tag is compared as empty, so any non-empty ID3v1 field then
        // counts as lost.
        const RAdvancedTags written = advanced && writable && kind != tt_wma ? advanced->gettags()
                                                                             : RAdvancedTags{};
        // One field not held is enough, and "ID3v1" is added once.
        for (int f = tf_track; f <= tf_comment; ++f) {
            const auto field = static_cast<RTagField>(f);
            if (!heldby(*simplefield(simple->tags, field), *tagfield(written, field), field)) {
                names.push_back("ID3v1");
                break;
            }
        }
    }
    return names;
}

const std::string *simplefield(const RSimpleTags &t, RTagField field)
{
    switch (field) {
    case tf_track: return &t.track;
    case tf_title: return &t.title;
    case tf_artist: return &t.artist;
    case tf_album: return &t.album;
    case tf_year: return &t.year;
    case tf_genre: return &t.genre;
    case tf_comment: return &t.comment;
    // Fields the ID3v1 block has no place for give null; the callers in this file ask only for
    // tf_track to tf_comment.
    default: return nullptr;
    }
}

std::string *simplefield(RSimpleTags &t, RTagField field)
{
    // Reuses the const overload; the pointer it returns points into t, which is not const here.
    return const_cast<std::string *>(simplefield(static_cast<const RSimpleTags &>(t), field));
}

void fillfromsimple(const TSimpleTag &simple, TAdvancedTag &advanced)
{
    // Only empty extended fields are filled, from non-empty ID3v1 values copied untrimmed, so
    // extended text is never overwritten.
    if (!simple.tagpresent) return;
    for (int f = tf_track; f <= tf_comment; ++f) {
        const auto field = static_cast<RTagField>(f);
        std::string &have = *tagfield(advanced.datahandler->tags, field);
        const std::string &value = *simplefield(simple.tags, field);
        if (trim32(have).empty() && !trim32(value).empty()) have = value;
    }
}

// Whether saving the extended tag as `kind` would put any content into the file; false for a kind
// that is not written.
bool writesanything(const TAdvancedTag &advanced, RTagtyp kind)
{
    const TAdvancedDatahandler &d = *advanced.datahandler;
    bool readable = false, writable = false, covers = false, rating = false;
    TAdvancedTag::supportedtagsforkind(kind, readable, writable, covers, rating);
    if (!writable) return false;
    // A text field counts when it is not blank after trimming, except the URL field for FLAC.
    for (int f = 0; f < kTextFieldCount; ++f)
        if ((kind != tt_flac || f != tf_url) &&
            !trim32(*tagfield(d.tags, static_cast<RTagField>(f))).empty())
            return true;
    // A cover counts only when the format holds covers and the cover has picture bytes; for ID3v2
    // it also needs a MIME type.
    if (covers)
        for (const RCover &c : d.covers)
            if (!c.picture.empty() && (kind != tt_id3v2 || !c.mimetype.empty())) return true;
    if (rating && ((d.tags.rating >= 1 && d.tags.rating <= 5) || !d.tags.groups.empty()))
        return true;
    if (kind == tt_id3v2 && d.tags.synpos > 0) return true;
    // Raw tags kept as read count when their kind matches: kind 2 for ID3v2, kind 3 for every
    // other format.
    const uint8_t rawkind = kind == tt_id3v2 ? 2 : 3;
    for (const RAdvancedRawTag &r : d.rawtags)
        if (r.kind == rawkind && !r.data.empty()) return true;
    return false;
}

}  // namespace vx::tags

namespace vx::tags {

// Names the frames or comments the tags hold, for display: each name is decoded, stripped of
// control characters, cut to 40 bytes, replaced by "?" when nothing is left, and listed once in
// the order found.
std::vector<std::string> tagcontent(const TSimpleTag *simple, const TAdvancedTag *advanced)
{
    std::vector<std::string> names;
    auto add = [&](const std::string &name) {
        std::string s = cut_utf8(stripcontrolchars(vx::utf8_else_latin1(name), false), 40);
        if (s.empty()) s = "?";
        if (std::find(names.begin(), names.end(), s) == names.end()) names.push_back(s);
    };
    if (advanced) {
        const TAdvancedDatahandler &d = *advanced->datahandler;
        const bool vorbis = d.tagtyp == tt_flac || d.tagtyp == tt_vorbis;
        bool named[tf_synpos + 1] = {};
        // A frame read names itself and marks its field, so the standard name below is not added
        // again for that field.
        for (const RAdvancedRawTag &r : d.fieldframes) {
            const bool text = r.field >= 0 && r.field < kTextFieldCount;
            if (text ? trim32(r.text).empty() : r.data.empty()) continue;
            add(r.frameid);
            if (r.field >= 0 && r.field <= tf_synpos) named[r.field] = true;
        }
        static const char *const id3[kTextFieldCount] = {"TRCK", "TIT2", "TPE1", "TALB", "TYER",
                                                         "TCON", "COMM", "TOPE", "TCOM", "WOAR",
                                                         "TCOP", "TENC", "TBPM"};
        static const char *const comments[kTextFieldCount] = {
            "TRACKNUMBER", "TITLE",    "ARTIST", "ALBUM",     "DATE",    "GENRE", "COMMENT",
            "PERFORMER",   "COMPOSER", "URL",    "COPYRIGHT", "ENCODER", "BPM"};
        // A field with text but no frame read gets its format's standard name; for example, a
        // title typed into an ID3v2 tag lists "TIT2", and into a FLAC or Vorbis tag "TITLE".
        for (int f = 0; f < kTextFieldCount; ++f)
            if (!named[f] && !trim32(*tagfield(d.tags, static_cast<RTagField>(f))).empty())
                add(vorbis ? comments[f] : id3[f]);
        // A rating of 1 to 5 or any group is listed as "PRIV", and a positive synpos as "POSS",
        // each only when no frame read names that field.
        if (!named[tf_rating] &&
            ((d.tags.rating >= 1 && d.tags.rating <= 5) || !d.tags.groups.empty()))
            add("PRIV");
        if (!named[tf_synpos] && d.tags.synpos > 0) add("POSS");
        // Raw tags are named by their frame ID, or by their text when they have none.
        for (const RAdvancedRawTag &r : d.rawtags)
            if (!r.data.empty()) add(r.frameid.empty() ? r.text : r.frameid);
        for (const RCover &c : d.covers)
            if (!c.picture.empty()) add(vorbis ? "PICTURE" : "APIC");
    }
    if (simple && simple->tagpresent) {
        for (int f = tf_track; f <= tf_comment; ++f) {
            const std::string v = trim32(*simplefield(simple->tags, static_cast<RTagField>(f)));
            // The ID3v1 tag is named once, when any field has text; a track made only of zeros,
            // such as "0" or "00", does not count.
            if (!v.empty() && !(f == tf_track && v.find_first_not_of('0') == std::string::npos)) {
                add("ID3v1");
                break;
            }
        }
    }
    return names;
}

}  // namespace vx::tags
