// Helpers of the program tests: a private X server per test, xdotool, and a GUI program
// started in a private HOME.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tests/support/testutil.h"

namespace guiprogram {

using vxtest::kPatience;
using vxtest::wait_until;

// Ignores X errors while it lives: the program's windows come and go under the test, and the
// handler GTK installed in the test process would end the whole test on the first one.
struct Guard {
    static int ignore(Display *, XErrorEvent *) { return 0; }
    int (*old)(Display *, XErrorEvent *) = XSetErrorHandler(ignore);
    ~Guard() { XSetErrorHandler(old); }
};

// A connection of the test's own to the display the program shows on, for reading the state of
// its windows. X errors (a window that went away meanwhile) only make the calls fail.
class XView {
public:
    XView() : d_(XOpenDisplay(nullptr)) {}
    ~XView()
    {
        if (d_) XCloseDisplay(d_);
    }
    XView(const XView &) = delete;
    XView &operator=(const XView &) = delete;
    Display *display() const { return d_; }

    struct Rect {
        int x = 0, y = 0, w = 0, h = 0;
        bool contains(int px, int py) const
        {
            return px >= x && py >= y && px < x + w && py < y + h;
        }
    };
    // The viewable input-only windows below `top`, in its client coordinates. GTK gives every
    // button, check box and radio button one of these once it is realized and shown.
    std::vector<Rect> controls(Window top)
    {
        std::vector<Rect> out;
        if (d_) collect(top, top, out);
        return out;
    }
    // The rectangle of the control at a point, if one is there.
    std::optional<Rect> control_at(Window top, int x, int y)
    {
        std::optional<Rect> best;
        for (const Rect &r : controls(top))
            if (r.contains(x, y) && (!best || r.w * r.h < best->w * best->h)) best = r;
        return best;
    }
    // The viewable pop-up windows (menus, tooltips) on the screen.
    std::vector<Window> popups()
    {
        std::vector<Window> out;
        if (!d_) return out;
        Guard g;
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d_, DefaultRootWindow(d_), &root, &parent, &children, &n)) return out;
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(d_, children[i], &a) && a.map_state == IsViewable &&
                a.override_redirect)
                out.push_back(children[i]);
        }
        if (children) XFree(children);
        return out;
    }
    // The pixels of the window as the screen shows them; empty when they cannot be read.
    std::vector<unsigned long> pixels(Window w)
    {
        std::vector<unsigned long> out;
        if (!d_) return out;
        Guard g;
        XWindowAttributes a;
        if (!XGetWindowAttributes(d_, w, &a) || a.map_state != IsViewable) return out;
        XImage *img = XGetImage(d_, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
        XSync(d_, False);
        if (!img) return out;
        out.reserve(size_t(a.width) * size_t(a.height) + 2);
        out.push_back(a.width);
        out.push_back(a.height);
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) out.push_back(XGetPixel(img, x, y));
        XDestroyImage(img);
        return out;
    }
    // Whether two pictures of one window differ anywhere outside the rectangle.
    static bool differ_outside(const std::vector<unsigned long> &a,
                               const std::vector<unsigned long> &b, const Rect &skip)
    {
        if (a.size() < 2 || b.size() < 2) return false;
        if (a[0] != b[0] || a[1] != b[1]) return true;
        const int w = int(a[0]), h = int(a[1]);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (!skip.contains(x, y) && a[2 + size_t(y) * w + x] != b[2 + size_t(y) * w + x])
                    return true;
        return false;
    }

private:
    void collect(Window top, Window w, std::vector<Rect> &out)
    {
        Guard g;
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d_, w, &root, &parent, &children, &n)) return;
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(d_, children[i], &a) || a.map_state != IsViewable) continue;
            if (a.c_class == InputOnly) {
                int x = 0, y = 0;
                Window child;
                if (XTranslateCoordinates(d_, children[i], top, 0, 0, &x, &y, &child))
                    out.push_back(Rect{x, y, a.width, a.height});
            } else {
                collect(top, children[i], out);
            }
        }
        if (children) XFree(children);
    }

    Display *d_;
};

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
    // Ends the server now: every program shown on it loses its connection.
    void end_server() { stop(); }

private:
    // Starts Xvfb on the display and waits until it reports that it is ready.
    bool start(const std::string &number)
    {
        int fds[2];
        if (pipe(fds) != 0) return false;
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // The server ends with the test process, also when that one dies without its
            // destructors: it holds the test's output, for which the test runner waits.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);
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
        // The server reported that it is ready; a refusal can only be a passing one.
        return wait_until([&] { return (held_ = XOpenDisplay(display.c_str())) != nullptr; },
                          std::chrono::milliseconds(100));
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
    args.insert(args.begin(), {"timeout", "60", "xdotool"});
    return vxtest::run(args);
}

