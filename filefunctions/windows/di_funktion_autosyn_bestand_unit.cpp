/*
 * Builds the two inventory runs for automatic sync. AutoSyn_Bestanderstellen computes a key and
 * size for every path in ar_Dateien on worker threads and saves the table as an inventory file.
 * AutoSyn_FehlBestanderstellen loads two inventory files, lets TFehlbestand decide which rows are
 * missing and saves those rows from ar_Dateien_copy as a shortfall file. Both take thread count,
 * tag use and thresholds from the similar-duplicates options window, show the status window
 * through showrun and end through finishrun, which saves only when the multicore run reports done.
 */
#include "filefunctions/windows/di_funktion_autosyn_bestand_unit.h"

#include <unistd.h>

#include <ctime>
#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/debug_unit.h"
#include "core/multicoreadapter_unit.h"
#include "core/stringutil_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "duplicates/engine/dppairorder_unit.h"
#include "duplicates/windows/dpsearch_shared.h"
#include "duplicates/windows/zusatzoptionen_doppeltesuchenaehnliche_unit.h"
#include "filefunctions/engine/autosyn_bestand_unit.h"
#include "filefunctions/engine/autosyn_kopieren_unit.h"
#include "filefunctions/windows/dateijobstatus_unit.h"
#include "platform/resstring.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "table/ar_dateien2_unit.h"
#include "table/ar_dateien_unit.h"
#include "tags/tag_advanced_unit.h"
#include "tags/tag_simple_unit.h"
#include "windowkit/cw_unit.h"
#include "windowkit/verarbeitungsstatus_unit.h"

using autosyn_bestand_texts::rsstatactcomparingfiles;
using autosyn_bestand_texts::rsstatactreadingfiles;

namespace {

VX_RESOURCESTRING(rsstatcapreadingfiles,
                  "di_funktion_autosyn_bestanderstellen_unit.rsstatcapreadingfiles",
                  "Lese Dateien - Bitte warten");
VX_RESOURCESTRING(rscontentfilesaved,
                  "di_funktion_autosyn_bestanderstellen_unit.rscontentfilesaved",
                  "Bestandsdatei erstellt und gespeichert als %s in %s");
VX_RESOURCESTRING(rserrorsavingcontentfile,
                  "di_funktion_autosyn_bestanderstellen_unit.rserrorsavingcontentfile",
                  "Fehler beim Speichern der Bestandsdatei");
VX_RESOURCESTRING(rsfehlbestanddateiprefix,
                  "di_funktion_autosyn_fehlbestanderstellen_unit.rsfehlbestandsdateiprefix",
                  "Fehlbestand");
VX_RESOURCESTRING(rsfehlbestanddateiname,
                  "di_funktion_autosyn_fehlbestanderstellen_unit.rsfehlbestandsdateiname",
                  "Fehlbestand_%s_zu_%s");
VX_RESOURCESTRING(rsinternalerrornil,
                  "di_funktion_autosyn_fehlbestanderstellen_unit.rsinternalerrornil",
                  "interner Fehler: Quelle oder Ziel sind NIL!");
VX_RESOURCESTRING(rsfehlbestand1, "di_funktion_autosyn_fehlbestanderstellen_unit.rsfehlbestand1",
                  "Fehlbestand einlesen");
VX_RESOURCESTRING(rsfehlbestand2, "di_funktion_autosyn_fehlbestanderstellen_unit.rsfehlbestand2",
                  "Bitte Namen für Fehlbestandsliste eingeben:");
VX_RESOURCESTRING(rssetname, "di_funktion_autosyn_fehlbestanderstellen_unit.rssetname",
                  "Es muss ein Name angegeben werden");
VX_RESOURCESTRING(rsmissingdefinition,
                  "di_funktion_autosyn_fehlbestanderstellen_unit.rsmissingdefinition",
                  "Bestand1, Bestand2 oder Ziel Fehlbestand ist nicht definiert!");
VX_RESOURCESTRING(rssamecontentfile,
                  "di_funktion_autosyn_fehlbestanderstellen_unit.rssamecontentfile",
                  "Bitte wählen Sie zwei unterschiedliche Bestandsdateien aus!");
VX_RESOURCESTRING(rscontentfilemustexists,
                  "di_funktion_autosyn_fehlbestanderstellen_unit.rscontentfilemustexists",
                  "Beide Bestandsdateien müssen existieren!");
VX_RESOURCESTRING(rserrorloadingcontentfile,
                  "di_funktion_autosyn_fehlbestanderstellen_unit.rserrorloadingcontentfile",
                  "Fehler beim Laden der Bestandsdatei");
VX_RESOURCESTRING(rsstatcapcomparingfiles,
                  "di_funktion_autosyn_fehlbestanderstellen_unit.rsstatcapcomparingfiles",
                  "Vergleiche Dateien - Bitte warten");
VX_RESOURCESTRING(rsdifffilesaved, "di_funktion_autosyn_fehlbestanderstellen_unit.rsdifffilesaved",
                  "Bestandsdatei erstellt und gespeichert als %s in %s");
VX_RESOURCESTRING(rserrorsavingdiff,
                  "di_funktion_autosyn_fehlbestanderstellen_unit.rserrorsavingdiff",
                  "Fehler beim Speichern der Fehlbestandsdatei");

// The options window is created on first use with the application root as owner; the same global
// instance is returned after that.
TZusatzoptionen_doppeltesuchenaehnliche &options()
{
    if (!Zusatzoptionen_doppeltesuchenaehnliche)
        Zusatzoptionen_doppeltesuchenaehnliche = new TZusatzoptionen_doppeltesuchenaehnliche(
            ui::app().root());
    return *Zusatzoptionen_doppeltesuchenaehnliche;
}

// The start of a run.
void showrun(const std::string &caption, const std::string &action)
{
    statusframe().beginrun();
    statusframebegin(caption, action);
    // INT32_MAX as the total makes the bar start at zero.
    statusframe().pos(0, 2147483647, "-", false, false);
}

// The end of both runs: the files the run left out are told, and on done the table is saved
// under the start text.
void finishrun(int32_t progress, int32_t last, bool done, bool error, TdynGrid *table,
               const std::string &file, const std::string &identifier, const std::string &saved,
               const std::string &failed, const std::string &name,
               const std::vector<std::string> &leftout = {})
{
    // Runs on every status report. The position is always updated, but the rest runs only once the
    // run is done or has failed.
    statusframe().pos(progress, last, "-", false, false);
    if (!done && !error) return;
    // Left-out paths are logged whether the run finished or failed.
    dpsearch_logleftout(leftout);
    if (done) {
        statusframe().closeframe();
        // The frame is closed first. The saved message is filled with the name and the full file
        // path; a failed save shows the warning instead.
        if (table->savetofile(file, identifier))
            ui::message_dlg(fmt(saved, {name, file}), ui::MsgDlgType::Information, ui::mbOK);
        else ui::message_dlg(failed, ui::MsgDlgType::Warning, ui::mbOK);
    } else {
        // On error the frame stays open and shows the abort action.
        statusframe().setaktion(rsdpsearch_statactabort.str());
    }
    // Both outcomes release module memory and end the function begun with BeginFunctionCW.
    ReleaseModuleMemory(false, "Funktionsende");
    EndFunctionCW();
}

// E.g. startpfad_write "/data", name "X" and ext ".Bestand" give "/data/X.Bestand"; an empty start
// path gives "/X.Bestand".
std::string datafile(const std::string &name, const char *ext)
{
    std::string dir = startpfad_write;
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir + name + ext;
}

}  // namespace

