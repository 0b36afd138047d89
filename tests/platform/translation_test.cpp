// Translation catalogues: .po parsing, where catalogues are found, and their use by the
// resource strings.
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

#include "platform/resstring.h"
#include "platform/translation.h"
#include "tests/support/testutil.h"

using vx::Catalogue;

TEST(PoCatalogue, ParsesEntriesAndLeavesOutUntranslatedOnes)
{
    // The text holds a header entry with an empty msgid, a blank line ending in "\r\n", a msgstr
    // continued on the next line, escapes including octal and hex, a fuzzy entry, an empty msgstr,
    // a msgctxt, a plural entry and obsolete "#~" lines.
    const std::string po =
        "# Vendrolix, English\n"
        "msgid \"\"\n"
        "msgstr \"\"\n"
        "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
        "\n"
        "#: tageditor_unit.rssaveerror\n"
        "msgid \"tageditor_unit.rssaveerror\"\n"
        "msgstr \"Error while saving: \"\n"
        "\"%s\"\n"
        "\r\n"
        "msgid \"main_unit.rsquote\"\n"
        "msgstr \"Say \\\"hi\\\"\\n\\r\\ttab \\\\ \\101\\x42\"\n"
        "\n"
        "#, fuzzy\n"
        "msgid \"main_unit.rsfuzzy\"\n"
        "msgstr \"guessed\"\n"
        "\n"
        "msgid \"main_unit.rsempty\"\n"
        "msgstr \"\"\n"
        "\n"
        "msgctxt \"ctx\"\n"
        "msgid \"main_unit.rsctx\"\n"
        "msgstr \"with context\"\n"
        "\n"
        "msgid \"main_unit.rsplural\"\n"
        "msgid_plural \"main_unit.rsplurals\"\n"
        "msgstr[0] \"one file\"\n"
        "msgstr[1] \"%d files\"\n"
        "\n"
        "#~ msgid \"old.rsgone\"\n"
        "#~ msgstr \"gone\"\n"
        "msgid \"main_unit.rsumlaut\"\n"
        "msgstr \"Gr\xC3\xBC\xC3\x9F"
        "e\"";  // no line end at the end
    Catalogue cat;
    std::string err;
    ASSERT_TRUE(vx::parse_po(po, cat, &err)) << err;
    // The header, fuzzy, empty and obsolete entries are left out; continued strings are joined;
    // the context entry is kept under its msgid; a plural entry keeps only msgstr[0].
    EXPECT_EQ(cat, (Catalogue{{"tageditor_unit.rssaveerror", "Error while saving: %s"},
                              {"main_unit.rsquote", "Say \"hi\"\n\r\ttab \\ AB"},
                              {"main_unit.rsctx", "with context"},
                              {"main_unit.rsplural", "one file"},
                              {"main_unit.rsumlaut",
                               "Gr\xC3\xBC\xC3\x9F"
                               "e"}}));
}

TEST(PoCatalogue, SyntaxErrorsRejectTheWholeFile)
{
    // Each fragment breaks one rule: a msgid or msgstr alone, an unclosed quote, text after a
    // string, a second msgstr, an unknown escape, a loose string, a non-numeric plural index, a
    // bare word, a keyword without its string.
    const std::string bad[] = {
        "msgid \"a\"\n",              // no msgstr
        "msgstr \"x\"\n",             // no msgid
        "msgid \"a\nmsgstr \"x\"\n",  // unterminated
        "msgid \"a\" junk\nmsgstr \"x\"\n",
        "msgid \"a\"\nmsgstr \"x\"\nmsgstr \"y\"\n",
        "msgid \"a\"\nmsgstr \"\\q\"\n",  // unknown escape
        "\"loose\"\n",
        "msgid \"a\"\nmsgstr[x] \"y\"\n",
        "hello\n",
        "msgid \"a\"\nmsgstr",
    };
    for (const auto &po : bad) {
        Catalogue cat{{"stale", "x"}};
        std::string err;
        // A valid entry comes first, so the whole file still fails when a later line is bad.
        EXPECT_FALSE(vx::parse_po("msgid \"ok\"\nmsgstr \"fine\"\n\n" + po, cat, &err)) << po;
        // The stale entry passed in is gone too: a failed parse leaves the catalogue empty.
        EXPECT_TRUE(cat.empty());
        EXPECT_NE(err.find("line"), std::string::npos) << po;
    }
}

