// Search by content, decode stage: the run-wide comparer and store, the fingerprint of one file
// (stored one when the file is unchanged, else decoded), and the stage on the multicore executor
// with one work item per row of ar_Dateien. No windows: the caller hands in the hooks that show
// progress, log lines and the end of the stage.
//
// Threads: the work callback runs on the executor's workers; each keeps its own TAFPDecoder in
// its object list. The comparer stores under its own lock (each index written by one worker),
// the store under its table locks, ar_Dateien cells under the table's lock. Hooks other than
// aborted/paused are called on the main thread only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/multicoreadapter_threaddef_unit.h"
#include "duplicates/engine/afpcomp_unit.h"
#include "duplicates/engine/afpdecode_unit.h"
#include "duplicates/engine/afpmemory_unit.h"
#include "duplicates/engine/afpstamp_unit.h"
#include "platform/resstring.h"

VX_RESOURCESTRING(rspathnotlisted, "di_funktion_dpinhaltsvergleich_decode_unit.rspathnotlisted",
                  "Der Pfad enthält ein Zeichen, das die Ergebnisliste nicht aufnehmen kann (¡ "
                  "oder Zeilenumbruch); die Datei wird nicht verglichen.");

// The decoder settings of a run (section "DECODER").
struct RAfpDecodeSettings {
    bool use = false;   // ExtDecoderVerwenden
    bool pipe = false;  // ExtDecoderPipeModus
    std::string cmd, pipeparam, tempdir;
};
// The executor parameters of the decode stage: integers 0 (always 0), 1 (use), 2 (pipe mode);
// texts 0 (command), 1 (pipe parameter), 2 (temporary folder).
Rthreadinitdata afpdecodeparams(const RAfpDecodeSettings &s);

// What a stage reports and asks while it runs.
struct RAfpStageHooks {
    // Main thread, at every status poll: items done so far (approximately), last item.
    std::function<void(int32_t progress, int32_t last)> progress;
    // Main thread: a worker's log line (caption, text) and action text.
    std::function<void(const std::string &caption, const std::string &text)> log;
    std::function<void(const std::string &text)> action;
    // Main thread, once: the stage ended (done: every item; aborted: stopped early).
    std::function<void(bool done, bool aborted)> finished;
    // Any thread.
    std::function<bool()> aborted;
    std::function<bool()> paused;
};

// The fingerprint store of a run with the recorded file sizes and times: a stored fingerprint is
// used only while its file is unchanged; a new one replaces the old entry of its path.
class TAFPRunStore {
public:
    // Opens the store of dir (see afpdatamemoryvorbereiten) and its stamp table.
    bool open(const std::string &dir);
    // The stored fingerprint of path when the file still has the recorded stamp.
    bool findcurrent(const std::string &path, const RAFPStamp &stamp, RAFP &r);
    // Stores the fingerprint made from the file in the state stamp.
    void put(const std::string &path, const RAFPStamp &stamp, const RAFP &r);
    TAFPmemory &memory() { return memory_; }
    TAFPStampTable &stamps() { return stamps_; }

private:
    std::mutex lock_;  // one path's look-up and replacement at a time
    TAFPmemory memory_;
    TAFPStampTable stamps_;
};

// The run-wide comparer: made on first use, sized to n entries (all empty).
void afpcompinit(int32_t n);
// TAFPComp.Add under the index (0-based).
bool afpcompsetfingerprint(int32_t index, const RAFP &r);
// Empties and frees the comparer.
void afpcompfree();
TAFPComp *afpcomp();
// The run's store, opened on dir; false (and no store) when it cannot be prepared.
bool afpmemoryoeffnen(const std::string &dir);
void afpmemoryfreigeben();
TAFPRunStore *afpmemory();
// Whether entries i and j (0-based) are the same file on disk (one file reached by two paths).
bool afpsamefile(int32_t i, int32_t j);

// Why a file has its fingerprint or none (unfit: a path the duplicate table cannot carry).
enum class TAfpFileResult { stored, decoded, midi, missing, unfit, failed };
// The fingerprint of one file, index its 0-based item (-1: none, no identity kept). Uses the
// store when given; a new fingerprint goes into it. r is empty unless the result is stored or
// decoded.
TAfpFileResult afpfingerprintfile(TAFPDecoder &dec, const std::string &path, TAFPRunStore *store,
                                  int32_t index, RAFP &r);

// Time-out of one external decoder run in the decode stage (ms).
inline int32_t afpdecodertimeoutms = 60000;

// The work callback of the decode stage (item i is row i - 1 of ar_Dateien).
bool afpeinlesen_datei(int32_t i, Rthreadrundata &data, bool &syncrequest,
                       const RAfpStageHooks &hooks);
// Starts the stage over every row of ar_Dateien (each file once, in the order the workers become
// free). False when the executor refused.
bool afpeinlesenstart(int32_t threads, const RAfpDecodeSettings &settings, RAfpStageHooks hooks);

// The sync callback of both stages: the worker's log line and action text to the hooks.
void afpworkersync(Rthreadrundata &data, const RAfpStageHooks &hooks);
// The executor's sync and status callbacks of a stage: progress to the hooks; at the end atend,
// then the finished hook.
TMcaSyncFunc afpstagesync(std::shared_ptr<const RAfpStageHooks> h);
TMcaStatusFunc afpstagestatus(std::shared_ptr<const RAfpStageHooks> h,
                              std::function<void()> atend = {});
// Waits while paused; false when aborted.
bool afpcheckpause(const RAfpStageHooks &hooks);
