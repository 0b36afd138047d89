#include "duplicates/engine/dplistaction_unit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/movereport.h"
#include "core/stringutil_unit.h"
#include "core/syspfadutil_unit.h"
#include "core/textfile_unit.h"
#include "duplicates/engine/auswerten_auto_unit.h"

using dpgroups::TRemoveCheck;

namespace dplistaction {

namespace {

bool present(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string folderof(const std::string &path) { return path.substr(0, path.rfind('/') + 1); }

// The path a line names: the line itself, or, when only that is a row of the table, the line
// without the blanks an editor may have added.
std::string linepath(const dpgroups::TDupGroupIndex &index, const std::string &line)
{
    if (index.isrow(line)) return line;
    std::string trimmed = trimctl(line);
    return index.isrow(trimmed) ? trimmed : line;
}

// The check right before a file is touched: the run's checker, or the whole groups walked for
// every line (the plain form the checker must agree with).
class Check {
public:
    Check(const dpgroups::TDupGroupIndex &index, bool plain)
        : index_(index), plain_(plain), fast_(index)
    {
    }
    TRemoveCheck operator()(const std::string &path)
    {
        return plain_ ? dpgroups::checkremovable(index_, path) : fast_.check(path);
    }

private:
    const dpgroups::TDupGroupIndex &index_;
    bool plain_;
    dpgroups::TRemoveChecker fast_;
};

void deleteline(const dpgroups::TDupGroupIndex &index, Check &check, const std::string &path,
                IListActionHost &host)
{
    RLineResult r;
    r.path = path;
    r.reason = check(path);
    if (r.reason == TRemoveCheck::missing) return;  // gone already: skipped silently
    if (r.reason != TRemoveCheck::ok) {
        r.outcome = TLineOutcome::refused;
        host.result(r);
        return;
    }
    if (unlink(path.c_str()) != 0) {
        r.outcome = TLineOutcome::failed;
        r.error = errno;
        host.result(r);
        return;
    }
    host.result(r);

    RLineResult c;
    c.path = path + "(D)";
    c.companion = true;
    if (!present(c.path)) return;
    if (!companionremovable(index, c.path, c.reason)) {
        c.outcome = TLineOutcome::refused;
    } else if (unlink(c.path.c_str()) != 0) {
        c.outcome = TLineOutcome::failed;
        c.error = errno;
    }
    host.result(c);
}

void moveline(Check &check, const RListOptions &o, const std::string &path, IListActionHost &host)
{
    RLineResult r;
    r.path = path;
    r.reason = check(path);
    if (r.reason == TRemoveCheck::missing) {
        r.outcome = TLineOutcome::failed;
        r.error = ENOENT;
        host.result(r);
        return;
    }
    if (r.reason != TRemoveCheck::ok) {
        r.outcome = TLineOutcome::refused;
        host.result(r);
        return;
    }
    if (o.withstructure) {
        std::string target = dpgroups::structuredtarget(o.folder, path);
        if (target.empty()) {
            r.outcome = TLineOutcome::badtarget;
            host.result(r);
            return;
        }
        std::string dir = folderof(target);
        // A link inside the chosen folder would lead the file, and the folders made for it,
        // elsewhere: checked before anything is made, and again after.
        if (!dpgroups::creatableunder(dir, o.folder)) {
            r.outcome = TLineOutcome::badtarget;
            host.result(r);
            return;
        }
        struct stat st;
        if (stat(dir.c_str(), &st) == 0) {
            // There already, and checked above.
        } else if (!forcedir(dir)) {
            RLineResult d = r;
            d.outcome = TLineOutcome::dirfailed;
            d.target = dir;
            host.result(d);
        } else if (!dpgroups::folderunder(dir, o.folder)) {
            r.outcome = TLineOutcome::badtarget;
            host.result(r);
            return;
        }
        r.target = target;
        // Checked again right before the move: the folder was made in between.
        r.reason = check(path);
        if (r.reason != TRemoveCheck::ok) {
            r.outcome = TLineOutcome::refused;
        } else if (present(target)) {
            r.outcome = TLineOutcome::failed;
            r.error = EEXIST;
        } else if (!vx::move_reported(path, target, true, r.note)) {
            r.outcome = TLineOutcome::failed;
            r.error = getlastoserror();
        }
        host.result(r);
        return;
    }
    r.outcome = TLineOutcome::failed;
    r.error = EEXIST;
    for (const std::string &target : dpgroups::flattargets(o.folder, path)) {
        if (present(target)) continue;
        r.reason = check(path);
        if (r.reason != TRemoveCheck::ok) {
            r.outcome = TLineOutcome::refused;
            break;
        }
        // A file another program put at the old name meanwhile is not moved on in its place.
        if (vx::move_reported(path, target, true, r.note)) {
            r.outcome = TLineOutcome::done;
            r.target = target;
            break;
        }
        r.error = getlastoserror();
        // A file that another program changed while it was copied stays where it is.
        if (r.error != EEXIST || !r.note.empty()) break;
    }
    host.result(r);
}

}  // namespace

bool companionremovable(const dpgroups::TDupGroupIndex &index, const std::string &companion,
                        TRemoveCheck &reason)
{
    dpgroups::TFileId id;
    reason = TRemoveCheck::ok;
    if (index.isrow(companion)) reason = TRemoveCheck::tablerow;
    else if (!dpgroups::regularfileid(companion, id)) reason = TRemoveCheck::notregular;
    return reason == TRemoveCheck::ok;
}

bool runlistaction(const std::string &listfile, const dpgroups::TDupGroupIndex &index,
                   const RListOptions &options, IListActionHost &host)
{
    TTextFileReader reader(listfile);
    Check check(index, options.plaincheck);
    int32_t position = 0;
    while (!reader.Eof()) {
        std::string line;
        reader.ReadLine(line);
        if (autoselect::islistpath(line)) {
            std::string path = linepath(index, line);
            if (options.action == TListAction::remove) deleteline(index, check, path, host);
            else moveline(check, options, path, host);
        }
        if (!host.lineend(++position)) return false;
    }
    return true;
}

}  // namespace dplistaction
