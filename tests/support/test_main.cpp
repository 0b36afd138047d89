// Test runner entry: GTK is initialised when a display is there (tests run under Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/support/testutil.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <gdk/gdkx.h>

// The toolkit finds the window under the pointer (for a tooltip, at the end of a grab) by asking
// the server from the root down, window by window, each time for the child the last answer
// named, until there is none; it holds the server meanwhile, but on the shared test display the
// server still tears down the windows of a test process that ends, and the next question then
// fails (BadWindow). A failed question leaves the child it would have named as it was: the
// toolkit would ask about the gone window again and again. Here it names no child, which ends
// the walk there; everything else is Xlib's own call.
extern "C" Bool XQueryPointer(Display *dpy, Window w, Window *root, Window *child, int *rootx,
                              int *rooty, int *winx, int *winy, unsigned int *mask)
{
    using Call = Bool (*)(Display *, Window, Window *, Window *, int *, int *, int *, int *,
                          unsigned int *);
    static const Call xlib = reinterpret_cast<Call>(dlsym(RTLD_NEXT, "XQueryPointer"));
    const Bool ok = xlib(dpy, w, root, child, rootx, rooty, winx, winy, mask);
    if (!ok) *child = None;
    return ok;
}

namespace vxtest {

namespace {

// The handler in place when the tests' own was installed: GDK's, which ends the process on any
// X error outside one of its error traps.
XErrorHandler toolkit_handler = nullptr;
std::atomic<unsigned> gone_errors{0};

// Whether the error says that a window no longer exists: BadWindow, which the server answers
// only for a window it does not have (any longer), unless the id is that of a resource of
// another kind this process holds (a pixmap taken for a window is the program's own fault). The
// window is another test's on the shared display, or one of this process's own that closed (or
// that another client destroyed) before the toolkit saw it go; the toolkit asks about its own
// windows until it has seen them go (the pointer's place, for one), without an error trap.
bool about_gone_window(Display *dpy, const XErrorEvent &e)
{
    if (e.error_code != BadWindow) return false;
    // Only a look into GDK's table of the ids it made: a handler makes no request of the server.
    GdkDisplay *display = gdk_x11_lookup_xdisplay(dpy);
    const gpointer known =
        display ? gdk_xid_table_lookup_for_display(display, e.resourceid) : nullptr;
    return !known || GDK_IS_WINDOW(known);
}

int tolerant_handler(Display *dpy, XErrorEvent *e)
{
    if (!about_gone_window(dpy, *e)) return toolkit_handler ? toolkit_handler(dpy, e) : 0;
    gone_errors.fetch_add(1);
    char text[128] = "";
    XGetErrorText(dpy, e->error_code, text, sizeof text);
    std::fprintf(stderr,
                 "X error about a window that is gone, the test goes on: %s (request %d, window "
                 "0x%lx, serial %lu)\n",
                 text, e->request_code, e->resourceid, e->serial);
    return 0;
}

}  // namespace

void tolerate_gone_windows()
{
    // GDK's error traps put their own handler in place and this one back when they end: the
    // errors they expect still reach them.
    const XErrorHandler before = XSetErrorHandler(tolerant_handler);
    if (before != tolerant_handler) toolkit_handler = before;
}

unsigned gone_window_errors() { return gone_errors.load(); }

}  // namespace vxtest

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Keys typed by the tests (vxtest::type_keys) go through GTK's own input method, whatever
    // input method the environment names.
    g_setenv("GTK_IM_MODULE", "gtk-im-context-simple", TRUE);
    vxtest::install_handler_standin();
    vxtest::g_have_display = gtk_init_check(&argc, &argv);
    // Window tests skip without a display. When one is named but refuses the connection (an X
    // server that is resetting, for one), skipping would hide every window test of this runner:
    // try again for a while, then fail the runner instead.
    const char *display = std::getenv("DISPLAY");
    if (!vxtest::g_have_display && display && *display && !GTEST_FLAG_GET(list_tests)) {
        for (int i = 0; i < 50 && !vxtest::g_have_display; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            vxtest::g_have_display = gtk_init_check(&argc, &argv);
        }
        if (!vxtest::g_have_display) {
            std::fprintf(stderr, "cannot open the display %s named by DISPLAY\n", display);
            return 1;
        }
    }
    // The tests of all runners share one X server: an X error about a window that is gone
    // (another test's, or one that closed meanwhile) must not end this one.
    if (vxtest::g_have_display) vxtest::tolerate_gone_windows();
    // GTK sets the locale from the environment; numbers are never formatted with it.
    std::setlocale(LC_NUMERIC, "C");
    return RUN_ALL_TESTS();
}
