/*
 * Applies the editing rules to every file of a list: either the file name is rebuilt by
 * neuerdateiname and renamed by dateiumbenennen, or one tag field is rewritten in both the simple
 * and the advanced tag, which are then saved together by one savetags call. dateienbearbeiten
 * drives the loop, asking hooks.step before each file and catching each file's exception, so a
 * failure is logged and the next file follows. One TSimpleTag and one TAdvancedTag serve the whole
 * run; edittags clears them before each read. Every problem reaches hooks.log with the file's
 * path.
 */
#include "filefunctions/engine/dateienbearbeiten_unit.h"

#include <exception>
#include <memory>

#include "core/debug_unit.h"
#include "core/stringutil_unit.h"
#include "filefunctions/engine/dateiumbenennen_unit.h"
#include "tags/tag_advanced_unit.h"
#include "tags/tag_save_unit.h"
#include "tags/tag_simple_unit.h"

using dateinamentagsbearbeiten_texts::rserrorchangingname;
using dateinamentagsbearbeiten_texts::rsstatactreadingtag1;
using dateinamentagsbearbeiten_texts::rsstatactreadingtag2;
using dateinamentagsbearbeiten_texts::rsstatactwritingtag1;
using dateinamentagsbearbeiten_texts::rsstatactwritingtag2;

namespace {

VX_RESOURCESTRING(rsstatlogerrorrenamingfile,
                  "DI_funktion_dateinamentagsbearbeiten_unit.rsstatlogerrorrenamingfile",
                  "Fehler beim Umbenennen zu %s");
// A save that failed after the file's first byte was written (%s: the file with the whole new
// content).
VX_RESOURCESTRING(rsfileincomplete, "DI_funktion_dateinamentagsbearbeiten_unit.rsfileincomplete",
                  "Die Datei ist nur zum Teil geschrieben und damit unvollständig. Der vollständige "
                  "neue Inhalt steht in der Datei %s.");
VX_RESOURCESTRING(rsstatlogerrorwritingtag1,
                  "DI_funktion_dateinamentagsbearbeiten_unit.rsstatlogerrorwritingtag1",
                  "Es ist ein Fehler beim Speichern des Tags (V1/simple) aufgetreten:");
VX_RESOURCESTRING(rsstatlogerrorwritingtag2,
                  "DI_funktion_dateinamentagsbearbeiten_unit.rsstatlogerrorwritingtag2",
                  "Es ist ein Fehler beim Speichern des Tags (V2/advanced) aufgetreten:");

// The chosen field of both tags.
std::string *simplefield(RSimpleTags &t, TBearbeitungsziel ziel)
{
    switch (ziel) {
    case TBearbeitungsziel::Titel: return &t.title;
    case TBearbeitungsziel::Artist: return &t.artist;
    case TBearbeitungsziel::Album: return &t.album;
    case TBearbeitungsziel::Kommentar: return &t.comment;
    // Dateiname gives nullptr, but that target never reaches edittags: dateienbearbeiten sends it
    // to renamefile, so the dereference in edittags only sees the four tag targets.
    default: return nullptr;
    }
}
std::string getadvanced(const TAdvancedTag &t, TBearbeitungsziel ziel)
{
    switch (ziel) {
    case TBearbeitungsziel::Titel: return t.gettitle();
    case TBearbeitungsziel::Artist: return t.getartist();
    case TBearbeitungsziel::Album: return t.getalbum();
    case TBearbeitungsziel::Kommentar: return t.getcomment();
    default: return {};
    }
}
void setadvanced(TAdvancedTag &t, TBearbeitungsziel ziel, const std::string &v)
{
    switch (ziel) {
    case TBearbeitungsziel::Titel: t.settitle(v); break;
    case TBearbeitungsziel::Artist: t.setartist(v); break;
    case TBearbeitungsziel::Album: t.setalbum(v); break;
    case TBearbeitungsziel::Kommentar: t.setcomment(v); break;
    default: break;
    }
}

// A non-empty value through the rules, trimmed; a failure keeps the value.
std::string edited(const RBearbeitungsregeln &regeln, const std::string &old)
{
    // An empty field stays empty, and edittags then never writes that tag, because write1 and
    // write2 require a non-empty old value.
    if (old.empty()) return old;
    std::string out;
    // With the original value back, the field counts as unchanged, so the tag is written only when
    // immerrueckschreiben is set.
    if (!schemaanwenden(regeln, old, out)) return old;
    return trimctl(out);
}

void renamefile(const RDateienbearbeiten &o, const std::string &path, const RDateijobHooks &hooks)
{
    std::string newpath, why;
    // A rule failure or an unsafe name is logged with the detail neuerdateiname put into why.
    if (!neuerdateiname(o, path, newpath, why)) {
        hooks.log(path, why);
        return;
    }
    // Empty newpath means the name stays: a blank stem, an emptied name, or a candidate equal to
    // the old path.
    if (newpath.empty()) return;
    std::string note;
    const bool renamed = dateiumbenennen(path, newpath, &note);
    // A note (another file at a name, or the file kept under a private one) replaces the generic
    // error text.
    if (!note.empty()) hooks.log(path, note);
    else if (!renamed)
        hooks.log(path, fmt(rsstatlogerrorrenamingfile, {newpath.substr(newpath.rfind('/') + 1)}));
}

void edittags(const RDateienbearbeiten &o, const std::string &path, TSimpleTag &simple,
              TAdvancedTag &advanced, const RDateijobHooks &hooks)
{
    // Clearing first keeps values of the previous file from surviving in a tag that this file
    // lacks.
    simple.clear();
    advanced.clear(false);
    hooks.aktion(rsstatactreadingtag1);
    simple.readfromfile(path);
    hooks.aktion(rsstatactreadingtag2);
    advanced.readfromfile(path, 1);

    std::string *field1 = simplefield(simple.tags, o.ziel);
    // Both sides are trimmed before the rules, so a field that differs only in surrounding blanks
    // compares equal to its edit and is not rewritten.
    std::string old1 = trimctl(*field1), old2 = trimctl(getadvanced(advanced, o.ziel));
    std::string new1 = edited(o.regeln, old1), new2 = edited(o.regeln, old2);
    *field1 = new1;
    setadvanced(advanced, o.ziel, new2);

    // Both tags are one save; a tag that was not read completely is never written back (its
    // other fields would be lost), and then neither is the other.
    const bool write1 = !old1.empty() && (new1 != old1 || o.immerrueckschreiben);
    const bool write2 = !old2.empty() && (new2 != old2 || o.immerrueckschreiben);
    if (!write1 && !write2) return;
    if (write1) hooks.aktion(rsstatactwritingtag1);
    if (write2) hooks.aktion(rsstatactwritingtag2);
    // A null tag pointer leaves that tag out of the save.
    const vx::tags::RTagSaveResult r = vx::tags::savetags(path, write1 ? &simple : nullptr,
                                                          write2 ? &advanced : nullptr,
                                                          hooks.saveprogress, o.unicode);
    if (write1 && r.simple != vx::tags::TagSaveState::written)
        hooks.log(path, rsstatlogerrorwritingtag1.str() + " (" + simple.lasterror + ")");
    // The path of the complete new content, when savetags gives one, follows the error on a new
    // line.
    if (write2 && r.advanced != vx::tags::TagSaveState::written)
        hooks.log(path, rsstatlogerrorwritingtag2.str() + " (" + advanced.getlasterror() + ")" +
                            (r.incomplete.empty() ? std::string()
                                                  : "\r" + fmt(rsfileincomplete, {r.incomplete})));
}

}  // namespace

