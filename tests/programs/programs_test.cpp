// The three programs start: the image decoder answers a short command line with its error,
// the GUI programs show a window under the test display.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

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

// Starts a GUI program in a private HOME, waits until a window with the title appears on the
// display (xdotool), then closes it. Returns true when the window appeared.
bool gui_program_shows_window(const std::string &program, const std::string &title_prefix)
{
    if (!vxtest::have_program("xdotool")) return false;
    vxtest::TempDir home;
    pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", home.path().c_str(), 1);
        execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    bool seen = false;
    for (int i = 0; i < 100 && !seen; ++i) {
        auto r = run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid),
                      "--name", "^" + title_prefix});
        seen = r.exit_code == 0 && !r.out.empty();
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return seen;
}

}  // namespace

TEST(GuiPrograms, MainProgramShowsItsWindow)
{
    if (!vxtest::g_have_display) GTEST_SKIP() << "no display";
    EXPECT_TRUE(gui_program_shows_window(built_program("Vendrolix"), "Vendrolix"));
}
