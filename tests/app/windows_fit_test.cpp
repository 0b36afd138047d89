// Every window and page as the user sees it, on a real display: each shown control lies wholly
// inside each of its containers, the words of every label, check box, radio button, button and
// group box caption and every item of a drop-down list fit into the space the toolkit gives them,
// no control covers the words of another, and every picture is shown whole. The windows are
// measured empty and filled with what they show in use: every action text of the status window,
// the tag editor over real media files, the wizard's side bar with all its pictures.
// Everything is measured through the toolkit after it has laid the window out: positions and
// sizes from the widgets' allocations, the words from a Pango layout in the widget's own font.
// With VX_SCREENSHOTS naming a folder, a picture of every window is written there.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/DI_Menue_Unit.h"
#include "app/DI_Verzeichniswahl_Unit.h"
#include "app/DI_aktionsauswahl_Unit.h"
#include "app/mainunit.h"
#include "duplicates/engine/auswerten_auto_unit.h"
#include "duplicates/windows/DI_dpAuswerten_Unit.h"
#include "duplicates/windows/DI_funktion_dpdateiinformationen_Unit.h"
#include "duplicates/windows/DI_funktion_dpinhaltsvergleich_Unit.h"
#include "duplicates/windows/DI_funktion_dpkopien_Unit.h"
#include "duplicates/windows/dpsearch_register.h"
#include "duplicates/windows/dpsearch_shared.h"
#include "filefunctions/engine/dateienbearbeiten_unit.h"
#include "filefunctions/engine/dateinamenaustags_core.h"
#include "filefunctions/engine/sortierennachdateinamen_core.h"
#include "filefunctions/engine/sortierennachtags_core.h"
#include "filefunctions/engine/tagsausdateinamen_unit.h"
#include "filefunctions/engine/tagskopierenentfernen_core.h"
#include "filefunctions/windows/DI_funktion_crosscoding_Unit.h"
#include "filefunctions/windows/di_funktion_autosyn_bestand_unit.h"
#include "filefunctions/windows/filefunctions_pages.h"
#include "platform/ui/pages.h"
#include "platform/ui/stdctrls.h"
#include "table/ar_dateien2_unit.h"
#include "table/ar_dateien_unit.h"
#include "table/ar_doppelt_unit.h"
#include "table/ar_sortlist_unit.h"
#include "tageditor/tageditor_unit.h"
#include "tests/app/mainwindow_testhost.h"
#include "tests/tags/tags_fixtures.h"
#include "windowkit/cw_unit.h"
#include "windowkit/verarbeitungsstatus_unit.h"

namespace {

// ---- Measuring ----

// The first widget of the tree below w (w included) that is of the type.
GtkWidget *find_in(GtkWidget *w, GType type)
{
    if (G_TYPE_CHECK_INSTANCE_TYPE(w, type)) return w;
    if (!GTK_IS_CONTAINER(w)) return nullptr;
    GtkWidget *found = nullptr;
    GList *children = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList *i = children; i && !found; i = i->next) found = find_in(GTK_WIDGET(i->data), type);
    g_list_free(children);
    return found;
}

// The GtkLabel that draws the control's words, or nullptr when the control has none.
GtkWidget *words_widget(ui::Control &c)
{
    if (auto *l = dynamic_cast<ui::Label *>(&c)) return GTK_WIDGET(l->label());
    if (dynamic_cast<ui::GroupBox *>(&c)) return gtk_frame_get_label_widget(GTK_FRAME(c.widget()));
    if (dynamic_cast<ui::Button *>(&c) || dynamic_cast<ui::CheckBox *>(&c))
        return find_in(c.widget(), GTK_TYPE_LABEL);
    return nullptr;
}

std::string rtrim(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.pop_back();
    return s;
}

// A rectangle in the coordinates of one container.
struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    bool meets(const Box &o) const
    {
        return !empty() && !o.empty() && x < o.x + o.w && o.x < x + w && y < o.y + o.h &&
               o.y < y + h;
    }
};

