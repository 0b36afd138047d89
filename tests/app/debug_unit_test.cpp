// The last-actions log: the exact bytes of "debug.tmp", the ring, the size cap, dump and done.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/debug_unit.h"
#include "platform/messagesink.h"
#include "tests/support/testutil.h"

using vxtest::read_file;
using vxtest::TempDir;

namespace {

// Every used slot line starts with a time stamp of this form, day.month.year hour:minute:second,
// so the patterns can match any run time.
const std::string kstamp = R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)";

// The expected file text as a pattern: every time stamp matches any date and time.
std::regex filepattern(const std::string &header, const std::string &last,
                       const std::vector<std::string> &slots)
{
    // Each regex metacharacter gets a backslash in front of it ($& is the whole match), so header
    // text such as "7.23" matches only literally.
    auto esc = [](const std::string &s) {
        return std::regex_replace(s, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    };
    // The fixed layout is a header line, the "letzte aktion" line, an opening marker, one line per
    // slot, a closing marker and "(EOF)". Each line ends in CRLF, except that nothing follows
    // "(EOF)".
    std::string p = esc(header) + "\r\n" + esc("letzte aktion: " + last) + "\r\n" +
                    esc("->letzte Aktionen") + "\r\n";
    for (const auto &slot : slots)
        p += (slot == "-" ? std::string("-") : kstamp + esc(slot)) + "\r\n";
    p += esc("<-letzte Aktionen") + "\r\n" + esc("(EOF)");
    return std::regex(p);
}

struct LogFixture : ::testing::Test {
    TempDir dir;
    std::vector<std::string> warnings;
    vx::MessageHandler old;
    void SetUp() override
    {
        // The handler takes the log's lock itself: a box raised under the lock would hang.
        old = vx::set_message_handler([this](vx::MsgKind, const std::string &t) {
            Debug_IsActive();
            Debug_Log("from the message box");
            // The box texts are collected so tests can check that no warning, or exactly one, was
            // raised.
            warnings.push_back(t);
        });
    }
    void TearDown() override
    {
        // The log state is shared by the whole process, so each test closes it, keeping the file,
        // before the next test starts. The handler is restored only after Done, so any message
        // raised by Done still reaches this fixture.
        Debug_Done(false);
        vx::set_message_handler(old);
    }
    std::string file() const { return read_file(dir.file("debug.tmp")); }
};

}  // namespace

TEST_F(LogFixture, NotStartedDoesNothing)
{
    std::string out;
    // The check only runs if no earlier test in this process has started the log, because the
    // active flag is never reset.
    if (!Debug_IsActive()) {  // this process has not started the log yet
        debug_dump(out);
        EXPECT_EQ(out, "debugdump fehler: debug nicht aktiv!");
    }
    Debug_Done(false);
    Debug_Log("ignored");
    // An empty directory refuses to start and creates no file.
    EXPECT_FALSE(Debug_Init("h", ""));
    EXPECT_FALSE(vxtest::file_exists(dir.file("debug.tmp")));
}

