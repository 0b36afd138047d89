// Test runner entry: GTK is initialised when a display is there (tests run under Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/support/testutil.h"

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
    // GTK sets the locale from the environment; numbers are never formatted with it.
    std::setlocale(LC_NUMERIC, "C");
    return RUN_ALL_TESTS();
}
