// X errors in the window tests, which share one X server with every other runner: an error about
// a window that is gone (another test's, or one that closed meanwhile) lets the test go on; any
// other error still ends the runner, as the toolkit's handler does; the toolkit's error traps
// still catch their own.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "tests/platform/uitest.h"
#include "tests/support/testutil.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace {

class XErrors : public vxtest::UiTest {};

// Another client destroys a shown window of this runner behind the toolkit's back (as the
// server does with another test's window when that test ends), and the toolkit then asks where
// the pointer is in it: the server answers BadWindow to that query (request 38, QueryPointer),
// the error is counted, and the test goes on, the toolkit still in order. In an error trap of
// the toolkit the same error goes to the trap; a question about the gone window names no child
// window (the toolkit's walk to the window under the pointer ends there). An error about a live
// window (a size of 0), and BadWindow for the id of a pixmap this process holds, still end the
// runner.
TEST_F(XErrors, AQueryOfAGoneWindowLetsTheTestGoOnOtherErrorsEndIt)
{
    GtkWidget *w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_add_weak_pointer(G_OBJECT(w), reinterpret_cast<gpointer *>(&w));
    gtk_widget_show(w);
    GdkWindow *win = gtk_widget_get_window(w);
    ASSERT_NE(win, nullptr);
    g_object_ref(win);
    const Window xid = GDK_WINDOW_XID(win);
    // Every request about the window has reached the server before it goes.
    gdk_flush();
    Display *other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    XDestroyWindow(other, xid);
    XSync(other, False);
    XCloseDisplay(other);

    const unsigned before = vxtest::gone_window_errors();
    gint x = 0, y = 0;
    gdk_window_get_pointer(win, &x, &y, nullptr);
    EXPECT_EQ(vxtest::gone_window_errors(), before + 1) << "no error about the gone window";
    Display *dpy = GDK_WINDOW_XDISPLAY(win);
    gdk_error_trap_push();
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(dpy, xid, &root, &child, &rx, &ry, &wx, &wy, &mask);
    gdk_flush();
    EXPECT_EQ(gdk_error_trap_pop(), BadWindow) << "the toolkit's trap missed its error";
    EXPECT_EQ(vxtest::gone_window_errors(), before + 1);
    // The toolkit's walk from the root to the window under the pointer asks for the child each
    // answer names, until none is named: a question about a gone window names none.
    child = xid;
    EXPECT_FALSE(XQueryPointer(dpy, xid, &root, &child, &rx, &ry, &wx, &wy, &mask));
    EXPECT_EQ(child, Window(None)) << "the walk would ask about the gone window again";
    EXPECT_EQ(vxtest::gone_window_errors(), before + 2);
    // The toolkit sees the window go (and closes the window that had it), and goes on with the
    // next one.
    EXPECT_TRUE(wait_for([&] { return w == nullptr && gdk_window_is_destroyed(win); }));
    g_object_unref(win);
    if (w) gtk_widget_destroy(w);
    GtkWidget *next = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(next);
    gdk_window_get_pointer(gtk_widget_get_window(next), &x, &y, nullptr);
    pump();
    EXPECT_EQ(vxtest::gone_window_errors(), before + 2);

    // The faults below end the runner, in a child started anew (a forked one would share this
    // one's connection to the server).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto ended = [](int status) { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; };
    GdkWindow *live = gtk_widget_get_window(next);
    EXPECT_EXIT(
        {
            XResizeWindow(GDK_WINDOW_XDISPLAY(live), GDK_WINDOW_XID(live), 0, 0);
            XSync(GDK_WINDOW_XDISPLAY(live), False);
            std::fprintf(stderr, "went on\n");
            std::_Exit(0);
        },
        ended, "X Window System error.*BadValue");
    EXPECT_EXIT(
        {
            GdkPixmap *pixmap = gdk_pixmap_new(live, 8, 8, -1);
            XQueryPointer(GDK_WINDOW_XDISPLAY(live), GDK_PIXMAP_XID(pixmap), &root, &child, &rx,
                          &ry, &wx, &wy, &mask);
            std::fprintf(stderr, "went on\n");
            std::_Exit(0);
        },
        ended, "X Window System error.*BadWindow");
    gtk_widget_destroy(next);
}

}  // namespace
