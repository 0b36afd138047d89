/*
 * Drives the page that applies editing rules either to the file name or to a tag field of each
 * file in the list. The constructor binds the rule controls by name. setdefaults writes a default
 * RBearbeitungsregeln into the controls and regeln reads them back into one, so both must cover
 * the same fields. The test button runs the rules once over a sample text. The start button checks
 * the inputs and hands dateienbearbeiten to runfunction, which passes the rules, the chosen target
 * and each row's path to the engine's dateienbearbeiten.
 */
#include "filefunctions/windows/DI_funktion_dateinamentagsbearbeiten_Unit.h"

#include <exception>
#include <vector>

#include "core/stringutil_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "filefunctions/engine/dateienbearbeiten_unit.h"
#include "platform/resstring.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/stdctrls.h"
#include "table/ar_dateien_unit.h"

namespace {

using dateinamentagsbearbeiten_texts::rserrorchangingname;
using dateinamentagsbearbeiten_texts::rsstatactworking;

// Texts of the test dialog, the checks and the status window; each has a lookup key and a German
// default text.
VX_RESOURCESTRING(rstest1, "DI_funktion_dateinamentagsbearbeiten_unit.rstest1",
                  "Bitte neue Abfrageposition eingeben:");
VX_RESOURCESTRING(rstest2, "DI_funktion_dateinamentagsbearbeiten_unit.rstest2",
                  "Bitte Testdateiname eingeben (muss nicht existieren)");
VX_RESOURCESTRING(rstestchangefilenameto,
                  "DI_funktion_dateinamentagsbearbeiten_unit.rstestchangefilenameto",
                  "Dateiname ändern von auf:");
VX_RESOURCESTRING(rsnodirselected, "DI_funktion_dateinamentagsbearbeiten_unit.rsnodirselected",
                  "Es muß mindestens ein zu bearbeitendes Laufwerk angegeben werden!");
VX_RESOURCESTRING(rsnooperationselected,
                  "DI_funktion_dateinamentagsbearbeiten_unit.rsnooperationselected",
                  "Bitte Bearbeitung wählen!");
VX_RESOURCESTRING(rsstartconfirmation,
                  "DI_funktion_dateinamentagsbearbeiten_unit.rsstartconfirmation",
                  "Wollen die gewählte Funktion jetzt starten?");
VX_RESOURCESTRING(rsfinished, "DI_funktion_dateinamentagsbearbeiten_unit.rsfinished", "Fertig!");
VX_RESOURCESTRING(rsstatcapworking, "DI_funktion_dateinamentagsbearbeiten_unit.rsstatcapworking",
                  "Lese Dateien - Bitte warten");

// The sample preset in the test dialog; the user may change it, and no file of that name needs to
// exist.
const char *const ktestsample = "(01) - [Testartist] _ (02) _ Testtitel - 03{}";

}  // namespace

TDI_funktion_dateinamentagsbearbeiten::TDI_funktion_dateinamentagsbearbeiten(ui::Component *owner)
    : TFileFunctionPage(owner)
{
    ui::Binding b;
    bindpage(b);
    // The boxes DUE_1 to DUE_17 go to DUE[1] to DUE[17], so the array has 18 slots and slot 0
    // stays unbound.
    for (int n = 1; n <= 17; ++n) b.field("DUE_" + std::to_string(n), DUE[static_cast<size_t>(n)]);
    b.field("DUE_1a", DUE_1a)
        .field("DUE_1b", DUE_1b)
        .field("DUE_1c", DUE_1c)
        .field("DUE_1d", DUE_1d);
    b.field("DUE_2a", DUE_2a)
        .field("DUE_2b", DUE_2b)
        .field("DUE_2c", DUE_2c)
        .field("DUE_3a", DUE_3a);
    b.field("DUE_17a", DUE_17a).field("DUE_17b", DUE_17b).field("DUE_4a", DUE_4a);
    b.field("DUE_6a", DUE_6a).field("DUE_6b", DUE_6b).field("DUE_6c", DUE_6c);
    b.field("DUE_5a", DUE_5a).field("DUE_5b", DUE_5b).field("DUE_16a", DUE_16a);
    b.field("DUE_7a", DUE_7a)
        .field("DUE_7b", DUE_7b)
        .field("DUE_9a", DUE_9a)
        .field("DUE_10a", DUE_10a);
    b.field("DUE_11a", DUE_11a).field("DUE_11b", DUE_11b).field("DUE_12a", DUE_12a);
    b.field("DUE_12b", DUE_12b).field("DUE_13a", DUE_13a).field("DUE_13b", DUE_13b);
    b.field("DUE_auswahl", DUE_auswahl).field("c_immerrueckschreiben", c_immerrueckschreiben);
    b.field("Dateinamenbearbeiten_test", Dateinamenbearbeiten_test)
        .field("Dateinamenbearbeiten_start", Dateinamenbearbeiten_start);
    b.on("DUE_auswahlChange", this, &TDI_funktion_dateinamentagsbearbeiten::DUE_auswahlChange);
    b.on("Dateinamenbearbeiten_testClick", this,
         &TDI_funktion_dateinamentagsbearbeiten::Dateinamenbearbeiten_testClick);
    b.on("Dateinamenbearbeiten_startClick", this,
         &TDI_funktion_dateinamentagsbearbeiten::Dateinamenbearbeiten_startClick);
    load("/vx/forms/DI_funktion_dateinamentagsbearbeiten_Unit.json", b);
}

