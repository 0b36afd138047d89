#include "platform/fileattrs.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vx {

namespace fileattrs_internal {
int (*fchmodcall)(int fd, mode_t mode) = ::fchmod;
int (*fchowncall)(int fd, uid_t uid, gid_t gid) = ::fchown;
int (*setaclcall)(int fd, const void *value, size_t size) = [](int fd, const void *value,
                                                               size_t size) {
    return ::fsetxattr(fd, "system.posix_acl_access", value, size, 0);
};
void (*atstep)(const char *name) = nullptr;
}  // namespace fileattrs_internal

namespace {

constexpr const char *kAclName = "system.posix_acl_access";

bool set_error(std::string *error, const std::string &what, int err)
{
    if (error) *error = what + ": " + std::strerror(err);
    errno = err;
    return false;
}

bool unsupported(int err) { return err == ENOTSUP || err == ENOSYS; }

// The owner, group and mode as the file system has them now (statx with AT_STATX_FORCE_SYNC:
// FUSE and NFS otherwise hand out what they cached); a plain fstat where statx is missing.
bool fresh_owner_mode(int fd, uid_t &uid, gid_t &gid, mode_t &mode)
{
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_MODE | STATX_UID | STATX_GID,
                &sx) == 0 &&
        (sx.stx_mask & (STATX_MODE | STATX_UID | STATX_GID)) ==
            (STATX_MODE | STATX_UID | STATX_GID)) {
        uid = sx.stx_uid;
        gid = sx.stx_gid;
        mode = sx.stx_mode & 07777;
        return true;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    uid = st.st_uid;
    gid = st.st_gid;
    mode = st.st_mode & 07777;
    return true;
}

// The extended-attribute calls on a descriptor, also an O_PATH one (whose f*xattr calls give
// EBADF): then through its /proc/self/fd name, which leads to the very file without opening it.
class XattrFile {
public:
    explicit XattrFile(int fd) : fd_(fd), proc_("/proc/self/fd/" + std::to_string(fd)) {}

    ssize_t list(char *buf, size_t n)
    {
        if (!byname_) {
            const ssize_t r = ::flistxattr(fd_, buf, n);
            if (r >= 0 || errno != EBADF) return r;
            byname_ = true;
        }
        return ::listxattr(proc_.c_str(), buf, n);
    }
    ssize_t get(const char *name, void *buf, size_t n)
    {
        if (!byname_) {
            const ssize_t r = ::fgetxattr(fd_, name, buf, n);
            if (r >= 0 || errno != EBADF) return r;
            byname_ = true;
        }
        return ::getxattr(proc_.c_str(), name, buf, n);
    }

private:
    int fd_;
    std::string proc_;
    bool byname_ = false;
};

// The names of the file's extended attributes; `none` when the file system keeps none.
bool list_names(XattrFile &f, std::vector<std::string> &names, bool &none, int &err)
{
    names.clear();
    none = false;
    std::vector<char> buf;
    for (int tries = 0; tries < 16; ++tries) {
        ssize_t n = f.list(nullptr, 0);
        if (n < 0) {
            if (unsupported(errno)) {
                none = true;
                return true;
            }
            err = errno;
            return false;
        }
        buf.resize(static_cast<size_t>(n) + 1);
        n = f.list(buf.data(), buf.size());
        if (n < 0) {
            if (errno == ERANGE) continue;  // grew in between
            err = errno;
            return false;
        }
        for (size_t at = 0; at < static_cast<size_t>(n);) {
            const size_t len = ::strnlen(buf.data() + at, static_cast<size_t>(n) - at);
            if (len > 0) names.emplace_back(buf.data() + at, len);
            at += len + 1;
        }
        return true;
    }
    err = ERANGE;
    return false;
}

// The value of one attribute; false with `gone` when it was removed in the meantime.
bool get_value(XattrFile &f, const std::string &name, std::string &value, bool &gone, int &err)
{
    gone = false;
    for (int tries = 0; tries < 16; ++tries) {
        ssize_t n = f.get(name.c_str(), nullptr, 0);
        if (n < 0) {
            if (errno == ENODATA) {
                gone = true;
                return false;
            }
            err = errno;
            return false;
        }
        value.assign(static_cast<size_t>(n) + 1, '\0');
        n = f.get(name.c_str(), value.data(), value.size());
        if (n < 0) {
            if (errno == ERANGE) continue;
            if (errno == ENODATA) {
                gone = true;
                return false;
            }
            err = errno;
            return false;
        }
        value.resize(static_cast<size_t>(n));
        return true;
    }
    err = ERANGE;
    return false;
}

