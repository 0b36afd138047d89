#include "tags/tag_advanced_unit.h"

#include <sys/stat.h>

#include <algorithm>

#include "core/dateitypen_unit.h"
#include "platform/resstring.h"
#include "platform/strutil.h"

VX_RESOURCESTRING(rserrorfilenotfound, "tag_advanced_unit.rserrorfilenotfound",
                  "Datei wurde nicht gefunden");

namespace {

bool is_mp3_family(const std::string &p)
{
    return extinlist(p, ext_mp3) || extinlist(p, ext_mp2) || extinlist(p, ext_aac);
}
bool is_wma(const std::string &p) { return extinlist(p, ext_wma) || extinlist(p, ext_wmv); }

bool exists(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

TAdvancedTag::TAdvancedTag()
    : datahandler(std::make_unique<TAdvancedDatahandler>()),
      id3(std::make_unique<TAdvancedID3>(*datahandler)),
      midi(std::make_unique<TAdvancedMIDI>(*datahandler)),
      vorbis(std::make_unique<TAdvancedVORBIS>(*datahandler)),
      wma(std::make_unique<TAdvancedWMA>(*datahandler)),
      wav(std::make_unique<TAdvancedWav>(*datahandler))
{
    clear(false);
}

TAdvancedTag::~TAdvancedTag()
{
    clear(false);
    datahandler->ClearCovers();
}

void TAdvancedTag::clear(bool keeprawtags)
{
    TAdvancedDatahandler &d = *datahandler;
    d.lasterror.clear();
    d.tagtyp = tt_unsupported;
    d.tagversion = 0;
    d.tagsize = 0;
    d.tagpresent = false;
    d.tags = RAdvancedTags{};
    d.ClearCovers();
    if (!keeprawtags) d.rawtags.clear();
    d.ForgetRead();
    d.incomplete = false;
    d.incompletereason.clear();
    // The work buffer is not zero-filled here: the readers look only at the bytes they read
    // into it, and the writers zero-fill it before they build. Filling 5 MiB for every file
    // read would dominate the cost of reading a collection.
}

namespace {

RTagtyp kind_by_extension(const std::string &path)
{
    if (is_mp3_family(path)) return tt_id3v2;
    if (is_wma(path)) return tt_wma;
    if (extinlist(path, ext_flac)) return tt_flac;
    if (extinlist(path, ext_ogg)) return tt_vorbis;
    if (extinlist(path, ext_mid)) return tt_midi;
    if (extinlist(path, ext_wav)) return tt_wav;
    return tt_unsupported;
}

}  // namespace

void TAdvancedTag::supportedtagsforkind(RTagtyp kind, bool &readable, bool &writable, bool &covers,
                                        bool &rating)
{
    readable = writable = covers = rating = false;
    switch (kind) {
    case tt_id3v2: readable = writable = covers = rating = true; break;
    case tt_wma: readable = writable = rating = true; break;
    case tt_flac: readable = writable = covers = true; break;
    case tt_vorbis:
    case tt_midi:
    case tt_wav: readable = true; break;
    default: break;
    }
}

void TAdvancedTag::supportedtags(const std::string &path, bool &readable, bool &writable,
                                 bool &covers, bool &rating)
{
    supportedtagsforkind(kind_by_extension(path), readable, writable, covers, rating);
}

bool TAdvancedTag::readfromfile(const std::string &path, uint8_t option)
{
    datahandler->lasterror.clear();
    clear(false);
    if (!exists(path)) {
        datahandler->lasterror = path + " " + rserrorfilenotfound.str();
        datahandler->MarkIncomplete(datahandler->lasterror);
        return false;
    }
    const bool ok = (!is_mp3_family(path) || id3->loadfromfileid3v2(path, tt_id3v2, option)) &&
                    (!is_wma(path) || wma->loadfromfile(path, tt_wma)) &&
                    (!extinlist(path, ext_ogg) || vorbis->loadfromfile_vorbis(path, tt_vorbis)) &&
                    (!extinlist(path, ext_mid) || midi->loadfromfile_midi(path, tt_midi)) &&
                    (!extinlist(path, ext_wav) || wav->loadfromfile(path, tt_wav)) &&
                    (!extinlist(path, ext_flac) || vorbis->loadfromfile_vorbis(path, tt_flac));
    // A tag that could not be read is never written back (a removal clears this first).
    if (!ok) datahandler->MarkIncomplete(datahandler->lasterror);
    return ok;
}

RTagtyp TAdvancedTag::writekind(const std::string &path) const { return kind_by_extension(path); }

namespace {

// The kind of the kept raw entries the writer of a format writes back: the ID3v2 reader keeps
// frames as kind 2, the Vorbis reader comments as kind 3 (Ogg and FLAC comments are alike).
uint8_t rawkindof(RTagtyp kind)
{
    if (kind == tt_id3v2) return 2;
    if (kind == tt_flac || kind == tt_vorbis) return 3;
    return 0;
}

// Whether the writer of a format has a place for the field (FLAC metadata holds no link,
// rating, groups or position).
bool carries(RTagtyp kind, RTagField f)
{
    if (kind == tt_id3v2) return f != tf_none;
    if (kind == tt_flac) return f >= 0 && f < kTextFieldCount && f != tf_url;
    return false;
}

// A frame's text is shown by its field: the same text, or each of its values one of the
// field's values.
bool shownby(const std::string &field, const std::string &text)
{
    const std::string t = vx::tags::trim32(text);
    if (t.empty() || t == vx::tags::trim32(field)) return true;
    const std::vector<std::string> have = vx::tags::splitvalues(field);
    for (const std::string &v : vx::tags::splitvalues(t))
        if (std::find(have.begin(), have.end(), v) == have.end()) return false;
    return true;
}

// The ID3v2.3 frame the writer builds for a text field.
const char *id3frameof(RTagField f)
{
    static const char *const ids[kTextFieldCount] = {"TRCK", "TIT2", "TPE1", "TALB", "TYER",
                                                     "TCON", "COMM", "TOPE", "TCOM", "WOAR",
                                                     "TCOP", "TENC", "TBPM"};
    return f >= 0 && f < kTextFieldCount ? ids[f] : "";
}

// A frame ID or comment name as a box shows it: text, without control characters, short.
std::string shortname(const std::string &name)
{
    std::string s = vx::tags::cut_utf8(stripcontrolchars(vx::utf8_else_latin1(name), false), 40);
    return s.empty() ? "?" : s;
}

}  // namespace

std::vector<std::string> TAdvancedTag::notcarried(RTagtyp kind, bool /*unicode*/) const
{
    const TAdvancedDatahandler &d = *datahandler;
    std::vector<std::string> names;
    if (kind == d.tagtyp) return names;
    auto add = [&](const std::string &name) {
        std::string s = shortname(name);
        if (std::find(names.begin(), names.end(), s) == names.end()) names.push_back(s);
    };
    // An unchanged date of ID3v2 goes into a FLAC's DATE whole (the FLAC writer writes it):
    // the frames it holds are carried.
    std::vector<const RAdvancedRawTag *> held;
    if (kind == tt_flac && d.tagtyp == tt_id3v2 && d.fieldunchanged(tf_year))
        TAdvancedID3::wholedate(d.fieldframes, &held);
    for (const RAdvancedRawTag &r : d.fieldframes) {
        if (!carries(kind, r.field)) add(r.frameid);
        else if (r.field < kTextFieldCount && d.fieldunchanged(r.field) &&
                 !shownby(*tagfield(d.tags, r.field), r.text) &&
                 std::find(held.begin(), held.end(), &r) == held.end())
            add(r.frameid);
    }
    // A field is named by the frame or comment it was read from.
    auto fieldname = [&](RTagField field) {
        for (const RAdvancedRawTag &r : d.fieldframes)
            if (r.field == field && !r.frameid.empty()) return r.frameid;
        return std::string(id3frameof(field));
    };
    if (kind == tt_id3v2) {
        // A year goes into the date frames of ID3v2.3, which hold one date, and TYER four
        // digits.
        bool whole = true;
        TAdvancedID3::yearfromother(d.valuesofchanged(tf_year, vx::tags::trim32(d.tags.year)),
                                    whole);
        if (!whole) add(fieldname(tf_year));
        // (No field is named for its characters: a value ISO-8859-1 cannot hold is written in
        // UTF-16 also without unicode, and a link outside it percent-encoded.)
    }
    for (const RAdvancedRawTag &r : d.rawtags)
        if (r.kind != rawkindof(kind)) add(r.frameid.empty() ? r.text : r.frameid);
    // The ID3v2 writer writes no picture without MIME type.
    for (const RCover &c : d.covers)
        if (kind == tt_id3v2 && (c.picture.empty() || c.mimetype.empty()))
            add(d.tagtyp == tt_id3v2 ? "APIC" : "PICTURE");
    return names;
}

bool TAdvancedTag::writetofile(const std::string &path, const TTagProgressEvent &progress,
                               bool unicode)
{
    return preparesave(path, progress, unicode) && commitsave(progress, nullptr);
}

bool TAdvancedTag::preparesave(const std::string &path, const TTagProgressEvent &progress,
                               bool unicode)
{
    datahandler->lasterror.clear();
    datahandler->pending.reset();
    preparedkind_ = tt_unsupported;
    if (!exists(path)) {
        datahandler->lasterror = path + " " + rserrorfilenotfound.str();
        return false;
    }
    clearreadonly(path);
    const RTagtyp kind = writekind(path);
    preparedkind_ = kind;
    if (kind == tt_id3v2) return prepared(id3->preparesave(path, false, progress, unicode));
    if (kind == tt_wma) return wma->preparesave(path);
    if (kind == tt_flac) return prepared(vorbis->preparesave(path, false, tt_flac, progress));
    return false;
}

bool TAdvancedTag::prepared(bool ok)
{
    RTagRewrite *plan = datahandler->pending.get();
    if (ok && plan && datahandler->readprint.of(plan->identity, plan->path, false))
        plan->expect.push_back(datahandler->readprint);
    return ok;
}

bool TAdvancedTag::prepareremoval(const std::string &path, const TTagProgressEvent &progress)
{
    datahandler->lasterror.clear();
    datahandler->pending.reset();
    preparedkind_ = tt_unsupported;
    if (!exists(path)) {
        datahandler->lasterror = path + " " + rserrorfilenotfound.str();
        return false;
    }
    clearreadonly(path);
    const RTagtyp kind = datahandler->tagtyp != tt_unsupported ? datahandler->tagtyp
                                                               : kind_by_extension(path);
    if (kind != tt_id3v2 && kind != tt_wma && kind != tt_flac) return false;
    clear(false);
    preparedkind_ = kind;
    if (kind == tt_id3v2) return prepared(id3->preparesave(path, true, progress, false));
    if (kind == tt_wma) return wma->preparesave(path);
    return prepared(vorbis->preparesave(path, true, tt_flac, progress));
}

bool TAdvancedTag::commitsave(const TTagProgressEvent &progress, const RTagTail *tail)
{
    datahandler->lasterror.clear();
    if (preparedkind_ == tt_flac) {
        if (tail) {
            datahandler->pending.reset();
            datahandler->lasterror = "no ID3v1 block is written into a FLAC stream";
            return false;
        }
        return vorbis->commitsave(progress);
    }
    return id3->commitsave(progress, tail);
}

bool TAdvancedTag::removetags(const std::string &path, const TTagProgressEvent &progress)
{
    datahandler->lasterror.clear();
    if (!exists(path)) {
        datahandler->lasterror = path + " " + rserrorfilenotfound.str();
        return false;
    }
    return prepareremoval(path, progress) && commitsave(progress, nullptr);
}
