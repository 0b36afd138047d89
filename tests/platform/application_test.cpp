// The application object's start: numbers without the locale.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/ui/application.h"
#include "tests/support/testutil.h"

namespace {

// gtk_init takes the locale from the environment, so on a German desktop "%.3f" would give
// "1,500" and strtod("1.5") would read 1. After initialize numbers are plain again.
TEST(Application, NumbersAreFormattedAndReadWithoutTheLocale)
{
    vxtest::CommaNumbers comma;
    ASSERT_TRUE(comma.ok()) << "no German locale can be made here";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", 1.5);
    ASSERT_STREQ(buf, "1,500") << "the comma locale is not in effect";

    ui::app().initialize();
    std::snprintf(buf, sizeof buf, "%.3f", 1.5);
    EXPECT_STREQ(buf, "1.500");
    EXPECT_EQ(std::strtod("1.5", nullptr), 1.5);
}

}  // namespace