template <class R> std::string describe(const R &a)
{
    return std::to_string(a.x) + "," + std::to_string(a.y) + " " + std::to_string(a.width) + "x" +
           std::to_string(a.height);
}
std::string describe(const Box &b) { return describe(GdkRectangle{b.x, b.y, b.w, b.h}); }

// The text laid out by Pango in the widget's font, wrapped at wrap_width pixels when it is > 0.
void layout_extents(GtkWidget *w, const std::string &text, int wrap_width, PangoWrapMode mode,
                    PangoRectangle &ink, PangoRectangle &logical)
{
    PangoLayout *layout = gtk_widget_create_pango_layout(w, text.c_str());
    if (wrap_width > 0) {
        pango_layout_set_width(layout, wrap_width * PANGO_SCALE);
        pango_layout_set_wrap(layout, mode);
    }
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    g_object_unref(layout);
}

class FitCheck {
public:
    std::vector<std::string> faults;

    void form(ui::Form &f) { container(f, f.name()); }

private:
    // What a shown child puts on the screen: the area it draws on, and the box of its words.
    struct Shown {
        std::string where;
        Box drawn, words;
        std::string text;
        bool picture = false;
        bool label = false;
    };

    // The area the container's children are placed in, as the toolkit gave it. A form never
    // counts as larger than its designed client size (a resizable window may have grown to
    // what its children ask for).
    static void client_area(ui::Container &c, int &w, int &h)
    {
        GtkAllocation a;
        gtk_widget_get_allocation(c.fixed(), &a);
        w = a.width;
        h = a.height;
        if (dynamic_cast<ui::Form *>(&c)) {
            w = std::min(w, c.client_width());
            h = std::min(h, c.client_height());
        }
    }

    void container(ui::Container &c, const std::string &path)
    {
        if (auto *pc = dynamic_cast<ui::PageControl *>(&c)) {
            pages(*pc, path);
            return;
        }
        if (!c.fixed()) return;
        int cw = 0, ch = 0;
        client_area(c, cw, ch);
        std::vector<Shown> shown;
        for (ui::Control *child : c.controls()) {
            if (!child->visible() || !gtk_widget_get_mapped(child->widget())) continue;
            const std::string where = path + "/" + child->name();
            int x = 0, y = 0;
            if (!gtk_widget_translate_coordinates(child->widget(), c.fixed(), 0, 0, &x, &y)) {
                faults.push_back(where + ": not placed in its container");
                continue;
            }
            GtkAllocation a;
            gtk_widget_get_allocation(child->widget(), &a);
            if (x < 0 || y < 0 || x + a.width > cw || y + a.height > ch)
                faults.push_back(where + ": at " + std::to_string(x) + "," + std::to_string(y) +
                                 " size " + std::to_string(a.width) + "x" +
                                 std::to_string(a.height) + " reaches out of its container (" +
                                 std::to_string(cw) + "x" + std::to_string(ch) + ")");
            Shown s;
            s.where = where;
            s.drawn = {x, y, a.width, a.height};
            words(*child, where, c.fixed(), s);
            listitems(*child, where);
            picture(*child, where, c.fixed(), s);
            shown.push_back(s);
            if (auto *sub = dynamic_cast<ui::Container *>(child)) container(*sub, where);
        }
        covered(shown);
    }

    // Every sheet of a page control, each shown in turn.
    void pages(ui::PageControl &pc, const std::string &path)
    {
        int was = pc.active_page_index();
        for (int i = 0; i < pc.page_count(); ++i) {
            ui::TabSheet *sheet = pc.page(i);
            if (!sheet->tab_visible()) continue;
            pc.set_active_page_index(i);
            for (int k = 0; k < 5; ++k) ui::app().process_messages();
            container(*sheet, path + "/" + sheet->name());
        }
        pc.set_active_page_index(was);
    }