// The POSIX ACL as the kernel hands it out in system.posix_acl_access
// (linux/posix_acl_xattr.h): a version, then entries of a tag, the rights and an id, all
// little-endian.
constexpr uint32_t kAclVersion = 2;
constexpr size_t kAclHeader = 4, kAclEntry = 8;
constexpr uint16_t kAclGroupObj = 0x04, kAclMask = 0x10, kAclOther = 0x20;

uint16_t le16(const std::string &s, size_t at)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) |
                                 static_cast<unsigned char>(s[at + 1]) << 8);
}

// The ACL `acl` closed to everyone but the owner: no right in the mask (the group class) and
// none for others, every other entry as it is. Where the ACL has no mask (it holds the owner,
// the owning group and others alone, a mode), the owning group's entry is the group class.
// False when the value is not an ACL of the kernel's format.
bool closed_acl(const std::string &acl, std::string &closed)
{
    if (acl.size() < kAclHeader || (acl.size() - kAclHeader) % kAclEntry != 0) return false;
    const uint32_t version = le16(acl, 0) | static_cast<uint32_t>(le16(acl, 2)) << 16;
    if (version != kAclVersion) return false;
    bool mask = false;
    for (size_t at = kAclHeader; at < acl.size(); at += kAclEntry)
        if (le16(acl, at) == kAclMask) mask = true;
    closed = acl;
    for (size_t at = kAclHeader; at < acl.size(); at += kAclEntry) {
        const uint16_t tag = le16(acl, at);
        if (tag == kAclMask || tag == kAclOther || (tag == kAclGroupObj && !mask))
            closed[at + 2] = closed[at + 3] = '\0';
    }
    return true;
}

std::string mode_text(mode_t m)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(m));
    return buf;
}

const std::string *find_value(const FileAttributes &a, const std::string &name)
{
    auto it = std::lower_bound(a.xattrs.begin(), a.xattrs.end(), name,
                               [](const auto &p, const std::string &n) { return p.first < n; });
    return it != a.xattrs.end() && it->first == name ? &it->second : nullptr;
}

}  // namespace

bool read_attributes(int fd, FileAttributes &a, std::string *error)
{
    a = FileAttributes{};
    if (!fresh_owner_mode(fd, a.uid, a.gid, a.mode))
        return set_error(error, "cannot read the attributes", errno);
    XattrFile f(fd);
    std::vector<std::string> names;
    int err = 0;
    if (!list_names(f, names, a.xattrs_unsupported, err))
        return set_error(error, "cannot list the extended attributes", err);
    for (const std::string &name : names) {
        std::string value;
        bool gone = false;
        if (!get_value(f, name, value, gone, err)) {
            if (gone) continue;
            return set_error(error, "cannot read the extended attribute " + name, err);
        }
        a.xattrs.emplace_back(name, std::move(value));
    }
    std::sort(a.xattrs.begin(), a.xattrs.end());
    a.known = true;
    return true;
}

bool same_attributes(const FileAttributes &a, const FileAttributes &b, std::string *why)
{
    auto differ = [&](const std::string &what) {
        if (why) *why = what;
        return false;
    };
    if (a.uid != b.uid)
        return differ("owner " + std::to_string(b.uid) + " instead of " + std::to_string(a.uid));
    if (a.gid != b.gid)
        return differ("group " + std::to_string(b.gid) + " instead of " + std::to_string(a.gid));
    if (a.mode != b.mode)
        return differ("mode " + mode_text(b.mode) + " instead of " + mode_text(a.mode));
    for (const auto &[name, value] : a.xattrs) {
        const std::string *v = find_value(b, name);
        if (!v) return differ("without the extended attribute " + name);
        if (*v != value) return differ("another value of the extended attribute " + name);
    }
    for (const auto &[name, value] : b.xattrs)
        if (!find_value(a, name))
            return differ("with an extended attribute " + name + " of its own");
    return true;
}