TEST_F(LogFixture, OneEntryExactBytes)
{
    ASSERT_TRUE(Debug_Init("Vendrolix 7.23 RP: /a WP: /b", dir.path()));
    EXPECT_TRUE(Debug_IsActive());
    Debug_Log("Start");
    std::string f = file();
    ASSERT_GE(f.size(), 2u);
    // The written text is followed by two zero bytes. The dump gives back exactly the text before
    // them.
    EXPECT_EQ(f.substr(f.size() - 2), std::string(2, '\0'));
    std::string text = f.substr(0, f.size() - 2);
    EXPECT_TRUE(std::regex_match(text, filepattern("Vendrolix 7.23 RP: /a WP: /b", "Start",
                                                   {" (1)> Start", "-", "-", "-", "-"})))
        << text;
    std::string dump;
    debug_dump(dump);
    EXPECT_EQ(dump, text);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(LogFixture, SeventhEntryWrapsTheRing)
{
    ASSERT_TRUE(Debug_Init("H", dir.path() + "/"));
    for (int i = 1; i <= 7; ++i) Debug_Log("e" + std::to_string(i));
    std::string f = file();
    std::string text = f.substr(0, f.find('\0'));
    // There are five slots: entry n goes to slot (n-1) mod 5, and its number counts every entry.
    // After seven entries, e6 has overwritten slot 0 and e7 slot 1, while slots 2 to 4 still hold
    // e3 to e5. The trailing slash on the directory is accepted.
    EXPECT_TRUE(std::regex_match(
        text, filepattern("H", "e7", {" (6)> e6", " (7)> e7", " (3)> e3", " (4)> e4", " (5)> e5"})))
        << text;
    EXPECT_EQ(f.size(), text.size() + 2);
}

TEST_F(LogFixture, ShorterRewriteLeavesOldBytesAfterTheZeros)
{
    ASSERT_TRUE(Debug_Init("H", dir.path()));
    Debug_Log(std::string(300, 'x'));
    size_t longsize = file().size();
    // A new log starts afresh over the same file, which is not truncated.
    ASSERT_TRUE(Debug_Init("H", dir.path()));
    Debug_Log("y");
    std::string f = file();
    // The file is not truncated, so it keeps the size of the long run. The bytes after the zeros
    // belong to the old text, and the dump stops at the first zero.
    EXPECT_EQ(f.size(), longsize);
    std::string dump;
    debug_dump(dump);
    EXPECT_EQ(dump, f.substr(0, f.find('\0')));
    EXPECT_NE(dump.find(" (1)> y\r\n"), std::string::npos);
}

TEST_F(LogFixture, CapAndLowBytes)
{
    ASSERT_TRUE(Debug_Init("H", dir.path()));
    // Each character above U+00FF keeps its low byte: U+20AC becomes 0xAC.
    Debug_Log("\xE2\x82\xAC \xC3\xA4");
    std::string dump;
    debug_dump(dump);
    // In the dump the byte 0xAC reads as U+00AC, which is C2 AC in UTF-8. The file holds the
    // single bytes AC and E4.
    EXPECT_NE(dump.find("letzte aktion: \xC2\xAC \xC3\xA4\r\n"), std::string::npos) << dump;
    EXPECT_NE(file().find("letzte aktion: \xAC \xE4\r\n"), std::string::npos);

    // Longer than 10240 characters: exactly the first 10240 are written, without "(EOF)".
    std::string big(6000, 'z');
    // The entry appears both in the "letzte aktion" line and in its slot, so the text passes 12000
    // characters and is cut at the cap, leaving no room for the zeros or "(EOF)".
    Debug_Log(big);
    std::string f = file();
    ASSERT_EQ(f.size(), 10240u);
    EXPECT_EQ(f.find('\0'), std::string::npos);
    EXPECT_EQ(f.find("(EOF)"), std::string::npos);
    debug_dump(dump);
    // The same 10240 characters; the two in slot 0 above U+007F take two bytes each in UTF-8.
    EXPECT_EQ(dump.size(), f.size() + 2);
    EXPECT_TRUE(dump.substr(dump.size() - 100) == f.substr(f.size() - 100));
}

TEST_F(LogFixture, DoneAndDeleteAndDumpTexts)
{
    ASSERT_TRUE(Debug_Init("H", dir.path()));
    Debug_Log("a");
    // After Done(false) the log still counts as active, but it neither writes nor dumps.
    // Done(true) then deletes the file.
    EXPECT_TRUE(Debug_Done(false));
    EXPECT_TRUE(Debug_IsActive());
    std::string before = file();
    Debug_Log("ignored after done");
    EXPECT_EQ(file(), before);
    std::string dump;
    debug_dump(dump);
    EXPECT_EQ(dump, "debugdump fehler: debugdatei nicht offen!");
    EXPECT_TRUE(Debug_Done(true));
    EXPECT_FALSE(vxtest::file_exists(dir.file("debug.tmp")));

    // A directory that does not exist makes Init fail. It raises exactly one warning, whose text
    // starts with "Debug_Init Fehler!" and a CR.
    EXPECT_FALSE(Debug_Init("H", dir.file("missing/folder")));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("Debug_Init Fehler!\r", 0), 0u) << warnings[0];
}

TEST_F(LogFixture, EntriesFromManyThreadsNeverInterleave)
{
    ASSERT_TRUE(Debug_Init("H", dir.path()));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) Debug_Log("thread " + std::to_string(t));
        });
    for (auto &th : threads) th.join();
    std::string dump;
    debug_dump(dump);
    // Eight threads times 200 entries gives 1600. The counter reaches 1600 and never 1601, so no
    // entry is lost or counted twice, and the file still ends with its "(EOF)".
    EXPECT_NE(dump.find(" (1600)> thread "), std::string::npos);
    EXPECT_EQ(dump.find("(1601)"), std::string::npos);
    EXPECT_EQ(dump.substr(dump.size() - 5), "(EOF)");
}
