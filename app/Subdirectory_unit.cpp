/*
 * Implements the directory scanner and its window. TDirectoryWalk does a breadth-first walk in
 * which verzeichnisse is both the queue and the result. seendirs_ and seenfiles_ are keyed by
 * device and inode so that no folder or file is taken twice, and links to folders are held back
 * until every folder reachable by real names has been read. The free helpers supply it with an
 * exclusion list, an extension filter and message formatting. Tsubdirectory is one window per
 * program: verzeichniseinlesen points the walk's progress and status callbacks at its labels, runs
 * the whole walk synchronously while pumping events so that closing the window cancels it, and
 * then shows the log.
 */
#include "app/Subdirectory_unit.h"

#include "core/dateitypen_unit.h"
#include "platform/messagesink.h"
#include "platform/strutil.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/stdctrls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

// Each sub-directory name is compared against these whole names, ignoring ASCII case; "%NAME%"
// entries are first resolved by sdexclusionlist.
const char *const kexclusions[] = {"%ALLUSERSPROFILE%",
                                   "%APPDATA%",
                                   "%PROGRAMDATA%",
                                   "%PROGRAMFILES%",
                                   "%PROGRAMFILES(x86)%",
                                   "%PROGRAMW6432%",
                                   "%SYSTEMROOT%",
                                   "%WINDIR%",
                                   "System Volume Information",
                                   "Recycled",
                                   "$Recycle.Bin",
                                   "Recycler",
                                   "Recycle",
                                   "Windows",
                                   "Windows NT",
                                   "Programme",
                                   "Program Files (x86)",
                                   "Program Files",
                                   "ProgramData",
                                   "Program Data",
                                   "Recovery",
                                   "Perflog",
                                   "Perflogs",
                                   "Config.Msi",
                                   "ElevatedDiagnostics"};

// Entries of one directory between two progress calls.
constexpr unsigned kprogressevery = 512;

// The system text followed by the number; for example, code 2 gives that text plus " (2)".
std::string errtext(int code)
{
    return std::string(std::strerror(code)) + " (" + std::to_string(code) + ")";
}

std::string realpathof(const std::string &path)
{
    char buf[PATH_MAX];
    // An empty result means the path could not be resolved; callers treat empty as "no real path".
    if (!::realpath(path.c_str(), buf)) return {};
    return buf;
}

// True only for "." and ".."; ".x" and "..." are ordinary names.
bool isdotname(const char *n) { return n[0] == '.' && (!n[1] || (n[1] == '.' && !n[2])); }

}  // namespace

bool getfileident(const std::string &path, RFileIdent &ident)
{
    struct stat st;
    // stat follows links, so a link yields its target's identity; ident is left untouched on
    // failure.
    if (::stat(path.c_str(), &st) != 0) return false;
    ident = {st.st_dev, st.st_ino};
    return true;
}

// Example: text "a %s b %d c %s" with args {"X","Y"} gives "a X b Y c %s". Other "%" sequences,
// and a "%" at the end, are copied as they stand.
std::string sdformat(const std::string &text, const std::vector<std::string> &args)
{
    std::string r;
    r.reserve(text.size() + 64);
    size_t next = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 's' || text[i + 1] == 'd') &&
            next < args.size()) {
            r += args[next++];
            ++i;
        } else {
            r += text[i];
        }
    }
    return r;
}

bool checkdirectory(const std::string &dir, std::string &reason)
{
    reason.clear();
    // The handle is only opened and closed again; reason is cleared first, so it is empty on
    // success.
    DIR *dp = ::opendir(dir.c_str());
    if (!dp) {
        reason = errtext(errno);
        return false;
    }
    ::closedir(dp);
    return true;
}

std::vector<std::string> sdexclusionlist(const std::function<const char *(const char *)> &getenv_fn)
{
    std::vector<std::string> list;
    for (const char *e : kexclusions) {
        std::string entry = e;
        // Size above 2 means at least one character lies between the percent signs.
        if (entry.size() > 2 && entry.front() == '%' && entry.back() == '%') {
            std::string var = entry.substr(1, entry.size() - 2);
            const char *v = getenv_fn ? getenv_fn(var.c_str()) : nullptr;
            // Example: a value "C:/Windows/" loses the trailing slash and then the "C:/" prefix,
            // giving "Windows". An unset or empty variable, or a null getenv_fn, leaves the
            // literal "%NAME%" in the list.
            if (v && *v) {
                std::string val = v;
                if (!val.empty() && val.back() == '/') val.pop_back();
                if (val.size() > 3 && val[1] == ':' && val[2] == '/') val.erase(0, 3);
                entry = val;
            }
        }
        list.push_back(entry);
    }
    return list;
}

