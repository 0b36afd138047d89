/*
 * Shows a modal dialog that lists the regular files of one directory in a check list box and
 * returns the ticked names. execute() settles the directory (the start directory when usable, else
 * a directory dialog), fills the list through dateiwahl_list_files, shows the form and collects
 * the ticked items, clearing the list again at the end. The popup handlers and tick clicks all
 * lead to update_counts, which uses dir_ and the list to refresh the path and count labels. The
 * first instance made becomes the global dateiwahl_simple until it is destroyed.
 */
#include "windowkit/dateiwahl_simple_unit.h"

#include <dirent.h>
#include <sys/stat.h>

#include <glib.h>

#include "core/stringutil_unit.h"
#include "platform/resstring.h"
#include "platform/ui/dialogs.h"

// The module's texts stay local: other modules declare texts of the same names.
namespace {
VX_RESOURCESTRING(
    rsselectdirfirst, "dateiwahl_simple_unit.rsselectdirfirst",
    "Bitte wählen Sie zunächst das Verzeichnis, die Dateiauswahl folgt im Anschluss:");
VX_RESOURCESTRING(rsfiles, "dateiwahl_simple_unit.rsfiles", "%d Dateien");
VX_RESOURCESTRING(rsselected, "dateiwahl_simple_unit.rsselected", "%d gewählt");
}  // namespace

Tdateiwahl_simple *dateiwahl_simple = nullptr;

