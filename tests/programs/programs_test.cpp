// The programs start: the image decoder answers a short command line with its error; the main
// program asks for the agreement on its first start, ends when it is declined, and shows its
// main window once it is given.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <random>
#include <csignal>
#include <optional>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include "tests/support/testutil.h"

using vxtest::built_program;
using vxtest::run;

TEST(ImgDecoderProgram, TooFewArgumentsIsAParameterError)
{
    auto r = run({built_program("vendroliximgdecoder")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "Exception: parametererror (count)\n");
    EXPECT_EQ(r.err, "");
}

namespace {

// A private X server for one test, so that windows of tests running at the same time never
// overlap the ones clicked here. Children and xdotool get its DISPLAY.
class PrivateDisplay {
public:
    PrivateDisplay()
    {
        // Display numbers are spread out and every server is checked with a real connection
        // before use: a number just given up by another test's server can still lose its
        // socket to that server's shutdown.
        std::mt19937 pick(static_cast<unsigned>(getpid()) * 7919u +
                          static_cast<unsigned>(time(nullptr)));
        for (int attempt = 0; attempt < 8 && !ok_; ++attempt) {
            std::string number = std::to_string(100 + pick() % 800);
            if (start(number) && accepts_connections(":" + number)) {
                saved_ = getenv("DISPLAY") ? getenv("DISPLAY") : "";
                setenv("DISPLAY", (":" + number).c_str(), 1);
                ok_ = true;
            } else {
                stop();
            }
        }
    }
    ~PrivateDisplay()
    {
        if (ok_) setenv("DISPLAY", saved_.c_str(), 1);
        stop();
    }
    bool ok() const { return ok_; }

private:
    // Starts Xvfb on the display and waits until it reports that it is ready.
    bool start(const std::string &number)
    {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            std::string display = ":" + number;
            execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0",
                   "1280x1024x24", "-nolisten", "tcp", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string reported;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') reported += c;
        close(fds[0]);
        return pid_ > 0 && reported == number;
    }
    static bool accepts_connections(const std::string &display)
    {
        for (int i = 0; i < 20; ++i) {
            if (Display *d = XOpenDisplay(display.c_str())) {
                XCloseDisplay(d);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    pid_t pid_ = -1;
    bool ok_ = false;
    std::string saved_;
};

// xdotool with a time limit.
vxtest::RunResult xdo(std::vector<std::string> args)
{
    args.insert(args.begin(), {"timeout", "10", "xdotool"});
    return run(args);
}

// A GUI program started in a private HOME.
class GuiProcess {
public:
    GuiProcess(const std::string &program, const std::string &home)
    {
        pid_ = fork();
        if (pid_ == 0) {
            setenv("HOME", home.c_str(), 1);
            setenv("LANG", "de_DE.UTF-8", 1);
            setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
            execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    ~GuiProcess()
    {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The id of a visible window of this process whose title matches the pattern, or "".
    std::string wait_window(const std::string &pattern, int tenths = 300)
    {
        for (int i = 0; i < tenths; ++i) {
            auto r = xdo({"search", "--all", "--onlyvisible", "--pid", std::to_string(pid_),
                          "--name", pattern});
            if (r.exit_code == 0 && !r.out.empty()) return r.out.substr(0, r.out.find('\n'));
            if (has_exited()) return {};
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return {};
    }
    // Clicks at a point of a window (client coordinates).
    void click(const std::string &window, int x, int y)
    {
        xdo({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        xdo({"click", "1"});
    }
    void key(const std::string &window, const std::string &key)
    {
        xdo({"windowfocus", "--sync", window});
        xdo({"key", "--window", window, key});
    }
    bool has_exited()
    {
        if (exited_) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return exited_;
    }
    // Waits up to 30 s for the end; the exit code, or -2 when it still runs.
    int wait_exit()
    {
        for (int i = 0; i < 300 && !has_exited(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return exited_ ? code_ : -2;
    }
    void terminate()
    {
        if (has_exited()) return;
        kill(pid_, SIGTERM);
        wait_exit();
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int code_ = -1;
};

bool have_gui_tools()
{
    return vxtest::have_program("xdotool") && vxtest::have_program("Xvfb") &&
           vxtest::have_program("timeout");
}

bool is_dir(const std::string &p)
{
    struct stat st {};
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Positions of the agreement window's buttons (centres, client coordinates).
constexpr int agree_x = 258, agree_y = 406, decline_x = 459, decline_y = 406;

}  // namespace

// Each test of the main program runs it on a private X server of its own.
class MainProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_gui_tools()) GTEST_SKIP() << "no Xvfb or xdotool";
        display_.emplace();
        ASSERT_TRUE(display_->ok()) << "Xvfb did not start";
    }

private:
    std::optional<PrivateDisplay> display_;
};

TEST_F(MainProgram, DecliningTheAgreementEndsTheProgramAndWritesNothing)
{
    vxtest::TempDir home;
    GuiProcess p(built_program("Vendrolix"), home.path());
    std::string w = p.wait_window("^Lizenzabkommen$");
    ASSERT_FALSE(w.empty()) << "the agreement window did not appear";
    EXPECT_TRUE(p.wait_window("^Vendrolix - v", 5).empty()) << "no main window before it";
    p.click(w, decline_x, decline_y);
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_FALSE(vxtest::file_exists(home.file(".Vendrolix/Vendrolix.ini")));
}

TEST_F(MainProgram, AgreeingShowsTheMainWindowAndIsRemembered)
{
    vxtest::TempDir home;
    {
        GuiProcess p(built_program("Vendrolix"), home.path());
        std::string w = p.wait_window("^Lizenzabkommen$");
        ASSERT_FALSE(w.empty()) << "the agreement window did not appear";
        p.click(w, agree_x, agree_y);
        std::string m = p.wait_window("^Vendrolix - v");
        ASSERT_FALSE(m.empty()) << "the main window did not appear";
        auto geo = xdo({"getwindowgeometry", m});
        EXPECT_NE(geo.out.find("1000x"), std::string::npos) << geo.out;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        p.terminate();
    }
    const std::string ini = vxtest::read_file(home.file(".Vendrolix/Vendrolix.ini"));
    EXPECT_NE(ini.find("eulaok=1"), std::string::npos) << ini;
    EXPECT_NE(ini.find("UCOUNT=1"), std::string::npos) << ini;
    EXPECT_TRUE(is_dir(home.file(".Vendrolix/Konfigs")));
    EXPECT_TRUE(is_dir(home.file(".Vendrolix/Backup")));

    // The next start goes straight to the main window.
    GuiProcess again(built_program("Vendrolix"), home.path());
    EXPECT_FALSE(again.wait_window("^Vendrolix - v").empty())
        << "ended early: " << again.has_exited() << " exit code " << again.wait_exit() << "\n"
        << vxtest::read_file(home.file(".Vendrolix/Vendrolix.ini"));
    EXPECT_TRUE(again.wait_window("^Lizenzabkommen$", 3).empty());
    again.terminate();
}

TEST_F(MainProgram, UncreatableConfigurationDirectoryEndsWithTheDirectoryError)
{
    vxtest::TempDir home;
    // A file where the configuration directory belongs: it cannot be made.
    vxtest::write_file(home.file(".Vendrolix"), "in the way");
    GuiProcess p(built_program("Vendrolix"), home.path());
    bool saw_directory_error = false;
    for (int box = 0; box < 3 && !p.has_exited(); ++box) {
        std::string w = p.wait_window(".", box == 0 ? 300 : 100);
        if (w.empty()) break;
        auto name = xdo({"getwindowname", w});
        EXPECT_EQ(name.out.find("Lizenzabkommen"), std::string::npos) << "no agreement window";
        EXPECT_EQ(name.out.find("Vendrolix - v"), std::string::npos) << "no main window";
        p.key(w, "Return");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        saw_directory_error = true;
    }
    EXPECT_TRUE(saw_directory_error);
    EXPECT_EQ(p.wait_exit(), 1);
    EXPECT_EQ(vxtest::read_file(home.file(".Vendrolix")), "in the way");
    EXPECT_FALSE(vxtest::file_exists(home.file("Vendrolix.ini")));
}

// The settings command of the main window's "Konfiguration" menu opens the settings dialog.
TEST_F(MainProgram, TheConfigurationMenuOpensTheSettingsDialog)
{
    vxtest::TempDir home;
    ASSERT_EQ(mkdir(home.file(".Vendrolix").c_str(), 0755), 0);
    vxtest::write_file(home.file(".Vendrolix/Vendrolix.ini"), "[KONFIG]\neulaok=1\n");
    GuiProcess p(built_program("Vendrolix"), home.path());
    std::string m = p.wait_window("^Vendrolix - v");
    ASSERT_FALSE(m.empty()) << "the main window did not appear";
    EXPECT_TRUE(p.wait_window("^Einstellungen$", 5).empty());
    // The menu title, then its item "Decoder-/Encodereinstellungen" (client coordinates).
    p.click(m, 141, 13);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    p.click(m, 225, 129);
    EXPECT_FALSE(p.wait_window("^Einstellungen$").empty()) << "no settings dialog";
    p.terminate();
}