bool neuerdateiname(const RDateienbearbeiten &o, const std::string &path, std::string &newpath,
                    std::string &why)
{
    newpath.clear();
    why.clear();
    std::string stem = filenamewithoutext(path);
    size_t slash = path.rfind('/');
    std::string filename = slash == std::string::npos ? path : path.substr(slash + 1);
    // The extension is whatever of the file name follows the stem; with "/m/song.mp3" and a stem
    // "song" this is ".mp3" and folder is "/m/".
    std::string ext = filename.substr(stem.size());
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = trimctl(stem);
    // A blank stem returns true with newpath empty, so the file keeps its name.
    if (name.empty()) return true;
    std::string result;
    if (!schemaanwenden(o.regeln, name, result)) {
        // On failure the rules leave their error detail in result, which becomes the log text.
        why = fmt(rserrorchangingname, {result});
        return false;
    }
    std::string cleaned = validfilename(result, o.replacechar);
    // A name the rules or the cleaning emptied leaves the file as it is, without a word.
    if (cleaned.empty()) return true;
    // The new name must stay one name in this folder, whatever the rules made of it ("..mp3"
    // is a name; "." and ".." are none).
    if (!issafepathpart(cleaned + ext)) {
        why = fmt(rserrorchangingname, {cleaned});
        return false;
    }
    std::string candidate = folder + cleaned + ext;
    // An unchanged name leaves newpath empty, so renamefile does nothing for that file.
    if (candidate != path) newpath = candidate;
    return true;
}

void dateienbearbeiten(const RDateienbearbeiten &o, const std::vector<std::string> &paths,
                       const RDateijobHooks &hooks)
{
    // Made once and reused for every file, instead of one pair per file.
    auto simple = std::make_unique<TSimpleTag>();
    auto advanced = std::make_unique<TAdvancedTag>();
    const int32_t count = static_cast<int32_t>(paths.size());
    // i starts at 1 so step reports the files done including the current one, e.g. 1 of 3 for the
    // first.
    for (int32_t i = 1; i <= count; ++i) {
        const std::string &path = paths[static_cast<size_t>(i - 1)];
        if (!hooks.step(i, count, path)) break;
        Debug_Log("Dateinamen bearbeiten: " + path);
        // A blank path is skipped only after step, so the progress still counts it.
        if (trimctl(path).empty()) continue;
        try {
            if (o.ziel == TBearbeitungsziel::Dateiname) renamefile(o, path, hooks);
            else edittags(o, path, *simple, *advanced, hooks);
        } catch (const std::exception &e) {
            // The exception's text is logged for the file and the loop goes on with the next one.
            hooks.log(path, std::string("Exception: \"") + e.what() + "\" ");
        }
    }
}
