// The tags-from-names page: file names split by a pattern into tag fields, fixed values and a
// cover, written into the simple and the extended tag of every chosen file.
#pragma once

#include <string>

#include "filefunctions/engine/tagsausdateinamen_unit.h"
#include "filefunctions/windows/ffpage_unit.h"

namespace ui {
class Button;
class CheckBox;
class ComboBox;
class Edit;
class OpenDialog;
class SpinEdit;
}  // namespace ui

class TDI_funktion_tagsausdateinamen : public TFileFunctionPage {
public:
    static constexpr const char *cwclassname = "TDI_funktion_tagsausdateinamen";
    explicit TDI_funktion_tagsausdateinamen(ui::Component *owner);

    void FormCreate(ui::Component *sender) override;
    void album_eintragenClick(ui::Component *sender);
    void Jahr_eintragenClick(ui::Component *sender);
    void genre_eintragenClick(ui::Component *sender);
    void gruppewertung_eintragenClick(ui::Component *sender);
    void Cover_eintragenClick(ui::Component *sender);
    void btnCoverAutoClick(ui::Component *sender);
    void btnCoverwaehlenClick(ui::Component *sender);
    void id3v2erstellenClick(ui::Component *sender);
    void id3v2loeschenClick(ui::Component *sender);
    void id3nachtragen_startClick(ui::Component *sender);

    void setdefaults();
    // The options as the controls show them now.
    RTagsausdateinamen optionen() const;
    // The run over the file list (inside the start sequence).
    void tagsnachtragen(const RDateijobHooks &hooks);

    ui::CheckBox *id3ausdateiname = nullptr, *cbSeperatorennurgueltigwennLeerzeichen = nullptr,
                 *verzalsalbumeintragen = nullptr, *album_eintragen = nullptr,
                 *Jahr_eintragen = nullptr, *genre_eintragen = nullptr,
                 *gruppewertung_eintragen = nullptr, *Cover_eintragen = nullptr,
                 *tagmerge = nullptr, *id3v2erstellen = nullptr, *id3v2loeschen = nullptr;
    ui::ComboBox *wahl1 = nullptr, *wahl2 = nullptr, *wahl3 = nullptr, *wahl4 = nullptr,
                 *wahlsonst = nullptr, *E_genre = nullptr;
    ui::Edit *Separator1 = nullptr, *separator2 = nullptr, *separator3 = nullptr,
             *E_album = nullptr, *e_jahr = nullptr, *e_gruppe = nullptr, *e_Cover = nullptr;
    ui::SpinEdit *e_wertung = nullptr;
    ui::Button *btnCoverAuto = nullptr, *btnCoverwaehlen = nullptr, *id3nachtragen_start = nullptr;
    ui::OpenDialog *OpenPictureDialogCover = nullptr;
};
