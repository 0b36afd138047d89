/*
 * Drives the three-step inventory synchronisation page. Step one creates two inventory files
 * through the directory-choice page or loads them. Step two builds a missing list from the two
 * files, in one of two directions. Step three loads a missing list into the shared table
 * ar_Dateien_copy and browses it folder by folder in the grid ar_copywahl, summing sizes and file
 * counts per folder. From there the source prefix of the entries can be rewritten, and the files
 * under the selected folders are copied into a target folder, with or without the source's folder
 * structure. prefix_ holds the browse level. The page parameters autosyn_bestand1,
 * autosyn_bestand2 and autosyn_aktion carry the inventory paths and the pending creation across
 * the page being made again.
 */
#include "filefunctions/windows/DI_funktion_autosyn_Unit.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <unordered_map>
#include <vector>

#include "core/debug_unit.h"
#include "core/os_api_unit.h"
#include "core/stringutil_unit.h"
#include "core/syspfadutil_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "filefunctions/engine/autosyn_bestand_unit.h"
#include "filefunctions/engine/autosyn_kopieren_unit.h"
#include "filefunctions/engine/ffpathparts.h"
#include "filefunctions/windows/di_funktion_autosyn_bestand_unit.h"
#include "platform/resstring.h"
#include "platform/strutil.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/grids.h"
#include "platform/ui/stdctrls.h"
#include "table/ar_dateien2_unit.h"
#include "table/ar_dateien_unit.h"
#include "windowkit/statusdlg_unit.h"
#include "windowkit/stringutil_unit_grid.h"
#include "windowkit/verzeichniswahl_simple_unit.h"

