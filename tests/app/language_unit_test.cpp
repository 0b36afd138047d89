// The language chosen at start from the stored value and LANG, and what counts as a code.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/language_unit.h"

TEST(LanguageChoice, StoredValueThenEnvironment)
{
    struct Case {
        std::string stored, lang, expected;  // expected: "" = German texts stay
    };
    const Case cases[] = {
        {"", "de_DE.UTF-8", ""},
        {"", "fr_FR.UTF-8", "en"},
        {"", "", "en"},
        {"", "C", "en"},
        {"", "en_GB.UTF-8", "en"},
        {"", "DE", ""},
        {"  de  ", "fr_FR", ""},
        {"DE", "en_US", ""},
        {"EN", "de_DE", "en"},
        {"FR", "de_DE", "fr"},  // a stored code is used as it is
        {"pt_BR", "", "pt_br"},
        // A damaged or hostile stored value counts as none: the environment decides.
        {"../../etc/x", "de_DE", ""},
        {"e", "fr_FR", "en"},
        {"en/../../x", "", "en"},
        {"abcd", "de", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ChooseLanguage(c.stored, c.lang), c.expected)
            << "stored '" << c.stored << "' LANG '" << c.lang << "'";
}

TEST(LanguageChoice, OnlyLanguageCodesAreAccepted)
{
    for (const char *good : {"de", "EN", "fr", "chr", "pt_BR", "es-419", "zh_Hant"})
        EXPECT_TRUE(IsValidLanguageCode(good)) << good;
    for (const char *bad : {"", "d", "deut", "de_", "de_B", "de_BRAZIL", "de BR", "../de",
                            "de/x", "d1", "de.po", "de_BR.UTF-8", "\xc3\xa4\xc3\xb6"})
        EXPECT_FALSE(IsValidLanguageCode(bad)) << bad;
}

TEST(LanguageChoice, SystemLanguageIsTheFirstTwoCharactersOfLang)
{
    const char *old = std::getenv("LANG");
    std::string saved = old ? old : "";
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(getsystemlanguage(), "de");
    setenv("LANG", "C", 1);
    EXPECT_EQ(getsystemlanguage(), "");
    unsetenv("LANG");
    EXPECT_EQ(getsystemlanguage(), "");
    if (old) setenv("LANG", saved.c_str(), 1);
}
