#include "filefunctions/engine/dateinamenaustags_core.h"

#include <cerrno>

#include "core/debug_unit.h"
#include "core/movereport.h"
#include "core/stringutil_unit.h"
#include "filefunctions/engine/ffpathparts.h"
#include "table/dyngrid_unit.h"
#include "tags/tag_advanced_unit.h"
#include "tags/tag_simple_unit.h"

using namespace DI_funktion_dateinamenaustags_Unit;

std::string namefromtags(RFFTagValues values, const RNamesFromTagsOptions &o, bool &complete,
                         bool *refused)
{
    for (auto &v : values) v = trimctl(v);
    std::string &track = values[fffield_track];
    if (track.size() == 1) track = std::string(1, '0') + track;
    std::string name;
    complete = true;
    for (size_t s = 0; s < 4; ++s) {
        const int field = o.fields[s];
        if (field <= fffield_none || field > kfffieldcount) break;
        std::string sep = s == 0 ? std::string() : o.separators[s - 1];
        if (o.separatorblanks) sep = " " + sep + " ";
        const std::string &value = values[static_cast<size_t>(field)];
        if (value.empty()) complete = false;
        else name += sep + value;
    }
    name = trimctl(o.starttext + trimctl(name) + o.stoptext);
    std::string cleaned = validfilename(name, o.replacement);
    if (refused) *refused = !name.empty() && !issafepathpart(cleaned);
    if (o.evenifincomplete) complete = true;
    return cleaned;
}

namespace {

std::string foldkey(const std::string &path) { return uppercaseumlaut(trimctl(path)); }

// The file name's extension: its text from the last "." on.
std::string extensionof(const std::string &path)
{
    const size_t slash = path.rfind('/');
    const std::string fname = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = fname.rfind('.');
    return dot == std::string::npos ? std::string() : fname.substr(dot);
}

}  // namespace

std::string renametoname(const std::string &oldpath, const std::string &name, bool &ok,
                         std::string *note)
{
    ok = true;
    std::string said;
    if (!note) note = &said;
    note->clear();
    // The file's own folder as the disk has it: a trailing blank of its name stays.
    const std::string dir = extractdirexact(oldpath) + "/";
    const std::string ext = extensionof(oldpath);
    const std::string own = foldkey(oldpath);
    for (long n = 0;; ++n) {
        const std::string candidate = n == 0 ? dir + name + ext
                                             : dir + name + "(" + std::to_string(n) + ")" + ext;
        if (foldkey(candidate) == own) return {};
        if (ffpathexists(candidate)) continue;
        Debug_Log("Dateinamenwiederherstellung: Umbenennen von \n\r" + oldpath + "\n\r" + "nach" +
                  "\n\r" + candidate);
        // The no-replace rename has the last word: a name taken since the look above sends the
        // file on to the next number. A file another program put at the old name meanwhile is
        // not this file: it is never renamed in its place.
        if (vx::move_reported(oldpath, candidate, true, *note)) return candidate;
        const int err = getlastoserror();
        // A file that could take neither name keeps a private one, which the note gives: what
        // has the old name now is not this file.
        if (err == EEXIST && note->empty()) continue;
        // A file that is gone is not renamed and not reported.
        ok = err == ENOENT && !ffpathexists(oldpath);
        return ok ? std::string() : candidate;
    }
}

void renamefromtags(const TdynGrid &files, const RNamesFromTagsOptions &o,
                    const RDateijobHooks &hooks)
{
    TSimpleTag simple;
    TAdvancedTag advanced;
    hooks.aktion(rsstatactrunning.str());
    const int count = files.getrowcount();
    for (int i = 1; i <= count; ++i) {
        const std::string path = files.getcell(0, i - 1);
        if (!hooks.step(i, count, path)) break;
        Debug_Log("ID3 automatisch eintragen: " + path);
        if (trimctl(path).empty()) continue;

        RFFTagValues values;
        const std::string error = readmergedtags(simple, advanced, path, values);
        if (!error.empty()) hooks.log(path, error);

        hooks.aktion(rsstatactprocessing.str());
        bool complete = true, refused = false;
        const std::string name = namefromtags(values, o, complete, &refused);
        if (o.onlywithchar && path.find(o.onlychar) == std::string::npos) complete = false;
        if (!complete) continue;
        // Only a file that is to be renamed is told that its tags give no usable name.
        if (refused) {
            hooks.log(path, rslogunsafename.str());
            continue;
        }
        if (name.empty()) continue;
        if (foldkey(path) == foldkey(extractdirexact(path) + "/" + name + extensionof(path)))
            continue;
        hooks.aktion(rsstatactrenaming.str());
        bool ok = true;
        std::string note;
        const std::string target = renametoname(path, name, ok, &note);
        if (!ok) hooks.log(path + " -> " + target, note.empty() ? rslogerrorrenamingfile.str() : note);
        else if (!note.empty()) hooks.log(path, note);
    }
}
