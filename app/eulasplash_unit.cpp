/*
 * Decides at start whether the user has agreed to the licence, and runs the agreement window when
 * needed. DecideStartGate reads KONFIG/eulaok through the injected settings opener and calls ask
 * only when the value is false. It writes the value only after a yes. The window binds its form
 * controls, shows the fixed bilingual text and opens the link passed to execute when the image is
 * clicked. CheckEulaAtStart creates one window under the application root, runs it and frees it
 * again.
 */
#include "app/eulasplash_unit.h"

#include "core/os_api_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "platform/ui/application.h"
#include "platform/ui/stdctrls.h"

bool ReadEulaOk(const std::string &configdir, const TSettingsOpener &open)
{
    // Each call opens its own settings object through the opener, so the read and the later write
    // use separate objects.
    auto ini = open(settingsfilename(configdir));
    return IniReadBool(*ini, "KONFIG", "eulaok", false);
}

void WriteEulaOk(const std::string &configdir, const TSettingsOpener &open)
{
    auto ini = open(settingsfilename(configdir));
    IniWriteBool(*ini, "KONFIG", "eulaok", true);
}

TStartGate DecideStartGate(const std::string &configdir, const TSettingsOpener &open,
                           const std::function<bool()> &ask)
{
    // This is checked before the opener is called at all, so an empty directory leaves no settings
    // file behind.
    if (configdir.empty()) return TStartGate::DirectoryError;
    if (ReadEulaOk(configdir, open)) return TStartGate::Agreed;
    if (!ask()) return TStartGate::Declined;
    // The value is stored only after a yes, so a declined start asks again on the next start.
    WriteEulaOk(configdir, open);
    return TStartGate::Agreed;
}

// ---- The agreement window ----

const char *const eulatext =
    "Lizenzabkommen für Vendrolix\n"
    "\n"
    "1. Vendrolix ist kostenlose Software. Sie dürfen das Programm für private und berufliche "
    "Zwecke verwenden und unverändert weitergeben.\n"
    "2. Vendrolix verschiebt, benennt um und löscht Dateien und schreibt Tags, wenn Sie es "
    "anweisen. Legen Sie vor jeder Arbeit eine Sicherung Ihrer Sammlung an.\n"
    "3. Das Programm wird ohne jede Gewährleistung bereitgestellt, soweit gesetzlich zulässig. "
    "Für Schäden an Daten, Dateien oder Geräten wird keine Haftung übernommen, außer bei Vorsatz "
    "oder grober Fahrlässigkeit.\n"
    "4. Das Programm sendet keine Daten ohne Ihr Zutun. Fehlerberichte und Rückmeldungen werden "
    "nur als E-Mail in Ihrem eigenen E-Mail-Programm vorbereitet und erst verschickt, wenn Sie "
    "es tun.\n"
    "5. Mit \"Ich stimme zu\" erklären Sie sich mit diesen Bedingungen einverstanden.\n"
    "\n"
    "License agreement for Vendrolix\n"
    "\n"
    "1. Vendrolix is free software. You may use it for private and professional purposes and "
    "pass it on unchanged.\n"
    "2. Vendrolix moves, renames and deletes files and writes tags when you tell it to. Back up "
    "your collection before any work.\n"
    "3. The program comes without any warranty, as far as the law allows. No liability is "
    "accepted for damage to data, files or devices, except for intent or gross negligence.\n"
    "4. The program sends no data on its own. Error reports and feedback are only prepared as "
    "an e-mail in your own mail program and are sent only when you send them.\n"
    "5. By choosing \"Ich stimme zu\" (I agree) you accept these terms.\n";

TfrmEULASplash::TfrmEULASplash(ui::Component *owner) : TFormHook(owner)
{
    // Names from the form file are bound to the member pointers and the click handler before load.
    // Setting the memo text after load replaces whatever text the form file gives it.
    ui::Binding b;
    b.field("memoEULA", memoEULA)
        .field("BitBtnOk", BitBtnOk)
        .field("BitBtnAbbrechen", BitBtnAbbrechen)
        .field("pnlTrennlinie", pnlTrennlinie)
        .field("Label1", Label1)
        .field("Label2", Label2)
        .field("Label3", Label3)
        .field("Image_Paypal", Image_Paypal)
        .on("Image_PaypalClick", this, &TfrmEULASplash::Image_PaypalClick);
    load("/vx/forms/eulasplash.json", b);
    memoEULA->set_text(eulatext);
}

bool TfrmEULASplash::execute(const std::string &link)
{
    // The link is stored before the window shows, because the image click arrives during
    // show_modal and reads link_.
    link_ = link;
    return show_modal() == ui::mrOk;
}

void TfrmEULASplash::Image_PaypalClick(ui::Component *) { shellopen("Open", link_, "", "", 5); }

bool CheckEulaAtStart()
{
    auto *f = new TfrmEULASplash(ui::app().root());
    // The guard frees the window when the function leaves, including when execute throws.
    struct Free {
        TfrmEULASplash *f;
        ~Free() { ui::free_component(f); }
    } guard{f};
    return f->execute(spendenlink);
}
VX_REGISTER_FORM(TfrmEULASplash);
