// Plain types shared by the controls: modal results, alignment, shift state, rectangles,
// colours, and the event slots that layouts bind handler names to.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace ui {

class Component;

// Modal results (the values callers store and compare).
enum ModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10,
    mrClose = 11,
};

enum class Align { None, Top, Bottom, Left, Right, Client };

enum Anchor : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

enum Shift : unsigned {
    ssShift = 1,
    ssCtrl = 2,
    ssAlt = 4,
    ssLeft = 8,
    ssRight = 16,
    ssMiddle = 32,
    ssDouble = 64
};
using ShiftState = unsigned;

enum class MouseButton { Left, Right, Middle };

enum class CloseAction { None, Hide, Free, Minimize };

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// Colours are 0xRRGGBB; Default means "the theme's colour".
using Color = std::uint32_t;
inline constexpr Color clDefault = 0xFF000000u;
inline constexpr Color clBtnFace = 0xFF000001u;   // the theme's background of dialogs
inline constexpr Color clWindow = 0xFF000002u;    // the theme's background of edits and lists
inline constexpr Color clHotLight = 0xFF000003u;  // the theme's colour of links
inline constexpr Color clBlack = 0x000000, clWhite = 0xFFFFFF, clRed = 0xFF0000, clGreen = 0x008000,
                       clBlue = 0x0000FF, clYellow = 0xFFFF00, clSilver = 0xC0C0C0,
                       clGray = 0x808080, clNavy = 0x000080, clMaroon = 0x800000, clLime = 0x00FF00,
                       clAqua = 0x00FFFF;

// Thrown when a layout or a binding does not fit the code: unknown names, wrong types.
struct LayoutError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An event slot: a layout names a handler, the form binds the name to a member function.
class EventBase {
public:
    virtual ~EventBase() = default;
    // Takes a std::function of exactly the slot's signature out of the any; false otherwise.
    virtual bool assign_any(const std::any &fn) = 0;
    virtual const char *signature() const = 0;
};

template <class Sig> class Event;
template <class... A> class Event<void(A...)> : public EventBase {
public:
    using Fn = std::function<void(A...)>;
    Event &operator=(Fn f)
    {
        fn_ = std::move(f);
        return *this;
    }
    explicit operator bool() const { return static_cast<bool>(fn_); }
    void operator()(A... a) const
    {
        if (fn_) fn_(a...);
    }
    bool assign_any(const std::any &any) override
    {
        if (auto *p = std::any_cast<Fn>(&any)) {
            fn_ = *p;
            return true;
        }
        return false;
    }
    const char *signature() const override { return typeid(Fn).name(); }

private:
    Fn fn_;
};

using NotifyEvent = Event<void(Component *)>;
// key: GDK key value (GDK_KEY_Return, ...); set it to 0 to swallow the key.
using KeyEvent = Event<void(Component *, unsigned &, ShiftState)>;
using MouseEvent = Event<void(Component *, MouseButton, ShiftState, int, int)>;
using CloseQueryEvent = Event<void(Component *, bool &)>;
using CloseEvent = Event<void(Component *, CloseAction &)>;

}  // namespace ui
