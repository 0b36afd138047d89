/*
 * Shows a modal message box on one shared Tmessagedlgform. Each messagedlgext call clears the form
 * and refills it with an icon, filtered text, one bit button per set bit in a fixed order, and a
 * size from the messagedlg rules. Answers are kept per identifier (1..5120) in a byte table for
 * the whole process; a result is stored when the check box was shown and ticked. A stored Yes or
 * OK is returned without showing the box. messagedlgantwort reads the table and messagedlgreset
 * empties it.
 */
#include "windowkit/messagedlg_unit.h"

#include <glib.h>

#include <array>

#include "platform/resstring.h"
#include "platform/ui/application.h"

// The module's texts stay local: other modules declare texts of the same names.
namespace {
VX_RESOURCESTRING(rsdontshowanymore1, "messagedlg_unit.rsdontshowanymore1",
                  "zukünftig nicht mehr anzeigen (Ja)");
VX_RESOURCESTRING(rsdontshowanymore2, "messagedlg_unit.rsdontshowanymore2",
                  "zukünftig nicht mehr anzeigen");
VX_RESOURCESTRING(rsmessage, "messagedlg_unit.rsmessage", "Meldung");
VX_RESOURCESTRING(rsinformation, "messagedlg_unit.rsinformation", "Information");
VX_RESOURCESTRING(rsconfirmation, "messagedlg_unit.rsconfirmation", "Bestätigung");
VX_RESOURCESTRING(rswarning, "messagedlg_unit.rswarning", "Warnung");
VX_RESOURCESTRING(rserror, "messagedlg_unit.rserror", "Fehler");
}  // namespace

Tmessagedlgform *messagedlgform = nullptr;

namespace {
// The table has 5121 slots so an identifier indexes it directly; slot 0 is unused. Each answer is
// kept as one byte.
constexpr int kMaxIdent = 5120;
std::array<std::uint8_t, kMaxIdent + 1> g_answers{};  // index 1..5120
constexpr int kButtonWidth = 90;
}  // namespace

namespace messagedlg {

// Example: "a\tb\rc\n" becomes "ab\r\nc". Tab and LF are dropped, and bytes of 128 and above
// (UTF-8) are kept.
std::string filter_text(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char ch : text) {
        if (ch > 31) out += static_cast<char>(ch);
        else if (ch == 13) out += "\r\n";
    }
    return out;
}

// Example: 2 lines give 450 x 200; 6 lines give 450 x 280.
void window_size(int lines, int text_chars, int button_count, int &width, int &height)
{
    width = 350;
    height = 200;
    if (lines > 1 || text_chars > 50 || button_count > 3) width = 450;
    if (lines > 5) height = 280;
}

// Example: 3 buttons 90 wide give lefts 10, 110 and 210, with a panel width of 310 that includes
// the trailing gap. With 0 buttons the panel width is 10.
std::vector<int> button_lefts(int count, int button_width, int &panel_width)
{
    std::vector<int> lefts;
    int x = 10;
    for (int i = 0; i < count; ++i) {
        lefts.push_back(x);
        x += button_width + 10;
    }
    panel_width = x;
    return lefts;
}

std::string kind_caption(int kind)
{
    switch (kind) {
    case 0: return rswarning;
    case 1: return rserror;
    case 2: return rsinformation;
    case 3: return rsconfirmation;
    default: return rsmessage;
    }
}

// Bit 4 is tested first, so the OK caption wins when both bits are set. With neither bit set the
// result is empty and the check box stays hidden.
std::string checkbox_caption(const std::string &kind_caption, unsigned buttons)
{
    if (buttons & 4) return kind_caption + " " + rsdontshowanymore2.str();
    if (buttons & 1) return kind_caption + " " + rsdontshowanymore1.str();
    return {};
}

}  // namespace messagedlg

// Fields and the Escape handler are bound by their layout names before loading. The first instance
// becomes messagedlgform.
Tmessagedlgform::Tmessagedlgform(ui::Component *owner) : TFormHook(owner)
{
    ui::Binding b;
    b.field("iObj", iObj).field("tobj", tobj).field("pnlunten", pnlunten).field("cobj", cobj);
    b.field("pnlButtons", pnlButtons).field("iActionESC", iActionESC);
    b.on("iActionESCExecute", this, &Tmessagedlgform::iActionESCExecute);
    load("/vx/forms/messagedlgform.json", b);
    if (!messagedlgform) messagedlgform = this;
}

Tmessagedlgform::~Tmessagedlgform()
{
    // The global is cleared only when it points to this instance.
    if (messagedlgform == this) messagedlgform = nullptr;
}

VX_REGISTER_FORM(Tmessagedlgform);

void Tmessagedlgform::iActionESCExecute(ui::Component *) { set_modal_result(ui::mrCancel); }

