// Directory routines: home and configuration directories, forcedir.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/syspfadutil_unit.h"
#include "platform/messagesink.h"
#include "tests/support/testutil.h"

namespace {

// Sets HOME for the life of the object.
class HomeOverride {
public:
    // had_ records whether HOME was set at all, so the destructor can either restore the old value
    // or remove the variable again.
    explicit HomeOverride(const std::string &home)
    {
        if (const char *old = std::getenv("HOME")) old_ = old, had_ = true;
        setenv("HOME", home.c_str(), 1);
    }
    ~HomeOverride()
    {
        if (had_) setenv("HOME", old_.c_str(), 1);
        else unsetenv("HOME");
    }

private:
    std::string old_;
    bool had_ = false;
};

}  // namespace

TEST(SysPfad, HomeDirWithoutSlashAndOnlyWhenItExists)
{
    vxtest::TempDir t;
    {
        HomeOverride h(t.path() + "/");
        // The trailing slash is removed from the result. A HOME that names no existing folder
        // gives an empty string.
        EXPECT_EQ(gethomedir(), t.path());
    }
    {
        HomeOverride h(t.file("missing"));
        EXPECT_EQ(gethomedir(), "");
    }
}

TEST(SysPfad, ForceDirCreatesEveryLevel)
{
    vxtest::TempDir t;
    // An empty path fails. Every missing level is created, an existing path with a trailing slash
    // still succeeds, and a plain file in the way makes it fail.
    EXPECT_FALSE(forcedir(""));
    EXPECT_TRUE(forcedir(t.file("a/b/c")));
    EXPECT_TRUE(vxtest::file_exists(t.file("a/b/c")));
    EXPECT_TRUE(forcedir(t.file("a/b/c/")));  // already there
    vxtest::write_file(t.file("plain"), "x");
    EXPECT_FALSE(forcedir(t.file("plain/sub")));  // a file is in the way
}

TEST(SysPfad, ConfigDirFoundCreatedOrWarned)
{
    vxtest::TempDir t;
    HomeOverride h(t.path());
    std::vector<std::string> warnings;
    auto old = vx::set_message_handler(
        [&](vx::MsgKind, const std::string &text) { warnings.push_back(text); });

    // Without creation allowed, a missing HOME/.Prog gives "" and nothing is created. With
    // creation it is made and returned, and afterwards it is found without creation, all without a
    // warning.
    EXPECT_EQ(getconfigdir("Prog", false), "");
    EXPECT_FALSE(vxtest::file_exists(t.file(".Prog")));
    EXPECT_EQ(getconfigdir("Prog", true), t.path() + "/.Prog");
    EXPECT_TRUE(vxtest::file_exists(t.file(".Prog")));
    EXPECT_EQ(getconfigdir("Prog", false), t.path() + "/.Prog");
    EXPECT_TRUE(warnings.empty());

    // A plain file where the directory should be: creation fails with a warning.
    vxtest::write_file(t.file(".Blocked"), "");
    // When a plain file blocks .Blocked, the call returns "" and sends exactly one warning: the
    // path, then "\n\r", then the error text.
    EXPECT_EQ(getconfigdir("Blocked", true), "");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], t.path() +
                               "/.Blocked\n\rFehler: Verzeichnisstuktur konnte nicht "
                               "angelegt werden!");
    vx::set_message_handler(old);
}

TEST(SysPfad, ProgramDirIsTheRunnersFolder)
{
    // The program directory must equal VX_BUILD_DIR, which the build defines, and the temporary
    // directory must be "/tmp".
    EXPECT_EQ(getprogramdir(), std::string(VX_BUILD_DIR));
    EXPECT_EQ(gettempdir(), "/tmp");
}
