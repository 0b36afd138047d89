/*
 * Prepares the content search: it creates the run-wide comparer, the store of earlier fingerprints
 * and a table of file identities, then fingerprints each row of ar_Dateien on the multicore
 * executor. For each file, afpfingerprintfile first tries the store, which is valid only while the
 * file's stamp is unchanged, and otherwise decodes the file and stores the result. Fingerprints go
 * into the comparer under the row index, and identities feed afpsamefile for the comparison stage.
 * Worker errors travel through s[7] and s[8] to afpworkersync, which calls the log hook from the
 * sync callback. The pause/abort check and the status callback are shared with the comparison
 * stage.
 */
#include "duplicates/engine/di_funktion_dpinhaltsvergleich_decode_unit.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>
#include <vector>

#include "core/dateitypen_unit.h"
#include "core/debug_unit.h"
#include "core/multicoreadapter_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "duplicates/engine/dppairorder_unit.h"
#include "table/ar_dateien_unit.h"

namespace {

std::unique_ptr<TAFPComp> g_comp;
std::unique_ptr<TAFPRunStore> g_store;

// The file behind each entry, to keep one file reached by two paths from pairing with itself.
struct RIdentity {
    // dev and ino are meaningful only when known is true, meaning the stamp could be taken.
    dev_t dev = 0;
    ino_t ino = 0;
    bool known = false;
};
// Indexed by row; sized by afpcompinit and filled by the decode workers, each at its own row.
std::vector<RIdentity> g_identity;

bool isdirectory(const std::string &path)
{
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Rthreadinitdata afpdecodeparams(const RAfpDecodeSettings &s)
{
    Rthreadinitdata d;
    d.i[0] = 0;
    // i[1] turns on the external decoder, i[2] selects pipe output for it, and s[0..2] hold its
    // command, pipe parameter and temp folder.
    d.i[1] = s.use ? 1 : 0;
    d.i[2] = s.pipe ? 1 : 0;
    d.s[0] = s.cmd;
    d.s[1] = s.pipeparam;
    d.s[2] = s.tempdir;
    return d;
}

// ---- Store with stamps ----

bool TAFPRunStore::open(const std::string &dir)
{
    if (!afpdatamemoryvorbereiten(&memory_, dir, {})) return false;
    // Without its stamp table no stored fingerprint can be trusted; new ones are still kept.
    stamps_.open(dir);
    return true;
}

bool TAFPRunStore::findcurrent(const std::string &path, const RAFPStamp &stamp, RAFP &r)
{
    r = RAFP{};
    RAFPStamp recorded;
    // A stored entry is used only when a stamp was recorded for the path and it equals the current
    // stamp; on any miss r is reset to empty.
    if (!stamps_.find(path, recorded) || !(recorded == stamp)) return false;
    if (!memory_.FindEntry(path, r) || r.kind == ' ') {
        r = RAFP{};
        return false;
    }
    return true;
}

void TAFPRunStore::put(const std::string &path, const RAFPStamp &stamp, const RAFP &r)
{
    // Decode workers call put concurrently.
    std::lock_guard lk(lock_);
    const int64_t row = memory_.FindRow(path);
    // An existing row is replaced, so a file decoded again keeps a single entry.
    const bool stored = row >= 0 ? memory_.ReplaceEntry(row, path, r)
                                 : memory_.AddEntry(path, r) >= 0;
    // The stamp is recorded only after the fingerprint was stored, so a stamp never validates an
    // entry that failed to store.
    if (stored) stamps_.put(path, stamp);
}

// ---- Run-wide objects ----

void afpcompinit(int32_t n)
{
    if (!g_comp) g_comp = std::make_unique<TAFPComp>();
    g_comp->SetCount(0);
    // A negative n is treated as 0, and every identity starts as unknown.
    g_comp->SetCount(n < 0 ? 0 : n);
    g_identity.assign(n < 0 ? 0 : static_cast<size_t>(n), RIdentity{});
}

bool afpcompsetfingerprint(int32_t index, const RAFP &r)
{
    return g_comp && g_comp->Add(index, r) >= 0;
}

void afpcompfree()
{
    if (g_comp) g_comp->SetCount(0);
    g_comp.reset();
    g_identity.clear();
    g_identity.shrink_to_fit();
}

TAFPComp *afpcomp() { return g_comp.get(); }

bool afpmemoryoeffnen(const std::string &dir)
{
    g_store = std::make_unique<TAFPRunStore>();
    if (g_store->open(dir)) return true;
    g_store.reset();
    return false;
}

void afpmemoryfreigeben() { g_store.reset(); }

TAFPRunStore *afpmemory() { return g_store.get(); }

bool afpsamefile(int32_t i, int32_t j)
{
    // Indexes outside the identity table count as different files.
    if (i < 0 || j < 0 || static_cast<size_t>(i) >= g_identity.size() ||
        static_cast<size_t>(j) >= g_identity.size())
        return false;
    const RIdentity &a = g_identity[size_t(i)], &b = g_identity[size_t(j)];
    return a.known && b.known && a.dev == b.dev && a.ino == b.ino;
}

// ---- One file ----

TAfpFileResult afpfingerprintfile(TAFPDecoder &dec, const std::string &path, TAFPRunStore *store,
                                  int32_t index, RAFP &r)
{
    r = RAFP{};
    // The checks run in this order: unfit path, MIDI extension, identity and store lookup, missing
    // file, decode.
    if (!dppathfortable(path)) return TAfpFileResult::unfit;
    if (extinlist(path, ext_midi)) return TAfpFileResult::midi;
    RAFPStamp stamp;
    RIdentity id;
    // Stamp, device and inode come from one call; when it fails, the file counts as missing and is
    // not decoded.
    id.known = afpstampof(path, stamp, &id.dev, &id.ino);
    if (id.known) {
        if (index >= 0 && static_cast<size_t>(index) < g_identity.size())
            g_identity[size_t(index)] = id;
        if (store && store->findcurrent(path, stamp, r)) return TAfpFileResult::stored;
    }
    // Every file the store does not hold, also one that is missing.
    Debug_Log("Dateianalyse " + path);
    if (!id.known) return TAfpFileResult::missing;
    if (!dec.Decode(path, r) || r.kind == ' ') {
        r = RAFP{};
        return TAfpFileResult::failed;
    }
    // The stamp taken before decoding: a file changed meanwhile is decoded again next time.
    if (store) store->put(path, stamp, r);
    return TAfpFileResult::decoded;
}

// ---- The stage ----

bool afpcheckpause(const RAfpStageHooks &hooks)
{
    auto aborted = [&] { return hooks.aborted && hooks.aborted(); };
    if (aborted()) return false;
    // While the pause hook returns true, this polls every 50 ms and still returns false on abort.
    while (hooks.paused && hooks.paused()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (aborted()) return false;
    }
    return true;
}

void afpworkersync(Rthreadrundata &data, const RAfpStageHooks &hooks)
{
    if (!data.s[7].empty() && !data.s[8].empty() && hooks.log) hooks.log(data.s[7], data.s[8]);
    if (!data.s[9].empty() && hooks.action) hooks.action(data.s[9]);
    // The fields are cleared so that a later sync does not log or run the same message twice.
    data.s[7].clear();
    data.s[8].clear();
    data.s[9].clear();
}

TMcaSyncFunc afpstagesync(std::shared_ptr<const RAfpStageHooks> h)
{
    return [h](int32_t, Rthreadrundata &data) {
        afpworkersync(data, *h);
        return true;
    };
}

TMcaStatusFunc afpstagestatus(std::shared_ptr<const RAfpStageHooks> h, std::function<void()> atend)
{
    return [h, atend](int32_t progress, int32_t last, const std::string &, bool done, bool error,
                      const std::string &) {
        if (h->progress) h->progress(progress, last);
        // Progress is reported on every call, and the end actions only once done or error is set;
        // atend runs before finished so that flushed results are in place when it is called.
        if (!(done || error)) return;
        if (atend) atend();
        if (h->finished) h->finished(done, error);
    };
}

bool afpeinlesen_datei(int32_t i, Rthreadrundata &data, bool &syncrequest,
                       const RAfpStageHooks &hooks)
{
    if (!afpcheckpause(hooks)) return false;
    std::string path;
    try {
        TAFPDecoder *dec = data.objlist->find<TAFPDecoder>();
        // Each worker creates its decoder once in its object list and configures it on first use.
        if (!dec) {
            dec = &data.objlist->get<TAFPDecoder>();
            dec->SetImgDecoderDir(startpfad_read);
            dec->SetExtDecoderTimeout(afpdecodertimeoutms);
            if (data.i[1] != 0 && !data.s[0].empty()) {
                // 2 selects the piped external decoder and 1 the file-based one; this branch is
                // skipped without a command.
                dec->FDecodertype = data.i[2] != 0 ? 2 : 1;
                dec->SetExtDecoderCMD(data.s[0]);
                dec->SetExtDecoderPipeoutParam(data.s[1]);
                // The temp folder is set only when it exists as a directory.
                if (isdirectory(data.s[2])) dec->SetExtDecoderTempDir(data.s[2]);
            }
        }
        const int32_t row = i - 1;
        path = ar_Dateien ? ar_Dateien->getcell(0, row) : std::string();
        RAFP r;
        const TAfpFileResult res = afpfingerprintfile(*dec, path, g_store.get(), row, r);
        // The size cell is cleared for MIDI files and missing files.
        if (res == TAfpFileResult::midi || res == TAfpFileResult::missing)
            ar_Dateien->setcell(2, row, "");
        if (res == TAfpFileResult::unfit) {
            data.s[7] = path;
            data.s[8] = rspathnotlisted.str();
            syncrequest = true;
        }
        // Stored and decoded fingerprints both reach the comparer; failed ones leave the entry
        // empty.
        if (r.kind != ' ') afpcompsetfingerprint(row, r);
    } catch (const std::exception &e) {
        data.s[7] = path.empty() ? "-" : path;
        data.s[8] = e.what();
        syncrequest = true;
    }
    return true;
}

bool afpeinlesenstart(int32_t threads, const RAfpDecodeSettings &settings, RAfpStageHooks hooks)
{
    const int32_t rows = ar_Dateien ? ar_Dateien->getrowcount() : 0;
    auto h = std::make_shared<const RAfpStageHooks>(std::move(hooks));
    // Each call takes the next file not taken yet, whatever index the executor hands it: files
    // of very different lengths then keep every worker busy to the end, where a fixed share
    // per worker leaves some idle. The result does not depend on the order.
    auto next = std::make_shared<std::atomic<int32_t>>(1);
    return MulticoreStart(
        threads, 1, rows,
        [h, next, rows](int32_t, TMcaCriticalSection &, Rthreadrundata &data, bool &sync) {
            const int32_t i = next->fetch_add(1);
            // An index past the last row returns true without work.
            return i > rows || afpeinlesen_datei(i, data, sync, *h);
        },
        afpstagesync(h), afpstagestatus(h), afpdecodeparams(settings), "");
}
