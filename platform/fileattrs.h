// What a file carries beside its bytes: owner, group, permission bits, and its extended
// attributes (a file manager's rating, tags and comment in user.*; the POSIX ACL, which is the
// extended attribute system.posix_acl_access; trusted.* for the superuser; security.*).
//
// A file that takes another's place gets all of these from it (give_attributes), and the result
// is checked against them: the new file is never more readable than the one it replaces, and no
// attribute is dropped in silence. Where the new file cannot be given one of them (the writer is
// not the owner or not in the group, the file system refuses an attribute), the caller writes
// into the original's own inode instead, or refuses.
//
// A file system that holds no modes or extended attributes at all (a FUSE mount whose chmod
// gives ENOSYS, extended attributes ENOTSUP on both files) is no failure, as long as the new
// file ends up exactly as the original looks: the same owner, group and mode, and no attribute
// on either side.
//
// Reading never opens the file itself: an O_PATH descriptor is enough (the attributes are then
// read through /proc/self/fd), so that a file in an overlay's lower layer is not copied up.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace vx {

struct FileAttributes {
    bool known = false;
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;  // permission bits with set-id and sticky bits (07777)
    // Every extended attribute the process can read, sorted by name: (name, value).
    std::vector<std::pair<std::string, std::string>> xattrs;
    // The file system answered ENOTSUP (or ENOSYS) for extended attributes.
    bool xattrs_unsupported = false;
};

// The attributes of the file open at `fd` (any kind of open, O_PATH too). False with errno and
// the reason in *error.
bool read_attributes(int fd, FileAttributes &a, std::string *error);

// Gives the file open for writing at `fd` (a new file, not yet used by anyone) the attributes
// `a`, never opening it wider on the way than `a` does, in any state the kernel lets a reader
// see: first it becomes its owner's alone (0600 or narrower), then it gets the owner and group,
// the extended attributes (attributes the file has that `a` lacks, such as an ACL inherited from
// the folder's default ACL, are removed), the ACL (which sets the permission bits from its
// entries; tmpfs shows the new bits before the new ACL, so the ACL is first set closed to all but
// the owner, with no right in its mask and none for others, then as it is), and the mode last.
// An ACL that is not of the kernel's format is not given (ENOTSUP). Then checks
// the result against `a`. False with errno and the reason in *error when one of them cannot be
// given or the result differs (EPERM: not the owner or not in the group; ENOTSUP: the file
// system refuses an attribute); the file may then hold a part of them, and the caller must not
// use it in the original's place.
bool give_attributes(int fd, const FileAttributes &a, std::string *error);

// Whether two readings agree in owner, group, mode and every extended attribute; when not, and
// `why` is given, what differs.
bool same_attributes(const FileAttributes &a, const FileAttributes &b, std::string *why = nullptr);

namespace fileattrs_internal {
// The calls that give a file its mode and owner. Tests replace them to stand for a file system
// without them (a FUSE mount whose chmod gives ENOSYS).
extern int (*fchmodcall)(int fd, mode_t mode);
extern int (*fchowncall)(int fd, uid_t uid, gid_t gid);
// The call that sets the ACL (system.posix_acl_access). Tests replace it to show a reader the
// halves of one set that the kernel may let be seen apart (tmpfs: the permission bits the ACL
// carries while the ACL the file had still answers).
extern int (*setaclcall)(int fd, const void *value, size_t size);
// Called by give_attributes after each of its steps ("alone", "owner", "xattrs", "acl-closed"
// (the ACL closed to all but the owner, where it is not so already), "acl", "mode"); tests set
// it to look at the file in between.
extern void (*atstep)(const char *name);
inline void step(const char *name)
{
    if (atstep) atstep(name);
}
}  // namespace fileattrs_internal

}  // namespace vx
