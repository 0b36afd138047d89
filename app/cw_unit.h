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

typedef struct _GtkWidget GtkWidget;

namespace ui {
class Component;
class Container;
class Form;
}  // namespace ui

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
