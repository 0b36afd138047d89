/*
 * Converts every file of the file list with the external encoder set up in the global ExtEncoder
 * settings, into the chosen output format and with the parameters whose check boxes are ticked.
 * The page's controls are bound in the constructor and filled with defaults in setdefaults. A
 * start click checks the fields, builds one command template and hands the rows of ar_Dateien to
 * MulticoreStart. Each worker call runs Crosscoding_datei for one row, and Crosscoding_fertig
 * reports progress and does the end steps. Both callbacks share one CrosscodingRun through a
 * shared_ptr, so the run's settings live as long as its workers. Closing the page removes the
 * encoder help's folder.
 */
#include "filefunctions/windows/DI_funktion_crosscoding_Unit.h"

#include <exception>
#include <memory>
#include <vector>

#include "core/debug_unit.h"
#include "core/multicoreadapter_unit.h"
#include "core/os_api_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "duplicates/windows/dpsearch_shared.h"
#include "filefunctions/engine/crosscoding_unit.h"
#include "platform/resstring.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/stdctrls.h"
#include "table/ar_dateien_unit.h"
#include "windowkit/verarbeitungsstatus_unit.h"

using crosscoding_texts::rsstatactcrosscoding;

namespace {

// Warnings shown before a run starts and texts the workers write to the log; each is read with
// str().
VX_RESOURCESTRING(rsnodirselected, "DI_funktion_crosscoding_unit.rsnodirselected",
                  "Es muß mindestens ein zu bearbeitendes Laufwerk angegeben werden!");
VX_RESOURCESTRING(rsencodernotconfigured, "DI_funktion_crosscoding_unit.rsencodernotconfigured",
                  "Es ist kein Encoder Konfiguriert, bitte Konfiguration prüfen!");
VX_RESOURCESTRING(rsnooutputformat, "DI_funktion_crosscoding_unit.rsnooutputformat",
                  "Es muss ein Ausgabeformat gewählt werden!");
VX_RESOURCESTRING(rsnodestpath, "DI_funktion_crosscoding_unit.rsnodestpath",
                  "Es muss ein Ausgabeverzeichnis gewählt werden oder die Option deaktiviert "
                  "werden!");
VX_RESOURCESTRING(rsparametervaluemissing, "DI_funktion_crosscoding_unit.rsparametervaluemissing",
                  "Bitte gewählte Paramter ausfüllen!");
VX_RESOURCESTRING(rsstartconfirmation, "DI_funktion_crosscoding_unit.rsstartconfirmation",
                  "Wollen die gewählte Funktion jetzt starten?");
VX_RESOURCESTRING(rsstatcapcrosscoding, "DI_funktion_crosscoding_unit.rsstatcapcrosscoding",
                  "Formatumwandlung");
VX_RESOURCESTRING(rsoutputequalinput, "DI_funktion_crosscoding_unit.rsoutputequalinput",
                  "Ausgabedatei ist gleich der Eingabedatei, Datei wird übersprungen.");
VX_RESOURCESTRING(rsoutputnametaken, "DI_funktion_crosscoding_unit.rsoutputnametaken",
                  "Eine andere Datei wird bereits unter diesem Ausgabenamen umgewandelt, Datei "
                  "wird übersprungen.");
VX_RESOURCESTRING(rsoutputexists, "DI_funktion_crosscoding_unit.rsoutputexists",
                  "Ausgabedatei existiert bereits und wird nicht überschrieben, Datei wird "
                  "übersprungen.");
VX_RESOURCESTRING(rscrosscodingfailed, "DI_funktion_crosscoding_unit.rscrosscodingfailed",
                  "Dateikonvertierung fehlgeschlagen:");
VX_RESOURCESTRING(rsfinished, "DI_funktion_crosscoding_unit.rsfinished", "Fertig!");
VX_RESOURCESTRING(rsprivatefolderleft, "DI_funktion_crosscoding_unit.rsprivatefolderleft",
                  "Arbeitsordner der Umwandlung konnte nicht vollständig entfernt werden:");
VX_RESOURCESTRING(rshelpfolderleft, "DI_funktion_crosscoding_unit.rshelpfolderleft",
                  "Ordner der Encoder-Hilfe konnte nicht vollständig entfernt werden:");

// What the workers of one run share.
struct CrosscodingRun {
    // destdir stays empty when cbDestpath is checked; cmdtemplate is built once per run by
    // crosscodingtemplate.
    std::string format, destdir, cmdtemplate;
    // Replaced by encodertimeout in startcrosscoding before any worker runs.
    int32_t timeout_ms = 900000;
    // Every worker of the run passes this one names object to crosscodefile.
    TCrosscodingNames names;
};

// The log text of a file that was not converted; empty when it was.
std::string failuretext(const RCrosscodingFile &r)
{
    // ok and aborted give no text, so nothing is logged. nametaken and outputexists add the output
    // name. failed, and any value not listed, falls through to the failure text with the encoder's
    // errtext.
    switch (r.result) {
    case TCrosscodingResult::ok:
    case TCrosscodingResult::aborted: return "";
    case TCrosscodingResult::sameasinput: return rsoutputequalinput.str();
    case TCrosscodingResult::nametaken: return rsoutputnametaken.str() + " " + r.output;
    case TCrosscodingResult::outputexists: return rsoutputexists.str() + " " + r.output;
    case TCrosscodingResult::failed: break;
    }
    return rscrosscodingfailed.str() + " " + r.errtext;
}

// One worker step for list row index - 1, so index 1 reads row 0 of column 0. It returns false to
// stop the run, either when a stop is requested or when the encoder was aborted. A failure or an
// exception returns true, so the other files are still converted.
bool Crosscoding_datei(const std::shared_ptr<CrosscodingRun> &run, int32_t index,
                       Rthreadrundata &data, bool &sync)
{
    // Checked before any work, so no file is started once a stop is requested.
    if (dpsearch_stopnow()) return false;
    const std::string source = ar_Dateien->getcell(0, index - 1);
    // An empty cell is skipped and counts as done.
    if (source.empty()) return true;
    std::string text;
    bool aborted = false;
    try {
        // An abort ends the running encoder at once, not after its file.
        const RCrosscodingFile r = crosscodefile(source, run->format, run->destdir,
                                                 run->cmdtemplate, run->names, run->timeout_ms,
                                                 [] { return Tstatusframe::checkabbruch(); });
        aborted = r.result == TCrosscodingResult::aborted;
        text = failuretext(r);
        // What of the encoder's private folder could not be removed is told in the log.
        if (!r.leftover.empty())
            text += (text.empty() ? "" : " ") + rsprivatefolderleft.str() + " " + r.leftover;
    } catch (const std::exception &e) {
        // A thrown error is logged like a failed conversion, and aborted stays false.
        text = rscrosscodingfailed.str() + " " + e.what();
    }
    // The source and its text go to slots 7 and 8 of the thread data, and sync is set only then.
    // Files converted without a remark set nothing.
    if (!text.empty()) {
        data.s[7] = source;
        data.s[8] = text;
        sync = true;
    }
    return !aborted;
}

// Always moves the progress bar. The end steps run only once, when done or aborted is set. A
// finished run closes the status window and the main page and shows the finished message. An
// aborted run leaves the window open with the abort text.
void Crosscoding_fertig(int32_t progress, int32_t last, bool done, bool aborted)
{
    statusframe().pos(progress, last, "-", false, false);
    if (!done && !aborted) return;
    if (done) {
        statusframe().setaktion(rsdpsearch_statactfinished.str());
        statusframe().closeframe();
    } else {
        statusframe().setaktion(rsdpsearch_statactabort.str());
    }
    // Both ends undo what b_crosscoding_startClick did with BeginFunctionCW and
    // ReleaseModuleMemory.
    ReleaseModuleMemory(false, "Funktionsende");
    EndFunctionCW();
    if (!done) return;
    CloseMainCW();
    ui::message_dlg(rsfinished.str(), ui::MsgDlgType::Information, ui::mbOK);
}

}  // namespace

