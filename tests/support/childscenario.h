// A part of a test that runs as a program of its own: the test runner is started again (fork and
// exec) with the name of a scenario, which runs before any test of that fresh runner and whose
// result is the runner's exit code, unless the scenario ends the process otherwise (a signal).
// The fresh runner has the test's display (or none) and an X connection of its own: a plain fork
// of a runner that drives windows would share the parent's connection.
//
//   VXTEST_CHILD_SCENARIO(name) { ...; return 0; }        at namespace scope
//   pid_t pid = vxtest::start_child_scenario("name", {"VAR=value"}, true);
//   int status = vxtest::wait_child(pid);                   vxtest::ended_by(status, SIGTERM)
//
// start_runner starts the runner again with arguments of the caller's choice (signalchild.h runs
// one test of it that way), start_runner_as another program (or the runner by another name) in the
// same way; a Subreaper lists and ends what the child left behind.
#pragma once

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/testutil.h"

extern char **environ;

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

// Starts the program `argv` (argv[0] its path) with this runner's environment, the variables
// `env` ("NAME=value", in place of any of the same name) and, unless `display`, no DISPLAY. The
// child leads a process group of its own and dumps no core. Everything the child needs is made
// before the fork, so that the forked copy of a runner with threads only calls what is safe
// there. Returns its pid, or -1.
inline pid_t start_runner_as(const std::vector<std::string> &argv,
                             const std::vector<std::string> &env, bool display)
{
    if (argv.empty()) return -1;
    std::vector<std::string> vars;
    for (char **e = environ; *e; ++e) {
        const std::string v = *e;
        if (!display && v.rfind("DISPLAY=", 0) == 0) continue;
        const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string &w) {
            return v.rfind(w.substr(0, w.find('=') + 1), 0) == 0;
        });
        if (!replaced) vars.push_back(v);
    }
    vars.insert(vars.end(), env.begin(), env.end());
    std::vector<char *> envp;
    for (std::string &v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = argv;
    std::vector<char *> args;
    for (std::string &w : words) args.push_back(w.data());
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        const rlimit nocore{0, 0};
        ::setrlimit(RLIMIT_CORE, &nocore);
        ::execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// Starts this test runner again with the arguments `args`; otherwise as start_runner_as.
inline pid_t start_runner(const std::vector<std::string> &args, const std::vector<std::string> &env,
                          bool display)
{
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return -1;
    exe[n] = '\0';
    std::vector<std::string> argv{exe};
    argv.insert(argv.end(), args.begin(), args.end());
    return start_runner_as(argv, env, display);
}

// Starts this runner again for the scenario `name`, with the variables `env` ("NAME=value") set
// and, unless `display`, no DISPLAY (see start_runner). Returns its pid, or -1.
inline pid_t start_child_scenario(const std::string &name, const std::vector<std::string> &env,
                                  bool display)
{
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    // Only the running test is chosen, so that the environments are set up (they are not without
    // a test to run); the scenario ends the runner before it runs.
    const std::string filter = std::string("--gtest_filter=") + t->test_suite_name() + "." +
                               t->name();
    std::vector<std::string> vars = env;
    vars.push_back("VXTEST_CHILD_SCENARIO=" + name);
    return start_runner({filter}, vars, display);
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
// so that a test sees a child the program did not reap; at its end whatever came here since is
// ended and reaped, so that a failing test leaves nothing running.
class Subreaper {
public:
    Subreaper() : before_(own_children()) { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~Subreaper()
    {
        for (int round = 0; round < 100; ++round)
            if (end_left().empty()) break;
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
    Subreaper(const Subreaper &) = delete;
    Subreaper &operator=(const Subreaper &) = delete;

    // The children of this process that were not here at the start (started since and not
    // reaped, or adopted), with their command lines in `names` as /proc showed them ("[pid]
    // command\n" each); they are ended and reaped once listed.
    std::vector<long> end_left(std::string *names = nullptr)
    {
        std::vector<long> left;
        for (long p : own_children())
            if (std::find(before_.begin(), before_.end(), p) == before_.end()) left.push_back(p);
        if (names) {
            for (long p : left) {
                std::string cmd = read_file("/proc/" + std::to_string(p) + "/cmdline");
                std::replace(cmd.begin(), cmd.end(), '\0', ' ');
                *names += "[" + std::to_string(p) + "] " + cmd + "\n";
            }
        }
        for (long p : left) {
            ::kill(static_cast<pid_t>(p), SIGKILL);
            ::waitpid(static_cast<pid_t>(p), nullptr, 0);
        }
        return left;
    }

private:
    std::vector<long> before_;
};

// "signal 15", "exit 0": the wait status as a text, for the failure messages.
inline std::string status_text(int status)
{
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    return "status " + std::to_string(status);
}

// Whether the wait status is that of an end by the signal `sig`.
inline bool ended_by(int status, int sig) { return WIFSIGNALED(status) && WTERMSIG(status) == sig; }

// A variable of the environment, empty when it is not set (in a scenario: what the test gave it).
inline std::string env_var(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

// The numbers in the file `path` (a script's "echo $$ > file"), in their order.
inline std::vector<long> numbers_in(const std::string &path)
{
    std::vector<long> out;
    std::ifstream f(path);
    for (long n; f >> n;) out.push_back(n);
    return out;
}

}  // namespace vxtest

#define VXTEST_CHILD_SCENARIO_CAT2(a, b) a##b
#define VXTEST_CHILD_SCENARIO_CAT(a, b) VXTEST_CHILD_SCENARIO_CAT2(a, b)
#define VXTEST_CHILD_SCENARIO(name)                                                          \
    static int VXTEST_CHILD_SCENARIO_CAT(child_scenario_, name)();                           \
    static const ::vxtest::ChildScenarioRegistration VXTEST_CHILD_SCENARIO_CAT(              \
        child_scenario_reg_, name)(#name, VXTEST_CHILD_SCENARIO_CAT(child_scenario_, name)); \
    static int VXTEST_CHILD_SCENARIO_CAT(child_scenario_, name)()