bool give_attributes(int fd, const FileAttributes &a, std::string *error)
{
    if (!a.known) return set_error(error, "the attributes to give are not known", EINVAL);
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    if (!fresh_owner_mode(fd, uid, gid, mode))
        return set_error(error, "cannot read the attributes", errno);
    // At no step may the file be open to anyone the final mode and ACL deny. First it becomes
    // its owner's alone (a mode of the owner's bits, which also empties an ACL's mask), and no
    // wider for the owner than the final mode where the owner is about to change; a file system
    // without modes keeps the one it shows, and the check at the end decides.
    const mode_t alone = mode & 0600 & (uid == a.uid ? 0600 : a.mode);
    if (alone != mode && fileattrs_internal::fchmodcall(fd, alone) != 0 && !unsupported(errno))
        return set_error(error, "cannot give it the mode " + mode_text(alone), errno);
    fileattrs_internal::step("alone");
    // Owner and group while the file is its owner's alone: the group gets no right yet. (A
    // change of owner clears the set-id bits, which the final mode sets.)
    if (uid != a.uid || gid != a.gid) {
        if (fileattrs_internal::fchowncall(fd, uid != a.uid ? a.uid : uid_t(-1),
                                           gid != a.gid ? a.gid : gid_t(-1)) != 0) {
            const int e = errno;
            return set_error(error,
                             uid != a.uid ? "cannot give it the owner " + std::to_string(a.uid)
                                          : "cannot give it the group " + std::to_string(a.gid),
                             e);
        }
    }
    fileattrs_internal::step("owner");
    XattrFile f(fd);
    // Attributes the new file has of its own (an ACL from the folder's default ACL, say) go;
    // a file system without extended attributes has none.
    std::vector<std::string> names;
    bool none = false;
    int err = 0;
    if (!list_names(f, names, none, err))
        return set_error(error, "cannot list the extended attributes", err);
    for (const std::string &name : names)
        if (!find_value(a, name) && ::fremovexattr(fd, name.c_str()) != 0 && errno != ENODATA)
            return set_error(error, "cannot remove the extended attribute " + name, errno);
    // The other attributes while the file is still its owner's alone (user.* needs the owner's
    // write right, which it keeps until the final mode).
    for (const auto &[name, value] : a.xattrs) {
        if (name == kAclName) continue;
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0)
            return set_error(error, "cannot give it the extended attribute " + name, errno);
    }
    fileattrs_internal::step("xattrs");
    // The ACL before any wider mode. Setting an ACL sets the permission bits from its entries
    // (the group class bits are its mask), and the kernel may let either half be seen first:
    // tmpfs puts the new bits in place while the ACL the file had is still the one it asks,
    // ext4 the other way round. A single set of an ACL whose mask grants a right would, on
    // tmpfs, for a moment answer the group class by those bits alone, without the entries that
    // deny (the owning group, a named user or group). So the ACL is set twice: first closed to
    // all but the owner (no right in the mask, none for others), then as it is.
    //  - The closed set: whichever half comes first, the group class bits stay empty, and a
    //    file whose group class bits are empty is answered by its mode alone (the kernel does
    //    not ask the ACL then): its owner's bits, and nothing for anyone else.
    //  - The set as it is: with the final bits first, the closed ACL still answers everyone but
    //    the owner, and it grants nothing (a final mask without a right leaves the group class
    //    bits empty, and the kernel answers by the final mode, as it answers the original); with
    //    the ACL first, the bits are still the closed ones.
    // Without the first set, others' bits would open the file to a named user or group the ACL
    // shuts out, for as long as the group class bits are empty.
    if (const std::string *acl = find_value(a, kAclName)) {
        std::string closed;
        if (!closed_acl(*acl, closed))
            return set_error(error, "cannot read the access control list to give", ENOTSUP);
        if (closed != *acl) {
            if (fileattrs_internal::setaclcall(fd, closed.data(), closed.size()) != 0)
                return set_error(error, "cannot give it the access control list", errno);
            fileattrs_internal::step("acl-closed");
        }
        if (fileattrs_internal::setaclcall(fd, acl->data(), acl->size()) != 0)
            return set_error(error, "cannot give it the access control list", errno);
        fileattrs_internal::step("acl");
    }
    // Then the final mode with its set-id bits; with the ACL in place it sets the mask the ACL
    // already has.
    if (fileattrs_internal::fchmodcall(fd, a.mode) != 0) {
        // A file system without modes (FUSE FAT: ENOSYS) is fine when the mode it shows is the
        // original's: the check below decides.
        const int e = errno;
        mode_t now = 0;
        if (!fresh_owner_mode(fd, uid, gid, now) || now != a.mode)
            return set_error(error, "cannot give it the mode " + mode_text(a.mode), e);
    }
    fileattrs_internal::step("mode");
    // What the file has now must be what was given: nothing more readable, nothing dropped.
    FileAttributes now;
    if (!read_attributes(fd, now, error)) return false;
    std::string why;
    if (!same_attributes(a, now, &why)) return set_error(error, "it came out " + why, EPERM);
    return true;
}

}  // namespace vx