// Controls and handlers are bound by name in b, which load then receives together with the form's
// path.
TDI_funktion_crosscoding::TDI_funktion_crosscoding(ui::Component *owner) : TFileFunctionPage(owner)
{
    using P = TDI_funktion_crosscoding;
    ui::Binding b;
    bindpage(b);
    b.field("edOutputformat", edOutputformat)
        .field("edBitrate", edBitrate)
        .field("edSamplingrate", edSamplingrate)
        .field("edChannels", edChannels)
        .field("edFrames", edFrames)
        .field("edResolution", edResolution)
        .field("edDestpath", edDestpath)
        .field("edOffset", edOffset)
        .field("edLimit", edLimit)
        .field("edUserParameter", edUserParameter)
        .field("cbDestpath", cbDestpath)
        .field("cbBitrate", cbBitrate)
        .field("cbSamplingrate", cbSamplingrate)
        .field("cbChannels", cbChannels)
        .field("cbOffset", cbOffset)
        .field("cbFrames", cbFrames)
        .field("cbResolution", cbResolution)
        .field("cbLimit", cbLimit)
        .field("cbUserParameter", cbUserParameter)
        .field("btndestpfadwaehlen", btndestpfadwaehlen)
        .field("b_crosscoding_start", b_crosscoding_start)
        .field("btnEncoderHelp", btnEncoderHelp);
    b.on("b_crosscoding_startClick", this, &P::b_crosscoding_startClick)
        .on("btnEncoderHelpClick", this, &P::btnEncoderHelpClick)
        .on("btndestpfadwaehlenClick", this, &P::btndestpfadwaehlenClick)
        .on("cbDestpathClick", this, &P::cbDestpathClick)
        .on("cbBitrateClick", this, &P::cbBitrateClick)
        .on("cbSamplingrateClick", this, &P::cbSamplingrateClick)
        .on("cbChannelsClick", this, &P::cbChannelsClick)
        .on("cbOffsetClick", this, &P::cbOffsetClick)
        .on("cbFramesClick", this, &P::cbFramesClick)
        .on("cbResolutionClick", this, &P::cbResolutionClick)
        .on("cbLimitClick", this, &P::cbLimitClick)
        .on("cbUserParameterClick", this, &P::cbUserParameterClick);
    load("/vx/forms/DI_funktion_crosscoding_Unit.json", b);
}

