// Test runner entry: GTK is initialised when a display is there (tests run under Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <clocale>

#include "tests/support/testutil.h"

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Keys typed by the tests (vxtest::type_keys) go through GTK's own input method, whatever
    // input method the environment names.
    g_setenv("GTK_IM_MODULE", "gtk-im-context-simple", TRUE);
    vxtest::g_have_display = gtk_init_check(&argc, &argv);
    // GTK sets the locale from the environment; numbers are never formatted with it.
    std::setlocale(LC_NUMERIC, "C");
    return RUN_ALL_TESTS();
}
