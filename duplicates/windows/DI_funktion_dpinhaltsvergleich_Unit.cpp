/*
 * Runs the search by content from its wizard page, in two stages that the engine executes off the
 * main thread. The start click frees earlier data, checks the external decoder settings, may open
 * the saved data under startpfad_write, and starts the decode stage. Its end, decodefinished,
 * either stops or starts the comparison stage through weiterzuafpcomp, whose end, comparefinished,
 * closes the status window and calls dpsearch_finish. Each stage is opened with BeginFunctionCW; a
 * stage that cannot start is undone with ReleaseModuleMemory and EndFunctionCW on the main thread.
 */
#include "duplicates/windows/DI_funktion_dpinhaltsvergleich_Unit.h"

#include <exception>

#include "core/debug_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "duplicates/engine/di_funktion_dpinhaltsvergleich_comp_unit.h"
#include "duplicates/engine/di_funktion_dpinhaltsvergleich_decode_unit.h"
#include "duplicates/windows/dpsearch_shared.h"
#include "duplicates/windows/zusatzoptionen_doppeltesuchenafp_unit.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/stdctrls.h"
#include "table/ar_dateien_unit.h"
#include "table/ar_doppelt_unit.h"
#include "windowkit/verarbeitungsstatus_unit.h"

using namespace di_funktion_dpinhaltsvergleich_unit;

namespace {

void warn(const std::string &text) { ui::message_dlg(text, ui::MsgDlgType::Warning, ui::mbOK); }

bool confirm(const std::string &text)
{
    return ui::message_dlg(text, ui::MsgDlgType::Confirmation, ui::mbYesNo) == ui::mrYes;
}

// The options of the run: the dialog's values, or its defaults while it does not exist.
int32_t optthreads()
{
    return Zusatzoptionen_doppeltesuchenafp ? Zusatzoptionen_doppeltesuchenafp->threads() : 0;
}

// The status window at the start of a stage.
void statusbegin(const std::string &caption, const std::string &action, const std::string &file)
{
    // Resets the status window's progress to zero before the engine sends its first report.
    Tstatusframe &st = statusframe();
    st.set_caption(caption);
    st.show();
    st.setaktion(action);
    st.pos(0, kstatusunknown, file, false, true);
}

// Builds the callbacks the engine calls during a stage: progress, log and action text go to the
// status window, abort and pause are polled from it, and finished runs at the stage's end;
// quadratic is passed on with every progress update.
RAfpStageHooks stagehooks(bool quadratic, void (*finished)(bool done, bool aborted))
{
    RAfpStageHooks h;
    h.progress = [quadratic](int32_t progress, int32_t last) {
        statusframe().pos(progress, last, "-", quadratic, false);
    };
    h.log = [](const std::string &caption, const std::string &text) {
        statusframe().addlog(caption, text);
    };
    h.action = [](const std::string &text) { statusframe().setaktion(text); };
    h.finished = finished;
    h.aborted = [] { return Tstatusframe::checkabbruch(); };
    h.paused = [] { return Tstatusframe::checkpaused(); };
    return h;
}

// A completed comparison closes the window; an aborted one leaves it open with the abort text; a
// run that is neither only frees. In all three cases the comparison data is freed and
// dpsearch_finish gets the result.
void comparefinished(bool done, bool aborted)
{
    Tstatusframe &st = statusframe();
    if (done) {
        st.setaktion(rsdpsearch_statactfinished.str());
        st.closeframe();
    } else if (aborted) {
        st.setaktion(rsdpsearch_statactabort.str());
    }
    afpcompfree();
    dpsearch_finish(done);
}

void decodefinished(bool done, bool aborted)
{
    // Closes the decode stage opened in afpeinlesen and releases the data opened there, before the
    // user is asked anything.
    EndFunctionCW();
    afpmemoryfreigeben();
    // A completed decode goes on; an aborted one goes on only if the user agrees to compare what
    // was read; one that is neither done nor aborted stops without a question.
    bool next = done;
    if (!done && aborted) {
        statusframe().setaktion(rsdpsearch_statactabort.str());
        next = confirm(rsconfirmationcontinue.str());
    }
    if (!next) {
        afpcompfree();
        return;
    }
    // When the comparison cannot start, the run is undone here, because no finished callback will
    // come.
    if (!weiterzuafpcomp()) {
        warn(rsinternalerrorcontinuenextstep.str());
        afpcompfree();
        ReleaseModuleMemory(false, "Funktionsende");
        EndFunctionCW();
    }
}

}  // namespace

TDI_funktion_dpinhaltsvergleich::TDI_funktion_dpinhaltsvergleich(ui::Component *owner)
    : TCWPage(owner)
{
    ui::Binding b;
    bindpage(b);
    b.field("b_inhaltsvergleich_start", b_inhaltsvergleich_start)
        .field("inhaltsvergleich_optionen", inhaltsvergleich_optionen)
        .on("FormClose", this, &TDI_funktion_dpinhaltsvergleich::FormClose)
        .on("b_inhaltsvergleich_startClick", this,
            &TDI_funktion_dpinhaltsvergleich::b_inhaltsvergleich_startClick)
        .on("inhaltsvergleich_optionenClick", this,
            &TDI_funktion_dpinhaltsvergleich::inhaltsvergleich_optionenClick);
    // The controls and events named in b are connected to this page's fields and methods when the
    // layout loads.
    load("/vx/forms/DI_funktion_dpinhaltsvergleich_Unit.json", b);
}

