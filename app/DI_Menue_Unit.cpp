/*
 * Drives the wizard's step menu. The free functions hold the pure logic: calcstepstates turns the
 * current step states and a snapshot of the program into the next states, and gotostepaction maps
 * a step click to an action. TDI_Menue gathers that snapshot (chosen function, shown page, file
 * list, running function) and stores the result in the shared menustepstates. It then paints one
 * status icon per step, once on each refresh and every 500 ms from its timer. gotostep carries out
 * a click's action and then refreshes all pages. btn_neubeginnenClick resets the states and the
 * directory choice, but only when neither a function nor a directory scan is running.
 */
#include "app/DI_Menue_Unit.h"

#include <gtk/gtk.h>
#include <sys/stat.h>

#include "app/DI_Verzeichniswahl_Unit.h"
#include "app/DI_aktionsauswahl_Unit.h"
#include "app/mainunit.h"
#include "core/vendrolix_glob_unit.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/stdctrls.h"
#include "table/ar_dateien_unit.h"

// A slot at 3 keeps that value for s1, s3 and s4, while s2 is recomputed on every call and s5 only
// moves 0→1→2. Example: from {0,0,0,0,0} with running true, s3 becomes 3 and s4 becomes 1; the
// next call with running false turns s4 into 3.
TStepStates calcstepstates(TStepStates s, const RStepInput &in)
{
    // The references alias the by-value copy, so the writes land in the returned array and the
    // caller's states are untouched.
    int &s1 = s[0], &s2 = s[1], &s3 = s[2], &s4 = s[3], &s5 = s[4];
    if (s1 != 3) {
        if (in.functionchosen) s1 = 2;
        else s1 = in.content == TCWPageKind::aktionsauswahl ? 1 : 0;
    }
    // s2 ignores its previous value, so emptying the file list drops it back to 1 or 0.
    if (in.fileschosen) s2 = 2;
    else s2 = in.content == TCWPageKind::verzeichniswahl ? 1 : 0;
    if (s3 != 3) {
        if (in.content == TCWPageKind::none) s3 = 0;
        else if (in.content == TCWPageKind::function && s3 == 0) s3 = 1;
    }
    if (s4 != 3) {
        // The start of a run freezes step 3 at 3 and makes step 4 active; only the first call that
        // sees the run ended while s4 is 1 sets s4 to 3.
        if (in.running && s4 == 0) {
            s3 = 3;
            s4 = 1;
        } else if (!in.running && s4 == 1) {
            s4 = 3;
        }
    }
    // s5 becomes 1 while the evaluation page is shown and 2 once another page replaces it; nothing
    // here moves it from 2.
    if (in.content == TCWPageKind::dpauswerten) {
        if (s5 == 0) s5 = 1;
    } else if (s5 == 1) {
        s5 = 2;
    }
    return s;
}

// n is the button's tag; any other value, 0 included, only refreshes. Step 4 is refused whether or
// not a function runs, and step 2 during a run gets its own message.
TGotoAction gotostepaction(int n, bool running, bool functionchosen)
{
    switch (n) {
    case 1: return running ? TGotoAction::refuse : TGotoAction::aktionsauswahl;
    case 2: return running ? TGotoAction::refuseverz : TGotoAction::verzeichniswahl;
    case 3:
        if (running) return TGotoAction::refuse;
        return functionchosen ? TGotoAction::function : TGotoAction::selectfunctionfirst;
    case 4: return TGotoAction::nomanustart;
    case 5: return running ? TGotoAction::refuse : TGotoAction::dpauswerten;
    default: return TGotoAction::refresh;
    }
}

std::array<std::string, 5> stepcaptions(bool barrierefrei)
{
    // Without the accessibility setting every button shows only ">".
    if (!barrierefrei) return {">", ">", ">", ">", ">"};
    std::array<std::string, 5> r;
    const vx::ResString *texts[] = {&rsschritt1, &rsschritt2, &rsschritt3, &rsschritt4,
                                    &rsschritt5};
    // Each caption is the resource text behind one leading blank.
    for (size_t i = 0; i < r.size(); ++i) r[i] = std::string(" ").append(texts[i]->str());
    return r;
}

bool savedresultexists(const std::string &dir)
{
    struct stat st;
    // Either name is enough; stat succeeds for any existing entry of that name.
    return ::stat((dir + "/" + dpworkdatei).c_str(), &st) == 0 ||
           ::stat((dir + "/" + dpautowahldatei).c_str(), &st) == 0;
}

// ---- The menu page ----

