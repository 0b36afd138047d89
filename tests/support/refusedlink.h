// sshfs logged in as a plain user on a server that refuses a hard link, for the tests of the
// callers that move the user's files there (sorting, the evaluation window's "Verschieben", the
// duplicate list): the servers, the folders a test makes on them, what a move may leave behind
// (a private name, a copy FUSE hid), and other programs on the server that take both names of a
// file while the program has it at its private name.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/os_api_unit.h"
#include "tests/support/mounts.h"
#include "tests/support/testutil.h"

namespace vxtest {

// The servers that refuse the link: a shared folder with another owner's files (EACCES), the
// same with sshfs's disable_hardlink (EPERM), and a folder on a FAT image (EACCES from the
// server's EPERM).
inline std::vector<FsCase> refused_link_servers()
{
    return {FsCase{FsKind::sshfs, false, "", SshServer::shared},
            FsCase{FsKind::sshfs, false, "disable_hardlink", SshServer::shared},
            FsCase{FsKind::sshfs, false, "", SshServer::fat}};
}

inline std::string refused_link_name(const testing::TestParamInfo<FsCase> &info)
{
    return fs_case_name(info.param);
}

// FAT keeps no modes: every folder there is the login's to write.
inline bool server_keeps_modes(const FsCase &c) { return c.server != SshServer::fat; }

// Folders made by a mount's `fill` on the server's side (as root): one the login may write
// (shared with its group as the server's folder is; the creation mask takes the group's write
// bit, which is given back), and one it may only read (root's, 0755). On FAT both are plain
// folders.
inline void make_writable_folder(const std::string &path)
{
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
    ::chmod(path.c_str(), 02775);
}
inline void make_readonly_folder(const std::string &path)
{
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
}

// The folders a move goes to, in the server's folder `server`: "ziel", which the login may write,
// and where the server keeps modes, "locked", which it may not.
inline void make_target_folders(const std::string &server, const FsCase &c)
{
    make_writable_folder(server + "/ziel");
    if (server_keeps_modes(c)) make_readonly_folder(server + "/locked");
}

// Whether `path` is a regular file holding `bytes`.
inline bool holds(const std::string &path, const std::string &bytes)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && read_file(path) == bytes;
}

// The names below `dir` (on the server's side) whose last part begins with `prefix`, relative to
// `dir`.
inline std::set<std::string> names_below(const std::string &dir, const std::string &prefix)
{
    std::set<std::string> names;
    for (const std::string &n :
         split_lines(run({"find", dir, "-name", prefix + "*", "-printf", "%P\\n"}).out))
        if (!n.empty()) names.insert(n);
    return names;
}

// Private names (".vxtmp-...") below `dir`.
inline std::set<std::string> private_names_below(const std::string &dir)
{
    return names_below(dir, ".vxtmp-");
}

// How a move of the user's file ends there: at its new name; at its old name (the server refused
// the rename too); or under a private name in its folder (other programs took both names).
enum class MoveOutcome { moved, stays, keptaside };

// The one of the private names `privates` below the server's folder `dir` that holds the file
// `bytes`, whole; empty (a failure) where none does.
inline std::string private_name_holding(const std::string &dir,
                                        const std::set<std::string> &privates,
                                        const std::string &bytes)
{
    for (const std::string &p : privates)
        if (holds(dir + "/" + p, bytes)) return p;
    ADD_FAILURE() << "the file is at no private name below " << dir;
    return "";
}

// Copies FUSE hid (".fuse_hidden...") below `dir`, once every one that goes away by itself (when
// the file's last close arrives) has gone: a bound that only fails when one stays.
inline std::set<std::string> hidden_names_below(const std::string &dir)
{
    std::set<std::string> names;
    wait_until([&] {
        names = names_below(dir, ".fuse_hidden");
        return names.empty();
    });
    return names;
}

// The end of a row of a table: no copy FUSE hid is left below the server's folder `dir`; the
// private names the row left are removed, so that the next row starts without them.
inline void end_row(const std::string &dir)
{
    const std::set<std::string> hidden = hidden_names_below(dir);
    EXPECT_TRUE(hidden.empty()) << "a hidden copy stayed: " << *hidden.begin();
    for (const std::string &n : private_names_below(dir)) ::unlink((dir + "/" + n).c_str());
}

// What the user reads about a file that could go neither to `target` nor back to `source` and
// keeps the private name `aside` (paths as the program sees them).
inline std::string kept_aside_sentence(const std::string &source, const std::string &target,
                                       const std::string &aside)
{
    return "Die Datei " + source + " ließ sich weder nach " + target +
           " verschieben noch unter ihren alten Namen zurücklegen; sie liegt jetzt unter: " + aside;
}

// Other programs on the server take both names of a file while the program has it at its private
// name (os_api_internal::whileaside): one writes its file at the name the file was going to,
// another one at its old name. `target` gives the server's path of the name a file was going to,
// from the mount's path of its old name, or empty for a file they leave alone. Armed while the
// object lives.
class OthersTakeBothNames {
public:
    static constexpr const char *kAtNew = "another program's file at the new name";
    static constexpr const char *kAtOld = "another program's file at the old name";

    OthersTakeBothNames(const TestMount &m, std::function<std::string(const std::string &)> target)
        : mount_(m), target_(std::move(target))
    {
        active() = this;
        os_api_internal::whileaside = [](const char *oldname, const char *) {
            if (active()) active()->take(oldname);
        };
    }
    ~OthersTakeBothNames()
    {
        os_api_internal::whileaside = nullptr;
        active() = nullptr;
    }
    OthersTakeBothNames(const OthersTakeBothNames &) = delete;
    OthersTakeBothNames &operator=(const OthersTakeBothNames &) = delete;

    // The server's paths of the names they took: new and old, for each file.
    std::vector<std::pair<std::string, std::string>> taken;

    // They took both names of `files` files, and their files stay as they put them.
    void expect_theirs_stay(size_t files) const
    {
        EXPECT_EQ(taken.size(), files) << "not every file was at a private name";
        for (const auto &[atnew, atold] : taken) {
            EXPECT_TRUE(holds(atnew, kAtNew)) << atnew;
            EXPECT_TRUE(holds(atold, kAtOld)) << atold;
        }
    }

private:
    static OthersTakeBothNames *&active()
    {
        static OthersTakeBothNames *a = nullptr;
        return a;
    }
    void take(const std::string &oldname)
    {
        if (oldname.compare(0, mount_.path().size() + 1, mount_.path() + "/") != 0) return;
        const std::string target = target_(oldname);
        if (target.empty()) return;
        const std::string old = mount_.source() + oldname.substr(mount_.path().size());
        write_file(target, kAtNew);
        write_file(old, kAtOld);
        taken.emplace_back(target, old);
    }

    const TestMount &mount_;
    std::function<std::string(const std::string &)> target_;
};

}  // namespace vxtest