void TDI_funktion_crosscoding::FormCreate(ui::Component *sender)
{
    TCWPage::FormCreate(sender);
    // Runs after the base FormCreate, so the controls it fills are already bound.
    setdefaults();
}

void TDI_funktion_crosscoding::FormClose(ui::Component *sender, ui::CloseAction &action)
{
    // The encoder's help goes with the page that showed it; what of its folder stays is told in
    // the status window's log, which stays open to show it.
    const std::string left = encoderhelpfolder().remove();
    if (!left.empty()) {
        Tstatusframe &status = statusframe();
        // A status window that is already showing is reused. Otherwise one is opened just to carry
        // this log line.
        if (!status.showing()) statusframebegin(rsstatcapcrosscoding.str(), "--");
        status.addlog(rshelpfolderleft.str(), left);
        status.closeframe();
    }
    TCWPage::FormClose(sender, action);
}

bool TDI_funktion_crosscoding::fillcombo(const std::string &list, ui::ComboBox *combo,
                                         const std::string &def)
{
    // The old selection is cleared before the items are replaced, so no stale index points into
    // the new list.
    combo->set_item_index(-1);
    const std::vector<std::string> items = encoderlistitems(list);
    combo->set_items(items);
    // An empty list leaves the combo blank and reports the setting as not configured.
    if (items.empty()) {
        combo->set_text("");
        return false;
    }
    combo->set_item_index(encoderlistdefault(items, def));
    return true;
}

