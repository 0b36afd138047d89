// The function wizard's child-window framework: the page interface every wizard page
// implements, the host interface of the main window, the page classes and their registry, and
// the wizard state (the chosen function class, the running mark, a per-class parameter store).
//
// A page class is described by an RCWClass: its name, how to make a page of it inside a
// container, and whether a component is a page of it (or of a class derived from it). Every page
// declares `static constexpr const char *cwclassname` and gets its description with
// CWClassOf<TPage>(). Function pages of other subsystems are registered by name
// (RegisterCWClass) from their subsystem's start-up routine, so that the action choice can find
// them with FindCWClass; a function whose page is not registered cannot be chosen.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/form.h"
#include "windowkit/formhook_unit.h"

// Interface of every wizard page (not reference counted: the page lives as long as its owner,
// the container it is embedded in, lets it).
class ICWWindow {
public:
    // True for the function pages of step 3.
    virtual bool isFunctionCW() = 0;
    // Brings the page's display up to date.
    virtual void statusrefresh() = 0;
    virtual std::string GetCaptionText() = 0;
    virtual bool GetEnabled() = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual GtkWidget *GetWindowHandle() = 0;
    // Runs the page's close query: whether it may close now.
    virtual bool CloseQuery() = 0;

protected:
    ~ICWWindow() = default;
};

// Interface of the main window that hosts the wizard.
class IMainCWHost {
public:
    // Asks the main window (asynchronously) to show the current page's caption.
    virtual void PostRefresh() = 0;
    virtual ui::Container *GetMenuContainer() = 0;
    virtual ui::Container *GetMainContainer() = 0;

protected:
    ~IMainCWHost() = default;
};

// Interface of the directory choice: paths handed over from outside (dropped files).
class ICWPathInput {
public:
    virtual void addpath(const std::string &path) = 0;
    virtual void finishaddpath() = 0;

protected:
    ~ICWPathInput() = default;
};

// A page class.
struct RCWClass {
    std::string name;
    // Makes a page owned by the container (the caller embeds it).
    std::function<ui::Form *(ui::Component *owner)> create;
    // Whether the component is a page of this class or of a class derived from it.
    std::function<bool(const ui::Component *)> isa;
};
using TCWClass = const RCWClass *;

// The class description of a page type T (T has `static constexpr const char *cwclassname`
// and a constructor taking the owner).
template <class T> TCWClass CWClassOf()
{
    static const RCWClass cls{
        T::cwclassname, [](ui::Component *owner) -> ui::Form * { return new T(owner); },
        [](const ui::Component *c) { return dynamic_cast<const T *>(c) != nullptr; }};
    return &cls;
}

// Page classes by name. Registering a name again replaces the class.
void RegisterCWClass(TCWClass cls);
TCWClass FindCWClass(const std::string &name);

// The wizard state. These work without any window.
void SetFunctionCW(TCWClass cls);
TCWClass GetFunctionCW();
// Stores value under class name + "_" + key (names compared without regard to case).
void SetCWParam(TCWClass cls, const std::string &key, const std::string &value);
std::string GetCWParam(TCWClass cls, const std::string &key);
void ClearCWParams();
bool IsFunctionRunning();
// Sleeps ms milliseconds on the calling thread, then, when asked, lets the event loop handle
// the pending messages once.
void waitprocessmessages(int ms, bool process);

// The pages in the main window's containers (main thread only). During program end, or while
// the main window offers no IMainCWHost, these do nothing and find nothing.
//
// Embeds a page of the class into the container: a page of that class that is already there
// stays; every other page is asked to close first, and one that refuses keeps its place (then
// nothing is created). A page that cannot be made raises "CreateCW() " + class name + ....
void CreateCW(ui::Container *container, TCWClass cls);
// The container's page: its first owned component when that is a form.
ui::Form *getcontainerform(ui::Container *container);
void closecontainerform(ui::Container *container);
void CreateMenuCW(TCWClass cls);
void CreateMainCW(TCWClass cls);
ICWWindow *GetMenuCW();
// The content page, when it offers ICWWindow and (when a class is given) is of that class.
ICWWindow *GetMainCW(TCWClass cls = nullptr);
void CloseMainCW();
// PostRefresh, then statusrefresh of the menu and of the content page.
void RefreshAllCW();
// Marks a function as running (menu and content page disabled) / ended.
void BeginFunctionCW();
void EndFunctionCW();

// Base of the wizard pages (a TFormHook): the ICWWindow operations over the form and the standard handlers of
// a page (FormCreate: top and left 0, statusrefresh, RefreshAllCW; FormShow: statusrefresh;
// FormClose: the page frees itself, RefreshAllCW; FormDestroy: RefreshAllCW). A page binds them
// with bindpage() and names them in its layout; it may override them.
class TCWPage : public TFormHook, public ICWWindow {
public:
    explicit TCWPage(ui::Component *owner);
    ~TCWPage() override;
    bool isFunctionCW() override { return false; }
    void statusrefresh() override;
    std::string GetCaptionText() override;
    bool GetEnabled() override;
    void SetEnabled(bool enabled) override;
    GtkWidget *GetWindowHandle() override;
    bool CloseQuery() override;

    virtual void FormCreate(ui::Component *sender);
    virtual void FormShow(ui::Component *sender);
    virtual void FormClose(ui::Component *sender, ui::CloseAction &action);
    virtual void FormDestroy(ui::Component *sender);

protected:
    void bindpage(ui::Binding &b);
};
