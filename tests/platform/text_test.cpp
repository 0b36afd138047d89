// Text helpers of the window layer: mnemonics, line breaks, filters, shortcuts.
#include <gtest/gtest.h>

#include "platform/ui/ui.h"

namespace {

TEST(UiText, MnemonicsAndLineBreaks)
{
    // Each case gives an input, its GTK form and its plain form: "&&" stays one ampersand, an
    // underscore is doubled for GTK, and a trailing "&" becomes "_" but is dropped from the plain
    // text.
    struct Case {
        const char *in, *gtk, *plain;
    } cases[] = {
        {"&OK", "_OK", "OK"},
        {"A && B", "A & B", "A & B"},
        {"file_name", "file__name", "file_name"},
        {"&Nein Alle", "_Nein Alle", "Nein Alle"},
        {"", "", ""},
        {"trailing&", "trailing_", "trailing"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(ui::mnemonic_to_gtk(c.in), c.gtk) << c.in;
        EXPECT_EQ(ui::strip_mnemonic(c.in), c.plain) << c.in;
    }
    // "\n\r" counts as one break like "\r\n" and a lone "\r", so "a\n\r\n\rb" gives two breaks,
    // not three.
    EXPECT_EQ(ui::normalize_line_breaks("a\n\rb"), "a\nb");
    EXPECT_EQ(ui::normalize_line_breaks("a\rb\r\nc\nd"), "a\nb\nc\nd");
    EXPECT_EQ(ui::normalize_line_breaks("a\n\r\n\rb"), "a\n\nb");
}

TEST(UiText, FilterParsing)
{
    // Labels and pattern lists alternate at "|", and each list splits at ";": four parts give two
    // entries.
    auto f = ui::parse_filter("Mediendateien|*.mp3;*.flac|Alle Dateien|*.*");
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].first, "Mediendateien");
    EXPECT_EQ(f[0].second, (std::vector<std::string>{"*.mp3", "*.flac"}));
    EXPECT_EQ(f[1].second, (std::vector<std::string>{"*.*"}));
    EXPECT_TRUE(ui::parse_filter("").empty());
    EXPECT_TRUE(ui::parse_filter("odd").empty());
}

TEST(UiText, Shortcuts)
{
    // Letters come back as lowercase key values, Alt as GDK_MOD1_MASK, and "Del" as the Delete
    // key.
    struct Case {
        const char *text;
        guint key;
        unsigned mods;
    } cases[] = {
        {"F1", GDK_KEY_F1, 0},
        {"Ctrl+M", GDK_KEY_m, GDK_CONTROL_MASK},
        {"Escape", GDK_KEY_Escape, 0},
        {"Shift+Ctrl+S", GDK_KEY_s, GDK_CONTROL_MASK | GDK_SHIFT_MASK},
        {"Alt+F4", GDK_KEY_F4, GDK_MOD1_MASK},
        {"Del", GDK_KEY_Delete, 0},
    };
    for (auto &c : cases) {
        guint key;
        GdkModifierType mods;
        ASSERT_TRUE(ui::parse_shortcut(c.text, key, mods)) << c.text;
        EXPECT_EQ(key, c.key) << c.text;
        EXPECT_EQ(static_cast<unsigned>(mods), c.mods) << c.text;
    }
    guint key;
    GdkModifierType mods;
    EXPECT_FALSE(ui::parse_shortcut("Hyper+Q", key, mods));
    EXPECT_FALSE(ui::parse_shortcut("", key, mods));
}

}  // namespace