void TDI_funktion_crosscoding::setdefaults()
{
    // Each fillcombo call comes first in its &&, so every combo is filled even after an earlier
    // false. For example, with ExtEncoderCMD empty, configured is false from the start, yet all
    // six combos still get their items.
    bool configured = !ExtEncoderCMD.empty();
    configured = fillcombo(ExtEncoderFormats, edOutputformat, "mp3") && configured;
    configured = fillcombo(ExtEncoderAuswahlBitrate, edBitrate, "256") && configured;
    configured = fillcombo(ExtEncoderAuswahlSamplingrate, edSamplingrate, "44100") && configured;
    configured = fillcombo(ExtEncoderAuswahlChannels, edChannels, "2") && configured;
    configured = fillcombo(ExtEncoderAuswahlFramerate, edFrames, "25") && configured;
    configured = fillcombo(ExtEncoderAuswahlScale, edResolution, "") && configured;
    edOffset->set_text(ExtEncoderAuswahlOffset);
    edLimit->set_text(ExtEncoderAuswahlLimit);
    edUserParameter->set_text("");
    edDestpath->set_text("");
    cbDestpath->set_checked(true);
    cbBitrate->set_checked(true);
    for (ui::CheckBox *c :
         {cbSamplingrate, cbChannels, cbOffset, cbFrames, cbResolution, cbLimit, cbUserParameter})
        c->set_checked(false);
    // Calling each click handler directly brings every edit's enabled state in line with the box
    // just set.
    cbDestpathClick(cbDestpath);
    cbBitrateClick(cbBitrate);
    cbSamplingrateClick(cbSamplingrate);
    cbChannelsClick(cbChannels);
    cbOffsetClick(cbOffset);
    cbFramesClick(cbFrames);
    cbResolutionClick(cbResolution);
    cbLimitClick(cbLimit);
    cbUserParameterClick(cbUserParameter);
    if (!configured) warn(rsencodernotconfigured.str());
}

void TDI_funktion_crosscoding::cbDestpathClick(ui::Component *)
{
    // When checked, no separate output folder is used, and startcrosscoding leaves destdir empty.
    sourcedirstate(cbDestpath, edDestpath, btndestpfadwaehlen);
}
void TDI_funktion_crosscoding::cbBitrateClick(ui::Component *)
{
    switchedit(edBitrate, cbBitrate->checked());
}
void TDI_funktion_crosscoding::cbSamplingrateClick(ui::Component *)
{
    switchedit(edSamplingrate, cbSamplingrate->checked());
}
void TDI_funktion_crosscoding::cbChannelsClick(ui::Component *)
{
    switchedit(edChannels, cbChannels->checked());
}
void TDI_funktion_crosscoding::cbOffsetClick(ui::Component *)
{
    switchedit(edOffset, cbOffset->checked());
}
void TDI_funktion_crosscoding::cbFramesClick(ui::Component *)
{
    switchedit(edFrames, cbFrames->checked());
}
void TDI_funktion_crosscoding::cbResolutionClick(ui::Component *)
{
    switchedit(edResolution, cbResolution->checked());
}
void TDI_funktion_crosscoding::cbLimitClick(ui::Component *)
{
    switchedit(edLimit, cbLimit->checked());
}
void TDI_funktion_crosscoding::cbUserParameterClick(ui::Component *)
{
    switchedit(edUserParameter, cbUserParameter->checked());
}

void TDI_funktion_crosscoding::btndestpfadwaehlenClick(ui::Component *)
{
    choosetargetdir(edDestpath);
}

void TDI_funktion_crosscoding::btnEncoderHelpClick(ui::Component *)
{
    const std::string path = encoderhelpfile(ExtEncoderCMD, ExtEncoderHelp, 60000,
                                             encoderhelpfolder());
    // An empty path means no help file was produced, so nothing is opened.
    if (!path.empty()) shellopen("Open", path, "", "", 5);
}

