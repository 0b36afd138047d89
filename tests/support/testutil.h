// Helpers shared by the tests: temporary folders, files, running child processes.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

namespace vxtest {

extern bool g_have_display;

// A fresh folder below the system temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string &name) const;

private:
    std::string path_;
};

void write_file(const std::string &path, const std::string &bytes);
std::string read_file(const std::string &path);
bool file_exists(const std::string &path);

struct RunResult {
    int exit_code = -1;  // -1 when the program could not be started or was killed
    std::string out;
    std::string err;
};

// Runs argv[0] (looked up in PATH) with no shell; standard input is /dev/null.
RunResult run(const std::vector<std::string> &argv);

// True when the program is found in PATH.
bool have_program(const std::string &name);

// Path of a program built by this tree (beside the test runners).
std::string built_program(const std::string &name);

// Run as an ordinary user while it lives (the tests may run as root, who reads everything).
struct AsOrdinaryUser {
    AsOrdinaryUser()
    {
        if (geteuid() == 0) active = setegid(65534) == 0 && seteuid(65534) == 0;
    }
    ~AsOrdinaryUser()
    {
        if (active) {
            (void)!seteuid(0);
            (void)!setegid(0);
        }
    }
    bool active = false;
};

}  // namespace vxtest