namespace {

// Only the first "%d" is replaced; "%d Dateien" with 3 gives "3 Dateien", and a text without "%d"
// comes back unchanged.
std::string format_count(const std::string &fmt, int n)
{
    std::string out = fmt;
    size_t p = out.find("%d");
    if (p != std::string::npos) out.replace(p, 2, std::to_string(n));
    return out;
}

bool is_dir(const std::string &p)
{
    struct stat st;
    // stat follows symbolic links, so a link to a directory counts as a directory here.
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::vector<std::string> dateiwahl_list_files(const std::string &dir)
{
    std::vector<std::string> out;
    DIR *d = opendir(dir.c_str());
    // A missing or unreadable directory yields an empty list, the same as an empty directory.
    if (!d) return out;
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        // A separator is added only when dir lacks a trailing slash; an empty dir gives "/name".
        std::string path = dir + (dir.empty() || dir.back() != '/' ? "/" : "") + name;
        // lstat does not follow links, so a symbolic link is seen as a link and dropped below; an
        // entry gone between readdir and lstat is skipped.
        if (lstat(path.c_str(), &st) != 0) continue;
        // Directories, symbolic links and special files (pipes, sockets, devices) are no files
        // to choose.
        if (!S_ISREG(st.st_mode)) continue;
        out.push_back(name);
    }
    closedir(d);
    return out;
}

Tdateiwahl_simple::Tdateiwahl_simple(ui::Component *owner) : TFormHook(owner)
{
    ui::Binding b;
    b.field("lblPfad", lblPfad).field("lblinfc", lblinfc).field("lblinfs", lblinfs);
    b.field("lbDateien", lbDateien).field("btnOk", btnOk).field("btnAbbrechen", btnAbbrechen);
    b.field("pmDateien", pmDateien);
    b.on("FormCreate", this, &Tdateiwahl_simple::FormCreate);
    b.on("FormResize", this, &Tdateiwahl_simple::FormResize);
    b.on("Auswahlwhlen1Click", this, &Tdateiwahl_simple::Auswahlwhlen1Click);
    b.on("allemarkieren1Click", this, &Tdateiwahl_simple::allemarkieren1Click);
    b.on("alleaufheben1Click", this, &Tdateiwahl_simple::alleaufheben1Click);
    b.on("lbDateienClickCheck", this, &Tdateiwahl_simple::lbDateienClickCheck);
    b.on("btnOkClick", this, &Tdateiwahl_simple::btnOkClick);
    load("/vx/forms/dateiwahl_simple.json", b);
    // Only the first instance claims the global; later ones leave it alone.
    if (!dateiwahl_simple) dateiwahl_simple = this;
}

Tdateiwahl_simple::~Tdateiwahl_simple()
{
    // Only the instance the global points to clears it.
    if (dateiwahl_simple == this) dateiwahl_simple = nullptr;
}

VX_REGISTER_FORM(Tdateiwahl_simple);

void Tdateiwahl_simple::FormCreate(ui::Component *) { lbDateien->set_multi_select(true); }

void Tdateiwahl_simple::FormResize(ui::Component *) { update_counts(); }

void Tdateiwahl_simple::update_counts()
{
    if (!lblPfad) return;  // a resize while the layout loads
    // The path is shortened to the label's current width, so every resize shortens it anew.
    lblPfad->set_caption(dir_.empty() ? "" : ui::shorten_path(*lblPfad, dir_, lblPfad->width()));
    int n = lbDateien->count(), ticked = 0;
    for (int i = 0; i < n; ++i) ticked += lbDateien->checked(i) ? 1 : 0;
    lblinfc->set_caption(format_count(rsfiles, n));
    lblinfs->set_caption(format_count(rsselected, ticked));
}

void Tdateiwahl_simple::Auswahlwhlen1Click(ui::Component *)
{
    // Ticks the highlighted rows without unticking others; highlighting and ticking are separate
    // states of the list box.
    for (int i = 0, n = lbDateien->count(); i < n; ++i)
        if (lbDateien->selected(i)) lbDateien->set_checked(i, true);
    // The ticked count changes too.
    update_counts();
}

void Tdateiwahl_simple::allemarkieren1Click(ui::Component *)
{
    for (int i = 0, n = lbDateien->count(); i < n; ++i) lbDateien->set_checked(i, true);
    update_counts();
}

void Tdateiwahl_simple::alleaufheben1Click(ui::Component *)
{
    for (int i = 0, n = lbDateien->count(); i < n; ++i) lbDateien->set_checked(i, false);
    update_counts();
}

void Tdateiwahl_simple::lbDateienClickCheck(ui::Component *) { update_counts(); }

void Tdateiwahl_simple::btnOkClick(ui::Component *) {}

bool Tdateiwahl_simple::execute(const std::string &startdir, bool askalways, std::string &lastdir,
                                std::vector<std::string> &outfiles, ui::Control *focuscontrol)
{
    lbDateien->clear();
    lblPfad->set_caption("");
    lblinfc->set_caption("");
    lblinfs->set_caption("");
    outfiles.clear();
    bool result = false;
    // Running the steps in a lambda lets each early return still reach the list clearing and focus
    // restore below.
    [&] {
        std::string start = trimctl(startdir);
        // A usable start directory is taken without asking unless askalways is set; otherwise the
        // dialog opens at start, and cancelling it leaves lastdir unchanged and returns false.
        if (!start.empty() && is_dir(start) && !askalways) {
            lastdir = start;
        } else {
            std::string chosen;
            if (!ui::select_directory(rsselectdirfirst, start, chosen)) return;
            lastdir = chosen;
        }
        if (lastdir.empty()) return;
        // "/data/in" becomes "/data/in/", so once files are listed lastdir ends with a slash.
        if (lastdir.back() != '/') lastdir += '/';
        if (!is_dir(lastdir)) return;
        dir_ = lastdir;
        for (const std::string &name : dateiwahl_list_files(lastdir)) lbDateien->add_item(name);
        update_counts();
        // The selected-count label is blanked for the first display although update_counts has
        // just filled it.
        lblinfs->set_caption("");
        if (show_modal() != ui::mrOk) return;
        for (int i = 0, n = lbDateien->count(); i < n; ++i)
            if (lbDateien->checked(i)) outfiles.push_back(lbDateien->item(i));
        // OK with nothing ticked still returns false.
        result = !outfiles.empty();
    }();
    // The list is emptied after every run, while dir_ keeps the last directory for directory().
    lbDateien->clear();
    // Focus returns only to a control that is showing and can take focus.
    if (focuscontrol && focuscontrol->is_showing() && focuscontrol->can_focus())
        focuscontrol->set_focus();
    return result;
}
