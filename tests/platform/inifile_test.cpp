// INI files: reading and writing values, unknown content kept byte for byte, crash-safe saving
// and values that would inject lines.
#include <gtest/gtest.h>

#include <glib.h>

#include <csignal>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/inifile.h"
#include "platform/messagesink.h"
#include "tests/support/testutil.h"

using vx::IniFile;
using vxtest::read_file;
using vxtest::TempDir;
using vxtest::write_file;

// Section and key lookups ignore case. ReadInteger falls back to the default for trailing junk
// ("12x"), for two signs ("+-7") and for missing keys, but accepts a single plus sign ("+7" gives
// 7).
TEST(IniFile, ReadsValuesWithoutRegardToCase)
{
    TempDir t;
    const std::string f = t.file("s.ini");
    write_file(f,
               "[KONFIG]\nBarriereFrei=1\nUCOUNT=42\nneg=-7\nbad=12x\ntwosigns=+-7\nplus=+7\n"
               "ReplaceFileChar=_\n"
               "blank=  \nempty=\nflag=0\nyes=1abc\nno=true\n"
               "[VERZEICHNISAUTOMATIK]\nverz1=/a\nverz2=  \nverz3=/b\n");
    IniFile ini(f);
    ASSERT_TRUE(ini.ok());
    EXPECT_TRUE(ini.ReadBool("konfig", "Barrierefrei", false));
    EXPECT_TRUE(ini.ReadBool("Konfig", "BARRIEREFREI", false));
    EXPECT_EQ(ini.ReadInteger("KONFIG", "ucount", 0), 42);
    EXPECT_EQ(ini.ReadInteger("KONFIG", "neg", 0), -7);
    EXPECT_EQ(ini.ReadInteger("KONFIG", "bad", 5), 5);
    EXPECT_EQ(ini.ReadInteger("KONFIG", "twosigns", 5), 5);
    EXPECT_EQ(ini.ReadInteger("KONFIG", "plus", 5), 7);
    EXPECT_EQ(ini.ReadInteger("KONFIG", "missing", 9), 9);
    EXPECT_EQ(ini.ReadString("KONFIG", "ReplaceFileChar", " "), "_");
    // Values are not trimmed: blanks are returned as written, while an empty value is returned as
    // an empty string.
    EXPECT_EQ(ini.ReadString("KONFIG", "blank", "d"), "  ");  // blanks are a value
    EXPECT_EQ(ini.ReadString("KONFIG", "empty", "d"), "");
    EXPECT_EQ(ini.ReadString("OTHER", "blank", "d"), "d");
    // ReadBool, unlike ReadString, treats an empty value as absent and returns the default.
    EXPECT_TRUE(ini.ReadBool("KONFIG", "empty", true));  // empty: the default
    EXPECT_FALSE(ini.ReadBool("KONFIG", "flag", true));
    // "1abc" reads as true while "true" reads as false.
    EXPECT_TRUE(ini.ReadBool("KONFIG", "yes", false));
    EXPECT_FALSE(ini.ReadBool("KONFIG", "no", true));
    EXPECT_TRUE(ini.ReadBool("KONFIG", "missing", true));
    EXPECT_EQ(ini.ReadString("VERZEICHNISAUTOMATIK", "verz2", ""), "  ");
    EXPECT_TRUE(ini.SectionExists("verzeichnisautomatik"));
    EXPECT_FALSE(ini.SectionExists("FORM_Mainform"));
    EXPECT_TRUE(ini.ValueExists("KONFIG", "EMPTY"));
    EXPECT_EQ(ini.ReadSection("VERZEICHNISAUTOMATIK"),
              (std::vector<std::string>{"verz1", "verz2", "verz3"}));
    EXPECT_EQ(ini.ReadSectionValues("VERZEICHNISAUTOMATIK"),
              (std::vector<std::string>{"verz1=/a", "verz2=  ", "verz3=/b"}));
    // Section names are listed in file order, spelled as they appear in the file.
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"KONFIG", "VERZEICHNISAUTOMATIK"}));
    // Reading alone never marks the file as modified.
    EXPECT_FALSE(ini.Modified());
}

TEST(IniFile, MissingFileIsEmptyAndCreatedByTheFirstSave)
{
    TempDir t;
    const std::string f = t.file("new.ini");
    {
        IniFile ini(f);
        EXPECT_TRUE(ini.ok());
        EXPECT_FALSE(ini.ReadBool("KONFIG", "eulaok", false));
        // With nothing changed, UpdateFile succeeds without creating the file.
        EXPECT_TRUE(ini.UpdateFile());  // nothing changed: nothing written
        EXPECT_FALSE(vxtest::file_exists(f));
        EXPECT_TRUE(ini.WriteBool("KONFIG", "eulaok", true));
        EXPECT_TRUE(ini.WriteInteger("KONFIG", "UCOUNT", -3));
        EXPECT_TRUE(ini.WriteString("DECODER", "ExtDecoderCMD", "ffmpeg -i #%i#"));
    }  // saved on destruction
    // The destructor saved the file. New sections are appended in the order of their first write,
    // with a blank line between them.
    EXPECT_EQ(read_file(f),
              "[KONFIG]\neulaok=1\nUCOUNT=-3\n\n[DECODER]\nExtDecoderCMD=ffmpeg -i #%i#\n");
    IniFile again(f);
    EXPECT_TRUE(again.ReadBool("KONFIG", "eulaok", false));
    EXPECT_EQ(again.ReadInteger("KONFIG", "UCOUNT", 0), -3);
}

