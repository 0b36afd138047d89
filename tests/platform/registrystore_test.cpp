// The registry store: text values under keys in reg.xml, shared between store objects.
#include <gtest/gtest.h>

#include <string>

#include "platform/registrystore.h"
#include "tests/support/testutil.h"

using vx::RegistryError;
using vx::RegistryStore;

namespace {
const char *kLocales = "Software\\Embarcadero\\Locales\\";
}

// Keys here end with a backslash; a lookup with a different letter case and no trailing backslash
// still finds the value, but value names must match exactly.
TEST(RegistryStore, WritesReadsAndDeletesValues)
{
    vxtest::TempDir t;
    const std::string file = t.file("cfg/Vendrolix/reg.xml");  // folders made on first write
    RegistryStore reg(file);
    EXPECT_EQ(reg.ReadString(kLocales, "/opt/v/Vendrolix"), "");  // no file yet
    EXPECT_FALSE(vxtest::file_exists(file));

    // The first write creates the file and its folders; later writes update it in place.
    reg.WriteString(kLocales, "/opt/v/Vendrolix", "DE");
    reg.WriteString(kLocales, "/opt/v/VendrolixTageditor", "en");
    // Another object on the same file (the other program) sees both values.
    RegistryStore other(file);
    EXPECT_EQ(other.ReadString(kLocales, "/opt/v/Vendrolix"), "DE");
    EXPECT_EQ(other.ReadString("software\\embarcadero\\locales", "/opt/v/VendrolixTageditor"),
              "en");
    EXPECT_EQ(other.ReadString(kLocales, "/opt/v/vendrolix"), "");  // value names are exact
    EXPECT_EQ(other.ReadString("Software\\Other", "/opt/v/Vendrolix"), "");

    // Leading and trailing spaces in a value are kept, not trimmed.
    reg.WriteString(kLocales, "/opt/v/Vendrolix", " fr ");
    EXPECT_EQ(other.ReadString(kLocales, "/opt/v/Vendrolix"), " fr ");

    // Deleting a value that was never stored does not throw.
    other.DeleteValue(kLocales, "/opt/v/Vendrolix");
    other.DeleteValue(kLocales, "/opt/v/never-there");
    // reg sees the deletion made through other, so a store does not answer from values it read
    // earlier.
    EXPECT_FALSE(reg.ValueExists(kLocales, "/opt/v/Vendrolix"));
    EXPECT_TRUE(reg.ValueExists(kLocales, "/opt/v/VendrolixTageditor"));
}

TEST(RegistryStore, KeepsAnyTextExactly)
{
    vxtest::TempDir t;
    RegistryStore reg(t.file("reg.xml"));
    // Names and values carry markup characters, quotes, multibyte UTF-8, line breaks, tabs and an
    // empty string, so escaping must round-trip every one.
    const std::string names[] = {"/a b/<x>&\"y\"'z'", "/p\xC3\xA4th/\tx", "", "]]>"};
    const std::string values[] = {"", "  two  ", "a\nb\r\nc\td", "<value name=\"x\">&amp;</value>",
                                  "\xE2\x82\xAC \xF0\x9F\x8E\xB5"};
    for (const auto &n : names)
        for (const auto &v : values) {
            reg.WriteString(kLocales, n, v);
            // A fresh store reads each value, so it comes back from the file itself.
            EXPECT_EQ(RegistryStore(t.file("reg.xml")).ReadString(kLocales, n), v) << n;
        }
}

TEST(RegistryStore, RefusesBadTextAndBrokenFiles)
{
    vxtest::TempDir t;
    const std::string file = t.file("reg.xml");
    RegistryStore reg(file);
    // Invalid UTF-8, an embedded NUL and a control character are all refused before anything is
    // written.
    EXPECT_THROW(reg.WriteString(kLocales, "/p\xFF", "x"), RegistryError);
    EXPECT_THROW(reg.WriteString(kLocales, "/p", std::string("a\0b", 3)), RegistryError);
    EXPECT_THROW(reg.WriteString(kLocales, "/p", "a\x01"), RegistryError);
    EXPECT_FALSE(vxtest::file_exists(file));

    // A broken file is reported and never replaced.
    const std::string broken = "<registry><key name=\"x\"><value name=";
    vxtest::write_file(file, broken);
    EXPECT_THROW(reg.ReadString(kLocales, "/p"), RegistryError);
    EXPECT_THROW(reg.WriteString(kLocales, "/p", "en"), RegistryError);
    EXPECT_THROW(reg.DeleteValue(kLocales, "/p"), RegistryError);
    // The failed write and delete leave the truncated file byte for byte as it was.
    EXPECT_EQ(vxtest::read_file(file), broken);
}

TEST(RegistryStore, DefaultFileIsInTheUserConfigFolder)
{
    // Only the ending and the leading slash are checked, since the config folder depends on the
    // environment.
    const std::string f = RegistryStore::DefaultFileName("Vendrolix");
    EXPECT_EQ(f.substr(f.size() - std::string("/Vendrolix/reg.xml").size()), "/Vendrolix/reg.xml");
    EXPECT_EQ(f.front(), '/');
}
