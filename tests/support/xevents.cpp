// X event helpers of the window tests (kept apart: Xlib's macros clash with our type names).
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <X11/Xlib.h>

namespace vxtest {

bool send_button(GdkWindow *win, int x, int y, unsigned button, bool press)
{
    // The toolkit's child windows live on the client side: the event goes to the native top
    // window at the matching place, and the toolkit hands it to the window found there.
    GdkWindow *top = gdk_window_get_toplevel(win);
    int wx = 0, wy = 0, tx = 0, ty = 0;
    gdk_window_get_origin(win, &wx, &wy);
    gdk_window_get_origin(top, &tx, &ty);
    Display *dpy = GDK_WINDOW_XDISPLAY(top);
    Window xw = GDK_WINDOW_XID(top);
    // The toolkit routes a button only within the top window it last saw the pointer enter.
    XEvent enter{};
    enter.xcrossing.type = EnterNotify;
    enter.xcrossing.display = dpy;
    enter.xcrossing.window = xw;
    enter.xcrossing.root = DefaultRootWindow(dpy);
    enter.xcrossing.time = CurrentTime;
    enter.xcrossing.x = x + wx - tx;
    enter.xcrossing.y = y + wy - ty;
    enter.xcrossing.x_root = x + wx;
    enter.xcrossing.y_root = y + wy;
    enter.xcrossing.mode = NotifyNormal;
    enter.xcrossing.detail = NotifyAncestor;
    enter.xcrossing.same_screen = True;
    enter.xcrossing.focus = True;
    if (press && !XSendEvent(dpy, xw, False, 0, &enter)) return false;

    XEvent ev{};
    ev.xbutton.type = press ? ButtonPress : ButtonRelease;
    ev.xbutton.display = dpy;
    ev.xbutton.window = xw;
    ev.xbutton.root = DefaultRootWindow(dpy);
    ev.xbutton.time = CurrentTime;
    ev.xbutton.x = x + wx - tx;
    ev.xbutton.y = y + wy - ty;
    ev.xbutton.x_root = x + wx;
    ev.xbutton.y_root = y + wy;
    ev.xbutton.same_screen = True;
    ev.xbutton.button = button;
    ev.xbutton.state = press ? 0 : (Button1Mask << (button - 1));
    // An empty event mask delivers the event to the client that made the window: this program.
    bool ok = XSendEvent(dpy, xw, False, 0, &ev) != 0;
    XFlush(dpy);
    return ok;
}

}  // namespace vxtest
