// Fixture of the window tests: a display is needed (skipped without one), the responder is on
// and must have answered every box, exceptions reaching the application are collected, and
// every form is freed after the test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/ui.h"
#include "tests/support/testutil.h"

namespace vxtest {

class UiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!g_have_display) GTEST_SKIP() << "no display";
        ui::app().initialize();
        ui::Responder::instance().clear();
        ui::Responder::instance().enable(true);
        old_ = ui::app().set_exception_handler(
            [this](const std::exception &e) { exceptions.push_back(e.what()); });
    }
    void TearDown() override
    {
        if (!g_have_display) return;
        pump();
        ui::app().clear_forms();
        pump();
        EXPECT_EQ(ui::Responder::instance().unanswered(), 0) << "a box nobody answered";
        EXPECT_EQ(ui::Responder::instance().pending(), 0u) << "answers left over";
        ui::Responder::instance().clear();
        ui::app().set_exception_handler(old_);
    }
    // Handles pending events (a few rounds, so that idle work queued by idle work runs too).
    static void pump()
    {
        for (int i = 0; i < 5; ++i) ui::app().process_messages();
    }
    // Pumps until pred holds; returns pred(). The bound only ends a wait for something that
    // never comes: a shorter one passed by a caller is raised to the tests' common patience.
    static bool wait_for(const std::function<bool()> &pred, int ms = 0)
    {
        const int patience = int(std::chrono::milliseconds(vxtest::kPatience).count());
        return ui::app().process_until(pred, std::max(ms, patience));
    }
    std::vector<std::string> exceptions;

private:
    ui::Application::ExceptionHandler old_;
};

// The texts of the boxes shown from the responder's log entry `from` on that no answer was
// queued for (a refusal, an error the window showed of itself).
inline std::vector<std::string> unasked_boxes(size_t from)
{
    std::vector<std::string> out;
    const auto &log = ui::Responder::instance().log();
    for (size_t i = from; i < log.size(); ++i)
        if (!log[i].answered) out.push_back(log[i].text);
    return out;
}

// Sends a mouse button press or release through the X server straight to the given window.
// Unlike a faked pointer event it reaches this window even when another test's window lies on
// top of it on the shared test display.
bool send_button(GdkWindow *win, int x, int y, unsigned button, bool press);

// While it lives, the X server's focus changes do not reach this program, and window_focus
// alone decides which window has the focus: other tests' windows on the shared display take
// the focus whenever they are shown.
class FocusByTest {
public:
    FocusByTest();
    ~FocusByTest();
    FocusByTest(const FocusByTest &) = delete;
    FocusByTest &operator=(const FocusByTest &) = delete;
};

// The form's window gains or loses the focus, as the X server reports it when another window
// (a message box, another program) takes the focus or gives it back.
void window_focus(ui::Form *f, bool in);

// Types the text into an entry (or the edit of an editable combo box) key by key, as the
// keyboard would: each character is a key press handled by the entry's input method.
inline void type_keys(GtkWidget *entry, const std::string &utf8)
{
    for (const gchar *p = utf8.c_str(); *p; p = g_utf8_next_char(p)) {
        GdkEvent *ev = gdk_event_new(GDK_KEY_PRESS);
        ev->key.window = gtk_widget_get_window(entry);
        if (ev->key.window) g_object_ref(ev->key.window);
        ev->key.keyval = gdk_unicode_to_keyval(g_utf8_get_char(p));
        ev->key.time = GDK_CURRENT_TIME;
        gboolean handled = FALSE;
        g_signal_emit_by_name(entry, "key-press-event", &ev->key, &handled);
        ev->type = GDK_KEY_RELEASE;
        g_signal_emit_by_name(entry, "key-release-event", &ev->key, &handled);
        gdk_event_free(ev);
    }
}

// Puts the text in at the cursor in one piece, the way a paste does.
inline void paste_text(GtkWidget *entry, const std::string &utf8)
{
    gint pos = gtk_editable_get_position(GTK_EDITABLE(entry));
    gtk_editable_insert_text(GTK_EDITABLE(entry), utf8.c_str(), static_cast<gint>(utf8.size()),
                             &pos);
}

// Saves a picture of the form's window as <name>.png into the folder named by the environment
// variable VX_SCREENSHOTS; does nothing when it is not set.
inline void screenshot(ui::Form *f, const std::string &name)
{
    const char *dir = std::getenv("VX_SCREENSHOTS");
    if (!dir || !f->window()) return;
    GdkWindow *w = gtk_widget_get_window(GTK_WIDGET(f->window()));
    if (!w) return;
    int width = 0, height = 0;
    gdk_drawable_get_size(w, &width, &height);
    GdkPixbuf *pb = gdk_pixbuf_get_from_drawable(nullptr, w, nullptr, 0, 0, 0, 0, width, height);
    if (!pb) return;
    gdk_pixbuf_save(pb, (std::string(dir) + "/" + name + ".png").c_str(), "png", nullptr, nullptr);
    g_object_unref(pb);
}

}  // namespace vxtest
