// First-start agreement: the agreement window TfrmEULASplash, the stored agreement (KONFIG/eulaok
// in the settings file) and the start gate that asks for it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/settingsfile_unit.h"
#include "windowkit/formhook_unit.h"

using TSettingsOpener = std::function<std::unique_ptr<ISettingsIni>(const std::string &path)>;

// KONFIG/eulaok of the settings file in configdir (False when the file or key is missing).
bool ReadEulaOk(const std::string &configdir, const TSettingsOpener &open);
// Writes KONFIG/eulaok = True.
void WriteEulaOk(const std::string &configdir, const TSettingsOpener &open);

enum class TStartGate {
    DirectoryError,  // no configuration directory: nothing is read or written, the program ends
    Agreed,          // stored or given now: the main window follows
    Declined,        // the program ends, nothing written
};

// The start gate: with an empty configdir the directory error (nothing touched); else the
// stored agreement, or ask() (the agreement window), whose "yes" is stored.
TStartGate DecideStartGate(const std::string &configdir, const TSettingsOpener &open,
                           const std::function<bool()> &ask);

// ---- The agreement window ----

namespace ui {
class Memo;
class BitBtn;
class Panel;
class Label;
class Image;
}  // namespace ui

// The agreement text: German, then English.
extern const char *const eulatext;

class TfrmEULASplash : public TFormHook {
public:
    explicit TfrmEULASplash(ui::Component *owner);
    // Stores the link, shows the window modally; True exactly when the result is OK.
    bool execute(const std::string &link);
    void Image_PaypalClick(ui::Component *sender);

    ui::Memo *memoEULA = nullptr;
    ui::BitBtn *BitBtnOk = nullptr;
    ui::BitBtn *BitBtnAbbrechen = nullptr;
    ui::Panel *pnlTrennlinie = nullptr;
    ui::Label *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr;
    ui::Image *Image_Paypal = nullptr;

private:
    std::string link_;
};

// Shows the agreement window. True when the user agreed (the start gate stores it).
bool CheckEulaAtStart();