// A GUI program started in a private HOME, with native X windows for its controls. The
// desktop's handler it would start is the test runner's recording stand-in, which writes to a
// file of this HOME (opened()); the text cursor does not blink, so a picture of a window
// changes only when the program changes it.
class GuiProcess {
public:
    GuiProcess(const std::string &program, const std::string &home,
               const std::vector<std::string> &args = {})
        : record_(home + "/opened-by-handler.txt")
    {
        vxtest::write_file(home + "/.gtkrc-2.0", "gtk-cursor-blink = 0\n");
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            setenv("HOME", home.c_str(), 1);
            setenv("LANG", "de_DE.UTF-8", 1);
            setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
            setenv("VXTEST_OPENED", record_.c_str(), 1);
            // Every GTK window is an X window of its own, so that the test can see which
            // controls are shown (XView::controls) instead of guessing by time.
            setenv("GDK_NATIVE_WINDOWS", "1", 1);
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
    // What the program handed to the desktop's handler, one line a call.
    std::vector<std::string> opened() const { return vxtest::handler_calls(record_); }
    // The id of a visible window of this process whose title matches the pattern, or "". The
    // default waits as long as anything the program must do; a short look passes fewer tenths.
    std::string wait_window(const std::string &pattern, int tenths = kPatience.count() * 10)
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
    // Clicks at a point of a window (client coordinates). The server delivers the pointer's
    // move before the click, in order.
    void click(const std::string &window, int x, int y)
    {
        xdo({"mousemove", "--sync", "--window", window, std::to_string(x), std::to_string(y)});
        xdo({"click", "1"});
    }
    // Waits until a button (check box, radio button) is shown at the point; false when none
    // comes.
    bool wait_control(const std::string &window, int x, int y)
    {
        XView v;
        const Window w = std::stoul(window);
        return wait_until([&] { return has_exited() || v.control_at(w, x, y).has_value(); }) &&
               !has_exited();
    }
    // Clicks the button at the point once it is shown; false when it never is.
    bool click_control(const std::string &window, int x, int y)
    {
        if (!wait_control(window, x, y)) return false;
        click(window, x, y);
        return true;
    }
    // Clicks the button at the point once it is shown, then waits until the window shows the
    // click's effect: a change anywhere but on the button itself (which only shows its focus),
    // after which two looks in a row see the same picture. False when no change comes.
    bool click_and_wait_change(const std::string &window, int x, int y)
    {
        if (!wait_control(window, x, y)) return false;
        XView v;
        const Window w = std::stoul(window);
        XView::Rect skip = *v.control_at(w, x, y);
        skip = {skip.x - 6, skip.y - 6, skip.w + 12, skip.h + 12};
        park_pointer();
        const auto before = v.pixels(w);
        click(window, x, y);
        park_pointer();
        if (!wait_until([&] { return XView::differ_outside(before, v.pixels(w), skip); }))
            return false;
        auto last = v.pixels(w);
        return wait_until(
            [&] {
                auto now = v.pixels(w);
                const bool same = now == last;
                last = std::move(now);
                return same;
            },
            std::chrono::milliseconds(150));
    }
    // Clicks the button at the point, which ends a modal showing of the window, and waits until
    // the window was hidden and shown again; false when it was not.
    bool click_and_wait_reshown(const std::string &window, int x, int y)
    {
        if (!wait_control(window, x, y)) return false;
        XView v;
        const Window w = std::stoul(window);
        XSelectInput(v.display(), w, StructureNotifyMask);
        XSync(v.display(), False);
        click(window, x, y);
        bool unmapped = false;
        return wait_until([&] {
                   while (XPending(v.display())) {
                       XEvent e;
                       XNextEvent(v.display(), &e);
                       if (e.type == UnmapNotify && e.xunmap.window == w) unmapped = true;
                       if (e.type == MapNotify && e.xmap.window == w && unmapped) return true;
                   }
                   return has_exited();
               }) &&
               !has_exited();
    }
    // Clicks the menu title at the point once it is shown and waits until its menu pops up;
    // false when none does.
    bool open_menu(const std::string &window, int x, int y)
    {
        if (!wait_control(window, x, y)) return false;
        XView v;
        const std::vector<Window> before = v.popups();
        click(window, x, y);
        return wait_until([&] {
            for (Window w : v.popups())
                if (std::find(before.begin(), before.end(), w) == before.end()) return true;
            return false;
        });
    }
    // Waits until the window is no longer shown (or the program has ended); false when it stays.
    bool wait_gone(const std::string &window)
    {
        return wait_until([&] {
            if (has_exited()) return true;
            auto r = xdo({"search", "--all", "--onlyvisible", "--pid", std::to_string(pid_), "."});
            const std::vector<std::string> shown = vxtest::split_lines(r.out);
            return std::find(shown.begin(), shown.end(), window) == shown.end();
        });
    }
    // Asks the window to close as a window manager does (WM_DELETE_WINDOW).
    void request_close(const std::string &window)
    {
        XView v;
        Display *d = v.display();
        if (!d) return;
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = std::stoul(window);
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        // The window may be gone by now (an earlier request closed it).
        Guard g;
        XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
        XSync(d, False);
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
            status_ = status;
            code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return exited_;
    }
    // Waits for the end; the exit code, or -2 when it still runs after the patience ran out.
    int wait_exit()
    {
        wait_until([&] { return has_exited(); });
        return exited_ ? code_ : -2;
    }
    // The wait status once the program has ended (ended by a signal: WIFSIGNALED).
    int wait_status() const { return status_; }
    pid_t pid() const { return pid_; }
    void terminate()
    {
        if (has_exited()) return;
        kill(pid_, SIGTERM);
        wait_exit();
    }

private:
    // The pointer rests in the screen's far corner, away from every window the tests click.
    static void park_pointer() { xdo({"mousemove", "--sync", "1279", "1023"}); }

    std::string record_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int code_ = -1;
    int status_ = 0;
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