bool AutoSyn_Bestanderstellen(const std::string &name)
{
    BeginFunctionCW();
    Debug_Log("AutoSyn_Bestanderstellen()");
    showrun(rsstatcapreadingfiles.str(), rsstatactreadingfiles.str());
    // Files whose path a table row cannot hold get no key and are told, as in the searches.
    std::vector<std::string> leftout;
    // The scan runs before the threads start; empty paths are neither keyed nor logged, and the
    // list is copied into the finish callback.
    for (int r = 0; r < ar_Dateien->getrowcount(); ++r) {
        const std::string path = ar_Dateien->getcell(0, r);
        if (!path.empty() && !dppathfortable(path)) leftout.push_back(logpath(path));
    }
    // Tag use is read once on the calling thread and captured by value, so the worker lambda never
    // touches the options window.
    const bool usetags = options().tagsverwenden();
    // Indices run from 1 to the row count, so each worker subtracts 1 to reach its table row.
    return MulticoreStart(
        options().threads(), 1, ar_Dateien->getrowcount(),
        [usetags](int32_t index, TMcaCriticalSection &, Rthreadrundata &data, bool &sync) {
            // A stop request ends the item with false before any work.
            if (dpsearch_stopnow()) return false;
            const std::string path = ar_Dateien->getcell(0, index - 1);
            try {
                std::string key, size;
                // Only a successful key read writes columns 1 and 2; otherwise the row keeps its
                // earlier cells.
                if (bestandkeyof(path, usetags, data.objlist->get<TSimpleTag>(),
                                 data.objlist->get<TAdvancedTag>(), key, size)) {
                    ar_Dateien->setcell(1, index - 1, key);
                    ar_Dateien->setcell(2, index - 1, size);
                }
            } catch (const std::exception &e) {
                // The path and error text go into the thread's run data with sync set; the item
                // still returns true, so the run goes on.
                data.s[7] = path;
                data.s[8] = e.what();
                sync = true;
            }
            return true;
        },
        dpsearch_workerstatus,
        [name, leftout](int32_t progress, int32_t last, const std::string &, bool done, bool error,
                        const std::string &) {
            if (done) Debug_Log("Autosyn: Bestand speichern");
            finishrun(progress, last, done, error, ar_Dateien, datafile(name, ".Bestand"),
                      "#BESTAND", rscontentfilesaved.str(), rserrorsavingcontentfile.str(), name,
                      leftout);
        },
        Rthreadinitdata{}, name);
}

