#include "windowkit/statusdlg_unit.h"

#include "platform/resstring.h"

// The module's texts stay local: other modules declare texts of the same names.
namespace {
VX_RESOURCESTRING(rsmore, "statusdlg_unit.rsmore", "Fortsetzung:");
}  // namespace

TStatusdlg *Statusdlg = nullptr;

namespace {
constexpr int kMaxLogChars = 100000;
}

TStatusdlg::TStatusdlg(ui::Component *owner) : TFormHook(owner)
{
    ui::Binding b;
    b.field("MemoObj", MemoObj).field("ProgressBar", ProgressBar);
    load("/vx/forms/statusdlg.json", b);
    if (!Statusdlg) Statusdlg = this;
}

TStatusdlg::~TStatusdlg()
{
    if (Statusdlg == this) Statusdlg = nullptr;
}

VX_REGISTER_FORM(TStatusdlg);

void TStatusdlg::reset(bool hidebar)
{
    MemoObj->clear();
    MemoObj->add_line("");
    ProgressBar->set_position(0);
    ProgressBar->set_max(100);
    ProgressBar->set_visible(!hidebar);
}

void TStatusdlg::setmax(int maximum)
{
    if (!ProgressBar->visible()) ProgressBar->show();
    if (maximum != ProgressBar->max()) {
        ProgressBar->set_position(0);
        ProgressBar->set_max(maximum);
    }
}

void TStatusdlg::setposition(int position)
{
    if (!ProgressBar->visible()) ProgressBar->show();
    if (position != ProgressBar->position()) ProgressBar->set_position(position);
}

void TStatusdlg::addline(const std::string &text)
{
    MemoObj->add_line(text);
    // The memo's change handler: the window's own code fires it, text set by code does not.
    MemoObjChange(MemoObj);
    MemoObj->scroll_to_end();
    repaint();
}

void TStatusdlg::MemoObjChange(ui::Component *)
{
    if (MemoObj->char_count() > kMaxLogChars) MemoObj->set_text(rsmore);
}