void TDI_funktion_dateinamentagsbearbeiten::FormCreate(ui::Component *sender)
{
    speicherfortschritt.lastpercent = -1;
    setdefaults();
    TCWPage::FormCreate(sender);
}

void TDI_funktion_dateinamentagsbearbeiten::setdefaults()
{
    // A default-built rule set supplies every default value, so the page's defaults follow the
    // engine's rule type.
    const RBearbeitungsregeln d;
    // All 17 rule boxes start unchecked; their state is not taken from d.
    for (int n = 1; n <= 17; ++n) DUE[static_cast<size_t>(n)]->set_checked(false);
    DUE_1a->set_item_index(d.DUE_1a);
    DUE_1b->set_text(d.DUE_1b);
    DUE_1c->set_text(d.DUE_1c);
    DUE_1d->set_checked(d.DUE_1d);
    DUE_2a->set_text(d.DUE_2a);
    DUE_2b->set_text(d.DUE_2b);
    DUE_2c->set_checked(d.DUE_2c);
    DUE_3a->set_text(d.DUE_3a);
    DUE_17a->set_text(d.DUE_17a);
    DUE_17b->set_text(d.DUE_17b);
    DUE_4a->set_item_index(d.DUE_4a);
    DUE_6a->set_item_index(d.DUE_6a);
    DUE_6c->set_item_index(d.DUE_6c);
    DUE_6b->set_value(d.DUE_6b);
    DUE_5a->set_item_index(d.DUE_5a);
    DUE_5b->set_value(d.DUE_5b);
    DUE_16a->set_item_index(d.DUE_16a);
    DUE_7a->set_item_index(d.DUE_7a);
    DUE_7b->set_item_index(d.DUE_7b);
    DUE_9a->set_text(d.DUE_9a);
    DUE_10a->set_item_index(d.DUE_10a);
    DUE_11a->set_item_index(d.DUE_11a);
    DUE_11b->set_text(d.DUE_11b);
    DUE_12a->set_value(d.DUE_12a);
    DUE_12b->set_text(d.DUE_12b);
    DUE_13a->set_value(d.DUE_13a);
    DUE_13b->set_text(d.DUE_13b);
    // Selects target 0 and then calls the change handler directly, so the write-back box matches
    // it and ends up unchecked and disabled.
    DUE_auswahl->set_item_index(0);
    DUE_auswahlChange(DUE_auswahl);
}

RBearbeitungsregeln TDI_funktion_dateinamentagsbearbeiten::regeln() const
{
    RBearbeitungsregeln o;
    // Only slots 1 to 17 of o.on mirror the boxes; o.on[0] is left as the default-built value.
    for (int n = 1; n <= 17; ++n)
        o.on[static_cast<size_t>(n)] = DUE[static_cast<size_t>(n)]->checked();
    o.DUE_1a = DUE_1a->item_index();
    o.DUE_1b = DUE_1b->text();
    o.DUE_1c = DUE_1c->text();
    o.DUE_1d = DUE_1d->checked();
    o.DUE_2a = DUE_2a->text();
    o.DUE_2b = DUE_2b->text();
    o.DUE_2c = DUE_2c->checked();
    o.DUE_3a = DUE_3a->text();
    o.DUE_17a = DUE_17a->text();
    o.DUE_17b = DUE_17b->text();
    o.DUE_4a = DUE_4a->item_index();
    o.DUE_6a = DUE_6a->item_index();
    o.DUE_6c = DUE_6c->item_index();
    o.DUE_6b = DUE_6b->value();
    o.DUE_5a = DUE_5a->item_index();
    o.DUE_5b = DUE_5b->value();
    o.DUE_16a = DUE_16a->item_index();
    o.DUE_7a = DUE_7a->item_index();
    o.DUE_7b = DUE_7b->item_index();
    o.DUE_9a = DUE_9a->text();
    o.DUE_10a = DUE_10a->item_index();
    o.DUE_11a = DUE_11a->item_index();
    o.DUE_11b = DUE_11b->text();
    o.DUE_12a = DUE_12a->value();
    o.DUE_12b = DUE_12b->text();
    o.DUE_13a = DUE_13a->value();
    o.DUE_13b = DUE_13b->text();
    return o;
}

