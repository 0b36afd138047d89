// Composition rules of the directory choice.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/DI_Verzeichniswahl_Unit.h"
#include "tests/support/testutil.h"

// compositionentry puts "!" before a path when its flag is true. compositioncontains compares
// whole paths exactly, so case differences and sub-paths do not match. compositionpath strips the
// "!" and surrounding blanks either way.
TEST(DirectoryChoiceRules, DuplicatesRefusedWithAndWithoutSubdirectories)
{
    std::vector<std::string> list;
    list.push_back(compositionentry("/music/", true));
    EXPECT_EQ(list.back(), "!/music/");
    EXPECT_TRUE(compositioncontains(list, "/music/"));
    EXPECT_FALSE(compositioncontains(list, "/Music/"));  // exact comparison
    EXPECT_FALSE(compositioncontains(list, "/music/sub/"));
    list.push_back(compositionentry("/video/", false));
    EXPECT_EQ(list.back(), "/video/");
    EXPECT_TRUE(compositioncontains(list, "/video/"));
    EXPECT_EQ(compositionpath("!  /x/ "), "/x/");
    EXPECT_EQ(compositionpath("  /x/ "), "/x/");
}

// A second call adds no second marker, so three entries become four. compositiondisplay drops the
// blank entry and the "!" prefixes.
TEST(DirectoryChoiceRules, ManualEntryOnceAndDisplay)
{
    std::vector<std::string> list{"!/a/", "  ", "/b/"};
    addmanualselectionentry(list);
    addmanualselectionentry(list);
    EXPECT_EQ(list.size(), 4u);
    EXPECT_EQ(list.back(), "[manuelle Dateiauswahl]");
    EXPECT_EQ(compositiondisplay(list),
              (std::vector<std::string>{"/a/", "/b/", "[manuelle Dateiauswahl]"}));
}

// repeatplan keeps only existing directories, adding a trailing slash and taking "!" as
// mitunterverz. The manual marker, the blank entry and both forms of the missing "gone" directory
// are dropped, so six entries give two plans.
TEST(DirectoryChoiceRules, RepeatLastComposition)
{
    vxtest::TempDir t;
    const std::string a = t.path() + "/a", b = t.path() + "/b";
    ASSERT_EQ(::mkdir(a.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(b.c_str(), 0755), 0);
    std::vector<std::string> last{"!" + a,
                                  b + "/",
                                  "[manuelle Dateiauswahl]",
                                  "",
                                  t.path() + "/gone/",
                                  "!" + t.path() + "/gone"};
    auto plan = repeatplan(last);
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[0].dir, a + "/");
    EXPECT_TRUE(plan[0].mitunterverz);
    EXPECT_EQ(plan[1].dir, b + "/");
    EXPECT_FALSE(plan[1].mitunterverz);
    EXPECT_TRUE(repeatplan({}).empty());
}

TEST(DirectoryChoiceRules, CountLabel)
{
    // A count of 1 with an empty file name still reads as no files, so a single empty row is not
    // counted as a choice.
    EXPECT_EQ(dateicounttext(0, ""), "=> keine Dateien gewählt");
    EXPECT_EQ(dateicounttext(1, ""), "=> keine Dateien gewählt");
    EXPECT_EQ(dateicounttext(3, "/a.mp3"), "=> 3 Datei(n)");
}