    // The words, laid out by Pango in the label's font (wrapped at the label's width when the
    // label wraps), must fit the label's allocation: across, their advance width; down, the ink
    // of their glyphs where the label puts the line (a line taller than the label starts at its
    // top). Blanks that pad a text on the right are not words across. The box of the words' ink, in
    // the container's coordinates, goes to s (a label draws nothing but its words).
    void words(ui::Control &c, const std::string &where, GtkWidget *in, Shown &s)
    {
        s.label = dynamic_cast<ui::Label *>(&c) != nullptr;
        if (s.label) s.drawn = {};
        GtkWidget *lw = words_widget(c);
        if (!lw || !gtk_widget_get_mapped(lw)) return;
        const std::string text = rtrim(gtk_label_get_text(GTK_LABEL(lw)));
        if (text.empty()) return;
        GtkAllocation a;
        gtk_widget_get_allocation(lw, &a);
        gint xpad = 0, ypad = 0;
        gtk_misc_get_padding(GTK_MISC(lw), &xpad, &ypad);
        gfloat xalign = 0, yalign = 0;
        gtk_misc_get_alignment(GTK_MISC(lw), &xalign, &yalign);
        const int have_w = a.width - 2 * xpad, have_h = a.height - 2 * ypad;
        PangoRectangle ink, logical;
        const bool wrap = gtk_label_get_line_wrap(GTK_LABEL(lw));
        const PangoWrapMode mode = gtk_label_get_line_wrap_mode(GTK_LABEL(lw));
        layout_extents(lw, text, wrap ? std::max(1, have_w) : 0, mode, ink, logical);
        if (wrap) {
            // Down, the lines as the label breaks them: blanks that pad the text can push its
            // last word onto a line of its own.
            PangoRectangle across = logical;
            layout_extents(lw, gtk_label_get_text(GTK_LABEL(lw)), std::max(1, have_w), mode, ink,
                           logical);
            logical.width = across.width;
        }
        const int left = std::max(0, static_cast<int>((have_w - logical.width) * xalign));
        const int top = std::max(0, static_cast<int>((have_h - logical.height) * yalign));
        const int ink_top = top + ink.y, ink_bottom = top + ink.y + ink.height;
        if (logical.width > have_w || ink_top < 0 || ink_bottom > have_h)
            faults.push_back(where + ": \"" + text + "\" needs " + std::to_string(logical.width) +
                             " across and rows " + std::to_string(ink_top) + ".." +
                             std::to_string(ink_bottom) + ", has " + std::to_string(have_w) + "x" +
                             std::to_string(have_h));
        int x = 0, y = 0;
        if (!gtk_widget_translate_coordinates(lw, in, 0, 0, &x, &y)) return;
        s.text = text;
        s.words = {x + xpad + left + ink.x, y + ypad + ink_top, ink.width, ink.height};
        if (s.label) s.drawn = s.words;
    }

