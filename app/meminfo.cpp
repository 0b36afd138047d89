/*
 * Builds the memory window from its form description, binding the memo and the timer, and makes
 * the first window made the global one until it is freed. While the window is showing, each timer
 * tick writes the not-available text into the memo.
 */
#include "app/meminfo.h"

#include "platform/resstring.h"

// The module's texts stay local: other modules declare texts of the same names.
namespace {
VX_RESOURCESTRING(rsunspported, "meminfo.rsunspported", "Diese Funktion steht nicht zur Verfügung");
}  // namespace

Tmemoryinfo *memoryinfo = nullptr;

Tmemoryinfo::Tmemoryinfo(ui::Component *owner) : TFormHook(owner)
{
    ui::Binding b;
    b.field("sysinfo_memo", sysinfo_memo).field("akttimer", akttimer);
    b.on("akttimerTimer", this, &Tmemoryinfo::akttimerTimer);
    load("/vx/forms/meminfo.json", b);
    if (!memoryinfo) memoryinfo = this;
}

Tmemoryinfo::~Tmemoryinfo()
{
    if (memoryinfo == this) memoryinfo = nullptr;
}

VX_REGISTER_FORM(Tmemoryinfo);

void Tmemoryinfo::datenladen()
{
    std::string t = rsunspported;
    // Writing only when the text differs keeps repeated ticks from resetting an unchanged memo.
    if (sysinfo_memo->text() != t) sysinfo_memo->set_text(t);
}

void Tmemoryinfo::akttimerTimer(ui::Component *)
{
    if (showing()) datenladen();
}
