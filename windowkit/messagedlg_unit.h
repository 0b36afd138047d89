// Message box that can remember an answer: with an identifier (1 to 5120) the box offers a
// check box "do not ask again"; later calls with that identifier return a remembered Yes or OK
// at once. The answers live for the program run only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/menus.h"
#include "windowkit/formhook_unit.h"

// Dialog kinds: 0 warning, 1 error, 2 information, 3 confirmation, other: plain message.
// Buttons (bits): 1 Yes, 2 No, 4 OK, 8 Cancel, 16 Abort, 32 Retry, 64 Ignore.
int messagedlgext(const std::string &text, int kind, unsigned buttons, std::int32_t identifier);
// The remembered modal result, 0 when the identifier is outside 1..5120 or nothing is stored.
int messagedlgantwort(std::int32_t identifier);
void messagedlgreset();

class Tmessagedlgform : public TFormHook {
public:
    explicit Tmessagedlgform(ui::Component *owner);
    ~Tmessagedlgform() override;

    ui::Image *iObj = nullptr;
    ui::Memo *tobj = nullptr;
    ui::Panel *pnlunten = nullptr;
    ui::CheckBox *cobj = nullptr;
    ui::Panel *pnlButtons = nullptr;
    ui::Action *iActionESC = nullptr;

    void iActionESCExecute(ui::Component *sender);
    // The bit buttons of the current call, in order.
    const std::vector<ui::BitBtn *> &buttons() const { return buttons_; }

private:
    friend int messagedlgext(const std::string &, int, unsigned, std::int32_t);
    void reset();
    void add_button(ui::BitBtnKind kind);
    void layout_buttons();
    std::vector<ui::BitBtn *> buttons_;
    std::string last_name_;
};

// The form used by messagedlgext (made on first use when the program has not made it).
extern Tmessagedlgform *messagedlgform;

// The rules of the box, as plain functions.
namespace messagedlg {
// Characters above code 31 are kept, CR becomes CR LF, other control characters go.
std::string filter_text(const std::string &text);
// Window size: 350 x 200; 450 wide with more than one line, else with a text longer than 50
// characters or more than 3 buttons; 280 high with more than 5 lines.
void window_size(int lines, int text_chars, int button_count, int &width, int &height);
// Button lefts (10 + sum of width + 10 before) and the button panel's width.
std::vector<int> button_lefts(int count, int button_width, int &panel_width);
// The check box caption for a button set ("" when none is shown): OK wins over Yes.
std::string checkbox_caption(const std::string &kind_caption, unsigned buttons);
std::string kind_caption(int kind);
}  // namespace messagedlg
