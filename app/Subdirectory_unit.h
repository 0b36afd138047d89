// The directory scanner: a breadth-first walk of a start directory that collects its directories
// and its regular files (optionally filtered by extension), logs what it cannot read, can remove
// the empty directories it meets, and never collects the same file twice (a file met by its own
// name and by a symbolic link is listed by its own name; so is a folder inside the tree).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/resstring.h"
#include "windowkit/formhook_unit.h"

VX_RESOURCESTRING(rscaptionstart, "subdirectory_unit.rscaptionstart", "Lese Verzeichnisse");
VX_RESOURCESTRING(rscaptionfin, "subdirectory_unit.rscaptionfin",
                  "Lese Verzeichnisse (abgeschlossen)");
VX_RESOURCESTRING(rsreadingdirstart, "subdirectory_unit.rsreadingdirstart",
                  "Verzeichnisscanner wird gestartet...");
VX_RESOURCESTRING(rsreadingdir, "subdirectory_unit.rsreadingdir",
                  "Dateien und Unterverzeichnisse werden ermittelt...");
VX_RESOURCESTRING(rsremovingdir, "subdirectory_unit.rsremovingdir", "entferne leeres Verzeichnis");
VX_RESOURCESTRING(rsabbort, "subdirectory_unit.rsabbort", "abbrechen");
VX_RESOURCESTRING(rsclose, "subdirectory_unit.rsclose", "schließen");
VX_RESOURCESTRING(rsdirdoesnotexists, "subdirectory_unit.rsdirdoesnotexists",
                  "Übergebenes Startverzeichnis muss existieren!");
VX_RESOURCESTRING(rsfinishedreadingdirectory1, "subdirectory_unit.rsfinishedreadingdirectory1",
                  "Verzeichnisse und Dateien wurden erfasst.");
VX_RESOURCESTRING(rsfinishedreadingdirectory2, "subdirectory_unit.rsfinishedreadingdirectory2",
                  "Aufgrund von Berechtigungsbeschränkungen nicht eingelesene Verzeichnisse "
                  "werden angezeigt!");
VX_RESOURCESTRING(rsnotread1, "subdirectory_unit.rsnotread1", "Hinweis \"%s\" wird nicht erfasst.");
VX_RESOURCESTRING(rsnotread2, "subdirectory_unit.rsnotread2",
                  "Hinweis: \"%s\" in \"%s\" wird nicht erfasst (ausgeschlossen wegen Namen)");
VX_RESOURCESTRING(rsreaderror, "subdirectory_unit.rsreaderror",
                  "Fehler beim Einlesen (Status %d ) von \"%s\" bei \"%s\"");
VX_RESOURCESTRING(rsremoveerror, "subdirectory_unit.rsremoveerror",
                  "Fehler beim Entfernen von Verzeichnis \"%s\"");

// Identity of a file on disk: device and inode of what a path names (links followed).
struct RFileIdent {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const RFileIdent &) const = default;
};
struct RFileIdentHash {
    size_t operator()(const RFileIdent &i) const noexcept
    {
        return std::hash<unsigned long long>()(static_cast<unsigned long long>(i.ino) * 31u +
                                               static_cast<unsigned long long>(i.dev));
    }
};
using TFileIdentSet = std::unordered_set<RFileIdent, RFileIdentHash>;

// stat() of the path; False when it cannot be read.
bool getfileident(const std::string &path, RFileIdent &ident);

// Replaces "%s" and "%d" markers of a user text by the arguments, in order (a marker without
// an argument stays). Safe with any translated text.
std::string sdformat(const std::string &text, const std::vector<std::string> &args);

// Whether the directory can be listed; on failure the reason is the system's error text and
// " (" + code + ")".
bool checkdirectory(const std::string &dir, std::string &reason);

// The names of directories never descended into. Entries "%NAME%" are replaced by the value of
// the environment variable NAME when it is set and not empty (a trailing "/" and a leading
// drive "X:/" removed).
std::vector<std::string> sdexclusionlist(
    const std::function<const char *(const char *)> &getenv_fn);