// Clears everything the previous call set. The panel width of 10 equals button_lefts' width for no
// buttons, and the previous buttons are freed.
void Tmessagedlgform::reset()
{
    iObj->clear();
    iObj->hide();
    tobj->clear();
    cobj->set_checked(false);
    cobj->hide();
    cobj->set_caption("--");
    pnlButtons->set_bounds(10, pnlButtons->top(), 10, pnlButtons->height());
    for (ui::BitBtn *b : buttons_) ui::free_component(b);
    buttons_.clear();
}

// Button names are built from the millisecond tick and compared only with the last name used. When
// the tick has not moved on, the loop sleeps 1 ms.
void Tmessagedlgform::add_button(ui::BitBtnKind kind)
{
    auto *b = new ui::BitBtn(this);
    // Names from the millisecond tick; wait for the next tick when it has not moved on.
    std::string name;
    do {
        name = "Bitbtn_" + std::to_string(g_get_monotonic_time() / 1000);
        if (name == last_name_) g_usleep(1000);
    } while (name == last_name_);
    last_name_ = name;
    b->set_name(name);
    b->set_kind(kind);
    b->set_parent(pnlButtons);
    b->set_bounds(0, 2, kButtonWidth, 30);
    buttons_.push_back(b);
    layout_buttons();
}

// Centres the button panel. Example: client width 450 and panel width 310 give a panel left of 70.
void Tmessagedlgform::layout_buttons()
{
    int panel_width = 0;
    std::vector<int> lefts = messagedlg::button_lefts(static_cast<int>(buttons_.size()),
                                                      kButtonWidth, panel_width);
    for (size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->set_bounds(lefts[i], buttons_[i]->top(), kButtonWidth, buttons_[i]->height());
    pnlButtons->set_bounds(client_width() / 2 - panel_width / 2, pnlButtons->top(), panel_width,
                           pnlButtons->height());
}

int messagedlgext(const std::string &text, int kind, unsigned buttons, std::int32_t identifier)
{
    // Made on first use, with the application root as owner.
    if (!messagedlgform) messagedlgform = new Tmessagedlgform(ui::app().root());
    Tmessagedlgform &f = *messagedlgform;
    f.reset();

    std::string caption = messagedlg::kind_caption(kind);
    static const char *const icons[] = {"gtk-dialog-warning", "gtk-dialog-error", "gtk-dialog-info",
                                        "gtk-dialog-question"};
    f.set_caption(caption);
    // A stock icon is set only for kinds 0..3; other kinds leave the image empty but shown.
    if (kind >= 0 && kind <= 3) f.iObj->set_stock(icons[kind]);
    f.iObj->transparent = true;
    f.iObj->show();

    std::string shown = messagedlg::filter_text(text);
    f.tobj->set_text(shown);

    using K = ui::BitBtnKind;
    // Buttons are always added in this order (Yes, No, OK, Cancel, Abort, Retry, Ignore), whatever
    // the order of the bits.
    static const std::pair<unsigned, K> order[] = {{1, K::Yes},    {2, K::No},     {4, K::OK},
                                                   {8, K::Cancel}, {16, K::Abort}, {32, K::Retry},
                                                   {64, K::Ignore}};
    for (auto &[bit, k] : order)
        if (buttons & bit) f.add_button(k);

    int w = 0, h = 0;
    // The character count comes from the raw UTF-8 text before filtering; the line count comes
    // from the memo.
    messagedlg::window_size(f.tobj->line_count(), static_cast<int>(g_utf8_strlen(text.c_str(), -1)),
                            static_cast<int>(f.buttons_.size()), w, h);
    f.set_bounds(f.left(), f.top(), w, h);
    // The buttons are laid out again because the client width has just changed.
    f.layout_buttons();

    // Identifiers outside 1..5120 get no check box and remember nothing.
    bool remember = identifier >= 1 && identifier <= kMaxIdent;
    int answer = 0;
    if (remember) {
        answer = g_answers[static_cast<size_t>(identifier)];
        std::string cb = messagedlg::checkbox_caption(caption, buttons);
        if (!cb.empty()) {
            f.cobj->set_caption(cb);
            f.cobj->show();
        }
    }
    // Only a stored Yes or OK skips the box; any other stored answer still shows it. A result is
    // stored only when the check box was shown and ticked.
    if (answer != ui::mrYes && answer != ui::mrOk) answer = f.show_modal();
    // The form may have been freed while it was shown (program end).
    if (messagedlgform == &f && remember && f.cobj->visible() && f.cobj->checked())
        g_answers[static_cast<size_t>(identifier)] = static_cast<std::uint8_t>(answer);
    return answer;
}

int messagedlgantwort(std::int32_t identifier)
{
    // Out-of-range identifiers read as 0 instead of indexing the table.
    if (identifier < 1 || identifier > kMaxIdent) return 0;
    return g_answers[static_cast<size_t>(identifier)];
}

// Sets every slot to 0, so all identifiers are forgotten.
void messagedlgreset() { g_answers.fill(0); }
