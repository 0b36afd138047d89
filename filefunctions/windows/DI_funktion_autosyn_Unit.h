// The synchronisation page: two collections brought together without copying a file that the
// other collection already holds. Step 1 makes or chooses an inventory of each collection,
// step 2 computes the missing list of one against the other, step 3 opens a missing list,
// browses it folder by folder, rewrites its source prefix and copies the chosen folders into
// a target folder with a log window.
#pragma once

#include <string>

#include "windowkit/cw_unit.h"

namespace ui {
class Button;
class CheckBox;
class Edit;
class Image;
class Label;
class OpenDialog;
class StringGrid;
class Timer;
}  // namespace ui

class TDI_funktion_autosyn : public TCWPage {
public:
    static constexpr const char *cwclassname = "TDI_funktion_autosyn";
    explicit TDI_funktion_autosyn(ui::Component *owner);

    bool isFunctionCW() override { return true; }
    void statusrefresh() override;

    void FormCreate(ui::Component *sender) override;
    void FormShow(ui::Component *sender) override;
    void FormClose(ui::Component *sender, ui::CloseAction &action) override;
    void FormDestroy(ui::Component *sender) override;
    void FormCloseQuery(ui::Component *sender, bool &canclose);
    void aktionstimerTimer(ui::Component *sender);
    void bestand1_erstellenClick(ui::Component *sender);
    void bestand2_erstellenClick(ui::Component *sender);
    void bestand1_ladenClick(ui::Component *sender);
    void bestand2_ladenClick(ui::Component *sender);
    void bestand2_leerClick(ui::Component *sender);
    void btnwaehlenClick(ui::Component *sender);
    void fehlbestand1_erstellenClick(ui::Component *sender);
    void fehlbestand2_erstellenClick(ui::Component *sender);
    void fehlbestand_ladenzumkopierenClick(ui::Component *sender);
    void ar_copywahlClick(ui::Component *sender);
    void ar_copywahlDblClick(ui::Component *sender);
    void ar_copywahlKeyPress(ui::Component *sender, unsigned &key, unsigned shift);
    void quelllaufwerk_aendernClick(ui::Component *sender);
    void fehlbestand_kopierenClick(ui::Component *sender);

    void anzeigezuruecksetzen();
    void bestanderstellen(int n);
    void naechsteebenezeigen();
    void fehlbestandberechnen();
    void fehlbestandkopieren();

    // The full folder path whose sub-folders the browser shows; empty: the top level.
    const std::string &prefix() const { return prefix_; }

    ui::Edit *bestand_server1 = nullptr, *bestand_server2 = nullptr, *fehlbestand_work = nullptr,
             *edtZielpfad = nullptr;
    ui::Button *bestand1_erstellen = nullptr, *bestand2_erstellen = nullptr,
               *bestand1_laden = nullptr, *bestand2_laden = nullptr, *bestand2_leer = nullptr,
               *fehlbestand1_erstellen = nullptr, *fehlbestand2_erstellen = nullptr,
               *fehlbestand_ladenzumkopieren = nullptr, *quelllaufwerk_aendern = nullptr,
               *btnwaehlen = nullptr, *fehlbestand_kopieren = nullptr;
    ui::CheckBox *c_autosyn_komplex = nullptr, *erzeugeverz = nullptr;
    ui::StringGrid *ar_copywahl = nullptr;
    ui::Label *glabel1 = nullptr, *glabel2 = nullptr, *mlabel1 = nullptr, *mlabel2 = nullptr;
    ui::OpenDialog *OpenDialogbestand = nullptr, *OpenDialogfehlbestand_work = nullptr;
    ui::Timer *aktionstimer = nullptr;
    ui::Image *subinfo_1 = nullptr, *subinfo_2 = nullptr, *subinfo_3 = nullptr;

private:
    void bestanderstellenclick(int n);
    void bestandladen(ui::Edit *edit);
    void fehlbestanderstellen(int direction);
    void cleargrid();

    std::string prefix_;
};