// The file filter for an extension list (trimmed and turned to upper case first); an empty list
// admits every file.
std::function<bool(std::string_view)> sdextfilter(const std::string &extlist);

// True when the directory, resolved to its real path, is the system root (or is written as one).
bool issystemroot(const std::string &dir);

struct RScanOptions {
    std::string startdir;
    bool mitunterverz = true;        // read the sub-directories too
    bool leereentfernen = false;     // remove empty directories met on the way
    bool logausgeschlossen = false;  // log directories skipped for their name
};

// One breadth-first walk. Results stay in the members until the next run or leeren().
class TDirectoryWalk {
public:
    // Which regular files are collected, by file name; empty: every regular file.
    std::function<bool(std::string_view filename)> filter;
    // Called before each directory is read and every few hundred entries inside one; returning
    // False cancels the walk (what was found so far stays).
    std::function<bool(const std::string &dir)> progress;
    // Activity texts ("entferne leeres Verzeichnis", ...).
    std::function<void(const std::string &text)> status;
    // Names of directories not descended into (compared without regard to ASCII case).
    std::vector<std::string> exclusions;

    std::vector<std::string> verzeichnisse;  // queue of the walk; [0] is the start directory
    std::vector<std::string> dateien;        // full paths of the files found (own names first)
    std::vector<RFileIdent> dateiids;        // identity of each file in dateien
    std::vector<std::string> log;            // one entry per problem (may span lines)
    bool startfehlt = false;                 // the start directory does not exist
    bool abgebrochen = false;                // cancelled through the progress callback

    void run(const RScanOptions &opts);
    void leeren();

private:
    void scanone(const std::string &dir, const RFileIdent &queued);
    bool excluded(std::string_view name) const;
    bool mayremove(const std::string &dir) const;
    bool queuelinkdir();

    RScanOptions opts_;
    std::string realroot_;
    std::vector<std::string> lowerexcl_;
    TFileIdentSet seendirs_;
    // Each file found: its place in dateien, and whether it was listed by a symbolic link (a
    // later path that is not a link then takes that place).
    struct RSeenFile {
        size_t index = 0;
        bool bylink = false;
    };
    std::unordered_map<RFileIdent, RSeenFile, RFileIdentHash> seenfiles_;
    // Identity of each folder in verzeichnisse when it was queued.
    std::vector<RFileIdent> dirids_;
    // Symbolic links to folders met so far, in the order met; the next one to look at.
    std::vector<std::string> linkdirs_;
    size_t nextlinkdir_ = 0;
};

// ---- The scanner window ----

namespace ui {
class BitBtn;
class GroupBox;
class Label;
class Memo;
}  // namespace ui

// The stay-on-top window that runs a scan with a live status; closing it cancels the scan.
// The results stay in walk() until leeren() or the next scan.
class Tsubdirectory : public TFormHook {
public:
    explicit Tsubdirectory(ui::Component *owner);
    ~Tsubdirectory() override;

    void verzeichniseinlesen(const std::string &startdir, const std::string &extlist,
                             bool mitunterverz, bool leereentfernen, bool logausgeschlossen);
    void leeren();
    void statusanzeigen(const std::string &text);
    const TDirectoryWalk &walk() const { return walk_; }

    void FormCreate(ui::Component *sender);
    void FormDestroy(ui::Component *sender);
    void abbrechenClick(ui::Component *sender);

    ui::GroupBox *Infobox1 = nullptr, *Infobox2 = nullptr;
    ui::Label *aktuellesverzeichnis = nullptr, *statuslabel = nullptr, *p_status = nullptr;
    ui::BitBtn *abbrechen = nullptr;
    ui::Memo *Log = nullptr;

private:
    bool tick(const std::string &dir, bool force);
    TDirectoryWalk walk_;
    size_t logshown_ = 0;
    int busy_ = 0;
    double lastpaint_ = 0;
};

// The one scanner window: made on first use (owned by the application) and kept. The second
// form only tells whether it exists and is on screen.
Tsubdirectory &subdirectory();
bool subdirectoryexists();
bool subdirectoryvisible();
