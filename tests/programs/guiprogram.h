// Helpers of the program tests: a private X server per test, xdotool, and a GUI program
// started in a private HOME.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include "tests/support/testutil.h"

namespace guiprogram {

// A private X server for one test, so that windows of tests running at the same time never
// overlap the ones clicked here. Children and xdotool get its DISPLAY.
class PrivateDisplay {
public:
    PrivateDisplay()
    {
        // Display numbers are spread out and every server is checked with a real connection
        // before use: a number just given up by another test's server can still lose its
        // socket to that server's shutdown. The server never resets (-noreset), and the
        // checking connection stays open for the whole test as well: an X server whose last
        // client leaves resets itself by default, and a program connecting during that reset
        // is refused.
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
            execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-noreset", "-screen",
                   "0", "1280x1024x24", "-nolisten", "tcp", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string reported;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') reported += c;
        close(fds[0]);
        return pid_ > 0 && reported == number;
    }
    // Opens the connection that is held until the server stops.
    bool accepts_connections(const std::string &display)
    {
        for (int i = 0; i < 20; ++i) {
            if (Display *d = XOpenDisplay(display.c_str())) {
                held_ = d;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    void stop()
    {
        if (held_) XCloseDisplay(held_);
        held_ = nullptr;
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    pid_t pid_ = -1;
    Display *held_ = nullptr;
    bool ok_ = false;
    std::string saved_;
};

// xdotool with a time limit.
inline vxtest::RunResult xdo(std::vector<std::string> args)
{
    args.insert(args.begin(), {"timeout", "10", "xdotool"});
    return vxtest::run(args);
}

// A GUI program started in a private HOME.
class GuiProcess {
public:
    GuiProcess(const std::string &program, const std::string &home,
               const std::vector<std::string> &args = {})
    {
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            setenv("HOME", home.c_str(), 1);
            setenv("LANG", "de_DE.UTF-8", 1);
            setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
            execv(program.c_str(), argv.data());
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

inline bool have_gui_tools()
{
    return vxtest::have_program("xdotool") && vxtest::have_program("Xvfb") &&
           vxtest::have_program("timeout");
}

// A test that runs a program on a private X server of its own; skipped without the tools. A
// fixture that extends SetUp calls this one first and returns when it skipped or failed.
class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_gui_tools()) GTEST_SKIP() << "no Xvfb or xdotool";
        display_.emplace();
        ASSERT_TRUE(display_->ok()) << "Xvfb did not start";
    }
    bool setupstopped() const { return IsSkipped() || HasFatalFailure(); }

private:
    std::optional<PrivateDisplay> display_;
};

}  // namespace guiprogram