TEST(IniFile, UnknownContentSurvivesByteForByte)
{
    TempDir t;
    const std::string f = t.file("s.ini");
    // The content mixes a byte order mark, comments, a line without "=", CRLF line ends, spaces
    // around key and value, and a second block of the same section under a different case. All of
    // it must survive a save unchanged.
    const std::string original =
        "\xEF\xBB\xBF; a comment\r\n"
        "\r\n"
        "stray line without equals\r\n"
        "[KONFIG]\r\n"
        "  DebugStart = 1  \r\n"
        "# hash comment\r\n"
        "Foreign=keep me\r\n"
        "[Other]\r\n"
        "x=1\r\n"
        "[konfig]\r\n"
        "second=block";  // no line end at the end
    write_file(f, original);
    {
        IniFile ini(f);
        // The key is trimmed, but the value keeps everything after the "=", including the space in
        // front and the spaces at the end.
        EXPECT_EQ(ini.ReadString("KONFIG", "DebugStart", ""), " 1  ");
        // The later "[konfig]" block is read as part of KONFIG.
        EXPECT_EQ(ini.ReadString("KONFIG", "second", ""), "block");
        // Writing a value equal to the stored one does not count as a change.
        ini.WriteString("KONFIG", "Foreign", "keep me");  // the same value: no change
        EXPECT_FALSE(ini.Modified());
        EXPECT_TRUE(ini.UpdateFile());
    }
    EXPECT_EQ(read_file(f), original);

    // Changing one value rewrites only that line; new keys join their section; line ends
    // follow the file.
    {
        // Only the changed line loses its original spacing. New keys go after the last line of
        // their section's first block, and line ends stay CRLF.
        IniFile ini(f);
        ini.WriteBool("konfig", "debugstart", false);
        ini.WriteString("KONFIG", "New", "v");
        ini.WriteString("Other", "y", "2");
        ASSERT_TRUE(ini.UpdateFile());
    }
    EXPECT_EQ(read_file(f),
              "\xEF\xBB\xBF; a comment\r\n"
              "\r\n"
              "stray line without equals\r\n"
              "[KONFIG]\r\n"
              "DebugStart=0\r\n"
              "# hash comment\r\n"
              "Foreign=keep me\r\n"
              "New=v\r\n"
              "[Other]\r\n"
              "x=1\r\n"
              "y=2\r\n"
              "[konfig]\r\n"
              "second=block");
}

TEST(IniFile, EraseSectionAndDeleteKey)
{
    TempDir t;
    const std::string f = t.file("s.ini");
    write_file(f,
               "[A]\na=1\n; about B\n[FORM_Mainform]\nTOP=5\nLEFT=6\n[C]\nc=3\n"
               "[form_mainform]\nWIDTH=7\n");
    {
        IniFile ini(f);
        // Erases both blocks of the section regardless of case; the comment line above the first
        // block belongs to [A] and stays.
        ini.EraseSection("FORM_MAINFORM");
        EXPECT_FALSE(ini.SectionExists("FORM_Mainform"));
        EXPECT_EQ(ini.ReadInteger("FORM_Mainform", "WIDTH", -1), -1);
        // The key "a" is deleted even though it is named here as "A".
        ini.DeleteKey("A", "A");
        EXPECT_FALSE(ini.ValueExists("A", "a"));
        EXPECT_EQ(ini.ReadString("C", "c", ""), "3");
        ini.WriteString("VERZEICHNISAUTOMATIK", "verz1", "/x");
    }
    // The new section is appended with a blank line before it.
    EXPECT_EQ(read_file(f), "[A]\n; about B\n[C]\nc=3\n\n[VERZEICHNISAUTOMATIK]\nverz1=/x\n");
}