bool TDI_funktion_dateinamentagsbearbeiten::schemaanwenden(const std::string &text,
                                                           std::string &result) const
{
    // Wraps the engine's free function, using the rules the controls show at this moment. When it
    // fails, result is the text the test dialog puts into its error message.
    return ::schemaanwenden(regeln(), text, result);
}

void TDI_funktion_dateinamentagsbearbeiten::DUE_auswahlChange(ui::Component *)
{
    // Index 0 targets the file name and any higher index targets a tag. Write-back can only be
    // chosen for a tag; for the file name it is also unchecked, so the run always gets false.
    bool tag = DUE_auswahl->item_index() > 0;
    if (!tag) c_immerrueckschreiben->set_checked(false);
    c_immerrueckschreiben->set_enabled(tag);
}

void TDI_funktion_dateinamentagsbearbeiten::Dateinamenbearbeiten_testClick(ui::Component *)
{
    std::string sample = ktestsample;
    // Cancelling the query ends the test without applying the rules.
    if (!ui::input_query(rstest1, rstest2, sample)) return;
    std::string result;
    // On success the dialog shows the sample and the result on separate lines.
    if (schemaanwenden(sample, result))
        ui::message_dlg(rstestchangefilenameto.str() + "\n\r" + sample + "\n\r" + result,
                        ui::MsgDlgType::Information, ui::mbOK);
    else ui::message_dlg(fmt(rserrorchangingname, {result}), ui::MsgDlgType::Warning, ui::mbOK);
}

void TDI_funktion_dateinamentagsbearbeiten::Dateinamenbearbeiten_startClick(ui::Component *)
{
    if (!checkfilelist(rsnodirselected)) return;
    // An index below 0 means no target is selected in the combo.
    if (DUE_auswahl->item_index() < 0) {
        warn(rsnooperationselected);
        return;
    }
    if (!confirmstart(rsstartconfirmation)) return;
    // The run calls this page's dateienbearbeiten, so the rules and target are read from the
    // controls when the run starts.
    runfunction(
        rsstatcapworking, [this](const RDateijobHooks &hooks) { dateienbearbeiten(hooks); },
        rsfinished, rsstatactworking);
}

void TDI_funktion_dateinamentagsbearbeiten::dateienbearbeiten(const RDateijobHooks &runhooks)
{
    RDateienbearbeiten o;
    o.regeln = regeln();
    // The combo's item order must match TBearbeitungsziel, because the index is cast straight to
    // it.
    o.ziel = static_cast<TBearbeitungsziel>(DUE_auswahl->item_index());
    o.immerrueckschreiben = c_immerrueckschreiben->checked();
    o.replacechar = ReplaceFileChar;
    o.unicode = UnicodeTagsErzeugen;
    std::string current;
    try {
        std::vector<std::string> paths;
        // Takes column 0 of each row of the file table as the path, in row order.
        for (int r = 0; r < ar_Dateien->getrowcount(); ++r)
            paths.push_back(ar_Dateien->getcell(0, r));
        // Copies the progress hook and wraps it. The wrapper records the path of each report in
        // current, then forwards the same arguments to the original hook and returns its result.
        RDateijobHooks hooks = runhooks;
        auto step = hooks.pos;
        hooks.pos = [&](int32_t done, int32_t total, const std::string &path) {
            current = path;
            return step(done, total, path);
        };
        ::dateienbearbeiten(o, paths, hooks);
    } catch (const std::exception &e) {
        // The catch lies outside the engine call, so one exception ends the whole run. It is
        // logged under the last path reported, or under an empty path if it came before the first
        // report.
        runhooks.addlog(current, e.what());
    }
}

VX_REGISTER_FORM(TDI_funktion_dateinamentagsbearbeiten);