void TDI_funktion_crosscoding::b_crosscoding_startClick(ui::Component *)
{
    // BeginFunctionCW and ReleaseModuleMemory are paired with the end steps. On success
    // Crosscoding_fertig does them when the run ends. On refusal, cancel or exception they are
    // undone right here.
    if (!checkfilelist(rsnodirselected.str())) return;
    // The conversion runs on the executor's workers: the end steps follow in
    // Crosscoding_fertig, so the page does not close when the run starts.
    BeginFunctionCW();
    ReleaseModuleMemory(false, "Funktionsstart");
    bool started = false;
    try {
        started = startcrosscoding();
    } catch (const std::exception &e) {
        warn(std::string("Exception: \n\r") + e.what());
    }
    if (!started) {
        ReleaseModuleMemory(false, "Funktionsende");
        EndFunctionCW();
    }
}

bool TDI_funktion_crosscoding::startcrosscoding()
{
    // Each check warns and returns false before any status window is opened or any worker started.
    auto refuse = [](const std::string &text) {
        warn(text);
        return false;
    };
    auto run = std::make_shared<CrosscodingRun>();
    run->format = edOutputformat->text();
    if (run->format.empty()) return refuse(rsnooutputformat.str());
    if (!cbDestpath->checked()) {
        run->destdir = edDestpath->text();
        if (run->destdir.empty()) return refuse(rsnodestpath.str());
    }
    // sw refers to the global parameter switch strings, which outlive this call.
    struct Choice {
        ui::CheckBox *check;
        ui::Control *field;
        const std::string &sw;
    };
    // The options go into the template in this order, with offset after resolution, unlike the
    // order of the boxes in setdefaults.
    const Choice choices[] = {
        {cbBitrate, edBitrate, ExtEncoderParamBitrate},
        {cbSamplingrate, edSamplingrate, ExtEncoderParamSamplingrate},
        {cbChannels, edChannels, ExtEncoderParamChannels},
        {cbFrames, edFrames, ExtEncoderParamFramerate},
        {cbResolution, edResolution, ExtEncoderParamScale},
        {cbOffset, edOffset, ExtEncoderParamOffset},
        {cbLimit, edLimit, ExtEncoderParamLimit},
    };
    std::vector<RCrosscodingOption> options;
    for (const Choice &c : choices) {
        if (!c.check->checked()) continue;
        // A ticked box with an empty field refuses the whole start rather than skipping that
        // option.
        if (c.field->text().empty()) return refuse(rsparametervaluemissing.str());
        options.push_back({c.sw, c.field->text()});
    }
    if (cbUserParameter->checked()) {
        if (edUserParameter->text().empty()) return refuse(rsparametervaluemissing.str());
        // The user's text has no switch; the empty first member marks it.
        options.push_back({"", edUserParameter->text()});
    }
    run->cmdtemplate = crosscodingtemplate(ExtEncoderCMD, ExtEncoderParamFrei, ExtEncoderParamIn,
                                           options, ExtEncoderParamOut);
    run->timeout_ms = encodertimeout;
    // Asked last, so the dialog appears only when every field is valid.
    if (!confirmstart(rsstartconfirmation.str())) return false;
    Debug_Log("Crosscoding");
    statusframe().beginrun();
    statusframebegin(rsstatcapcrosscoding.str(), rsstatactcrosscoding.str());
    // Starts at 0 of INT32_MAX until the first progress report sets the real count.
    statusframe().pos(0, 2147483647, "-", false, false);
    // Both lambdas capture run by value, which keeps the shared settings alive after this function
    // returns. The result becomes started in b_crosscoding_startClick.
    return MulticoreStart(
        0, 1, ar_Dateien->getrowcount(),
        [run](int32_t index, TMcaCriticalSection &, Rthreadrundata &data, bool &sync) {
            return Crosscoding_datei(run, index, data, sync);
        },
        dpsearch_workerstatus,
        [run](int32_t progress, int32_t last, const std::string &, bool done, bool aborted,
              const std::string &) { Crosscoding_fertig(progress, last, done, aborted); },
        Rthreadinitdata{}, "");
}

VX_REGISTER_FORM(TDI_funktion_crosscoding);