VX_REGISTER_FORM(TDI_funktion_dpinhaltsvergleich);

void TDI_funktion_dpinhaltsvergleich::FormClose(ui::Component *sender, ui::CloseAction &action)
{
    // Frees both the decode and comparison data before the base class closes the page, so a closed
    // page holds neither.
    afpmemoryfreigeben();
    afpcompfree();
    TCWPage::FormClose(sender, action);
}

void TDI_funktion_dpinhaltsvergleich::inhaltsvergleich_optionenClick(ui::Component *)
{
    showzusatzoptionenafp();
}

void TDI_funktion_dpinhaltsvergleich::b_inhaltsvergleich_startClick(ui::Component *)
{
    // Frees data left by an earlier run before the checks, so that a refused start holds none
    // either.
    afpmemoryfreigeben();
    afpcompfree();
    // A refused start returns before BeginFunctionCW, so nothing needs undoing.
    if (!dpsearch_startallowed("")) return;
    Debug_Log("Inhaltsanalyse gestartet");
    BeginFunctionCW();
    statusframe().beginrun();
    ReleaseModuleMemory(false, "Funktionsstart");
    bool started = false;
    try {
        started = startcomparison();
    } catch (const std::exception &e) {
        warn(std::string("Exception: \n\r") + e.what());
    }
    // Not started means refused, failed or thrown. Once a stage is running, its finished hook does
    // the cleanup instead.
    if (!started) {
        ReleaseModuleMemory(false, "Funktionsende");
        EndFunctionCW();
    }
}

bool TDI_funktion_dpinhaltsvergleich::startcomparison()
{
    // Old results must be removed before anything changes; dpabfragepos set to 1 makes a later
    // evaluation begin at group 1.
    if (!dpsearch_removeoldresults()) return false;
    dpabfragepos = 1;
    ardoppeltclear();
    return afpeinlesen();
}

bool afpeinlesen()
{
    // Decoding needs an external decoder: both a switched-off decoder and an empty command line
    // stop here with a warning.
    if (!ExtDecoderVerwenden) {
        warn(rsacmwarning.str());
        return false;
    }
    if (ExtDecoderCMD.empty()) {
        warn(rsextdecoderconfigerror.str());
        return false;
    }
    // The comparison data is sized by the file table's row count, or 0 without a table.
    afpcompinit(ar_Dateien ? ar_Dateien->getrowcount() : 0);
    afpmemoryfreigeben();
    // Without the options dialog the saved data is used, as by default.
    const bool usestore = !Zusatzoptionen_doppeltesuchenafp ||
                          Zusatzoptionen_doppeltesuchenafp->gespeicherteafpsverwenden();
    if (usestore) {
        statusbegin(rsstatcapaudiocompare.str(), rsstatactprepare.str(), "--");
        // A store that cannot be opened is only warned about; the decode stage still runs.
        if (!afpmemoryoeffnen(startpfad_write)) warn(rsinternalerrordatamemory.str());
        statusframe().closeframe();
    }
    BeginFunctionCW();
    statusbegin(rsstatcapanalyse.str(), rsstatactanalyse.str(), "-");
    Debug_Log("AFP Einlesen gestartet");
    RAfpDecodeSettings s;
    s.use = ExtDecoderVerwenden;
    s.pipe = ExtDecoderPipeModus;
    s.cmd = ExtDecoderCMD;
    s.pipeparam = ExtDecoderPipeoutParam;
    s.tempdir = ExtDecoderTempDir;
    // Returns whether the decode stage started; its end runs decodefinished.
    return afpeinlesenstart(optthreads(), s, stagehooks(false, decodefinished));
}

bool weiterzuafpcomp()
{
    // Missing or empty decode results stop before BeginFunctionCW is called.
    TAFPComp *comp = afpcomp();
    if (!comp || comp->count() == 0) {
        warn(rsinternalerrornodata.str());
        return false;
    }
    BeginFunctionCW();
    statusbegin(rsstatcapaudiocompare.str(), rsstatcapcompare.str(), "-");
    RAfpCompareOptions o;
    // Without the options dialog, the thresholds keep the defaults of RAfpCompareOptions.
    if (Zusatzoptionen_doppeltesuchenafp) {
        o.thaudio = Zusatzoptionen_doppeltesuchenafp->proz_audio();
        o.thimage = Zusatzoptionen_doppeltesuchenafp->proz_image();
    }
    return afpcomparestart(optthreads(), o, stagehooks(true, comparefinished));
}

void RegisterDpInhaltsvergleichPage()
{
    RegisterCWClass(CWClassOf<TDI_funktion_dpinhaltsvergleich>());
}