std::function<bool(std::string_view)> sdextfilter(const std::string &extlist)
{
    std::string list = vx::ascii_upper(vx::trim_view(extlist));
    // A blank list yields an empty function, which the walk treats as admitting every regular
    // file; otherwise matching is done by extinlist against the upper-cased list.
    if (list.empty()) return {};
    return [list](std::string_view name) { return extinlist(name, list); };
}

bool issystemroot(const std::string &dir)
{
    std::string l = vx::ascii_lower(dir);
    // Drive-root spellings are caught textually, even when they cannot be resolved; any other path
    // counts only if it resolves to "/".
    if (l == "c:\\" || l == "c:" || l == "/") return true;
    return !dir.empty() && realpathof(dir) == "/";
}

// run calls this first. shrink_to_fit also releases the memory of a large earlier scan, and the
// flags are reset so that a new run starts clean.
void TDirectoryWalk::leeren()
{
    verzeichnisse.clear();
    verzeichnisse.shrink_to_fit();
    dateien.clear();
    dateien.shrink_to_fit();
    dateiids.clear();
    dateiids.shrink_to_fit();
    log.clear();
    seendirs_.clear();
    seenfiles_.clear();
    dirids_.clear();
    dirids_.shrink_to_fit();
    linkdirs_.clear();
    linkdirs_.shrink_to_fit();
    nextlinkdir_ = 0;
    startfehlt = false;
    abgebrochen = false;
}

bool TDirectoryWalk::excluded(std::string_view name) const
{
    // Only exact whole-name matches after lower-casing count; partial names are not excluded.
    std::string l = vx::ascii_lower(name);
    for (const auto &e : lowerexcl_)
        if (e == l) return true;
    return false;
}

bool TDirectoryWalk::mayremove(const std::string &dir) const
{
    // Only directories that really lie inside the start directory's tree, never the root.
    if (realroot_.empty() || realroot_ == "/") return false;
    std::string rp = realpathof(dir);
    if (rp.empty()) return false;
    // Example: with realroot_ "/m/music", "/m/music" and "/m/music/x" are accepted, but
    // "/m/music2" shares the prefix and is refused because the next character is not '/'.
    return rp == realroot_ ||
           (rp.size() > realroot_.size() && rp.compare(0, realroot_.size(), realroot_) == 0 &&
            rp[realroot_.size()] == '/');
}

void TDirectoryWalk::run(const RScanOptions &opts)
{
    leeren();
    opts_ = opts;
    if (opts_.startdir.empty()) return;
    std::string start = opts_.startdir;
    // The trailing slash lets child paths be built by plain concatenation in scanone.
    if (start.back() != '/') start += '/';
    struct stat st;
    if (::stat(start.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        startfehlt = true;
        return;
    }
    realroot_ = realpathof(start);
    // A walk started at the root never removes directories, whatever the option says.
    if (realroot_ == "/") opts_.leereentfernen = false;
    lowerexcl_.clear();
    for (const auto &e : exclusions) lowerexcl_.push_back(vx::ascii_lower(e));
    // The start is marked seen, so a link back to it is never queued again.
    seendirs_.insert({st.st_dev, st.st_ino});
    verzeichnisse.push_back(start);
    dirids_.assign(1, {st.st_dev, st.st_ino});
    linkdirs_.clear();
    nextlinkdir_ = 0;

    // i runs along the growing queue. The loop stops on cancel, after the start directory alone
    // when sub-directories are off, or when the queue is used up and queuelinkdir adds nothing
    // more.
    for (size_t i = 0;; ++i) {
        const std::string dir = verzeichnisse[i];  // a copy: the queue grows while reading
        if (progress && !progress(dir)) {
            abgebrochen = true;
            break;
        }
        try {
            scanone(dir, dirids_[i]);
        } catch (const std::exception &e) {
            // An exception is logged and the walk goes on with the next queued folder.
            log.push_back("Exception \"" + dir + "\"\n\r" + e.what());
        }
        if (abgebrochen || !opts_.mitunterverz) break;
        if (i + 1 >= verzeichnisse.size() && !queuelinkdir()) break;
    }
}

bool TDirectoryWalk::queuelinkdir()
{
    // Every folder reachable by real names has been read by now, so a link whose folder was
    // seen leads back into the tree (or up to an ancestor) and is passed over.
    while (nextlinkdir_ < linkdirs_.size()) {
        // Only one new link target is queued per call, and run calls this only once the queue is
        // exhausted, so each linked folder's own sub-tree is read before the next link is tried.
        // Links to folders already seen are consumed and dropped.
        const std::string &dir = linkdirs_[nextlinkdir_++];
        struct stat st;
        if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
            seendirs_.insert({st.st_dev, st.st_ino}).second) {
            verzeichnisse.push_back(dir);
            dirids_.push_back({st.st_dev, st.st_ino});
            return true;
        }
    }
    return false;
}