    // Every item of a drop-down list shows whole in the list's closed box: the cell renderer
    // puts the text at its padding, centred down when the box is taller than the line.
    void listitems(ui::Control &c, const std::string &where)
    {
        auto *cb = dynamic_cast<ui::ComboBox *>(&c);
        if (!cb || cb->style() != ui::ComboStyle::DropDownList) return;
        GtkWidget *view = find_in(c.widget(), GTK_TYPE_CELL_VIEW);
        if (!view || !gtk_widget_get_mapped(view)) return;
        GtkAllocation a;
        gtk_widget_get_allocation(view, &a);
        gint xpad = 0, ypad = 0;
        gfloat yalign = 0.5f;
        GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(c.widget()));
        if (cells)
            g_object_get(cells->data, "xpad", &xpad, "ypad", &ypad, "yalign", &yalign, nullptr);
        g_list_free(cells);
        for (const std::string &item : cb->items()) {
            PangoRectangle ink, logical;
            layout_extents(view, item, 0, PANGO_WRAP_WORD, ink, logical);
            const int offset = std::max(
                0, static_cast<int>((a.height - logical.height - 2 * ypad) * yalign));
            const int ink_top = offset + ypad + ink.y, ink_bottom = ink_top + ink.height;
            if (logical.width + 2 * xpad > a.width || ink_top < 0 || ink_bottom > a.height) {
                faults.push_back(where + ": item \"" + item + "\" needs " +
                                 std::to_string(logical.width + 2 * xpad) + " across and rows " +
                                 std::to_string(ink_top) + ".." + std::to_string(ink_bottom) +
                                 ", the box shows " + std::to_string(a.width) + "x" +
                                 std::to_string(a.height));
                return;
            }
        }
    }

    // A picture control shows its whole picture; the picture is what it draws.
    void picture(ui::Control &c, const std::string &where, GtkWidget *in, Shown &s)
    {
        if (!dynamic_cast<ui::Image *>(&c)) return;
        s.picture = true;
        s.drawn = {};
        GtkWidget *img = find_in(c.widget(), GTK_TYPE_IMAGE);
        if (!img || gtk_image_get_storage_type(GTK_IMAGE(img)) == GTK_IMAGE_EMPTY) return;
        GtkRequisition need;
        gtk_widget_size_request(img, &need);
        GtkAllocation a;
        gtk_widget_get_allocation(img, &a);
        if (need.width > a.width || need.height > a.height)
            faults.push_back(where + ": picture of " + std::to_string(need.width) + "x" +
                             std::to_string(need.height) + " shown in " + describe(a));
        gfloat xalign = 0, yalign = 0;
        gtk_misc_get_alignment(GTK_MISC(img), &xalign, &yalign);
        int x = 0, y = 0;
        if (!gtk_widget_translate_coordinates(img, in, 0, 0, &x, &y)) return;
        s.drawn = {x + static_cast<int>((a.width - need.width) * xalign),
                   y + static_cast<int>((a.height - need.height) * yalign),
                   std::min(need.width, a.width), std::min(need.height, a.height)};
    }

    // No child draws over the words of another; a picture placed before the words lies below
    // them (a background) and counts only when it comes after them. Two labels whose words
    // meet are told once.
    void covered(const std::vector<Shown> &shown)
    {
        for (size_t i = 0; i < shown.size(); ++i) {
            const Shown &a = shown[i];
            if (a.words.empty()) continue;
            for (size_t j = 0; j < shown.size(); ++j) {
                const Shown &b = shown[j];
                if (i == j || (b.picture && j < i) || (b.label && j < i)) continue;
                if (a.words.meets(b.drawn))
                    faults.push_back(a.where + ": \"" + a.text + "\" at " + describe(a.words) +
                                     " lies under " + b.where + " at " + describe(b.drawn));
            }
        }
    }
};

std::string joined(const std::vector<std::string> &v)
{
    std::string s;
    for (const auto &x : v) s += "\n  " + x;
    return s;
}

// ---- The windows ----

class WindowsFit;

struct WindowCase {
    const char *name;
    // Opens the window (a page: in the started main window) and returns the window to check.
    std::function<ui::Form *(WindowsFit &)> open;
};

void PrintTo(const WindowCase &c, std::ostream *os) { *os << c.name; }

// The real main window with every page of the program registered.
class FitWindows : public vxtest::MainWindowTest {
public:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        if (!vxtest::g_have_display) return;
        mainformservices.create_global_tables = [] {
            ardateieninit();
            ardoppeltinit();
            arsortlistinit();
            ardateien2init();
        };
        RegisterFileFunctionPages();
        RegisterCWClass(CWClassOf<TDI_Verzeichniswahl>());
        RegisterDpSearchPages();
        RegisterDuplicateEvaluation();
    }

    // The main window showing the page of the class.
    ui::Form *mainwindowwith(const std::string &cls)
    {
        TMainform *mf = startmainwindow();
        TCWClass page = FindCWClass(cls);
        EXPECT_NE(page, nullptr) << cls;
        if (!page) return mf;
        CreateMainCW(page);
        EXPECT_TRUE(wait_for([&] { return GetMainCW(page) != nullptr; })) << cls;
        pump();
        return mf;
    }
    // Step 1 with one of its groups of functions open (-1: none).
    ui::Form *actionchoice(int group)
    {
        TMainform *mf = startmainwindow();
        auto *aa = dynamic_cast<TDI_aktionsauswahl *>(getcontainerform(mf->pnlMainContent));
        EXPECT_NE(aa, nullptr);
        if (aa && group >= 0) aa->showsubmenu(group);
        pump();
        return mf;
    }
    // A window of the registered class, shown.
    static ui::Form *window(const std::string &cls)
    {
        ui::Form *f = ui::create_form_of_class(cls, ui::app().root());
        EXPECT_NE(f, nullptr) << cls;
        if (f) f->show();
        return f;
    }
    // The processing-status window of a run of ten files, showing the action.
    static ui::Form *statuswindow(const std::string &action)
    {
        Tstatusframe &s = statusframe();
        s.show();
        s.pos(0, 10, "-", false, true);
        s.setaktion(action);
        return &s;
    }
};