TEST(PoCatalogue, OtherCharsetIsConverted)
{
    // The header names ISO-8859-1, so the single non-ASCII byte in the msgstr comes out as the
    // two-byte UTF-8 sequence checked below.
    const std::string po =
        "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n"
        "\nmsgid \"a.rsx\"\nmsgstr \"M\xE4rz\"\n";
    Catalogue cat;
    ASSERT_TRUE(vx::parse_po(po, cat, nullptr));
    EXPECT_EQ(cat["a.rsx"], "M\xC3\xA4rz");
    // Without a charset, bytes that are not UTF-8 do not pass into the texts.
    ASSERT_TRUE(vx::parse_po("msgid \"a.rsx\"\nmsgstr \"M\xE4rz\"\n", cat, nullptr));
    // With no header, the byte that is not UTF-8 becomes U+FFFD, the Unicode replacement
    // character.
    EXPECT_EQ(cat["a.rsx"], "M\xEF\xBF\xBDrz");
}

// Each resource string has a catalogue key and a German default, which it keeps while the applied
// catalogue lacks that key.
VX_RESOURCESTRING(rstestsave, "tageditor_unit.rssaveerror", "Fehler beim Speichern");
VX_RESOURCESTRING(rstestother, "tageditor_unit.rsother", "Anderer Text");

TEST(PoCatalogue, FindsAndAppliesTheCatalogueOfALanguage)
{
    vxtest::TempDir t;
    ASSERT_EQ(::mkdir(t.file("languages").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(t.file("locale").c_str(), 0755), 0);
    vxtest::write_file(t.file("languages/Vendrolix.en.po"),
                       "msgid \"tageditor_unit.rssaveerror\"\nmsgstr \"Error while saving\"\n");
    vxtest::write_file(t.file("locale/Vendrolix.pt.po"), "msgid \"x\"\nmsgstr \"y\"\n");
    vxtest::write_file(t.file("languages/Vendrolix.fr.po"), "msgid \"broken\n");

    EXPECT_EQ(vx::find_po_file(t.path(), "Vendrolix", "en"), t.file("languages/Vendrolix.en.po"));
    // A code with a region, "en_GB", finds the file of its language, "en".
    EXPECT_EQ(vx::find_po_file(t.path(), "Vendrolix", "en_GB"),
              t.file("languages/Vendrolix.en.po"));
    EXPECT_EQ(vx::find_po_file(t.path(), "Vendrolix", "pt"), t.file("locale/Vendrolix.pt.po"));
    EXPECT_EQ(vx::find_po_file(t.path(), "Vendrolix", "it"), "");
    // The program name must match the whole part of the file name before the code.
    EXPECT_EQ(vx::find_po_file(t.path(), "VendrolixTageditor", "en"), "");
    // A code is a name part, never a path.
    EXPECT_EQ(vx::find_po_file(t.path(), "Vendrolix", "../languages/Vendrolix.en"), "");
    EXPECT_EQ(vx::find_po_file(t.path(), "Vendrolix", ""), "");

    EXPECT_FALSE(vx::apply_translation(t.path(), "Vendrolix", "it"));
    EXPECT_FALSE(vx::apply_translation(t.path(), "Vendrolix", "fr"));  // broken: stays German
    EXPECT_EQ(rstestsave.str(), "Fehler beim Speichern");
    ASSERT_TRUE(vx::apply_translation(t.path(), "Vendrolix", "en"));
    EXPECT_EQ(rstestsave.str(), "Error while saving");
    EXPECT_EQ(rstestother.str(), "Anderer Text");  // not in the catalogue
    // An empty catalogue brings back the defaults.
    vx::set_translations({});
    EXPECT_EQ(rstestsave.str(), "Fehler beim Speichern");
}

// Two modules may give a text the same short name at global scope: each module keeps its own.
VX_RESOURCESTRING(rsgleichername, "translation_test.rsgleichername", "aus diesem Modul");
// Defined in another module, this returns that module's text with the same short name.
std::string gleichername_othermodule();

TEST(ResString, SameShortNameInTwoModulesKeepsBothTexts)
{
    EXPECT_EQ(std::string(rsgleichername), "aus diesem Modul");
    EXPECT_EQ(gleichername_othermodule(), "aus dem anderen Modul");
    // The key names the other module, so only that module's text changes while this module's stays
    // German.
    vx::set_translations({{"othermodule_unit.rsgleichername", "from the other module"}});
    EXPECT_EQ(std::string(rsgleichername), "aus diesem Modul");
    EXPECT_EQ(gleichername_othermodule(), "from the other module");
    vx::set_translations({});
}