void TDirectoryWalk::scanone(const std::string &dirarg, const RFileIdent &queued)
{
    if (dirarg.empty()) return;
    std::string d = dirarg;
    if (d.back() != '/') d += '/';

    DIR *dp = ::opendir(d.c_str());
    if (!dp) {
        // An unreadable folder is logged with its reason and skipped; the walk goes on.
        log.push_back(sdformat(rsnotread1.str(), {d}) + errtext(errno));
        return;
    }
    if (status) status(rsreadingdir.str());
    const int fd = ::dirfd(dp);
    struct stat dst;
    if (::fstat(fd, &dst) != 0) {
        // With fstat failed, the device used for the d_ino identities and the inode check below is
        // zero.
        dst.st_dev = 0;
    } else if (RFileIdent{dst.st_dev, dst.st_ino} != queued &&
               !seendirs_.insert({dst.st_dev, dst.st_ino}).second) {
        // Swapped since it was queued for a folder already read (a link turned to an
        // ancestor): not read again.
        ::closedir(dp);
        // The folder is already closed here, so the early return leaks no handle.
        return;
    }

    unsigned counter = 0;
    // Inode numbers from the listing are trusted once the first file of the directory shows
    // that they agree with stat(); otherwise every file is looked at with stat().
    enum { unchecked, trusted, statall } inomode = unchecked;
    std::string lastname;
    std::string path;
    for (;;) {
        // errno is reset so that a null readdir can tell the end of the listing from a read error.
        errno = 0;
        struct dirent *ent = ::readdir(dp);
        if (!ent) {
            if (errno != 0)
                log.push_back(sdformat(rsreaderror.str(), {"1", d, lastname}) + "\n\r" +
                              std::strerror(errno));
            break;
        }
        const char *name = ent->d_name;
        // Dot entries are not counted, so a folder holding only them counts as empty.
        if (isdotname(name)) continue;
        ++counter;
        lastname = name;

        bool isdir = false, isfile = false, islink = ent->d_type == DT_LNK;
        RFileIdent id{};
        struct stat est;
        bool havestat = false;
        // DT_UNKNOWN needs lstat-style information to tell a link from what it names. If that call
        // fails, the entry is neither file nor folder and is skipped.
        if (ent->d_type == DT_UNKNOWN && ::fstatat(fd, name, &est, AT_SYMLINK_NOFOLLOW) == 0) {
            islink = S_ISLNK(est.st_mode);
            havestat = !islink;
            isdir = S_ISDIR(est.st_mode);
            isfile = S_ISREG(est.st_mode);
        } else if (ent->d_type == DT_DIR) {
            isdir = true;
        } else if (ent->d_type == DT_REG) {
            isfile = true;
        }
        if (islink) {
            // Links count as what they point to; a dangling link is skipped.
            if (::fstatat(fd, name, &est, 0) == 0) {
                havestat = true;
                isdir = S_ISDIR(est.st_mode);
                isfile = S_ISREG(est.st_mode);
            }
        }
        // Everything else (FIFOs, devices, sockets) is never collected.

        if (isfile) {
            if (!filter || filter(std::string_view(name))) {
                // A stat is only made when none is at hand yet and d_ino is not trusted; links and
                // DT_UNKNOWN entries already have one.
                if (!havestat && inomode != trusted) {
                    if (::fstatat(fd, name, &est, 0) == 0) {
                        havestat = true;
                        // The first stat in the folder decides the mode for the rest of it.
                        if (inomode == unchecked)
                            inomode = (est.st_ino == ent->d_ino && est.st_dev == dst.st_dev)
                                          ? trusted
                                          : statall;
                    }
                }
                if (havestat) {
                    id = {est.st_dev, est.st_ino};
                } else {
                    // d_ino paired with the folder's device; used in trusted mode or when stat
                    // failed.
                    id = {dst.st_dev, static_cast<ino_t>(ent->d_ino)};
                }
                // An entry that stat now shows as not a regular file is dropped.
                if (!havestat || S_ISREG(est.st_mode)) {
                    // Inserts only for a new identity; the index stored is the slot the path is
                    // about to take in dateien.
                    const auto [seen, fresh] = seenfiles_.try_emplace(
                        id, RSeenFile{dateien.size(), islink});
                    if (fresh) {
                        path.assign(d).append(name);
                        dateien.push_back(path);
                        dateiids.push_back(id);
                    } else if (seen->second.bylink && !islink) {
                        // Listed by a link so far: the file's own path takes its place, so
                        // that the functions act on the file, not on the link.
                        dateien[seen->second.index].assign(d).append(name);
                        seen->second.bylink = false;
                    }
                }
            }
        } else if (isdir && opts_.mitunterverz) {
            // Exclusion applies only to folders; an excluded name is logged only when
            // logausgeschlossen is set.
            if (excluded(name)) {
                if (opts_.logausgeschlossen) log.push_back(sdformat(rsnotread2.str(), {name, d}));
            } else if (islink) {
                // Read only after every folder reachable by real names, so that a folder
                // inside the tree is listed by its own path, whichever name the listing
                // returns first.
                linkdirs_.push_back(d + name);
            } else {
                // The identity of a sub-folder always comes from a stat, never from d_ino.
                if (!havestat && ::fstatat(fd, name, &est, 0) == 0) havestat = true;
                // A directory already queued is read once only: no loops, no file twice.
                if (havestat && S_ISDIR(est.st_mode) &&
                    seendirs_.insert({est.st_dev, est.st_ino}).second) {
                    verzeichnisse.push_back(d + name);
                    dirids_.push_back({est.st_dev, est.st_ino});
                }
            }
        }

        // The progress call comes at entries 512, 1024, and so on. On cancel, the rest of this
        // folder stays unread.
        if (counter % kprogressevery == 0 && progress && !progress(d)) {
            abgebrochen = true;
            break;
        }
    }
    ::closedir(dp);

    // Every entry counts, filtered files included, so a folder holding only non-matching files is
    // never removed; neither is one left on cancel.
    if (counter == 0 && opts_.leereentfernen && !abgebrochen) {
        if (status) status(rsremovingdir.str());
        // Removal happens only inside the start tree and acts on the real path; when mayremove
        // refuses, nothing is logged.
        if (mayremove(d)) {
            std::string rp = realpathof(d);
            if (rp.empty() || ::rmdir(rp.c_str()) != 0)
                log.push_back(sdformat(rsremoveerror.str(), {d}));
        }
        if (status) status("- -");
    }
}

