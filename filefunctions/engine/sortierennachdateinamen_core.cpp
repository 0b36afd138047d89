/*
 * Derives a folder name from the text before a separator in each file name. Each file goes to
 * sortmovefile with that folder as both the queue key and the folder to make. namegroup does the
 * splitting; sortbynames checks the file and chooses the root.
 */
#include "filefunctions/engine/sortierennachdateinamen_core.h"

#include <sys/stat.h>

#include "core/debug_unit.h"
#include "core/stringutil_unit.h"
#include "filefunctions/engine/ffpathparts.h"
#include "filefunctions/engine/ffsortmove.h"
#include "platform/strutil.h"
#include "table/dyngrid_unit.h"

using namespace DI_funktion_sortierennachdateinamen_Unit;

std::string namegroup(const std::string &filename, const RSortByNamesOptions &o, std::string *raw)
{
    if (raw) raw->clear();
    if (filename.empty()) return {};
    // m is the number of characters that must come before a separator. With "3", the '-' of
    // "Abc-x.mp3" (index 3, position 4) counts, but that of "Ab-x.mp3" (position 3) does not.
    const int64_t m = vx::int64_or(trimctl(o.minchars), 0);
    const std::vector<std::string> chars = utf8chars(filename);
    const auto isblank = [&](size_t k) { return k < chars.size() && chars[k] == " "; };
    for (size_t j = 0; j < chars.size(); ++j) {
        bool issep = false;
        for (const std::string &s : o.separators)
            if (!s.empty() && chars[j] == s) issep = true;
        // Positions count from 1: the character at index j stands at position j + 1.
        if (!issep || static_cast<int64_t>(j + 1) <= m) continue;
        // The first and last characters never pass this test, and the blank before the separator
        // stays in the group until it is cleaned.
        if (o.blanksaround && !(j > 0 && isblank(j - 1) && isblank(j + 1))) continue;
        std::string group;
        for (size_t k = 0; k < j; ++k) group += chars[k];
        if (raw) *raw = group;
        return validfilename(group, o.replacement);
    }
    return {};
}

void sortbynames(const TdynGrid &files, const RSortByNamesOptions &o, const RDateijobHooks &hooks)
{
    const RFFSortMoveTexts texts{rsstatactcreatingdir.str(), rsstatlogerrorcreatingdir.str(),
                                 rsstatactmovingfile.str(), rserrormovingfile.str()};
    hooks.aktion(rsstatactsorting.str());
    const int count = files.getrowcount();
    for (int i = 0; i < count; ++i) {
        const std::string path = files.getcell(0, i);
        if (!hooks.step(i + 1, count, path)) break;
        Debug_Log("MP3s automatisch sortieren (Dateinamen): " + path);
        struct stat st;
        if (path.empty() || stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;

        // The group comes from the trimmed name; the file keeps its name as the disk has it.
        const std::string filename = extractfilenameexact(path);
        std::string raw;
        const std::string group = namegroup(trimctl(filename), o, &raw);
        // A non-empty raw means a separator was found; without one, group is empty and the length
        // test below skips the file.
        if (!raw.empty() && !issafepathpart(group)) {
            // A group of blanks names nothing; anything else that is not a safe name is told.
            if (!trimctl(raw).empty()) hooks.log(path, rslogunsafefolder.str());
            continue;
        }
        if (utf8chars(group).size() < 2 || path.size() < 2) continue;
        std::string root = extractdirexact(path);
        if (root.empty() || root.back() != '/') root += "/";
        const std::string ownfolder = extractfilenametrim(root.substr(0, root.size() - 1));
        // A file that already sits in a folder named like its group stays, so it is not moved into
        // a nested folder of the same name. The names are compared in upper case.
        if (o.usesourcedir && uppercaseumlaut(trimctl(group)) == uppercaseumlaut(ownfolder))
            continue;
        if (!o.usesourcedir) root = o.root;
        const std::string folder = root + group;
        sortmovefile(folder, folder, path, folder + "/" + filename, o.singlefiles, false, texts,
                     hooks);
    }
}