class WindowsFit : public FitWindows, public ::testing::WithParamInterface<WindowCase> {};

bool mapped(ui::Form *f) { return f->window() && gtk_widget_get_mapped(GTK_WIDGET(f->window())); }

// Answers the message boxes a window shows when it opens with OK.
void answer_boxes(int boxes)
{
    for (int i = 0; i < boxes; ++i) ui::Responder::instance().answer_message(ui::mrOk);
}

// A page in the started main window; boxes: the message boxes it shows when it opens.
WindowCase page(const char *name, const char *cls, int boxes = 0)
{
    return {name, [cls, boxes](WindowsFit &t) {
                answer_boxes(boxes);
                return t.mainwindowwith(cls);
            }};
}

// A window of the registered class; boxes: the message boxes it shows when it opens.
WindowCase dialog(const char *name, const char *cls, int boxes = 0)
{
    return {name, [cls, boxes](WindowsFit &) {
                answer_boxes(boxes);
                return WindowsFit::window(cls);
            }};
}

// The processing-status window showing an action text.
WindowCase status(const char *name, std::function<std::string()> action)
{
    return {name, [action](WindowsFit &) { return WindowsFit::statuswindow(action()); }};
}

const WindowCase kWindows[] = {
    {"Hauptfenster_Schritt1", [](WindowsFit &t) { return t.actionchoice(-1); }},
    {"Hauptfenster_Schritt1_Gruppe0", [](WindowsFit &t) { return t.actionchoice(0); }},
    {"Hauptfenster_Schritt1_Gruppe1", [](WindowsFit &t) { return t.actionchoice(1); }},
    {"Hauptfenster_Schritt1_Gruppe2", [](WindowsFit &t) { return t.actionchoice(2); }},
    page("Hauptfenster_Verzeichniswahl", "TDI_Verzeichniswahl"),
    page("Hauptfenster_dpdateiinformationen", "TDI_funktion_dpdateiinformationen"),
    page("Hauptfenster_dpkopien", "TDI_funktion_dpkopien"),
    page("Hauptfenster_dpinhaltsvergleich", "TDI_funktion_dpinhaltsvergleich"),
    page("Hauptfenster_dpAuswerten", "TDI_dpAuswerten"),
    page("Hauptfenster_dateinamenaustags", "TDI_funktion_dateinamenaustags"),
    page("Hauptfenster_sortierennachtags", "TDI_funktion_sortierennachtags"),
    page("Hauptfenster_sortierennachdateinamen", "TDI_funktion_sortierennachdateinamen"),
    page("Hauptfenster_tagskopierenentfernen", "TDI_funktion_tagskopierenentfernen"),
    page("Hauptfenster_dateinamentagsbearbeiten", "TDI_funktion_dateinamentagsbearbeiten"),
    page("Hauptfenster_tagsausdateinamen", "TDI_funktion_tagsausdateinamen"),
    page("Hauptfenster_autosyn", "TDI_funktion_autosyn"),
    // No encoder is configured: the page says so when it opens.
    page("Hauptfenster_crosscoding", "TDI_funktion_crosscoding", 1),
    dialog("Optionen_autowahl", "Tzusatzoptionen_autowahl"),
    dialog("Optionen_aehnliche", "TZusatzoptionen_doppeltesuchenaehnliche"),
    dialog("Optionen_afp", "TZusatzoptionen_doppeltesuchenafp"),
    dialog("Optionen_kopienfinden", "Tzusatzoptionen_kopienfinden"),
    dialog("Optionen_dateienignorieren", "Tzusatzoptionen_dateienignorieren"),
    dialog("Einstellungen", "TfrmKonfig"),
    dialog("Produktinformationen", "Tinfoform"),
    dialog("Lizenzabkommen", "TfrmEULASplash"),
    status("Statusfenster_Analyse",
           [] { return di_funktion_dpinhaltsvergleich_unit::rsstatactanalyse.str(); }),
    status("Statusfenster_Abschluss",
           [] { return std::string("Abgeschlossen, einen Moment bitte"); }),
    dialog("Statuslog", "TStatusdlg"),
    dialog("Verzeichnisscan", "Tsubdirectory"),
    dialog("Meldung", "Tmessagedlgform"),
    dialog("Dateiwahl", "Tdateiwahl_simple"),
    dialog("Speicheranzeige", "Tmemoryinfo"),
    dialog("Auswertung", "Tauswerten"),
    dialog("Tageditor", "TTageditor"),
    dialog("Tageditor_Cover", "TTagEditorCoverDlg"),
    // Without a file to search for, the title search says so when it opens.
    dialog("Tageditor_Titelsuche", "TTageditorFingerprintDlg", 1),
};

