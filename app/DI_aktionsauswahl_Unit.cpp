/*
 * Implements the action-choice page. The constructor binds the menu group box, three submenu
 * panels and five main buttons, and routes every function button in the aktionsfunktionen table to
 * a handler before the form definition is loaded. bk1 to bk3 only open a submenu. A function
 * button looks up its page class by name with FindCWClass, hands it to SetFunctionCW, closes this
 * page and opens TDI_Verzeichniswahl; bk5 opens its own class instead. statusrefresh walks the
 * same table to enable only buttons whose class is found.
 */
#include "app/DI_aktionsauswahl_Unit.h"

#include <gtk/gtk.h>

#include "app/DI_Verzeichniswahl_Unit.h"
#include "platform/ui/stdctrls.h"

namespace {
// kglyph_org is the normal main-button glyph; showsubmenu gives kglyph_sw to every main button
// except the one whose submenu is open.
const char *const kglyph_org = GTK_STOCK_GO_FORWARD;
const char *const kglyph_sw = GTK_STOCK_MEDIA_PAUSE;
// Shared by the table and bk5Click, so the enabled state and the click look up the same class.
const char *const ksynchronisation = "TDI_funktion_autosyn";
}  // namespace

const std::vector<std::pair<std::string, std::string>> &aktionsfunktionen()
{
    // Function-local static: built on the first call and returned by reference, so the
    // constructor, statusrefresh and functionClick all read one table. bk5 is listed so that
    // statusrefresh also disables it.
    static const std::vector<std::pair<std::string, std::string>> list = {
        {"bk4", "TDI_funktion_crosscoding"},
        {"bk5", ksynchronisation},
        {"bf_duplikate_aehnliche", "TDI_funktion_dpdateiinformationen"},
        {"bf_duplikate_inhaltsanalayse", "TDI_funktion_dpinhaltsvergleich"},
        {"bf_duplikate_kopien", "TDI_funktion_dpkopien"},
        {"bf_verzeichnisseaustags", "TDI_funktion_sortierennachtags"},
        {"bf_verzeichnisseausdateinamen", "TDI_funktion_sortierennachdateinamen"},
        {"bf_dateinamenaustags", "TDI_funktion_dateinamenaustags"},
        {"bf_tagsausdateinamen", "TDI_funktion_tagsausdateinamen"},
        {"bf_dateinamentagsbearbeiten", "TDI_funktion_dateinamentagsbearbeiten"},
        {"bf_tagskopieren", "TDI_funktion_tagskopierenentfernen"},
    };
    return list;
}

TDI_aktionsauswahl::TDI_aktionsauswahl(ui::Component *owner) : TCWPage(owner)
{
    // Fields and handlers are collected in the binding first; load at the end connects them to the
    // form definition.
    ui::Binding b;
    bindpage(b);
    b.field("GroupBox_menue", GroupBox_menue);
    // Binds GB_submenue1..3 to indices 0..2 and bk1..5 to indices 0..4; the vectors are sized 3
    // and 5 in the class, so these indices stay in range.
    for (int i = 0; i < 3; ++i)
        b.field("GB_submenue" + std::to_string(i + 1), submenus[static_cast<size_t>(i)]);
    for (int i = 0; i < 5; ++i)
        b.field("bk" + std::to_string(i + 1), mainbuttons[static_cast<size_t>(i)]);
    // bk5 is skipped because it has its own handler below; bk4 and the group buttons all go to
    // functionClick.
    for (const auto &[button, cls] : aktionsfunktionen())
        if (button != "bk5") b.on(button + "Click", this, &TDI_aktionsauswahl::functionClick);
    b.on("bk1Click", this, &TDI_aktionsauswahl::bk1Click)
        .on("bk2Click", this, &TDI_aktionsauswahl::bk2Click)
        .on("bk3Click", this, &TDI_aktionsauswahl::bk3Click)
        .on("bk5Click", this, &TDI_aktionsauswahl::bk5Click);
    load("/vx/forms/DI_aktionsauswahl_Unit.json", b);
}

void TDI_aktionsauswahl::FormCreate(ui::Component *sender)
{
    set_top(0);
    set_left(0);
    // Starts in the narrow layout with every submenu hidden.
    showsubmenu(0);
    TCWPage::FormCreate(sender);
}

void TDI_aktionsauswahl::statusrefresh()
{
    // A function whose page is not part of the program cannot be chosen.
    for (const auto &[button, cls] : aktionsfunktionen())
        if (auto *c = dynamic_cast<ui::Control *>(find_component(button)))
            c->set_enabled(FindCWClass(cls) != nullptr);
    repaint();
}

void TDI_aktionsauswahl::showsubmenu(int n)
{
    // Every call first resets to the closed state. For example, n = 2 widens the client area to
    // 610, shows submenus[1], and gives kglyph_sw to bk1, bk3, bk4 and bk5 while bk2 keeps
    // kglyph_org. n = 0 leaves the width at 310 with all panels hidden.
    for (ui::Panel *p : submenus) p->hide();
    for (ui::BitBtn *b : mainbuttons) b->set_image_from_stock(kglyph_org);
    set_client_size(310, 500);
    if (n < 1 || n > 3) return;
    set_client_size(610, 500);
    placesubmenu(submenus[static_cast<size_t>(n - 1)]);
    for (int i = 0; i < 5; ++i)
        if (i != n - 1) mainbuttons[static_cast<size_t>(i)]->set_image_from_stock(kglyph_sw);
}

void TDI_aktionsauswahl::placesubmenu(ui::Panel *panel)
{
    panel->set_top(GroupBox_menue->top());
    // The panel sits 8 pixels right of the menu group box, at the same top, inside the width
    // gained by widening to 610.
    panel->set_left(GroupBox_menue->left() + GroupBox_menue->width() + 8);
    panel->show();
}

void TDI_aktionsauswahl::bk1Click(ui::Component *) { showsubmenu(1); }
void TDI_aktionsauswahl::bk2Click(ui::Component *) { showsubmenu(2); }
void TDI_aktionsauswahl::bk3Click(ui::Component *) { showsubmenu(3); }

void TDI_aktionsauswahl::functionClick(ui::Component *sender)
{
    TCWClass cls = nullptr;
    for (const auto &[button, name] : aktionsfunktionen())
        if (sender && sender->name() == button) cls = FindCWClass(name);
    // An unknown or unregistered class leaves the page open and unchanged.
    if (!cls) return;
    // The layout is reset before closing, so the page opens narrow the next time it is shown.
    showsubmenu(0);
    close();
    SetFunctionCW(cls);
    CreateMainCW(CWClassOf<TDI_Verzeichniswahl>());
}

void TDI_aktionsauswahl::bk5Click(ui::Component *)
{
    TCWClass cls = FindCWClass(ksynchronisation);
    if (!cls) return;
    showsubmenu(0);
    close();
    SetFunctionCW(cls);
    // The same class is passed as both function and main page, so the directory choice is skipped.
    CreateMainCW(cls);
}

VX_REGISTER_FORM(TDI_aktionsauswahl);
