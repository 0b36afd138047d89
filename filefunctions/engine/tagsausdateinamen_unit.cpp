#include "filefunctions/engine/tagsausdateinamen_unit.h"

#include <exception>
#include <memory>

#include "core/debug_unit.h"
#include "core/stringutil_unit.h"
#include "filefunctions/engine/codepoints_unit.h"
#include "platform/resstring.h"
#include "tags/tag_advanced_unit.h"
#include "tags/tag_genrelist_unit.h"
#include "tags/tag_save_unit.h"
#include "tags/tag_simple_unit.h"

using tagsausdateinamen_texts::rsstatactdeletingtag2;
using tagsausdateinamen_texts::rsstatactreadingtag1;
using tagsausdateinamen_texts::rsstatactreadingtag2;
using tagsausdateinamen_texts::rsstatactworking;
using tagsausdateinamen_texts::rsstatactwritingtag1;
using tagsausdateinamen_texts::rsstatactwritingtag2;

namespace {

// A save that failed after the file's first byte was written (%s: the file with the whole new
// content).
VX_RESOURCESTRING(rsfileincomplete, "DI_funktion_tagsausdateinamen_unit.rsfileincomplete",
                  "Die Datei ist nur zum Teil geschrieben und damit unvollständig. Der vollständige "
                  "neue Inhalt steht in der Datei %s.");
VX_RESOURCESTRING(rsstatlogerrorwritingtag1,
                  "DI_funktion_tagsausdateinamen_unit.rsstatlogerrorwritingtag1",
                  "Es ist ein Fehler beim Speichern des Tags (V1/simple) aufgetreten:");
VX_RESOURCESTRING(rsstatlogerrorwritingtag2,
                  "DI_funktion_tagsausdateinamen_unit.rsstatlogerrorwritingtag2",
                  "Es ist ein Fehler beim Speichern des Tags (V2/advanced) aufgetreten:");

const char *const kfirstimage = "<firstimageinfolder>";

void store(RTagwerte &werte, int field, const std::u32string &part)
{
    if (field >= 1 && field <= 7)
        werte[static_cast<size_t>(field - 1)] = vx::ff::to_utf8(vx::ff::trim32(part));
}

// What to do with one file's two tags.
void settags(const RTagwerte &w, TSimpleTag &s, TAdvancedTag &a)
{
    std::string *simple[7] = {&s.tags.track, &s.tags.title, &s.tags.artist, &s.tags.album,
                              &s.tags.year,  &s.tags.genre, &s.tags.comment};
    for (size_t i = 0; i < 7; ++i) {
        if (w[i].empty()) continue;
        // The simple tag stores a genre as its ID3v1 number: the list's names reach it in the
        // ID3v1 table's spelling.
        *simple[i] = i == 5 ? vx::tags::simpletaggenre(w[i]) : w[i];
        switch (i) {
        case 0: a.settrack(w[i]); break;
        case 1: a.settitle(w[i]); break;
        case 2: a.setartist(w[i]); break;
        case 3: a.setalbum(w[i]); break;
        case 4: a.setyear(w[i]); break;
        case 5: a.setgenre(w[i]); break;
        default: a.setcomment(w[i]); break;
        }
    }
}

void addcover(const RTagsausdateinamen &o, const std::string &path, TAdvancedTag &a)
{
    std::string file;
    if (lowercaseumlaut(trimctl(o.cover)) == kfirstimage) {
        file = findcoverimage(path, "");
    } else {
        file = o.cover;
    }
    if (file.empty()) return;
    // A cover that is missing or cannot be read is left out for this file without a word; the
    // tags are still written.
    try {
        a.addcoverfromfile(file, 3);
    } catch (const std::exception &) {
    }
}

void onefile(const RTagsausdateinamen &o, const std::string &path, TSimpleTag &simple,
             TAdvancedTag &advanced, const RDateijobHooks &hooks)
{
    RTagwerte w;
    // A name without any separator and no field for such names stores nothing; the fixed
    // values below still apply.
    if (o.id3ausdateiname) dateinamezerlegen(o.schema, filenamewithoutext(path), w);
    if (o.verzalsalbumeintragen) w[3] = albumfoldername(path);
    if (o.album_eintragen && !o.album.empty()) w[3] = o.album;
    if (o.jahr_eintragen && !o.jahr.empty()) w[4] = o.jahr;
    if (o.genre_eintragen && !o.genre.empty()) w[5] = o.genre;

    simple.clear();
    advanced.clear(false);
    if (o.tagmerge) {
        // A tag that was not read whole refuses its write itself (the tag layer keeps that).
        hooks.aktion(rsstatactreadingtag1);
        simple.readfromfile(path);
        hooks.aktion(rsstatactreadingtag2);
        advanced.readfromfile(path, 1);
    }
    settags(w, simple, advanced);
    if (o.gruppewertung_eintragen) {
        advanced.setrating(o.wertung);
        advanced.setgroups(o.gruppe);
    }
    if (o.cover_eintragen && !o.cover.empty()) addcover(o, path, advanced);

    // Both tags are one save. A tag to be merged that could not be read completely is not
    // written (the fields that were not read would be lost), and then neither is the other.
    hooks.aktion(rsstatactwritingtag1);
    if (o.id3v2erstellen) hooks.aktion(rsstatactwritingtag2);
    const vx::tags::RTagSaveResult r = vx::tags::savetags(
        path, &simple, o.id3v2erstellen ? &advanced : nullptr, hooks.saveprogress, o.unicode);
    if (r.simple != vx::tags::TagSaveState::written)
        hooks.log(path, rsstatlogerrorwritingtag1.str() + "\r (" + simple.lasterror + ")");
    if (o.id3v2erstellen && r.advanced != vx::tags::TagSaveState::written)
        hooks.log(path, rsstatlogerrorwritingtag2.str() + "\r (" + advanced.getlasterror() + ")" +
                            (r.incomplete.empty() ? std::string()
                                                  : "\r" + fmt(rsfileincomplete, {r.incomplete})));
    if (o.id3v2loeschen) {
        hooks.aktion(rsstatactdeletingtag2);
        advanced.removetags(path, hooks.saveprogress);
    }
}

}  // namespace