// ---- The scanner window ----

namespace {

// Set by the constructor and cleared by the destructor, so it always names the live window or is
// null.
Tsubdirectory *g_subdirectory = nullptr;

double clocknow()
{
    // steady_clock is monotonic, so clock changes cannot stall or rush the repaint interval.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Status repaints at most this often (seconds); the walk itself never waits for them.
constexpr double kpaintinterval = 0.1;

}  // namespace

Tsubdirectory &subdirectory()
{
    // The constructor registers itself in g_subdirectory; the application root is the owner.
    if (!g_subdirectory) new Tsubdirectory(ui::app().root());
    return *g_subdirectory;
}

bool subdirectoryexists() { return g_subdirectory != nullptr; }

bool subdirectoryvisible() { return g_subdirectory && g_subdirectory->showing(); }

Tsubdirectory::Tsubdirectory(ui::Component *owner) : TFormHook(owner)
{
    ui::Binding b;
    b.field("Infobox1", Infobox1)
        .field("Infobox2", Infobox2)
        .field("aktuellesverzeichnis", aktuellesverzeichnis)
        .field("statuslabel", statuslabel)
        .field("p_status", p_status)
        .field("abbrechen", abbrechen)
        .field("Log", Log);
    b.on("FormCreate", this, &Tsubdirectory::FormCreate)
        .on("FormDestroy", this, &Tsubdirectory::FormDestroy)
        .on("abbrechenClick", this, &Tsubdirectory::abbrechenClick);
    load("/vx/forms/Subdirectory_unit.json", b);
    g_subdirectory = this;
}

Tsubdirectory::~Tsubdirectory()
{
    // The pointer is cleared only when it names this window.
    if (g_subdirectory == this) g_subdirectory = nullptr;
}

void Tsubdirectory::FormCreate(ui::Component *)
{
    leeren();
    // The exclusions come from the process environment each time the form is created.
    walk_.exclusions = sdexclusionlist(::getenv);
}

void Tsubdirectory::FormDestroy(ui::Component *) { leeren(); }

// Closing makes showing() false; tick returns that, so the walk stops at its next progress call.
void Tsubdirectory::abbrechenClick(ui::Component *) { close(); }

void Tsubdirectory::leeren() { walk_.leeren(); }

void Tsubdirectory::statusanzeigen(const std::string &text)
{
    // Unchanged text causes no repaint.
    if (statuslabel->caption() == text) return;
    statuslabel->set_caption(text);
    Infobox2->repaint();
}

// Progress of the walk: repaints the status and lets the event loop run (so that the cancel
// button works) at most every kpaintinterval; returns whether the scan goes on.
bool Tsubdirectory::tick(const std::string &dir, bool force)
{
    const double now = clocknow();
    // Example: lastpaint_ 10.00 and a call at 10.05 return at once without painting; a call at
    // 10.12 repaints and runs the event loop.
    if (force || now - lastpaint_ >= kpaintinterval) {
        lastpaint_ = now;
        aktuellesverzeichnis->set_caption(dir);
        static const char *const kbusy[] = {"---", " /", "---", " \\"};
        // busy_ steps through four frames, so the spinner cycles.
        p_status->set_caption(kbusy[busy_++ % 4]);
        // Only log lines added since the last tick are appended; logshown_ counts those already
        // shown.
        for (; logshown_ < walk_.log.size(); ++logshown_) Log->add_line(walk_.log[logshown_]);
        ui::app().process_messages();
    }
    return showing();
}

void Tsubdirectory::verzeichniseinlesen(const std::string &startdir, const std::string &extlist,
                                        bool mitunterverz, bool leereentfernen,
                                        bool logausgeschlossen)
{
    leeren();
    // An empty start clears the results without showing the window.
    if (startdir.empty()) return;
    std::string start = startdir;
    if (start.back() != '/') start += '/';
    set_caption(rscaptionstart.str());
    aktuellesverzeichnis->set_caption(start);
    statuslabel->set_caption(rsreadingdirstart.str());
    abbrechen->set_caption(rsabbort.str());
    Log->clear();
    logshown_ = 0;
    show();

    struct stat st;
    // The window is already on screen when the warning appears; the walk does not run and the
    // results stay empty.
    if (::stat(start.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        vx::show_warning(rsdirdoesnotexists.str());
        return;
    }

    walk_.filter = sdextfilter(extlist);
    // The callbacks capture this and are cleared after the run, so the walk holds no links into
    // the window between scans.
    walk_.progress = [this](const std::string &dir) { return tick(dir, false); };
    walk_.status = [this](const std::string &text) { statusanzeigen(text); };
    // Starting the clock now makes the first repaint wait one interval.
    lastpaint_ = clocknow();
    RScanOptions o;
    o.startdir = start;
    o.mitunterverz = mitunterverz;
    o.leereentfernen = leereentfernen;
    o.logausgeschlossen = logausgeschlossen;
    walk_.run(o);
    walk_.progress = nullptr;
    walk_.status = nullptr;

    // Log lines added after the last tick are shown here.
    for (; logshown_ < walk_.log.size(); ++logshown_) Log->add_line(walk_.log[logshown_]);
    set_caption(rscaptionfin.str());
    aktuellesverzeichnis->set_caption("--");
    statuslabel->set_caption("--");
    p_status->set_caption(" ");
    // With problems logged, the window stays open with a close caption and a message; otherwise it
    // closes itself.
    if (!walk_.log.empty()) {
        abbrechen->set_caption(rsclose.str());
        ui::message_dlg(
            rsfinishedreadingdirectory1.str() + "\n\r" + rsfinishedreadingdirectory2.str(),
            ui::MsgDlgType::Information, ui::mbOK);
    } else {
        close();
    }
}

VX_REGISTER_FORM(Tsubdirectory);