namespace {

// Each text's resource key is "DI_funktion_autosyn_Unit." followed by the identifier itself.
#define AUTOSYN_TEXT(name, german) \
    VX_RESOURCESTRING(name, "DI_funktion_autosyn_Unit." #name, german)

AUTOSYN_TEXT(rsfunctionrunning,
             "Derzeit ist eine Funktion aktiv, daher kann die gewünschte "
             "Funktion nicht ausgeführt werden!");
AUTOSYN_TEXT(rsselectdirfirst,
             "Bitte wählen Sie mindestens ein Verzeichnis aus für das eine "
             "Bestandsdatei erstellt werden soll!");
AUTOSYN_TEXT(rsbestanderstellencaption, "Bestand einlesen");
AUTOSYN_TEXT(rsbestanderstellentext, "Bitte Namen für Bestandsliste eingeben:");
AUTOSYN_TEXT(rsbestandsdateiprefix, "Bestand");
AUTOSYN_TEXT(rssetname, "Es muss ein Name angegeben werden");
AUTOSYN_TEXT(rserror, "Es ist ein Fehler aufgetreten ");
AUTOSYN_TEXT(rsstarterror, "Funktion kann nicht gestartet werden!");
AUTOSYN_TEXT(rsemptycontentwarning,
             "Wenn Sie den zweiten Bestand leer lassen werden späster "
             "alle Dateien des Bestand 1 in den Fehlbestand übernommen!");
AUTOSYN_TEXT(rsconfirmationareyousure, "Sind Sie sicher?");
AUTOSYN_TEXT(rsselectcontentfile, "Bitte zunächst beide Bestandsdateien erstellen oder laden!");
AUTOSYN_TEXT(rsselectdifferentcontentfiles,
             "Bitte wählen Sie zwei unterschiedliche Bestandsdateien aus!");
AUTOSYN_TEXT(rserrorloadingdifffile, "Fehler beim Laden der Fehlbestandsdatei!");
AUTOSYN_TEXT(rsdifffileempty,
             "Die Fehlbestandsdatei scheint leer zu sein, möglicherweise wurde "
             "kein Fehlbestand ermittelt!");
AUTOSYN_TEXT(rsnomoresubdirectorys,
             "Im gewählten Ordner gibt es keine Unterordner mehr, die Sie "
             "wählen können. Bitte gehen Sie eine Ebene zurück!");
AUTOSYN_TEXT(rsnodiffloaded,
             "Keine Daten zum Konvertieren vorhanden, bitte Laden Sie zunächst "
             "eine Fehlbestandsdatei");
AUTOSYN_TEXT(rssourcedrive1, "Quelllaufwerk ändern");
AUTOSYN_TEXT(rssourcedrive2, "Bitte neues Quelllaufwerk eingeben:");
AUTOSYN_TEXT(rsincorectentry1, "Eingabe fehlerhaft");
AUTOSYN_TEXT(rsincorectentry2, "Eingabe muss mit einem Delimiter enden!");
AUTOSYN_TEXT(rslimit1, "Einträge mit folgendem Inhalt ändern:");
AUTOSYN_TEXT(rslimit2, "Hier können Sie eine optionale Einschränkung eingeben (z.B. C:\\)");
AUTOSYN_TEXT(rslimit3,
             "(Lassen Sie dieses Feld einfach leer um alle Dateieinträge zu "
             "konvertieren)");
AUTOSYN_TEXT(rsenterdestinationdirectory, "Bitte Zielpfad wählen!");
AUTOSYN_TEXT(rsconfirmationcopydiff, "Wollen Sie die gewählten Fehlbestände jetzt kopieren?");
AUTOSYN_TEXT(rscopydiffto, "Kopiere Fehlbestand nach %s");
AUTOSYN_TEXT(rscreatingdirectorystructure, "Verzeichnisstuktur des Quelllaufwerks wird erzeugt");
AUTOSYN_TEXT(rscreatingdir, "Verzeichnis anlegen: %s");
AUTOSYN_TEXT(rserrorcreatingdir, "Fehler beim Verzeichnis anlegen: %s");
AUTOSYN_TEXT(rserrordestpathmissing, "Zielverzeichnis existiert nicht: %s");
AUTOSYN_TEXT(rserrordestfileexisting, "Zieldatei existiert schon: %s");
AUTOSYN_TEXT(rserrorsourcefilemissing, "Quelldatei existiert nicht: %s");
AUTOSYN_TEXT(rserrorcopyfiletoitself, "Datei kann nicht auf sich selbst kopiert werden: %s");
AUTOSYN_TEXT(rserrorcopyfile, "Fehler beim kopieren der Datei %s => %s");
AUTOSYN_TEXT(rsabort, "abgebrochen");
AUTOSYN_TEXT(rsfinished, "abgeschlossen");
// Lines of the sound copy: entries that are not used as they stand.
AUTOSYN_TEXT(rsunsafesource, "Unzulässiger Pfad im Fehlbestand, Datei wird übersprungen: %s");
AUTOSYN_TEXT(rsnotregular, "Keine normale Datei, wird nicht kopiert: %s");
AUTOSYN_TEXT(rsrowleftout, "Unzulässiger Pfad im Fehlbestand, Eintrag wird nicht geladen: %s");
AUTOSYN_TEXT(rsunsafetarget,
             "Zielverzeichnis läge außerhalb des Zielordners, Datei wird übersprungen: %s");

// Column count passed when the browser grid is cleared. Columns 0 to 3 hold the element, its path,
// its megabytes and its file count.
constexpr int kgridcols = 5;

void info(const std::string &text) { ui::message_dlg(text, ui::MsgDlgType::Information, ui::mbOK); }
void warning(const std::string &text) { ui::message_dlg(text, ui::MsgDlgType::Warning, ui::mbOK); }
bool confirmed(const std::string &text)
{
    return ui::message_dlg(text, ui::MsgDlgType::Confirmation, ui::mbYesNo) == ui::mrYes;
}

// An empty string becomes "/".
std::string withslash(std::string s)
{
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

std::string datafolder() { return withslash(startpfad_write); }

// A number with the digits given, always with "." (whatever the locale says).
std::string decimal(double v, int digits)
{
    char buf[64];
    // %f prints no thousands grouping, so a comma can only be the decimal mark. Example:
    // decimal(1.5, 2) gives "1.50".
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    std::string s = buf;
    for (char &c : s)
        if (c == ',') c = '.';
    return s;
}

// A size cell of the browser ("." or "," as the decimal mark), read the same in every locale.
double celldouble(const std::string &cell)
{
    // The whole cell must be a number. "2,5" gives 2.5, but "2.5 MB" or "abc" gives 0, as does an
    // empty cell, since the parser then stops at the terminator.
    std::string t = trimctl(cell);
    for (char &c : t)
        if (c == ',') c = '.';
    char *end = nullptr;
    const double v = g_ascii_strtod(t.c_str(), &end);
    return end && *end == '\0' ? v : 0.0;
}

double megabytes(const std::string &sizecell)
{
    // bestandsize turns the size cell into an integer that is divided by 1024 twice; 1048576 gives
    // 1.0.
    return static_cast<double>(bestandsize(sizecell)) / 1024.0 / 1024.0;
}

// Rounded to the nearest integer, ties to even.
std::string roundedmb(double mb)
{
    // nearbyint follows the current rounding mode; in the default mode 2.5 gives "2 MB" and 3.5
    // gives "4 MB".
    return std::to_string(static_cast<long long>(std::nearbyint(mb))) + " MB";
}

// Position -1 moves the cursor to the end, so the file name at the end of a long path is visible.
void scrolltoend(ui::Edit *e) { gtk_editable_set_position(GTK_EDITABLE(e->entry()), -1); }

TCWClass pageclass() { return CWClassOf<TDI_funktion_autosyn>(); }

// Empties the three tables of the synchronisation (made on first use).
void cleartables()
{
    // ar_Dateien_copy stands for all three tables: when it is missing, ardateien2init makes them
    // before any is cleared.
    if (!ar_Dateien_copy) ardateien2init();
    ar_Dateien2->clearrows();
    ar_Dateien2b->clearrows();
    ar_Dateien_copy->clearrows();
}

// Copies one entry of the missing list into the target folder; every problem is one line of
// the log.
void copyentry(TStatusdlg &log, const std::string &source, double mb, const std::string &target,
               bool structure, const std::string &prefix, const std::function<bool()> &stillopen)
{
    // Checks run in order, and each failure writes exactly one line and ends the entry. The order
    // is: safe source, structure target, target folder, no name clash at the target, source
    // present, not the same file, regular file, then the copy.
    if (!bestandpathsafe(source)) {
        log.addline(fmt(rsunsafesource, {logpath(source)}));
        return;
    }
    std::string dest = target;
    if (structure) {
        Debug_Log("Fehlbestand kopieren: Verzeichnisstuktur erzeugen");
        // strukturziel answers empty when the folder built from prefix and source would lie
        // outside `target`.
        dest = strukturziel(target, extractdirexact(source), prefix);
        if (dest.empty()) {
            log.addline(fmt(rsunsafetarget, {source}));
            return;
        }
        if (!ffdirexists(dest)) {
            log.addline(fmt(rscreatingdir, {dest}));
            Debug_Log("Fehlbestand kopieren: Verzeichnisstuktur anlegen");
            // A failed forcedir is logged without returning. The folder check below then ends the
            // entry with its own line.
            if (!forcedir(dest)) log.addline(fmt(rserrorcreatingdir, {dest}));
        }
    }
    Debug_Log("Fehlbestand kopieren: kopieren " + source + " nach " + dest);
    // `dest` must end in '/': its last character is cut off to name the folder, and the file name
    // is appended directly.
    const std::string folder = dest.substr(0, dest.size() - 1);
    // Without a slash, npos + 1 wraps to 0, and the whole source becomes the file name.
    dest += source.substr(source.rfind('/') + 1);
    struct stat st;
    if (!ffdirexists(folder)) return log.addline(fmt(rserrordestpathmissing, {folder}));
    // A link at the target name, even one that points nowhere, takes the name as well.
    if (lstat(dest.c_str(), &st) == 0) return log.addline(fmt(rserrordestfileexisting, {dest}));
    if (stat(source.c_str(), &st) != 0) return log.addline(fmt(rserrorsourcefilemissing, {source}));
    // Both names are compared after uppercaseumlaut, so paths differing only in what that mapping
    // folds count as the same file.
    if (uppercaseumlaut(source) == uppercaseumlaut(dest))
        return log.addline(fmt(rserrorcopyfiletoitself, {source}));
    if (!S_ISREG(st.st_mode)) return log.addline(fmt(rsnotregular, {source}));
    const auto start = std::chrono::steady_clock::now();
    int err = 0;
    // The callback ignores the byte count and only asks stillopen. Closing the log window
    // therefore aborts the copy, and the aborted case adds no line here because the loop in
    // fehlbestandkopieren logs the abort.
    const TSynCopyResult res = synccopyfile(
        source, dest, [&stillopen](int64_t) { return stillopen(); }, err);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    switch (res) {
    case TSynCopyResult::ok:
        // Speed is megabytes per elapsed second. Example: 10 MB in 2000 ms gives "5.00MB/s"; a
        // copy under 1 ms shows "--".
        log.addline(source + " (" + (ms > 0 ? decimal(mb / (double(ms) / 1000.0), 2) : "--") +
                    "MB/s)");
        break;
    case TSynCopyResult::exists: log.addline(fmt(rserrordestfileexisting, {dest})); break;
    case TSynCopyResult::notregular: log.addline(fmt(rsnotregular, {source})); break;
    case TSynCopyResult::failed: log.addline(fmt(rserrorcopyfile, {source, dest})); break;
    case TSynCopyResult::aborted: break;
    }
}

}  // namespace

// The field and handler names must match those in the form file. load comes last so that every
// binding is in place before the form is built.
TDI_funktion_autosyn::TDI_funktion_autosyn(ui::Component *owner) : TCWPage(owner)
{
    using P = TDI_funktion_autosyn;
    ui::Binding b;
    bindpage(b);
    b.field("bestand_server1", bestand_server1)
        .field("bestand_server2", bestand_server2)
        .field("fehlbestand_work", fehlbestand_work)
        .field("edtZielpfad", edtZielpfad)
        .field("bestand1_erstellen", bestand1_erstellen)
        .field("bestand2_erstellen", bestand2_erstellen)
        .field("bestand1_laden", bestand1_laden)
        .field("bestand2_laden", bestand2_laden)
        .field("bestand2_leer", bestand2_leer)
        .field("fehlbestand1_erstellen", fehlbestand1_erstellen)
        .field("fehlbestand2_erstellen", fehlbestand2_erstellen)
        .field("fehlbestand_ladenzumkopieren", fehlbestand_ladenzumkopieren)
        .field("quelllaufwerk_aendern", quelllaufwerk_aendern)
        .field("btnwaehlen", btnwaehlen)
        .field("fehlbestand_kopieren", fehlbestand_kopieren)
        .field("c_autosyn_komplex", c_autosyn_komplex)
        .field("erzeugeverz", erzeugeverz)
        .field("ar_copywahl", ar_copywahl)
        .field("glabel1", glabel1)
        .field("glabel2", glabel2)
        .field("mlabel1", mlabel1)
        .field("mlabel2", mlabel2)
        .field("OpenDialogbestand", OpenDialogbestand)
        .field("OpenDialogfehlbestand_work", OpenDialogfehlbestand_work)
        .field("aktionstimer", aktionstimer)
        .field("subinfo_1", subinfo_1)
        .field("subinfo_2", subinfo_2)
        .field("subinfo_3", subinfo_3);
    b.on("FormCreate", this, &P::FormCreate)
        .on("FormShow", this, &P::FormShow)
        .on("FormClose", this, &P::FormClose)
        .on("FormDestroy", this, &P::FormDestroy)
        .on("FormCloseQuery", this, &P::FormCloseQuery)
        .on("aktionstimerTimer", this, &P::aktionstimerTimer)
        .on("bestand1_erstellenClick", this, &P::bestand1_erstellenClick)
        .on("bestand2_erstellenClick", this, &P::bestand2_erstellenClick)
        .on("bestand1_ladenClick", this, &P::bestand1_ladenClick)
        .on("bestand2_ladenClick", this, &P::bestand2_ladenClick)
        .on("bestand2_leerClick", this, &P::bestand2_leerClick)
        .on("btnwaehlenClick", this, &P::btnwaehlenClick)
        .on("fehlbestand1_erstellenClick", this, &P::fehlbestand1_erstellenClick)
        .on("fehlbestand2_erstellenClick", this, &P::fehlbestand2_erstellenClick)
        .on("fehlbestand_ladenzumkopierenClick", this, &P::fehlbestand_ladenzumkopierenClick)
        .on("ar_copywahlClick", this, &P::ar_copywahlClick)
        .on("ar_copywahlDblClick", this, &P::ar_copywahlDblClick)
        .on("ar_copywahlKeyPress", this, &P::ar_copywahlKeyPress)
        .on("quelllaufwerk_aendernClick", this, &P::quelllaufwerk_aendernClick)
        .on("fehlbestand_kopierenClick", this, &P::fehlbestand_kopierenClick);
    load("/vx/forms/DI_funktion_autosyn_Unit.json", b);
}

void TDI_funktion_autosyn::statusrefresh() { repaint(); }

// ---- Page life ----

void TDI_funktion_autosyn::FormCreate(ui::Component *)
{
    // anzeigezuruecksetzen blanks both inventory edits first; the stored parameters then restore
    // them.
    set_top(0);
    set_left(0);
    anzeigezuruecksetzen();
    repaint();
    RefreshAllCW();
    bestand_server1->set_text(GetCWParam(pageclass(), "autosyn_bestand1"));
    bestand_server2->set_text(GetCWParam(pageclass(), "autosyn_bestand2"));
    // The timer is armed only when a creation is pending and ar_Dateien holds a first entry, which
    // is what a return from the directory choice leaves.
    const int n = vx::int32_or(GetCWParam(pageclass(), "autosyn_aktion"), 0);
    aktionstimer->set_enabled(false);
    if (n > 0 && ar_Dateien && !ar_Dateien->getcell(0, 0).empty()) aktionstimer->set_enabled(true);
}

void TDI_funktion_autosyn::FormShow(ui::Component *) { repaint(); }

void TDI_funktion_autosyn::FormClose(ui::Component *sender, ui::CloseAction &action)
{
    // A missing-list run still fills its table: the run releases it at its end.
    if (!IsFunctionRunning()) cleartables();
    cleargrid();
    TCWPage::FormClose(sender, action);
    RefreshAllCW();
}

void TDI_funktion_autosyn::FormDestroy(ui::Component *) { RefreshAllCW(); }

void TDI_funktion_autosyn::FormCloseQuery(ui::Component *, bool &canclose) { canclose = true; }

void TDI_funktion_autosyn::aktionstimerTimer(ui::Component *)
{
    // One-shot: the timer switches itself off first. It acts only while this page is still the
    // function page.
    aktionstimer->set_enabled(false);
    if (GetFunctionCW() != pageclass()) return;
    const int n = vx::int32_or(GetCWParam(pageclass(), "autosyn_aktion"), 0);
    // The parameter is cleared before the run starts, so a later page creation does not start it
    // again.
    SetCWParam(pageclass(), "autosyn_aktion", "");
    if (n > 0 && ar_Dateien && !ar_Dateien->getcell(0, 0).empty()) bestanderstellen(n);
}

void TDI_funktion_autosyn::anzeigezuruecksetzen()
{
    prefix_.clear();
    bestand_server1->set_text("");
    bestand_server2->set_text("");
    for (ui::Label *l : {glabel1, glabel2, mlabel1, mlabel2}) l->set_caption("--");
    erzeugeverz->set_checked(true);
}

void TDI_funktion_autosyn::cleargrid()
{
    ui::StringGrid *grid = ar_copywahl;
    clearstringgrid(grid, kgridcols);
}

// ---- Step 1: inventories ----

void TDI_funktion_autosyn::bestanderstellenclick(int n)
{
    if (IsFunctionRunning()) {
        info(rsfunctionrunning.str() + "\n\r");
        return;
    }
    TCWClass verzeichniswahl = FindCWClass("TDI_Verzeichniswahl");
    if (!verzeichniswahl) return;
    SetFunctionCW(pageclass());
    SetCWParam(pageclass(), "autosyn_aktion", std::to_string(n));
    // The directory choice starts empty.
    if (ar_Dateien) ardateienclear();
    zusammenstellung.clear();
    CreateMainCW(verzeichniswahl);
}

void TDI_funktion_autosyn::bestand1_erstellenClick(ui::Component *) { bestanderstellenclick(1); }
void TDI_funktion_autosyn::bestand2_erstellenClick(ui::Component *) { bestanderstellenclick(2); }

void TDI_funktion_autosyn::bestanderstellen(int n)
{
    // A first entry shorter than two characters counts as no folder chosen.
    if (!ar_Dateien || ar_Dateien->getcell(0, 0).size() < 2) {
        info(rsselectdirfirst.str());
        return;
    }
    std::string name = rsbestandsdateiprefix.str() + "_" + std::to_string(n);
    if (!ui::input_query(rsbestanderstellencaption.str(), rsbestanderstellentext.str(), name))
        return;
    // The proposed name is "Bestand_1" or "Bestand_2". The user's input is made file-safe with
    // ReplaceFileChar and trimmed. issafepathpart must then accept it, which keeps the file inside
    // the data folder.
    name = trimctl(validfilename(name, ReplaceFileChar));
    if (!issafepathpart(name)) {
        warning(rssetname.str());
        return;
    }
    const std::string path = datafolder() + name + ".Bestand";
    (n == 1 ? bestand_server1 : bestand_server2)->set_text(path);
    SetCWParam(pageclass(), n == 1 ? "autosyn_bestand1" : "autosyn_bestand2", path);
    BeginFunctionCW();
    try {
        // A started run is left open. This page calls EndFunctionCW only when the start failed or
        // threw.
        if (AutoSyn_Bestanderstellen(name)) return;
        warning(rserror.str() + ": " + rsstarterror.str());
    } catch (const std::exception &e) {
        warning(rserror.str() + ": " + e.what());
    }
    EndFunctionCW();
}

void TDI_funktion_autosyn::bestandladen(ui::Edit *edit)
{
    OpenDialogbestand->initial_dir = startpfad_write;
    if (!OpenDialogbestand->execute()) return;
    if (!ar_Dateien_copy) ardateien2init();
    // A file without the "#BESTAND" identifier is refused, and the edit keeps its old text.
    if (!ar_Dateien2->checkfileidentifier(OpenDialogbestand->filename, "#BESTAND")) return;
    edit->set_text(OpenDialogbestand->filename);
    scrolltoend(edit);
}

void TDI_funktion_autosyn::bestand1_ladenClick(ui::Component *) { bestandladen(bestand_server1); }
void TDI_funktion_autosyn::bestand2_ladenClick(ui::Component *) { bestandladen(bestand_server2); }

void TDI_funktion_autosyn::bestand2_leerClick(ui::Component *)
{
    if (!confirmed(rsemptycontentwarning.str() + "\n\r" + "\n\r" + rsconfirmationareyousure.str()))
        return;
    TdynGrid empty("leerbestand");
    // The empty inventory gets ar_Dateien's column count, or 5 without that table, and one row.
    empty.setcolcount(ar_Dateien ? ar_Dateien->getcolcount() : 5);
    empty.setrowcount(1);
    const std::string path = datafolder() + "neu.Bestand";
    if (!empty.savetofile(path, "#BESTAND")) return;
    bestand_server2->set_text(path);
}

// ---- Step 2: missing lists ----

void TDI_funktion_autosyn::fehlbestanderstellen(int direction)
{
    // The paths are compared as trimmed text, so the same file under two spellings passes the
    // check.
    const std::string p1 = trimctl(bestand_server1->text()), p2 = trimctl(bestand_server2->text());
    if (p1.empty() || p2.empty()) {
        warning(rsselectcontentfile.str());
        return;
    }
    if (p1 == p2) {
        warning(rsselectdifferentcontentfiles.str());
        return;
    }
    BeginFunctionCW();
    try {
        // direction 1 or 2 comes from the button pressed. As in bestanderstellen, only a failed or
        // throwing start ends the function here.
        if (AutoSyn_FehlBestanderstellen(p1, p2, direction, c_autosyn_komplex->checked())) return;
        warning(rserror.str() + ": " + rsstarterror.str());
    } catch (const std::exception &e) {
        warning(rserror.str() + ": " + e.what());
    }
    EndFunctionCW();
}

void TDI_funktion_autosyn::fehlbestand1_erstellenClick(ui::Component *) { fehlbestanderstellen(1); }
void TDI_funktion_autosyn::fehlbestand2_erstellenClick(ui::Component *) { fehlbestanderstellen(2); }

// ---- Step 3: open, browse, rewrite, copy ----

void TDI_funktion_autosyn::fehlbestand_ladenzumkopierenClick(ui::Component *)
{
    // Tables, grid and labels are reset before the dialog, so a cancel leaves the page empty.
    cleartables();
    cleargrid();
    for (ui::Label *l : {glabel1, glabel2, mlabel1, mlabel2}) l->set_caption("--");
    OpenDialogfehlbestand_work->initial_dir = startpfad_write;
    if (!OpenDialogfehlbestand_work->execute()) return;
    const std::string file = OpenDialogfehlbestand_work->filename;
    Debug_Log("autom. Bestandssyn.: Fehlbestand laden");
    if (!ar_Dateien_copy->checkfileidentifier(file, "#FEHLBESTAND")) return;
    fehlbestand_work->set_text(file);
    scrolltoend(fehlbestand_work);
    // Rows whose path cannot be a file of a collection (relative, "." or "..", control
    // characters) are left out when the list is read, each told in the status log.
    std::vector<RBestandRow> rows;
    std::vector<std::string> skipped;
    if (!readbestand(file, "#FEHLBESTAND", true, rows, skipped)) {
        warning(rserrorloadingdifffile.str());
        return;
    }
    if (!skipped.empty()) {
        if (!Statusdlg) ui::app().create_form<TStatusdlg>();
        Statusdlg->reset(true);
        for (const std::string &p : skipped) {
            Debug_Log("autom. Bestandssyn.: Zeile übersprungen: " + logpath(p));
            Statusdlg->addline(fmt(rsrowleftout, {logpath(p)}));
        }
        Statusdlg->show();
    }
    // The table always keeps at least one row, so an empty list still leaves row 0, which the
    // check below then finds blank.
    ar_Dateien_copy->setrowcount(static_cast<int>(std::max<size_t>(rows.size(), 1)));
    double mb = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const int r = static_cast<int>(i);
        ar_Dateien_copy->setcell(0, r, rows[i].path);
        ar_Dateien_copy->setcell(1, r, rows[i].key);
        ar_Dateien_copy->setcell(2, r, rows[i].size);
        // The total sums the size column over every loaded row, not only the selected ones.
        mb += megabytes(rows[i].size);
    }
    if (rows.empty() || trimctl(rows[0].path).empty()) {
        warning(rsdifffileempty.str());
        return;
    }
    Debug_Log("autom. Bestandssyn.: Fehlbestandsgröße berechnen");
    glabel1->set_caption(roundedmb(mb));
    glabel2->set_caption(std::to_string(rows.size()) + " Dateien");
    prefix_.clear();
    naechsteebenezeigen();
    ar_copywahl->set_row(0);
    fehlbestandberechnen();
}

// Groups the rows of ar_Dateien_copy by their next path element below prefix_, as ebenenelement
// answers it, one grid row per distinct element path. The map keeps each group's row, megabytes
// and count, and the row's cells are updated after every added file. With a non-empty prefix_, row
// 0 is the level-up row "<--" / "..".
void TDI_funktion_autosyn::naechsteebenezeigen()
{
    Debug_Log("autom. Bestandssyn.: nächste Ebene zeigen (" + prefix_ + ")");
    cleargrid();
    if (!prefix_.empty()) {
        ar_copywahl->set_cell(0, 0, "<--");
        ar_copywahl->set_cell(1, 0, "..");
    }
    struct Folder {
        int row;
        double mb;
        long long count;
    };
    std::unordered_map<std::string, Folder> folders;
    std::string element, elementpath;
    const int rows = ar_Dateien_copy ? ar_Dateien_copy->getrowcount() : 0;
    for (int r = 0; r < rows; ++r) {
        if (!ebenenelement(ar_Dateien_copy->getcell(0, r), prefix_, true, element, elementpath) ||
            element.empty())
            continue;
        const double mb = megabytes(ar_Dateien_copy->getcell(2, r));
        auto it = folders.find(elementpath);
        int row;
        if (it != folders.end()) {
            it->second.mb += mb;
            ++it->second.count;
            row = it->second.row;
        } else {
            // A new group takes the last grid row if its first cell is empty, as after cleargrid;
            // otherwise the grid grows by one row.
            row = ar_copywahl->row_count() - 1;
            if (!ar_copywahl->cell(0, row).empty()) {
                ar_copywahl->set_row_count(row + 2);
                ++row;
            }
            it = folders.emplace(elementpath, Folder{row, mb, 1}).first;
            ar_copywahl->set_cell(0, row, element);
            ar_copywahl->set_cell(1, row, elementpath);
        }
        // Six digits keep the per-folder sizes precise enough for fehlbestandberechnen to sum them
        // again.
        ar_copywahl->set_cell(2, row, decimal(it->second.mb, 6));
        ar_copywahl->set_cell(3, row, std::to_string(it->second.count));
    }
    // The warning comes only when nothing but the level-up row is left. At the top level an empty
    // result shows no warning.
    if (ar_copywahl->row_count() == 1 && ar_copywahl->cell(1, 0) == "..")
        warning(rsnomoresubdirectorys.str());
}

void TDI_funktion_autosyn::ar_copywahlClick(ui::Component *) { fehlbestandberechnen(); }

void TDI_funktion_autosyn::ar_copywahlKeyPress(ui::Component *sender, unsigned &key, unsigned)
{
    fehlbestandberechnen();
    // Return and keypad Enter act like a double click, after the sums were updated for the current
    // row.
    if (key == GDK_KEY_Return || key == GDK_KEY_KP_Enter) ar_copywahlDblClick(sender);
}

void TDI_funktion_autosyn::ar_copywahlDblClick(ui::Component *)
{
    Debug_Log("autom. Bestandssyn.: auswahldblclick");
    const int r = ar_copywahl->row();
    if (r < 0 || r >= ar_copywahl->row_count()) return;
    const std::string first = ar_copywahl->cell(0, r);
    // A first cell starting with '[' enters that row's element path. The ".." row climbs one
    // level: "/mnt/a" becomes "/mnt", and "/mnt" becomes "".
    if (!first.empty() && first[0] == '[') {
        prefix_ = ar_copywahl->cell(1, r);
    } else if (ar_copywahl->cell(1, r) == "..") {
        const size_t slash = prefix_.rfind('/');
        prefix_ = slash == std::string::npos ? std::string() : prefix_.substr(0, slash);
    }
    mlabel1->set_caption("- -");
    mlabel2->set_caption("- -");
    naechsteebenezeigen();
    ar_copywahl->set_row(0);
    fehlbestandberechnen();
}

void TDI_funktion_autosyn::fehlbestandberechnen()
{
    Debug_Log("autom. Bestandssyn.: gewählten Fehlbestand berechen");
    mlabel1->set_caption("- -");
    mlabel2->set_caption("- -");
    mlabel1->repaint();
    mlabel2->repaint();
    // Without a valid current row, the labels stay at "- -".
    if (ar_copywahl->row() < 0 || ar_copywahl->row() >= ar_copywahl->row_count()) return;
    double mb = 0;
    long long count = 0;
    for (int r : ar_copywahl->selected_rows()) {
        // The level-up row's empty size and count cells add 0.
        mb += celldouble(ar_copywahl->cell(2, r));
        count += std::atoll(ar_copywahl->cell(3, r).c_str());
    }
    mlabel1->set_caption(roundedmb(mb));
    mlabel2->set_caption(std::to_string(count) + " Dateien");
}

void TDI_funktion_autosyn::quelllaufwerk_aendernClick(ui::Component *)
{
    // A table that is missing, has no rows, or has only a blank first row counts as no list
    // loaded.
    if (!ar_Dateien_copy || ar_Dateien_copy->getrowcount() == 0 ||
        (ar_Dateien_copy->getrowcount() == 1 && trimctl(ar_Dateien_copy->getcell(0, 0)).empty())) {
        info(rsnodiffloaded.str());
        return;
    }
    Debug_Log("Quelllaufwerk ändern");
    std::string neu = "/mnt/";
    if (!ui::input_query(rssourcedrive1.str(), rssourcedrive2.str(), neu)) return;
    // The new prefix must be longer than two characters and end in '/'. The proposal is "/mnt/".
    if (neu.size() <= 2) {
        warning(rsincorectentry1.str());
        return;
    }
    if (neu.back() != '/') {
        warning(rsincorectentry2.str());
        return;
    }
    // The new prefix must be an absolute folder without "." or ".." components, so that no
    // rewritten entry points anywhere else than the prefix says.
    if (!quellprefixsafe(neu)) {
        warning(rsincorectentry1.str());
        return;
    }
    std::string restriction;
    if (!ui::input_query(rslimit1.str(), rslimit2.str() + "\r" + rslimit3.str(), restriction))
        return;
    // The optional restriction is a plain substring test on the whole path; empty selects every
    // row.
    restriction = trimctl(restriction);
    Debug_Log("Quelllaufwerk ändern neu=" + neu);
    for (int r = 0; r < ar_Dateien_copy->getrowcount(); ++r) {
        const std::string path = ar_Dateien_copy->getcell(0, r);
        // Entries shorter than the new prefix are skipped. An entry for which quellprefixaendern
        // answers empty keeps its old path and only gets a debug line.
        if (path.size() < neu.size()) continue;
        if (!restriction.empty() && path.find(restriction) == std::string::npos) continue;
        const std::string rewritten = quellprefixaendern(path, neu);
        if (rewritten.empty()) {
            Debug_Log("Quelllaufwerk ändern: Eintrag bleibt " + logpath(path));
            continue;
        }
        ar_Dateien_copy->setcell(0, r, rewritten);
    }
    // The browser restarts at the top level, since the rewritten paths may no longer match
    // prefix_.
    prefix_.clear();
    naechsteebenezeigen();
    ar_copywahl->set_row(0);
    fehlbestandberechnen();
}

void TDI_funktion_autosyn::btnwaehlenClick(ui::Component *)
{
    std::string dir;
    if (SelectDirectorySimple(dir, edtZielpfad)) edtZielpfad->set_text(withslash(dir));
}

void TDI_funktion_autosyn::fehlbestand_kopierenClick(ui::Component *)
{
    // A missing or empty target asks for a folder. The choice is not checked here again, because
    // fehlbestandkopieren checks it.
    if (trimctl(edtZielpfad->text()).empty() || !ffdirexists(trimctl(edtZielpfad->text()))) {
        info(rsenterdestinationdirectory.str());
        std::string dir;
        if (!SelectDirectorySimple(dir, edtZielpfad)) return;
        edtZielpfad->set_text(withslash(dir));
    }
    if (!confirmed(rsconfirmationcopydiff.str())) return;
    // Without a loaded list or with an empty browser, the copy silently does not start.
    if (!ar_Dateien_copy || ar_Dateien_copy->getcell(0, 0).empty() ||
        ar_copywahl->cell(0, 0).empty())
        return;
    BeginFunctionCW();
    try {
        fehlbestandkopieren();
    } catch (const std::exception &e) {
        warning(rserror.str() + ": " + e.what());
    }
    EndFunctionCW();
}

// The progress runs over every row of the list; only rows under a selected folder are copied. An
// exception while copying one row is logged, and the loop goes on with the next. Closing the log
// window stops it after the current row.
void TDI_funktion_autosyn::fehlbestandkopieren()
{
    Debug_Log("Fehlbestand kopieren start");
    if (!Statusdlg) ui::app().create_form<TStatusdlg>();
    TStatusdlg *log = Statusdlg;
    log->reset(false);
    // The status window is shown before the target check, so a missing target leaves it open with
    // no lines.
    log->setmax(ar_Dateien_copy->getrowcount());
    log->setposition(0);
    log->show();
    const std::string target = withslash(trimctl(edtZielpfad->text()));
    if (!ffdirexists(target)) {
        warning(target + " existiert nicht!");
        return;
    }
    log->addline(fmt(rscopydiffto, {target}));
    if (erzeugeverz->checked()) log->addline(rscreatingdirectorystructure);
    log->addline("");
    // The selected folders of the browser (the level-up row is none).
    std::vector<std::string> chosen;
    // Each selected row contributes its element path, except the "<--" row and rows without a
    // path.
    for (int r : ar_copywahl->selected_rows())
        if (r >= 0 && r < ar_copywahl->row_count() && ar_copywahl->cell(0, r) != "<--" &&
            !ar_copywahl->cell(1, r).empty())
            chosen.push_back(ar_copywahl->cell(1, r));
    const bool structure = erzeugeverz->checked();
    // The loop lets the window handle its events: it works on copies of the page's state.
    const std::string prefix = prefix_;
    // Handling the pending events lets the close button work during the loop. A hidden log window
    // counts as closed.
    const std::function<bool()> stillopen = [log] {
        ui::app().process_messages();
        return log->visible();
    };
    std::string element, elementpath;
    for (int r = 0; r < ar_Dateien_copy->getrowcount(); ++r) {
        const std::string source = ar_Dateien_copy->getcell(0, r);
        try {
            const double mb = megabytes(ar_Dateien_copy->getcell(2, r));
            Debug_Log("Fehlbestand kopieren: vorbereiten " + logpath(source) + " nach " + target);
            bool selected = false;
            if (!trimctl(source).empty())
                for (const std::string &folder : chosen)
                    if (ebenenelement(source, folder, false, element, elementpath)) {
                        selected = true;
                        break;
                    }
            if (selected) copyentry(*log, source, mb, target, structure, prefix, stillopen);
        } catch (const std::exception &e) {
            log->addline(rserror.str() + ": " + logpath(source) + " > " + e.what());
        }
        log->setposition(r + 1);
        if (!stillopen()) {
            Debug_Log("Fehlbestand kopieren abgebrochen");
            log->addline(rsabort);
            return;
        }
    }
    Debug_Log("Fehlbestand kopieren fertig");
    log->addline(rsfinished);
}

// Registers the page class so the form can be created by its name.
VX_REGISTER_FORM(TDI_funktion_autosyn);