namespace {

// Stored in an image's tag to remember which stock picture it shows, so setstepicon renders only
// when the state kind changes.
constexpr std::intptr_t ktagactive = 10, ktagdone = 20;

GdkPixbuf *stockpixbuf(ui::Image *img, const char *stock)
{
    // The result is a new reference or null; every caller unrefs it after set_pixbuf.
    return gtk_widget_render_icon(img->widget(), stock, GTK_ICON_SIZE_LARGE_TOOLBAR, nullptr);
}

void info(const std::string &text) { ui::message_dlg(text, ui::MsgDlgType::Information, ui::mbOK); }

TCWClass dpauswertenclass() { return FindCWClass("TDI_dpAuswerten"); }

bool fileschosen()
{
    // A table whose first cell holds only whitespace counts as no files chosen.
    if (!ar_Dateien || ar_Dateien->getrowcount() < 1) return false;
    const std::string c = ar_Dateien->getcell(0, 0);
    return c.find_first_not_of(" \t\r\n") != std::string::npos;
}

TCWPageKind contentkind()
{
    ICWWindow *w = GetMainCW();
    if (!w) return TCWPageKind::none;
    // The tests run in order and the first match wins; only pages that match none of the three
    // classes fall back on isFunctionCW.
    if (GetMainCW(CWClassOf<TDI_aktionsauswahl>())) return TCWPageKind::aktionsauswahl;
    if (GetMainCW(CWClassOf<TDI_Verzeichniswahl>())) return TCWPageKind::verzeichniswahl;
    // The evaluation class is looked up by name; when none is registered this test is skipped.
    if (TCWClass dp = dpauswertenclass(); dp && GetMainCW(dp)) return TCWPageKind::dpauswerten;
    return w->isFunctionCW() ? TCWPageKind::function : TCWPageKind::other;
}

}  // namespace

TStepStates &menustepstates()
{
    // One set of states shared by every TDI_Menue and kept after the page is closed.
    static TStepStates s{};
    return s;
}

TDI_Menue::TDI_Menue(ui::Component *owner) : TCWPage(owner)
{
    ui::Binding b;
    bindpage(b);
    // Step i+1 binds I_Schritt<i+1>_status and btn_Schritt<i+1> to index i.
    for (int i = 0; i < 5; ++i) {
        const std::string n = std::to_string(i + 1);
        b.field("I_Schritt" + n + "_status", statusimages[static_cast<size_t>(i)]);
        b.field("btn_Schritt" + n, stepbuttons[static_cast<size_t>(i)]);
    }
    b.field("I_Schritt5_note", I_Schritt5_note)
        .field("Iv_active", Iv_active)
        .field("iv_done", iv_done)
        .field("btn_neubeginnen", btn_neubeginnen);
    // The 500 ms status timer, off until the first statusrefresh.
    statustimer = new ui::Timer(this);
    statustimer->set_name("statustimer");
    statustimer->set_interval(500);
    statustimer->set_enabled(false);
    statustimer->OnTimer = [this](ui::Component *s) { statustimerTimer(s); };
    b.on("Ib_SchrittClick", this, &TDI_Menue::Ib_SchrittClick)
        .on("btn_neubeginnenClick", this, &TDI_Menue::btn_neubeginnenClick);
    // Every field and handler is registered on b before load receives it.
    load("/vx/forms/DI_Menue_Unit.json", b);
}

void TDI_Menue::FormCreate(ui::Component *)
{
    set_left(0);
    set_top(0);
    set_align(ui::Align::Client);
    // When the theme has no icon, stockpixbuf returns null and the picture is left as loaded.
    if (GdkPixbuf *p = stockpixbuf(Iv_active, GTK_STOCK_GO_FORWARD)) {
        Iv_active->set_pixbuf(p);
        g_object_unref(p);
    }
    if (GdkPixbuf *p = stockpixbuf(iv_done, GTK_STOCK_APPLY)) {
        iv_done->set_pixbuf(p);
        g_object_unref(p);
    }
    if (GdkPixbuf *p = stockpixbuf(I_Schritt5_note, GTK_STOCK_DIALOG_INFO)) {
        I_Schritt5_note->set_pixbuf(p);
        g_object_unref(p);
    }
    // statusrefresh also switches the timer on; erststarthandling calls it once more before
    // choosing the first step.
    statusrefresh();
    erststarthandling();
}

void TDI_Menue::FormClose(ui::Component *, ui::CloseAction &action)
{
    // The timer is stopped so no further status ticks reach the page being freed.
    action = ui::CloseAction::Free;
    statustimer->set_enabled(false);
}

void TDI_Menue::erststarthandling()
{
    statusrefresh();
    // The evaluation step only when its page is part of the program.
    gotostep(I_Schritt5_note->visible() && dpauswertenclass() ? 5 : 1);
}

void TDI_Menue::statusrefresh()
{
    I_Schritt5_note->set_visible(savedresultexists(startpfad_write));
    const auto captions = stepcaptions(Barrierefrei);
    for (size_t i = 0; i < 5; ++i) {
        stepbuttons[i]->set_caption(captions[i]);
        // Height is forced to 25 on each refresh, whatever caption length is shown.
        stepbuttons[i]->set_height(25);
    }
    statusdynrefresh();
    // The timer is enabled once; later refreshes leave it running.
    if (!statustimer->enabled()) statustimer->set_enabled(true);
}