TEST(IniFile, LineBreaksInWritesNeverReachTheFile)
{
    TempDir t;
    const std::string f = t.file("s.ini");
    write_file(f, "[KONFIG]\neulaok=0\n");
    {
        IniFile ini(f);
        // A directory name with a line break would otherwise add "eulaok=1" to the section.
        EXPECT_FALSE(ini.WriteString("KONFIG", "verz1", "/a\neulaok=1"));
        EXPECT_FALSE(ini.WriteString("KONFIG", "verz1", "/a\r[X]"));
        EXPECT_FALSE(ini.WriteString("KONFIG", "verz1", std::string("/a\0b", 4)));
        EXPECT_FALSE(ini.WriteString("KONFIG", "eulaok", "1\n"));
        EXPECT_FALSE(ini.WriteString("KONFIG\n[X", "k", "v"));
        EXPECT_FALSE(ini.WriteString("KONFIG", "k\nx", "v"));
        EXPECT_FALSE(ini.WriteString("KON]FIG", "k", "v"));
        EXPECT_FALSE(ini.WriteString("KONFIG", "k=x", "v"));
        EXPECT_FALSE(ini.WriteString("KONFIG", "[X]", "v"));
        EXPECT_FALSE(ini.WriteString("KONFIG", "", "v"));
        EXPECT_FALSE(ini.Modified());
        // "=" and "#" inside values are fine: they are read back as they were written.
        EXPECT_TRUE(ini.WriteString("ENCODER", "ExtEncoderParamScale", "a=b; #c [d]"));
    }
    // Reopening shows that eulaok still reads as 0 and that only ENCODER was added.
    IniFile ini(f);
    EXPECT_FALSE(ini.ReadBool("KONFIG", "eulaok", true));
    EXPECT_EQ(ini.ReadString("ENCODER", "ExtEncoderParamScale", ""), "a=b; #c [d]");
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"KONFIG", "ENCODER"}));
}

namespace {

// Runs f in a child process (resource limits and signal dispositions stay there); returns
// the child's exit code.
template <typename F> int in_child(F &&f)
{
    // The fork keeps the resource limit and the signal change out of the test process. _exit ends
    // the child without running the parent's exit handlers or destructors.
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(f());
    int st = 0;
    ::waitpid(pid, &st, 0);
    // 100 means the child did not exit normally, for example because a signal killed it.
    return WIFEXITED(st) ? WEXITSTATUS(st) : 100;
}

// Counts the entries of a directory, or returns 0 if it cannot be opened; g_dir_read_name does not
// return "." or "..".
size_t count_entries(const std::string &dir)
{
    size_t n = 0;
    if (GDir *d = g_dir_open(dir.c_str(), 0, nullptr)) {
        while (g_dir_read_name(d)) ++n;
        g_dir_close(d);
    }
    return n;
}

}  // namespace

TEST(IniFile, FailedSaveLeavesTheOldFileIntact)
{
    TempDir t;
    const std::string f = t.file("s.ini");
    const std::string original = "; mine\n[KONFIG]\nUCOUNT=1\n";
    write_file(f, original);
    // The file system refuses to store more than 64 bytes per file.
    int code = in_child([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{64, 64};
        // Returns 2 so that a failed setrlimit shows up as a different exit code rather than as a
        // passing save.
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return 2;
        vx::set_message_handler([](vx::MsgKind, const std::string &) {});
        IniFile ini(f);
        ini.WriteString("KONFIG", "big", std::string(200, 'x'));
        // Exit code 0 means UpdateFile reported the failure.
        return ini.UpdateFile() ? 1 : 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(read_file(f), original);
    // Only the original file remains in the directory, so the save cleaned up its temporary file.
    EXPECT_EQ(count_entries(t.path()), 1u);  // no temporary file left
}

TEST(IniFile, UnreadableFileIsNeverOverwritten)
{
    TempDir t;
    // A folder where the file should be: cannot be read, so nothing may be saved over it.
    const std::string f = t.file("s.ini");
    ASSERT_EQ(::mkdir(f.c_str(), 0755), 0);
    std::vector<std::string> shown;
    auto old = vx::set_message_handler(
        [&](vx::MsgKind, const std::string &m) { shown.push_back(m); });
    {
        IniFile ini(f);
        EXPECT_FALSE(ini.ok());
        EXPECT_TRUE(ini.WriteString("A", "b", "c"));
        EXPECT_FALSE(ini.UpdateFile());
        EXPECT_FALSE(ini.LastError().empty());
    }
    vx::set_message_handler(old);
    // Exactly one message is shown, which means the explicit UpdateFile failure is not reported
    // through the handler and only the failed save at destruction is.
    EXPECT_EQ(shown.size(), 1u);  // the failed save at destruction is reported
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(IniFile, SaveKeepsModeAndWritesThroughASymlink)
{
    TempDir t;
    const std::string real = t.file("real.ini"), link = t.file("link.ini");
    write_file(real, "[A]\nx=1\n");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    {
        // Saving through the link keeps the link as a link, writes the new content into the target
        // and keeps the target's 0640 mode.
        IniFile ini(link);
        ini.WriteInteger("A", "x", 2);
        ASSERT_TRUE(ini.UpdateFile()) << ini.LastError();
    }
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(read_file(real), "[A]\nx=2\n");
}