TEST_P(WindowsFit, EveryControlAndItsWordsLieInside)
{
    ui::Form *f = GetParam().open(*this);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(wait_for([&] { return mapped(f); }));
    pump();
    FitCheck check;
    check.form(*f);
    vxtest::screenshot(f, std::string("fit_") + GetParam().name);
    EXPECT_TRUE(check.faults.empty()) << GetParam().name << ":" << joined(check.faults);
}

INSTANTIATE_TEST_SUITE_P(AllWindows, WindowsFit, ::testing::ValuesIn(kWindows),
                         [](const ::testing::TestParamInfo<WindowCase> &i) {
                             return std::string(i.param.name);
                         });

// ---- The windows filled with what they show in use ----

// The faults of a shown window, each told with what the window showed.
void measure(ui::Form &f, const std::string &showing, std::vector<std::string> &faults)
{
    FitCheck check;
    check.form(f);
    for (const std::string &x : check.faults) faults.push_back(showing + ": " + x);
}

struct ActionTexts {
    const char *function;
    std::vector<std::string> texts;
};

std::vector<std::string> joinedlists(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every text a function shows as its action in the status window.
std::vector<ActionTexts> actiontexts()
{
    namespace inh = di_funktion_dpinhaltsvergleich_unit;
    namespace aut = auswerten_auto_unit;
    namespace nat = DI_funktion_dateinamenaustags_Unit;
    namespace snt = DI_funktion_sortierennachtags_Unit;
    namespace snd = DI_funktion_sortierennachdateinamen_Unit;
    namespace tke = DI_funktion_tagskopierenentfernen_Unit;
    namespace dtb = dateinamentagsbearbeiten_texts;
    namespace tad = tagsausdateinamen_texts;
    const std::string done = rsdpsearch_statactfinished, aborted = rsdpsearch_statactabort;
    // While a tag is saved, the writer's step and the percentage.
    std::vector<std::string> saving;
    for (const char *step : {"Preset", "tagcreate", "copydata", "movefile", "CopyMetaBlockData",
                             "CreateTagFrame", "CreateCoverFrame", "CopyAudioData"})
        saving.push_back(std::string(step) + " (100%)");
    return {
        {"Dateiinformationen",
         {rsstatactduplicatestate1, rsstatactduplicatestate2, rsstatactduplicatestate3,
          rsstatactfinishedonemomentplease, done, aborted}},
        {"Kopien",
         {rsstatactsearchingforfilecopys, rsstatactsearchduplicatefilesize, rsstatcapstate2,
          rsstatactstate2, rsstatactreadingfilesize, done, aborted}},
        // The status window's own texts while it estimates the remaining time.
        {"Inhaltsvergleich",
         {inh::rsstatactprepare, inh::rsstatactanalyse, inh::rsstatcapcompare, "int. Verarbeitung",
          "--", done, aborted}},
        {"Automatische Auswahl", {aut::rspreset2, aut::rspreset3, aut::rsexecuteselect}},
        {"Dateinamen aus Tags",
         {nat::rsstatactrunning, nat::rsstatactprocessing, nat::rsstatactrenaming}},
        {"Sortieren nach Tags",
         {snt::rsstatactsorting, snt::rsstatactreadingtag, snt::rsstatactcreatingdir,
          snt::rsstatactmovingfile}},
        {"Sortieren nach Dateinamen",
         {snd::rsstatactsorting, snd::rsstatactcreatingdir, snd::rsstatactmovingfile}},
        {"Tags kopieren/entfernen",
         joinedlists({tke::rsstatacttagediting, tke::rsstatactreadtag1, tke::rsstatactreadtag2,
                      tke::rsstatactwritetag1, tke::rsstatactwritetag2},
                     saving)},
        {"Dateinamen/Tags bearbeiten",
         joinedlists({dtb::rsstatactworking, dtb::rsstatactreadingtag1, dtb::rsstatactreadingtag2,
                      dtb::rsstatactwritingtag1, dtb::rsstatactwritingtag2},
                     saving)},
        {"Tags aus Dateinamen", joinedlists({tad::rsstatactworking, tad::rsstatactreadingtag1,
                                             tad::rsstatactreadingtag2, tad::rsstatactwritingtag1,
                                             tad::rsstatactwritingtag2, tad::rsstatactdeletingtag2},
                                            saving)},
        {"Synchronisation",
         {autosyn_bestand_texts::rsstatactreadingfiles,
          autosyn_bestand_texts::rsstatactcomparingfiles, aborted}},
        {"Formatumwandlung", {crosscoding_texts::rsstatactcrosscoding, done, aborted}},
    };
}

using FilledWindows = FitWindows;

TEST_F(FilledWindows, StatusWindowShowsEveryActionTextWhole)
{
    ui::Form *f = statuswindow("--");
    ASSERT_TRUE(wait_for([&] { return mapped(f); }));
    std::vector<std::string> faults;
    for (const ActionTexts &function : actiontexts())
        for (const std::string &text : function.texts) {
            statusframe().setaktion(text);
            pump();
            measure(*f, std::string(function.function) + " \"" + text + "\"", faults);
        }
    EXPECT_TRUE(faults.empty()) << joined(faults);
}

// An MP3 of `frames` frames of silence whose headers give the widest texts a frame header can
// give: MPEG 2.5, layer 3, 8 kBit at 8000 Hz (72 bytes, 72 ms a frame), joint stereo with
// MS and intensity stereo, copyrighted, original, emphasis CCIT J.17.
void make_long_mp3(const std::string &path, int frames)
{
    std::string frame(72, '\0');
    frame[0] = '\xFF';
    frame[1] = '\xE3';
    frame[2] = '\x18';
    frame[3] = '\x7F';
    std::string all;
    all.reserve(frame.size() * static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) all += frame;
    vxtest::write_file(path, all);
}

// A FLAC of eight channels of 24 bits at 192 kHz whose stream header gives `samples` samples,
// `bytes` long (the audio is followed by a hole).
void make_hires_flac(const std::string &path, uint64_t samples, off_t bytes)
{
    tagtest::make_flac(path, 0.2, 192000, 8, "s32");
    std::string b = vxtest::read_file(path);
    // The sample count: the low 4 bits of byte 13 of STREAMINFO and the 4 bytes after it.
    const size_t at = 8 + 13;
    b[at] = static_cast<char>((static_cast<uint8_t>(b[at]) & 0xF0) | ((samples >> 32) & 0x0F));
    for (int i = 0; i < 4; ++i) b[at + 1 + i] = static_cast<char>(samples >> (24 - 8 * i));
    vxtest::write_file(path, b);
    ASSERT_EQ(truncate(path.c_str(), bytes), 0);
}

// The tag editor over real files of each kind, as it shows their format information (each MP3
// once more after a full scan, which reads every frame), with the values of large files: a long
// MP3 of six-digit frames, a one-hour FLAC of 192 kHz and 10 GiB, WAV audio of eight channels.
TEST_F(FilledWindows, TagEditorShowsTheFormatInformationOfEveryKindWhole)
{
    vxtest::TempDir d;
    struct Media {
        const char *name;
        std::function<void(const std::string &)> make;
        bool scan;
        const char *frameinf;  // what the frame row must show (last), when given
    };
    const Media media[] = {
        {"song.mp3", [](const std::string &p) { tagtest::make_mp3_cbr(p, 1.0, 320); }, true,
         nullptr},
        {"long.mp3", [](const std::string &p) { make_long_mp3(p, 123456); }, true,
         "123456 Frames gelesen"},
        {"song.flac", [](const std::string &p) { tagtest::make_flac(p, 8.0); }, false, nullptr},
        {"hour.flac", [](const std::string &p) { make_hires_flac(p, 691200000, off_t(10) << 30); },
         false, "691200000 Samples"},
        {"song.wav", [](const std::string &p) { tagtest::make_wav(p, 1.0); }, false, nullptr},
        {"eight.wav",
         [](const std::string &p) {
             tagtest::make_tone(p, 0.1, {"-ac", "8", "-c:a", "pcm_s32le"}, 192000);
         },
         false, nullptr},
    };
    auto *ed = ui::app().create_form<TTageditor>();
    std::vector<std::string> faults;
    for (const Media &m : media) {
        const std::string path = d.file(m.name);
        m.make(path);
        ui::Responder::instance().answer_modal([&](ui::Form &f) {
            auto &e = static_cast<TTageditor &>(f);
            EXPECT_TRUE(wait_for([&] { return mapped(&e); }));
            pump();
            EXPECT_NE(e.HI_Spieldauer->caption(), "--") << m.name;
            measure(e, m.name, faults);
            vxtest::screenshot(&e, std::string("fit_Tageditor_") + m.name);
            if (m.scan) {
                e.dateiscannen->click();
                pump();
                measure(e, std::string(m.name) + " scanned", faults);
            }
            if (m.frameinf) {
                EXPECT_EQ(e.HI_frameinf->caption(), m.frameinf);
            }
            e.Abbruch->click();
        });
        ed->execute(path, nullptr);
    }
    EXPECT_TRUE(faults.empty()) << joined(faults);
}

// The side bar with every picture it shows: the status picture of each of the five steps (all
// steps done: a function chosen, files chosen, a function run, the result seen) and the note of
// a saved result beside step 5.
TEST_F(FilledWindows, SideBarShowsItsTextsBesideEveryPicture)
{
    TMainform *mf = startmainwindow();
    SetFunctionCW(FindCWClass("TDI_funktion_dateinamentagsbearbeiten"));
    ar_Dateien->setrowcount(1);
    ar_Dateien->setcell(0, 0, "/m/a.mp3");
    menustepstates() = {0, 0, 3, 3, 2};
    vxtest::write_file(config.file("dp_work.tmp"), "");
    auto *menu = dynamic_cast<TDI_Menue *>(getcontainerform(mf->pnlMenuContent));
    ASSERT_NE(menu, nullptr);
    menu->statusrefresh();
    ASSERT_TRUE(wait_for([&] {
        for (ui::Image *i : menu->statusimages)
            if (!i->visible()) return false;
        return menu->I_Schritt5_note->visible();
    }));
    pump();
    std::vector<std::string> faults;
    measure(*menu, "Seitenleiste", faults);
    vxtest::screenshot(mf, "fit_Seitenleiste");
    EXPECT_TRUE(faults.empty()) << joined(faults);
}

// The agreement window opens in the middle of the screen (its designed left and top, read
// with the layout, must not win).
class AgreementWindowPlace : public vxtest::UiTest {};

TEST_F(AgreementWindowPlace, OpensInTheMiddleOfTheScreen)
{
    ui::Form *f = ui::create_form_of_class("TfrmEULASplash", ui::app().root());
    ASSERT_NE(f, nullptr);
    f->show();
    ASSERT_TRUE(wait_for([&] { return mapped(f); }));
    pump();
    GdkWindow *w = gtk_widget_get_window(GTK_WIDGET(f->window()));
    int x = 0, y = 0;
    gdk_window_get_origin(w, &x, &y);
    GdkScreen *screen = gdk_window_get_screen(w);
    EXPECT_NEAR(x, (gdk_screen_get_width(screen) - f->width()) / 2, 1);
    EXPECT_NEAR(y, (gdk_screen_get_height(screen) - f->height()) / 2, 1);
}

}  // namespace
