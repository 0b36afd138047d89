/*
 * Keeps the wizard's page-class registry, the chosen function class, the running mark and a string
 * parameter store in file-level globals, and embeds pages into the main window's menu and content
 * containers. Every window operation goes through cwhost(), which yields nothing during program
 * end or when the main form is not an IMainCWHost, so callers then silently do nothing. CreateCW
 * closes competing pages before making one, and TCWPage's handlers call RefreshAllCW, so creating,
 * closing or destroying a page looks up the host again. Only BeginFunctionCW and EndFunctionCW
 * change the running mark.
 */
#include "windowkit/cw_unit.h"

#include <glib.h>

#include <chrono>
#include <map>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/ui/application.h"

namespace {

// Main thread only.
bool g_running = false;
// The chosen function class; null until SetFunctionCW is called, and never checked against the
// registry.
TCWClass g_function = nullptr;
// Pairs of full name and value in insertion order, searched linearly and without regard to case,
// so "X_key" and "x_KEY" name one entry and the first stored spelling is kept.
std::vector<std::pair<std::string, std::string>> g_params;

// A function-local static, so the map exists before any start-up routine registers a class,
// whatever the order of static initialisation.
std::map<std::string, TCWClass> &registry()
{
    static std::map<std::string, TCWClass> r;
    return r;
}

bool sameinsensitive(const std::string &a, const std::string &b)
{
    // The length check comes first because g_ascii_strncasecmp compares only a.size() bytes;
    // without it "ab" would match "abc". Only ASCII letters are folded.
    return a.size() == b.size() && g_ascii_strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

std::string paramname(TCWClass cls, const std::string &key)
{
    // A null class gives "_" + key, so class-free parameters share one namespace; class "Copy" and
    // key "dir" give "Copy_dir".
    return (cls ? cls->name : std::string()) + "_" + key;
}

}  // namespace

void RegisterCWClass(TCWClass cls)
{
    // Null is ignored; a later class of the same name replaces the earlier one.
    if (cls) registry()[cls->name] = cls;
}

TCWClass FindCWClass(const std::string &name)
{
    auto it = registry().find(name);
    return it == registry().end() ? nullptr : it->second;
}

void SetFunctionCW(TCWClass cls) { g_function = cls; }
TCWClass GetFunctionCW() { return g_function; }

void SetCWParam(TCWClass cls, const std::string &key, const std::string &value)
{
    const std::string name = paramname(cls, key);
    // An existing entry keeps its position and spelling and only gets the new value; otherwise the
    // pair is appended.
    for (auto &p : g_params)
        if (sameinsensitive(p.first, name)) {
            p.second = value;
            return;
        }
    g_params.emplace_back(name, value);
}

std::string GetCWParam(TCWClass cls, const std::string &key)
{
    const std::string name = paramname(cls, key);
    for (const auto &p : g_params)
        if (sameinsensitive(p.first, name)) return p.second;
    // An unknown name gives the empty string, indistinguishable from a stored empty value.
    return {};
}

void ClearCWParams() { g_params.clear(); }

bool IsFunctionRunning() { return g_running; }

void waitprocessmessages(int ms, bool process)
{
    // The sleep blocks the calling thread's event loop; zero or negative ms skips it.
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if (process) ui::app().process_messages();
}

// ---- Pages in the main window's containers ----

namespace {

bool shuttingdown() { return ui::app().destroying(); }

IMainCWHost *cwhost()
{
    // During application teardown the main form may be half destroyed, so no host is reported at
    // all.
    if (shuttingdown()) return nullptr;
    ui::Form *m = ui::app().main_form();
    if (!m || m->destroying()) return nullptr;
    return dynamic_cast<IMainCWHost *>(m);
}

ui::Container *menucontainer()
{
    IMainCWHost *h = cwhost();
    return h ? h->GetMenuContainer() : nullptr;
}

ui::Container *maincontainer()
{
    IMainCWHost *h = cwhost();
    return h ? h->GetMainContainer() : nullptr;
}

}  // namespace

void CreateCW(ui::Container *container, TCWClass cls)
{
    if (shuttingdown() || !container || container->destroying() || !cls) return;
    bool keep = false;
    // A copy: closing a page takes it out of the container's list.
    const std::vector<ui::Component *> comps = container->components();
    for (ui::Component *c : comps) {
        // A page of the requested class, or of a derived one, stays, and the loop goes on closing
        // every other form.
        if (cls->isa(c)) {
            keep = true;
            continue;
        }
        auto *f = dynamic_cast<ui::Form *>(c);
        if (!f) continue;
        auto *w = dynamic_cast<ICWWindow *>(f);
        // One refusal ends the call: pages closed so far stay closed, and nothing is created.
        if (!(w ? w->CloseQuery() : f->close_query())) return;
        f->close();
    }
    // An existing page of the class is kept rather than replaced.
    if (keep) return;

    ui::Form *page = nullptr;
    try {
        page = cls->create(container);
    } catch (const std::exception &e) {
        // A std::exception from the constructor is rethrown with the class name; other exception
        // types pass through unchanged.
        throw std::runtime_error("CreateCW() " + cls->name + " " + e.what());
    }
    if (!page) throw std::runtime_error("CreateCW() " + cls->name);
    // The page loses its window decoration and fills the container's client area; Align::Client
    // keeps it fitted on later resizes.
    page->set_form_style(ui::FormStyle::Normal);
    page->set_border_style(ui::BorderStyle::None);
    page->set_border_icons(0);
    page->set_parent(container);
    page->set_bounds(0, 0, container->client_width(), container->client_height());
    page->set_align(ui::Align::Client);
    page->set_visible(true);
}

ui::Form *getcontainerform(ui::Container *container)
{
    if (shuttingdown() || !container || container->destroying()) return nullptr;
    // Only the first owned component is examined; a page that is not first is not found.
    if (container->components().empty()) return nullptr;
    auto *f = dynamic_cast<ui::Form *>(container->components().front());
    return f && !f->destroying() ? f : nullptr;
}

void closecontainerform(ui::Container *container)
{
    if (ui::Form *f = getcontainerform(container)) f->close();
}

void CreateMenuCW(TCWClass cls) { CreateCW(menucontainer(), cls); }

void CreateMainCW(TCWClass cls)
{
    IMainCWHost *h = cwhost();
    if (!h) return;
    CreateCW(h->GetMainContainer(), cls);
    // The host is looked up again because the page handlers run during CreateCW may have started
    // program end or replaced the main form.
    if (IMainCWHost *h2 = cwhost()) h2->PostRefresh();
}

ICWWindow *GetMenuCW() { return dynamic_cast<ICWWindow *>(getcontainerform(menucontainer())); }

ICWWindow *GetMainCW(TCWClass cls)
{
    ui::Form *f = getcontainerform(maincontainer());
    if (!f) return nullptr;
    // A page that is not of the given class, nor derived from it, yields null even though a page
    // is there.
    if (cls && !cls->isa(f)) return nullptr;
    return dynamic_cast<ICWWindow *>(f);
}

void CloseMainCW()
{
    IMainCWHost *h = cwhost();
    if (!h) return;
    closecontainerform(h->GetMainContainer());
    if (IMainCWHost *h2 = cwhost()) h2->PostRefresh();
}

void RefreshAllCW()
{
    IMainCWHost *h = cwhost();
    if (!h) return;
    h->PostRefresh();
    if (ICWWindow *m = GetMenuCW()) m->statusrefresh();
    if (ICWWindow *c = GetMainCW()) c->statusrefresh();
}

void BeginFunctionCW()
{
    // The mark is set even without a host, so IsFunctionRunning also reports runs made without
    // windows.
    g_running = true;
    if (!cwhost()) return;
    if (ICWWindow *m = GetMenuCW()) m->SetEnabled(false);
    if (ICWWindow *c = GetMainCW()) c->SetEnabled(false);
}

void EndFunctionCW()
{
    g_running = false;
    if (!cwhost()) return;
    if (ICWWindow *m = GetMenuCW()) m->SetEnabled(true);
    if (ICWWindow *c = GetMainCW()) c->SetEnabled(true);
}

// ---- TCWPage ----

TCWPage::TCWPage(ui::Component *owner) : TFormHook(owner) {}

// A page freed without the owner's or free_component's notice (an exception in a derived
// constructor) must not run its handlers from the base destructor, after this part is gone.
TCWPage::~TCWPage() { OnDestroy = nullptr; }

void TCWPage::statusrefresh() { repaint(); }
std::string TCWPage::GetCaptionText() { return TFormHook::GetCaptionText(); }
bool TCWPage::GetEnabled() { return enabled(); }
void TCWPage::SetEnabled(bool e) { set_enabled(e); }
GtkWidget *TCWPage::GetWindowHandle() { return TFormHook::GetWindowHandle(); }
bool TCWPage::CloseQuery() { return close_query(); }

// Puts the page at the container's origin, then refreshes itself and, through RefreshAllCW, the
// host caption and both pages.
void TCWPage::FormCreate(ui::Component *)
{
    set_top(0);
    set_left(0);
    statusrefresh();
    RefreshAllCW();
}

void TCWPage::FormShow(ui::Component *) { statusrefresh(); }

void TCWPage::FormClose(ui::Component *, ui::CloseAction &action)
{
    // Free makes the page destroy itself on closing, which takes it out of the container's list.
    action = ui::CloseAction::Free;
    RefreshAllCW();
}

void TCWPage::FormDestroy(ui::Component *) { RefreshAllCW(); }

// Bound by name: a layout must use exactly these names for the handlers to run.
void TCWPage::bindpage(ui::Binding &b)
{
    b.on("FormCreate", this, &TCWPage::FormCreate);
    b.on("FormShow", this, &TCWPage::FormShow);
    b.on("FormClose", this, &TCWPage::FormClose);
    b.on("FormDestroy", this, &TCWPage::FormDestroy);
}
