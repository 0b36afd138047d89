// What a file carries beside its bytes, as three independent tools show it: stat (owner, group,
// mode), getfattr (the extended attributes of every namespace the process can read) and getfacl
// (the ACL). Two readings compare equal when the file carries the same.
#pragma once

#include <ostream>
#include <string>

#include "tests/support/testutil.h"

namespace vxtest {

struct Carried {
    std::string xattrs, acl, owner_mode;
    bool operator==(const Carried &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const Carried &c)
{
    return os << "stat: " << c.owner_mode << "getfattr:\n" << c.xattrs << "getfacl:\n" << c.acl;
}

// The file a path names (a link followed).
inline Carried carried(const std::string &path)
{
    auto without_file_line = [](const std::string &text) {
        std::string out;
        for (const std::string &line : split_lines(text))
            if (line.rfind("# file:", 0) != 0) out += line + "\n";
        return out;
    };
    Carried c;
    c.xattrs = without_file_line(
        run({"getfattr", "--absolute-names", "-d", "-m", "-", "-e", "hex", path}).out);
    c.acl = without_file_line(run({"getfacl", "-n", "--absolute-names", path}).out);
    c.owner_mode = run({"stat", "-L", "-c", "%u:%g %a", path}).out;
    return c;
}

}  // namespace vxtest
