/*
 * Builds a folder name and an optional sub-folder name from a file's merged tag values. The file
 * goes to sortmovefile with that path as queue key, folder to make and target folder. Files whose
 * values give no name stay where they are, and only unsafe names are logged.
 */
#include "filefunctions/engine/sortierennachtags_core.h"

#include "core/debug_unit.h"
#include "core/stringutil_unit.h"
#include "filefunctions/engine/ffpathparts.h"
#include "filefunctions/engine/ffsortmove.h"
#include "table/dyngrid_unit.h"
#include "tags/tag_advanced_unit.h"
#include "tags/tag_simple_unit.h"

using namespace DI_funktion_sortierennachtags_Unit;

namespace {

std::string partvalue(const RFFTagValues &values, int field, bool firstletter)
{
    // Item 0 and any number past the seventh field give an empty part.
    if (field <= fffield_none || field > kfffieldcount) return {};
    const std::string &v = values[static_cast<size_t>(field)];
    return firstletter ? firstchar(v) : v;
}

}  // namespace

bool tagfoldernames(const RFFTagValues &values, const RSortByTagsOptions &o, std::string &folder,
                    std::string &subfolder)
{
    std::string name = partvalue(values, o.fields[0], o.firstletter[0]);
    if (o.fields[1] > fffield_none) {
        // The " - " joins only after a non-empty first part: artist "Abba" with album "Gold" gives
        // "Abba - Gold", and an empty artist gives "Gold".
        if (!name.empty()) name += " - ";
        name += partvalue(values, o.fields[1], o.firstletter[1]);
    }
    const std::string sub = partvalue(values, o.fields[2], o.firstletter[2]);
    const TFFPart f = cleanpathpart(name, o.replacement, folder);
    const TFFPart s = cleanpathpart(sub, o.replacement, subfolder);
    // An empty part is accepted; only a value that had content but cleaned to nothing usable
    // fails.
    return f != TFFPart::refused && s != TFFPart::refused;
}

void sortbytags(const TdynGrid &files, const RSortByTagsOptions &o, const RDateijobHooks &hooks)
{
    TSimpleTag simple;
    TAdvancedTag advanced;
    const RFFSortMoveTexts texts{rsstatactcreatingdir.str(), rsstatlogerrorcreatingdir.str(),
                                 rsstatactmovingfile.str(), rserrormovingfile.str()};
    hooks.aktion(rsstatactsorting.str());
    const int count = files.getrowcount();
    for (int i = 1; i <= count; ++i) {
        const std::string path = files.getcell(0, i - 1);
        if (!hooks.step(i, count, path)) break;
        Debug_Log("MP3s automatisch sortieren (Alben): " + path);
        if (path.empty()) continue;

        hooks.aktion(rsstatactreadingtag.str());
        RFFTagValues values;
        // A failed read is logged, but the file is still sorted by whatever values were read.
        const std::string error = readmergedtags(simple, advanced, path, values);
        if (!error.empty()) hooks.log(path, error);

        std::string folder, sub;
        if (!tagfoldernames(values, o, folder, sub)) {
            hooks.log(path, rslogunsafefolder.str());
            continue;
        }
        if (folder.empty()) continue;
        std::string root = o.root;
        if (o.usesourcedir) {
            // The file's folder as the disk has it (a trailing blank of its name stays).
            root = extractdirexact(path);
            if (root.empty() || root.back() != '/') root += "/";
        }
        std::string target = root + folder + "/";
        if (!sub.empty()) target += sub + "/";
        // createparents is true, so every missing level is made, the sub-folder included; each
        // sub-folder is its own queue key.
        sortmovefile(target, target, path, target + extractfilenameexact(path), o.singlefiles, true,
                     texts, hooks);
    }
}