void TDI_Menue::statusdynrefresh()
{
    calcstepstates();
    const TStepStates &s = menustepstates();
    for (size_t i = 0; i < 5; ++i) setstepicon(statusimages[i], s[i]);
}

void TDI_Menue::statustimerTimer(ui::Component *) { statusdynrefresh(); }

void TDI_Menue::calcstepstates()
{
    RStepInput in;
    in.functionchosen = GetFunctionCW() != nullptr;
    in.content = contentkind();
    in.fileschosen = fileschosen();
    in.running = IsFunctionRunning();
    // The :: prefix is needed because the member of the same name would hide the free function.
    menustepstates() = ::calcstepstates(menustepstates(), in);
}

void TDI_Menue::setstepicon(ui::Image *picture, int state)
{
    if (state == 1) {
        if (picture->tag != ktagactive) {
            picture->tag = ktagactive;
            picture->set_pixbuf(nullptr);
            if (GdkPixbuf *p = stockpixbuf(picture, GTK_STOCK_GO_FORWARD)) {
                picture->set_pixbuf(p);
                g_object_unref(p);
            }
            picture->transparent = true;
        }
        // An active step blinks: its visibility flips on every call, that is, on every 500 ms
        // tick.
        picture->set_visible(!picture->visible());
    } else if (state == 2 || state == 3) {
        if (picture->tag != ktagdone) {
            picture->tag = ktagdone;
            if (GdkPixbuf *p = stockpixbuf(picture, GTK_STOCK_APPLY)) {
                picture->set_pixbuf(p);
                g_object_unref(p);
            }
            picture->transparent = true;
        }
        picture->show();
    } else {
        // Clearing the tag makes the next active or done state render its picture again.
        picture->tag = 0;
        if (picture->visible()) picture->hide();
    }
}

void TDI_Menue::Ib_SchrittClick(ui::Component *sender)
{
    // The button's tag carries its step number; senders that are not controls are ignored.
    if (auto *c = dynamic_cast<ui::Control *>(sender)) gotostep(static_cast<int>(c->tag));
}

void TDI_Menue::gotostep(int n)
{
    const bool running = IsFunctionRunning();
    TCWClass fn = GetFunctionCW();
    switch (gotostepaction(n, running, fn != nullptr)) {
    // Refusals return before RefreshAllCW; every other case ends with a refresh.
    case TGotoAction::refuse: info(rsfunctionrunning.str() + "\n\r"); return;
    case TGotoAction::refuseverz: info(rsfunctionrunningverz.str() + "\n\r"); return;
    case TGotoAction::aktionsauswahl: CreateMainCW(CWClassOf<TDI_aktionsauswahl>()); break;
    case TGotoAction::verzeichniswahl: CreateMainCW(CWClassOf<TDI_Verzeichniswahl>()); break;
    case TGotoAction::function:
        // A function page already shown is kept instead of being created again.
        if (!GetMainCW(fn)) CreateMainCW(fn);
        break;
    case TGotoAction::selectfunctionfirst: info(rsselectfunction.str()); break;
    case TGotoAction::nomanustart: info(rsnomanustart.str()); break;
    case TGotoAction::dpauswerten:
        // Without a registered evaluation class nothing opens and only the refresh follows.
        if (TCWClass dp = dpauswertenclass()) CreateMainCW(dp);
        break;
    case TGotoAction::refresh: break;
    }
    RefreshAllCW();
}

void TDI_Menue::btn_neubeginnenClick(ui::Component *)
{
    // A running function is checked before a running scan, so only one message appears.
    if (IsFunctionRunning()) {
        info(rsfunctionrunning.str() + "\n\r");
        return;
    }
    // The scan on the stack below still fills the tables that a restart would clear.
    if (directoryscanactive()) {
        info(rsdirectoryscanactive.str());
        return;
    }
    // The states return to all 0 before the page closes, so the next tick starts the wizard over.
    menustepstates() = TStepStates{};
    CloseMainCW();
    SetFunctionCW(nullptr);
    ClearCWParams();
    resetdirectorychoice();
    ReleaseModuleMemory(true, "neustart");
}

void InstallWizardServices(TModuleMemoryRelease &release)
{
    // The scanner is emptied only when it exists.
    release.clear_scanner = [] {
        if (subdirectoryexists()) subdirectory().leeren();
    };
    release.refresh_pages = RefreshAllCW;
    mainformservices.show_wizard_menu = [] { CreateMenuCW(CWClassOf<TDI_Menue>()); };
    mainformservices.close_page = CloseMainCW;
    mainformservices.refresh_pages = RefreshAllCW;
    mainformservices.end_function = EndFunctionCW;
    mainformservices.page_caption = []() -> std::string {
        ICWWindow *w = GetMainCW();
        // An empty caption when no page is shown.
        return w ? w->GetCaptionText() : std::string();
    };
    mainformservices.close_scanner = [] {
        if (subdirectoryvisible()) subdirectory().close();
    };
}

VX_REGISTER_FORM(TDI_Menue);
