// A part of a test that runs as a program of its own: the test runner is started again (fork and
// exec) with the name of a scenario, which runs before any test of that fresh runner and whose
// result is the runner's exit code, unless the scenario ends the process otherwise (a signal).
// The fresh runner has the test's display (or none) and an X connection of its own: a plain fork
// of a runner that drives windows would share the parent's connection.
//
//   VXTEST_CHILD_SCENARIO(name) { ...; return 0; }        at namespace scope
//   pid_t pid = vxtest::start_child_scenario("name", {"VAR=value"}, true);
//   int status = vxtest::wait_child(pid);                   WIFSIGNALED(status) ...
#pragma once

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/testutil.h"

namespace vxtest {

inline std::map<std::string, std::function<int()>> &child_scenarios()
{
    static std::map<std::string, std::function<int()>> all;
    return all;
}

struct ChildScenarioRegistration {
    ChildScenarioRegistration(const char *name, std::function<int()> fn)
    {
        child_scenarios()[name] = std::move(fn);
    }
};

// In a runner started by start_child_scenario: runs the scenario (after the runner's start, so
// GTK is initialised when there is a display), then ends the process with its result.
class ChildScenarioEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char *name = std::getenv("VXTEST_CHILD_SCENARIO");
        if (!name) return;
        auto it = child_scenarios().find(name);
        const int code = it == child_scenarios().end() ? 125 : it->second();
        std::fflush(nullptr);
        _exit(code);
    }
};

inline const bool child_scenario_environment =
    (::testing::AddGlobalTestEnvironment(new ChildScenarioEnvironment), true);

// Starts this runner again for the scenario `name`, with the variables `env` ("NAME=value") set
// and, unless `display`, no DISPLAY. The child leads a process group of its own and has no core
// dump. Returns its pid, or -1.
inline pid_t start_child_scenario(const std::string &name, const std::vector<std::string> &env,
                                  bool display)
{
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    // Only the running test is chosen, so that the environments are set up (they are not without
    // a test to run); the scenario ends the runner before it runs.
    const std::string filter = std::string("--gtest_filter=") + t->test_suite_name() + "." +
                               t->name();
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return -1;
    exe[n] = '\0';
    std::vector<std::string> vars = env;
    vars.push_back("VXTEST_CHILD_SCENARIO=" + name);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        const rlimit nocore{0, 0};
        ::setrlimit(RLIMIT_CORE, &nocore);
        for (const std::string &v : vars) {
            const size_t eq = v.find('=');
            ::setenv(v.substr(0, eq).c_str(), v.substr(eq + 1).c_str(), 1);
        }
        if (!display) ::unsetenv("DISPLAY");
        ::execl(exe, exe, filter.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    return pid;
}

// The wait status of the child once it has ended; a child still running after the tests'
// patience is killed (and then shows SIGKILL).
inline int wait_child(pid_t pid)
{
    int status = 0;
    pid_t r = 0;
    const bool ended = wait_until([&] {
        r = ::waitpid(pid, &status, WNOHANG);
        return r != 0;
    });
    if (!ended) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return status;
}

// While it lives, this process adopts what its children's processes leave behind (a subreaper),
// so that a test sees a child the program did not reap; at its end whatever came here is ended
// and reaped, so that a failing test leaves nothing running.
class Subreaper {
public:
    Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~Subreaper()
    {
        for (int round = 0; round < 100; ++round) {
            const std::vector<long> kids = own_children();
            if (kids.empty()) break;
            for (long k : kids) {
                ::kill(static_cast<pid_t>(k), SIGKILL);
                ::waitpid(static_cast<pid_t>(k), nullptr, 0);
            }
        }
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
    Subreaper(const Subreaper &) = delete;
    Subreaper &operator=(const Subreaper &) = delete;
};

// "signal 15", "exit 0": the wait status as a text, for the failure messages.
inline std::string status_text(int status)
{
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    return "status " + std::to_string(status);
}

}  // namespace vxtest

#define VXTEST_CHILD_SCENARIO_CAT2(a, b) a##b
#define VXTEST_CHILD_SCENARIO_CAT(a, b) VXTEST_CHILD_SCENARIO_CAT2(a, b)
#define VXTEST_CHILD_SCENARIO(name)                                                          \
    static int VXTEST_CHILD_SCENARIO_CAT(child_scenario_, name)();                           \
    static const ::vxtest::ChildScenarioRegistration VXTEST_CHILD_SCENARIO_CAT(              \
        child_scenario_reg_, name)(#name, VXTEST_CHILD_SCENARIO_CAT(child_scenario_, name)); \
    static int VXTEST_CHILD_SCENARIO_CAT(child_scenario_, name)()
