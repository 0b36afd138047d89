// What a move of the user's file tells the user when it placed the file at its new name but found
// another file at the old name (see movefile's RenameReport): the file was moved, and the other
// file keeps the old name; or, for a move to another file system, when another program changed
// the file while it was copied (or, where the file system cannot tell, changed or replaced it):
// the file at the old name stays where it is; or when the file could go neither to its new name
// nor back to its old one: the private name it keeps. The same sentence for every box and log
// line that reports a move.
#pragma once

#include <cerrno>
#include <string>

#include "core/os_api_unit.h"
#include "core/stringutil_unit.h"
#include "platform/resstring.h"

namespace movereport {
VX_RESOURCESTRING(rsmovedto, "movereport.rsmovedto", "Die Datei %s wurde nach %s verschoben.");
VX_RESOURCESTRING(rsotherfileatoldname, "movereport.rsotherfileatoldname",
                  "Unter dem alten Namen liegt inzwischen eine andere Datei; sie bleibt dort.");
VX_RESOURCESTRING(rsoldnameunchecked, "movereport.rsoldnameunchecked",
                  "Ob der alte Name noch diese Datei nennt, ließ sich nicht prüfen; er bleibt.");
VX_RESOURCESTRING(rsleftaside, "movereport.rsleftaside",
                  "Was zuletzt den alten Namen trug, liegt jetzt unter: %s");
VX_RESOURCESTRING(rschangedwhilecopied, "movereport.rschangedwhilecopied",
                  "Die Datei %s wurde während des Kopierens von einem anderen Programm geändert; "
                  "sie bleibt, wo sie ist, und wurde nicht verschoben.");
VX_RESOURCESTRING(rsoldcopyat, "movereport.rsoldcopyat",
                  "Die Kopie unter %s enthält ihren Stand vor dieser Änderung.");
VX_RESOURCESTRING(rskeptaside, "movereport.rskeptaside",
                  "Die Datei %s ließ sich weder nach %s verschieben noch unter ihren alten Namen "
                  "zurücklegen; sie liegt jetzt unter: %s");
VX_RESOURCESTRING(rschangedorreplaced, "movereport.rschangedorreplaced",
                  "Die Datei unter %s wurde während des Kopierens von einem anderen Programm "
                  "geändert oder ersetzt und bleibt dort; die Kopie unter %s enthält den Stand "
                  "davor.");
}  // namespace movereport

namespace vx {

// The sentence for a move from source to target that ended with both names kept
// (how.bothnames): where the file is now, and what holds the old name.
inline std::string both_names_text(const std::string &source, const std::string &target,
                                   const RenameReport &how)
{
    using namespace movereport;
    std::string text = fmt(rsmovedto, {source, target}) + " " +
                       (how.unchecked ? rsoldnameunchecked.str() : rsotherfileatoldname.str());
    if (!how.aside.empty()) text += " " + fmt(rsleftaside, {how.aside});
    return text;
}

// The sentence for a move to another file system that found the file changed by another program
// while it was copied (how.changed): the file stays at source, and where the copy of its state
// before the change is, if one took the target name. Where the file system could not tell a
// change from another file put at the source name (how.changedorreplaced), one sentence says
// either, and where the copy is.
inline std::string changed_text(const std::string &source, const std::string &target,
                                const RenameReport &how)
{
    using namespace movereport;
    if (how.changedorreplaced) return fmt(rschangedorreplaced, {source, target});
    std::string text = fmt(rschangedwhilecopied, {source});
    if (how.bothnames) text += " " + fmt(rsoldcopyat, {target});
    return text;
}

// Whether a move that failed (movefile false) left the file under a private name in its folder:
// it could go neither to its new name nor back to its old one, which other programs took.
inline bool kept_aside(const RenameReport &how) { return !how.bothnames && !how.aside.empty(); }

// The sentence for such a move: where the file is now.
inline std::string kept_aside_text(const std::string &source, const std::string &target,
                                   const RenameReport &how)
{
    return fmt(movereport::rskeptaside, {source, target, how.aside});
}

// Moves as movefile does. True when the file is at target: moved, or moved while another file
// took the source name, so that both names stay; `note` then holds the sentence that says so,
// otherwise it is empty. False when the file was not moved (getlastoserror() tells why); `note`
// then holds the sentence for a file that another program changed (or, where that cannot be told
// apart, replaced) while it was copied, which stays where it is; or for a file that could go
// neither to target nor back to source, the sentence that names the private name it keeps
// (*keptat, when given, receives that name); and is empty otherwise.
inline bool move_reported(const std::string &source, const std::string &target, bool failifexists,
                          std::string &note, std::string *keptat = nullptr)
{
    note.clear();
    if (keptat) keptat->clear();
    RenameReport how;
    if (movefile(source, target, failifexists, &how)) return true;
    const int e = errno;
    if (how.changed || how.changedorreplaced) {
        note = changed_text(source, target, how);
        errno = e;
        return false;
    }
    if (kept_aside(how)) {
        note = kept_aside_text(source, target, how);
        if (keptat) *keptat = how.aside;
        errno = e;
        return false;
    }
    if (!how.bothnames) return false;
    note = both_names_text(source, target, how);
    return true;
}

}  // namespace vx