bool AutoSyn_FehlBestanderstellen(const std::string &path1, const std::string &path2, int direction,
                                  bool complex)
{
    // Only directions 1 and 2 are valid. Direction 1 names the file n1 to n2 and passes inv2 as
    // the first TFehlbestand argument.
    if (direction != 1 && direction != 2) throw std::runtime_error(rsinternalerrornil.str());
    const std::string n1 = filenamewithoutext(path1), n2 = filenamewithoutext(path2);
    std::string name = direction == 1 ? fmt(rsfehlbestanddateiname, {n1, n2})
                                      : fmt(rsfehlbestanddateiname, {n2, n1});
    // A cancelled prompt does not abort: the name becomes the prefix followed by the local time as
    // digits in year-month-day_hour-minute-second form.
    if (!ui::input_query(rsfehlbestand1.str(), rsfehlbestand2.str(), name)) {
        char stamp[32];
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &tm);
        name = rsfehlbestanddateiprefix.str() + stamp;
    }
    // Typed or generated, the name is made file-name valid with ReplaceFileChar and trimmed before
    // it is checked.
    name = trimctl(validfilename(name, ReplaceFileChar));
    auto warn = [](const std::string &t) {
        ui::message_dlg(t, ui::MsgDlgType::Warning, ui::mbOK);
        return false;
    };
    if (!issafepathpart(name)) return warn(rssetname.str());
    const std::string p1 = trimctl(path1), p2 = trimctl(path2);
    if (p1.empty() || p2.empty()) return warn(rsmissingdefinition.str());
    // Two identical paths would compare a file with itself, so they are refused before any load.
    if (p1 == p2) return warn(rssamecontentfile.str());
    std::vector<RBestandRow> inv1, inv2;
    std::vector<std::string> unused;
    Debug_Log("Autosyn: Bestände laden");
    // Both files must exist before either is loaded.
    if (access(p1.c_str(), F_OK) != 0 || access(p2.c_str(), F_OK) != 0)
        return warn(rscontentfilemustexists.str());
    // Every row takes part: the comparison looks at keys and sizes only.
    if (!readbestand(p1, "#BESTAND", false, inv1, unused) ||
        !readbestand(p2, "#BESTAND", false, inv2, unused))
        return warn(rserrorloadingcontentfile.str());
    Debug_Log("Autosyn: Fehlbestand ermitteln");
    RFehlbestandOptions o;
    o.percent = options().proz();
    o.minbytes = options().mingrbytes();
    o.usetags = options().tagsverwenden();
    o.complex = complex;
    // Workers and the finish callback each hold a copy of the pointer, so the list lives until the
    // last of them is done.
    auto list = std::make_shared<TFehlbestand>(direction == 1 ? inv2 : inv1,
                                               direction == 1 ? inv1 : inv2, o);
    // Cleared before the run because workers append to it.
    ar_Dateien_copy->clearrows();
    showrun(rsstatcapcomparingfiles.str(), rsstatactcomparingfiles.str());
    Debug_Log("AutoSyn_FehlBestanderstellen()");
    // Begun only after every early return, so a warning path never leaves a function open; if the
    // run does not start, it is ended at once.
    BeginFunctionCW();
    const bool started = MulticoreStart(
        options().threads(), 1, int32_t(list->count()),
        [list](int32_t index, TMcaCriticalSection &cs, Rthreadrundata &, bool &) {
            if (dpsearch_stopnow()) return false;
            const size_t i = size_t(index - 1);
            // Rows that are not missing are skipped without taking the lock.
            if (!list->missing(i)) return true;
            const RBestandRow &r = list->item(i);
            // Appends are serialised. An empty last path cell is reused; otherwise the grid grows
            // by one. For example, row -1 gives one row, and a filled row 4 grows the grid to 6
            // with row 5 used. Row order follows the order in which workers finish.
            std::lock_guard lk(cs);
            int row = ar_Dateien_copy->getrowcount() - 1;
            if (row < 0 || !ar_Dateien_copy->getcell(0, row).empty()) {
                ar_Dateien_copy->setrowcount(row + 2);
                row = ar_Dateien_copy->getrowcount() - 1;
            }
            ar_Dateien_copy->setcell(0, row, r.path);
            ar_Dateien_copy->setcell(1, row, r.key);
            ar_Dateien_copy->setcell(2, row, r.size);
            return true;
        },
        dpsearch_workerstatus,
        [name, list](int32_t progress, int32_t last, const std::string &, bool done, bool error,
                     const std::string &) {
            if (done) Debug_Log("Autosyn: Fehlbestand speichern");
            finishrun(progress, last, done, error, ar_Dateien_copy, datafile(name, ".Fehlbestand"),
                      "#FEHLBESTAND", rsdifffilesaved.str(), rserrorsavingdiff.str(), name);
        },
        Rthreadinitdata{}, name);
    if (!started) EndFunctionCW();
    return started;
}