bool dateinamezerlegen(const RDateinamenschema &schema, const std::string &name, RTagwerte &werte)
{
    werte = {};
    std::u32string s = vx::ff::trim32(vx::ff::to_codepoints(name));
    if (s.empty()) return false;
    auto sep = [](const std::string &t) -> char32_t {
        std::u32string c = vx::ff::to_codepoints(t);
        return c.empty() ? 0 : c[0];
    };
    const char32_t seps[4] = {sep(schema.separator1), sep(schema.separator2),
                              sep(schema.separator3), 0};
    const int fields[4] = {schema.wahl1, schema.wahl2, schema.wahl3, schema.wahl4};
    size_t k = 0;  // part index 0..3
    std::u32string part;
    const size_t n = s.size();
    for (size_t j = 0; j < n; ++j) {
        char32_t c = s[j];
        bool issep = seps[k] != 0 && c == seps[k];
        if (issep && schema.nurmitleerzeichen)
            issep = j > 0 && j + 1 < n && s[j - 1] == U' ' && s[j + 1] == U' ';
        bool last = j + 1 == n;
        if (!last && !issep) {
            part.push_back(c);
            continue;
        }
        if (last) part.push_back(c);
        size_t field = k;
        if (issep && k < 3) ++k;
        store(werte, fields[field], part);
        part.clear();
    }
    if (k == 0) {
        werte = {};
        store(werte, schema.wahlsonst, s);
        return false;
    }
    for (std::string &v : werte) v = trimctl(v);
    return true;
}

void tagsnachtragen(const RTagsausdateinamen &o, const std::vector<std::string> &paths,
                    const RDateijobHooks &hooks)
{
    auto simple = std::make_unique<TSimpleTag>();
    auto advanced = std::make_unique<TAdvancedTag>();
    const int32_t count = static_cast<int32_t>(paths.size());
    std::string path;
    try {
        for (int32_t i = 1; i <= count; ++i) {
            path = paths[static_cast<size_t>(i - 1)];
            if (!hooks.step(i, count, path)) break;
            hooks.aktion(rsstatactworking);
            Debug_Log("ID3 automatisch eintragen: " + path);
            if (trimctl(path).empty()) continue;
            onefile(o, path, *simple, *advanced, hooks);
        }
    } catch (const std::exception &e) {
        hooks.log(path, e.what());
    }
}
