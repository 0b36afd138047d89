// The language chosen at start from the stored value and LANG, and what counts as a code.
#include <gtest/gtest.h>

#include <cstdlib>

#include <cstdio>

#include <glib.h>

#include "app/mainunit.h"
#include "core/language_unit.h"
#include "platform/resstring.h"
#include "tests/support/testutil.h"

// A valid stored code wins and is lowercased, with German ("de") giving the empty result.
// Otherwise the first two letters of LANG decide, in either case: "de" keeps German and anything
// else, including empty or "C", gives "en".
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
    // The accepted codes are two or three letters, optionally followed by "_" or "-" and a region
    // part such as "BR", "419" or "Hant".
    for (const char *good : {"de", "EN", "fr", "chr", "pt_BR", "es-419", "zh_Hant"})
        EXPECT_TRUE(IsValidLanguageCode(good)) << good;
    for (const char *bad : {"", "d", "deut", "de_", "de_B", "de_BRAZIL", "de BR", "../de", "de/x",
                            "d1", "de.po", "de_BR.UTF-8", "\xc3\xa4\xc3\xb6"})
        EXPECT_FALSE(IsValidLanguageCode(bad)) << bad;
}

TEST(LanguageChoice, SystemLanguageIsTheFirstTwoCharactersOfLang)
{
    // The old value is kept so the process environment can be put back at the end.
    const char *old = std::getenv("LANG");
    std::string saved = old ? old : "";
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(getsystemlanguage(), "de");
    setenv("LANG", "C", 1);
    // "C" is not taken as a language; its first two characters would not form a code.
    EXPECT_EQ(getsystemlanguage(), "");
    unsetenv("LANG");
    EXPECT_EQ(getsystemlanguage(), "");
    // If LANG was unset before the test, it stays unset after the unsetenv above.
    if (old) setenv("LANG", saved.c_str(), 1);
}

namespace {

// A private language store and a program folder with an English catalogue.
struct LanguageFixture {
    vxtest::TempDir dir;
    std::string exe;
    std::string saved_lang;
    LanguageFixture()
    {
        // The language store is redirected into the temporary folder, so no real user setting is
        // read or changed.
        SetLanguageStoreFile(dir.file("config/reg.xml"));
        exe = dir.file("Vendrolix");
        g_mkdir_with_parents(dir.file("languages").c_str(), 0755);
        // This catalogue translates rslanguagecode, which lets a test see whether English was
        // loaded.
        vxtest::write_file(dir.file("languages/Vendrolix.en.po"),
                           "msgid \"mainunit.rslanguagecode\"\nmsgstr \"Enter language code\"\n");
        const char *l = std::getenv("LANG");
        saved_lang = l ? l : "";
    }
    ~LanguageFixture()
    {
        // Clearing the translations brings back the built-in German texts for the tests that
        // follow.
        vx::set_translations({});
        SetLanguageStoreFile("");
        setenv("LANG", saved_lang.c_str(), 1);
    }
};

}  // namespace

TEST(LanguageStore, WriteReadDeleteAndStartUp)
{
    LanguageFixture f;
    EXPECT_EQ(regreadstring(f.exe), "");
    regwritestring(f.exe, "EN");
    // A second key that shares the first key's prefix is stored and read separately.
    regwritestring(f.exe + "Tageditor", "DE");
    EXPECT_EQ(regreadstring(f.exe), "EN");
    EXPECT_EQ(regreadstring(f.exe + "Tageditor"), "DE");

    setenv("LANG", "de_DE.UTF-8", 1);
    // The stored "EN" overrides a German LANG, and setuplanguage loads the English catalogue from
    // the languages folder beside exe.
    EXPECT_EQ(setuplanguage(f.exe), "en");
    EXPECT_EQ(rslanguagecode.str(), "Enter language code");

    regdeletevalue(f.exe);
    // Deleting the stored value alone does not unload the catalogue, so the translations are
    // cleared too.
    vx::set_translations({});
    EXPECT_EQ(setuplanguage(f.exe), "");
    EXPECT_EQ(rslanguagecode.str(), "Sprachcode eingeben");
}

TEST(LanguageStore, DamagedOrHostileStoreStartsNormally)
{
    LanguageFixture f;
    setenv("LANG", "de_DE.UTF-8", 1);
    g_mkdir_with_parents(f.dir.file("config").c_str(), 0755);
    // A truncated store file must not stop startup; LANG then decides, here for German.
    vxtest::write_file(f.dir.file("config/reg.xml"), "<registry><key name=");
    EXPECT_EQ(setuplanguage(f.exe), "");

    // A stored value that is no language code never names a catalogue file.
    std::remove(f.dir.file("config/reg.xml").c_str());
    // A catalogue file with an odd name is placed in the folder. The stored value, which is no
    // code, must load neither it nor the English catalogue.
    vxtest::write_file(f.dir.file("languages/Vendrolix...po"), "msgid \"x\"\nmsgstr \"y\"\n");
    regwritestring(f.exe, "../languages/Vendrolix.en");
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(setuplanguage(f.exe), "");
    EXPECT_EQ(rslanguagecode.str(), "Sprachcode eingeben");
}
