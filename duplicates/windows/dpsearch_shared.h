// What the pages of the duplicate searches share: the start checks and the removal of an old
// result, the log of files the result cannot name, the sync callback of their jobs, and the
// end of a search (saving "dp_work.tmp", releasing the working data, step 5).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/multicoreadapter_threaddef_unit.h"
#include "duplicates/engine/dppairorder_unit.h"
#include "platform/resstring.h"

VX_RESOURCESTRING(rsdpsearch_nodirselected, "dpsearch_shared.rsnodirselected",
                  "Es muß mindestens ein zu bearbeitendes Laufwerk angegeben werden!");
VX_RESOURCESTRING(rsdpsearch_startconfirmation, "dpsearch_shared.rsstartconfirmation",
                  "Wollen die gewählte Funktion jetzt starten?");
VX_RESOURCESTRING(rsdpsearch_errordeletingfile, "dpsearch_shared.rserrordeletingfile",
                  "Fehler beim löschen der Datei %s");
VX_RESOURCESTRING(rsdpsearch_errorsavingprocess, "dpsearch_shared.rserrorsavingprocess",
                  "Prozess konnte nicht gespeichert werden!");
VX_RESOURCESTRING(rsdpsearch_statactfinished, "dpsearch_shared.rsstatactfinished", "Abgeschlossen");
VX_RESOURCESTRING(rsdpsearch_statactabort, "dpsearch_shared.rsstatactabort", "Abgebrochen");
VX_RESOURCESTRING(rsdpsearch_pathleftout, "dpsearch_shared.rspathleftout",
                  "Nicht durchsucht: der Name enthält ¡ oder einen Zeilenumbruch");

// The paths of the file list (column 0).
std::vector<std::string> dpsearch_filelist();
// Start steps 1 to 3 of a search page: a file list, then the caller's option check (shown
// when it fails), then the confirmation. True when the search may start.
bool dpsearch_startallowed(const std::string &optionerror);
// The start button of a search page: the start checks, the running mark, the release of the
// working data, then work inside an exception guard (an exception is shown); when work
// started no job, the start is undone (release, running mark cleared).
void dpsearch_start(const std::string &optionerror, const std::function<bool()> &work);
// Removes an old "dp_work.tmp" and "dp_autowahl_log.txt"; False (after a warning naming the
// file) when one of them stays.
bool dpsearch_removeoldresults();
// Logs every left-out path in the status window.
void dpsearch_logleftout(const std::vector<std::string> &paths);
// The sync callback of every job: strings 7 and 8 to the log, 9 to the action.
bool dpsearch_workerstatus(int32_t index, Rthreadrundata &data);
// Waits out a pause (50 ms steps); True when the user stopped the run.
bool dpsearch_stopnow();
// The status callback of the last job of a search: the progress; at its end "Abgeschlossen"
// (the window closes unless its log holds something) or "Abgebrochen", the pairs still held
// by sink added, then dpsearch_finish. True when the job has ended.
bool dpsearch_lastjobstatus(int32_t progress, int32_t last, bool done, bool error,
                            TDpPairSink &sink);
// The end of a search: the trailing empty row dropped, the table saved (when it holds rows),
// the working data released, the running mark cleared; when the search ran to its end, the
// page is closed and step 5 opened.
void dpsearch_finish(bool done);
