// The process layer's children and the program's ending by a signal: a child runs in a process
// group of its own (a terminal's Ctrl+C does not reach it), so the ending must end it, with what
// it started, and reap it, while the thread that started it still waits for it.
#include <glib.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/os_api_unit.h"
#include "platform/termination.h"
#include "tests/support/childscenario.h"
#include "tests/support/testutil.h"

namespace {

using vxtest::env_var;
using vxtest::numbers_in;

}  // namespace

// A worker runs a script through the process layer (VXT_HOW: "wait" or "streams"); the script
// writes its number and its own child's to VXT_DIR/pids, then waits. Then the signal comes.
VXTEST_CHILD_SCENARIO(process_layer_child)
{
    vx::install_termination_handling();
    const std::string pids = env_var("VXT_DIR") + "/pids";
    const std::vector<std::string> argv{"/bin/sh", "-c",
                                        "echo $$ > '" + pids + ".tmp'; sleep 1000 & echo $! >> '" +
                                            pids + ".tmp'; mv '" + pids + ".tmp' '" + pids +
                                            "'; wait"};
    const bool streams = env_var("VXT_HOW") == "streams";
    std::thread worker([&] {
        std::string out, err;
        if (streams) runprocesstostreams(argv, out, err, 600000);
        else runprocesswait(argv, err, 600000);
        // The child was ended by the ending, which ends the program before this returns.
        _exit(3);
    });
    worker.detach();
    if (!vxtest::wait_until([&] { return numbers_in(pids).size() == 2; })) return 4;
    raise(SIGTERM);
    for (;;) g_main_context_iteration(nullptr, TRUE);
}

TEST(ProcessLayerTermination, TheEndingEndsAndReapsAChildStillWaitedFor)
{
    const vxtest::Subreaper adopt;
    for (const char *how : {"wait", "streams"}) {
        SCOPED_TRACE(how);
        vxtest::TempDir d;
        const pid_t pid = vxtest::start_child_scenario(
            "process_layer_child", {"VXT_DIR=" + d.path(), std::string("VXT_HOW=") + how}, false);
        ASSERT_GT(pid, 0);
        const int status = vxtest::wait_child(pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
            << vxtest::status_text(status);
        const std::vector<long> pids = numbers_in(d.file("pids"));
        ASSERT_EQ(pids.size(), 2u);
        // Reaped by the program (else it would have come to this process).
        const vxtest::ProcessState child = vxtest::process_state(pids[0]);
        EXPECT_EQ(child.state, 0) << "the child " << pids[0] << " is left (state " << child.state
                                  << ")";
        const vxtest::ProcessState grandchild = vxtest::process_state(pids[1]);
        EXPECT_TRUE(grandchild.state == 0 || grandchild.state == 'Z')
            << "what the child started runs on (state " << grandchild.state << ")";
    }
}
