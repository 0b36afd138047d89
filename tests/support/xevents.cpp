// X event helpers of the window tests (kept apart: Xlib's macros clash with our type names).
#include "tests/platform/uitest.h"

#include <gtk/gtk.h>
// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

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
    // The pointer place and the window, filled the same way into either kind of event.
    auto place = [&](auto &e, int type) {
        e.type = type;
        e.display = dpy;
        e.window = xw;
        e.root = DefaultRootWindow(dpy);
        e.time = CurrentTime;
        e.x = x + wx - tx;
        e.y = y + wy - ty;
        e.x_root = x + wx;
        e.y_root = y + wy;
        e.same_screen = True;
    };
    // The toolkit routes a button only within the top window it last saw the pointer enter.
    // An empty event mask delivers an event to the client that made the window: this program.
    XEvent enter{};
    place(enter.xcrossing, EnterNotify);
    enter.xcrossing.mode = NotifyNormal;
    enter.xcrossing.detail = NotifyAncestor;
    enter.xcrossing.focus = True;
    if (press && !XSendEvent(dpy, xw, False, 0, &enter)) return false;

    XEvent ev{};
    place(ev.xbutton, press ? ButtonPress : ButtonRelease);
    ev.xbutton.button = button;
    ev.xbutton.state = press ? 0 : (Button1Mask << (button - 1));
    bool ok = XSendEvent(dpy, xw, False, 0, &ev) != 0;
    XFlush(dpy);
    return ok;
}

static void without_focus_changes(GdkEvent *e, gpointer)
{
    if (e->type != GDK_FOCUS_CHANGE) gtk_main_do_event(e);
}

FocusByTest::FocusByTest() { gdk_event_handler_set(without_focus_changes, nullptr, nullptr); }

static void all_events(GdkEvent *e, gpointer) { gtk_main_do_event(e); }

FocusByTest::~FocusByTest() { gdk_event_handler_set(all_events, nullptr, nullptr); }

void window_focus(ui::Form *f, bool in)
{
    GtkWidget *w = GTK_WIDGET(f->window());
    GdkEvent *e = gdk_event_new(GDK_FOCUS_CHANGE);
    e->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(w)));
    e->focus_change.send_event = TRUE;
    e->focus_change.in = in;
    gtk_main_do_event(e);
    gdk_event_free(e);
}

}  // namespace vxtest
