// Safe replacement of a stored file's content: the one routine every writer of the program
// uses (tags, tables, ".db" files, settings, the image decoder's output, copies).
//
// The new content goes to a temporary file in the folder of the file it replaces, created
// exclusively (O_CREAT|O_EXCL|O_NOFOLLOW), and is synced there. Only when it is complete does
// it take the file's place:
//
// - A file with one name: the temporary file gets what the original carries beside its bytes
//   (owner, group, mode, ACL and extended attributes: see fileattrs.h) and is renamed over it.
//   Atomic: a reader or a crash sees either the old or the new file.
// - A file with further hard links, or one whose owner, group, mode, ACL or extended attributes
//   the temporary file cannot be given (the writer is not the owner or not in the group, the
//   file system refuses an attribute): renaming would leave the other names with the old
//   content, or put a file in its place that is more readable or lost an attribute. Instead,
//   once the temporary file is complete and synced, the content is written into the original's
//   own inode. Nothing of the original is overwritten before the whole new content is known to
//   fit: a larger content's room is reserved (fallocate, size kept) where the file system can,
//   and its tail is written past the old end and synced in any case (a FUSE or network file
//   system may report a full disk only then, a file-size limit answers EFBIG), once a look
//   right before that write found the file still ending at its old end (another program's
//   append since the open that the look sees is refused as its change, and stays: see
//   left_as_found(); what the look cannot see: below); when the room cannot be made, the file
//   is cut back to its old size (only while every byte past the old end is one this write put
//   there: another program's append or write there stays, and the save is refused as its
//   change), with the modification time it was read with where it can be set, and the save
//   refused, the original byte for byte as it was, with the reason (ENOSPC, EDQUOT, EFBIG);
//   restored() then gives its identity as it is now, for a second try once there is room.
//   Then everything for the first write is prepared (buffer, first block of the new content),
//   and the last look comes right before the first byte, through the very open that is
//   written: for a file the caller read (`expected`), whose larger content made room, the
//   whole content as the new one was built from it (the room step's own writes move the file's
//   times, which then cannot show another program's write made meanwhile; see
//   verify_content); the caller's comparison; and no change of the file's state since it was
//   read, or since the room was made (the times, where the file system shows them fresh; a
//   change within the clock tick of the room step's last write as well); and the room itself:
//   the file has the size that step left, and from the old end on the bytes it wrote there, read
//   anew from the file system (where the file may be read). The content is then copied from
//   the temporary file, a smaller one cut to its length (a larger one has it since the room
//   step, and an append made meanwhile stays past it), synced, and the temporary file removed.
//   Every name shows the new content. An error after the first byte (an I/O error, a crash)
//   leaves the original incomplete: the temporary file with the whole new content then stays
//   (torn(), kept()), and the error names it.
//   Another program that writes the file meanwhile is not held off: other programs take no lock
//   this write could wait for, and would honour none it took. Two windows stay open, in which
//   another program's append is lost while the save is reported done:
//   - between the look at the size and the end of the tail's write: the append lands at the old
//     end, the tail is written over it, and the last look finds the tail as this write wrote it.
//     The tail's first block (up to 1 MiB) is read from the temporary file before the look, so
//     that for a tail of up to 1 MiB the window is that one write call; a larger tail's further
//     blocks are read and written within it as well;
//   - while a smaller content is copied in (from the last look to the cut): the append lands
//     past the old end, and the cut to the new length takes it off.
//   An append made at any other moment stays: before the tail's write, or after it up to the
//   last look, the save is refused as that program's change; after the last look, it lies past
//   the new end of a content that is not smaller.
//   That holds for an append the looks see. They see the size the file system gives when asked
//   anew (statx with AT_STATX_FORCE_SYNC, see below), and a FUSE file system whose daemon keeps
//   attributes of its own answers that from its own cache: sshfs with its default attribute
//   cache (cache=yes, dir_cache=yes) gives the size it last fetched from the server, which this
//   write's own open of the file did shortly before the looks (a write through the mount makes
//   it fetch anew), for as long as that cache holds it (20 seconds by default). An append made
//   after that open on the server, or through another client (another mount, another machine),
//   is then not seen by the look before the tail's write, nor by the last look of a smaller
//   content: the tail is written over it, or the cut takes it off, and the save is reported
//   done. A network file system's client that trusts a cache of its own may do the same. (With
//   cache=no, sshfs asks the server at each look, and such an append is refused and stays.)
//   Nothing here asks the server past such a cache: that would cost a round trip on every save.
//
// A symbolic link is followed to the file it finally names: that file is replaced, in its own
// folder, and the link stays a link. A read-only file (one the process may not write, or one
// without any write permission bit) is refused, as is anything but a regular file. On any
// failure before the last step the original is byte-for-byte unchanged and no temporary file
// is left.
//
// A rewrite built from the file's old content (a tag writer's) names the file it read: then the
// replacement is made only while the path still names that very file, unchanged. The check runs
// when the temporary file is created and again right before the content takes the file's place;
// what is left between the last check and the rename cannot be closed by a path-based rename.
//
// On overlayfs, the first open for writing of a file that lies in a lower layer copies it up:
// the name then leads to the copy, with a new status-change time (with a hard-linked lower
// file, also a new inode of one link). The routine holds the file it is to replace open from
// the start; an open of the same file follows it to its copy. When its own open for writing
// finds a file other than the one it holds, or the held file changed in any other way, the
// replacement is refused.
//
// Attributes that decide whether a file is the one read are asked of the file system anew
// (statx with AT_STATX_FORCE_SYNC): FUSE and NFS mounts otherwise hand out cached values for a
// while after a change, and the program's own change would look like another program's. A FUSE
// daemon with an attribute cache of its own (sshfs by default) still answers from that cache:
// a change made past it (on the server, through another client) may not show while that cache
// holds the file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>

#include "platform/fileattrs.h"
#include "platform/termination.h"

namespace vx {

// The file a path named when it was read: whether the path was a symbolic link, and the file
// itself (device, inode) with its size, modification time, status-change time and permission
// bits.
//
// The status-change time moves with every write, also with one that keeps the size and puts
// the modification time back; it moves with a change of mode, owner, links or extended
// attributes too. Any such move counts as a change: the program never changes these of a file
// whose identity it holds, and a new mode (from a copy that keeps mode and times) can come with
// new content that nothing else would show. Where a file system keeps no or a coarse
// status-change time, it compares equal and the other values decide, as before.
struct FileIdentity {
    bool known = false;
    bool link = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime {};
    struct timespec ctime {};
    mode_t mode = 0;
    // The status-change time is not known: the program's own rename moved it on a file system
    // that could answer only from its attribute cache (no statx), which shows a time of its own
    // making until it runs out. It is then not compared (the other values and the tag bytes a
    // save replaces still are), until the next save takes the identity anew.
    bool ctimeopen = false;
};

// The identity of the file open at `fd`, opened by `path` (fd < 0: of the file `path` names,
// links followed). False with the reason in *error.
bool capture_identity(const std::string &path, int fd, FileIdentity &id, std::string *error);
// Whether `path` still names the file of `id`, unchanged: the same device and inode, size,
// modification and status-change time (see above), and no symbolic link where there was none
// (a path that was a link must still lead to the same file). False with the reason in *error,
// errno ESTALE.
bool check_identity(const std::string &path, const FileIdentity &id, std::string *error);
// The same for an identity taken later (`now`, of `path`) against the one taken when the file
// was read.
bool same_identity(const std::string &path, const FileIdentity &read, const FileIdentity &now,
                   std::string *error);
// An open of the file a path names, held across the program's own action on that file (a
// rename): it changes nothing of the file and follows it. On overlayfs such an action copies a
// lower layer's file up (a new status-change time, perhaps a new inode), and the held open then
// shows the copy; a file another program put at the path is another file.
class HeldFile {
public:
    HeldFile() = default;
    ~HeldFile();
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;
    // Holds the file `path` names when it is the file of `id`, unchanged (check_identity).
    // False, holding nothing, with the reason in *error otherwise.
    bool hold(const std::string &path, const FileIdentity &id, std::string *error);
    bool held() const { return fd_ >= 0; }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// After the program's own change of a file's status (a rename, a new name) while it held the
// file (`held`, taken with the identity `id`): when `path` names that file with the size,
// modification time and mode of `id`, takes its present identity (status-change time) into
// `id`. A new inode passes only as the overlayfs copy-up of the held file, or, where the rename
// was made as a hard link and a removal (no RENAME_NOREPLACE: bindfs, sshfs, which numbers a
// new name anew), as the entry `ownlink` that the program's own link made at `path`, looked at
// right after the link. False (id unchanged) when the path names another file or the file
// changed otherwise.
bool refresh_identity(const std::string &path, const HeldFile &held, FileIdentity &id,
                      std::string *error, const struct stat *ownlink = nullptr);
// After the program's own open for writing (`fd`) of a file it read as `id` and has held open
// since (`held`, opened before `fd`): whether `fd` is that file, unchanged. On overlayfs the
// open may have copied the held file up; nothing else may differ. False with the reason in
// *error, errno ESTALE. `seen` (when given) receives the look at `fd` that passed.
bool opened_as_read(int held, int fd, const std::string &path, const FileIdentity &id,
                    std::string *error, struct stat *seen = nullptr);

// Resolves `path` for a replacement: the file a symbolic link finally names, or `path` itself.
// Refuses (false, errno set, reason in *error) a read-only file, anything but a regular file,
// and a dangling link. A missing file is fine when `mustexist` is false (*exists = false).
bool resolve_replaceable(const std::string &path, bool mustexist, std::string &resolved,
                         struct stat &st, bool &exists, std::string *error);

class FileReplacement {
public:
    // The temporary file's name for the resolved target; empty: "." + name + ".tmp-XXXXXX".
    using TempNamer = std::function<std::string(const std::string &target)>;

    FileReplacement() = default;
    ~FileReplacement();  // discards an uncommitted temporary file
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;

    // Resolves the target and creates the temporary file. `mustexist`: a missing file fails;
    // otherwise a new file gets `newmode`. With `expected`, the file is replaced only while the
    // path names that file (check_identity), checked here and in commit(). False with the
    // reason in *error and errno kept.
    bool begin(const std::string &path, std::string *error, bool mustexist = false,
               mode_t newmode = 0644, const TempNamer &namer = {},
               const FileIdentity *expected = nullptr);
    bool write(const void *data, size_t n, std::string *error);
    // Puts the content in the file's place (see above). False with the reason in *error.
    bool commit(std::string *error);
    // Removes the temporary file (nothing happens to the target).
    void discard();
    // A last look at the file about to be replaced, set before commit(): called with a
    // read-only open of that very file (the one held since begin()) right before the rename,
    // or, for a content written into the file's own inode, with the open that is written (read
    // and write where the file may be read), right before its first byte. `size` is the file's
    // own size then (the room made for a larger content may already lie past it), or -1: the
    // size the open shows. False refuses the replacement as a change by another program
    // (reason in *error), and the file stays as it is.
    using Verifier = std::function<bool(int fd, off_t size, std::string *error)>;
    void verify_before_replace(Verifier v) { verify_ = std::move(v); }
    // For a content written into the file's own inode after room was made there, in a
    // replacement of a file read by the caller (`expected`): a comparison of the file's own
    // content up to `size` with the bytes the new content was built from, which together with
    // the last look's comparison (verify_before_replace) covers every byte of it (for instance
    // hashes of the ranges the new content copied, taken as they were copied). Called as the
    // verifier is, with the same meaning of its result, at the last look and before the identity
    // of a file given back for want of room is taken. Without it, the replacement hashes the
    // file itself before it makes room, which reads the file once more.
    void verify_content(Verifier v) { content_ = std::move(v); }
    // Whether commit() is to write into the file's own inode as things stand after begin()
    // (more than one name, or attributes a new file cannot be given); commit() decides anew.
    bool in_place() const { return exists_ && (st_.st_nlink > 1 || !attrs_given_); }

    int fd() const { return fd_; }
    const std::string &target() const { return target_; }
    const std::string &temppath() const { return temp_; }
    // errno of the last failure (EEXIST: the temporary file's name was taken).
    int lasterrno() const { return errno_; }
    // The last failure was a refusal because the file is no longer the expected one.
    bool changed() const { return changed_; }
    // The last refusal as another program's change found bytes past the file's old end that are
    // not all the ones this write put there to make room (an append, a write into that room):
    // the room was not given back, and the file is left as it was found, the other program's
    // bytes and this write's own past the old end included. Otherwise a refusal gives the room
    // back, and the file has its old content and size.
    bool left_as_found() const { return left_; }
    // The last commit() failed after the first byte of the original was written: the file is
    // incomplete, and the temporary file kept() holds the whole new content (it is not removed,
    // not by discard() either).
    bool torn() const { return torn_; }
    const std::string &kept() const { return kept_; }
    // After a commit: the identity of the file the path names now, with its new content (not
    // known when another change came between the write and the look at it).
    const FileIdentity &written() const { return written_; }
    // After a commit refused for want of room (a full disk, a quota, a file-size limit) once
    // this write had made room in the own inode of a file the caller read (`expected`) and
    // given it back: the identity of the file the path names now, with its old content and size
    // (compared: nothing another program wrote meanwhile is taken for the program's own) and the
    // modification time put back where the file system lets it be set (otherwise the time the
    // cut left), for a save of the same content once there is room. Not known otherwise, nor
    // when the file is not in the state this write left it in.
    const FileIdentity &restored() const { return restored_; }

private:
    bool fail(std::string *error, const std::string &what, int err);
    bool copy_into_original(std::string *error, const struct stat &before);
    void give_attributes_of_original();
    bool attributes_still_given();
    bool hold_target(std::string *error);
    bool still_expected(std::string *error);
    bool refuse_changed();
    void take_written(const struct stat &mine);
    void take_restored(int out, int look, const FileIdentity &was);
    bool content_as_read(int fd, off_t size, std::string *error);
    bool verified(std::string *error);

    Verifier verify_;
    Verifier content_;
    // The hash of the content this write took itself before it made room (without content_).
    bool ownhash_ = false;
    uint64_t ownlow_ = 0, ownhigh_ = 0;
    int fd_ = -1;
    // The file to be replaced, held open from begin() on (see above).
    int held_ = -1;
    int errno_ = 0;
    bool changed_ = false;
    bool left_ = false;
    bool torn_ = false;
    std::string kept_;
    // The temporary file, for the ending on a termination signal (platform/termination.h).
    PendingPath pending_;
    bool exists_ = false;
    FileIdentity expected_;
    FileIdentity written_;
    FileIdentity restored_;
    std::string path_;  // as given to begin()
    struct stat st_ {};
    mode_t newmode_ = 0644;
    std::string target_, temp_;
    // What the original carries beside its bytes, and whether the temporary file carries it
    // (otherwise why not).
    FileAttributes attrs_;
    bool attrs_given_ = false;
    std::string attrs_why_;
};

// Replaces the file at `path` by `bytes` through FileReplacement. A new file gets `newmode`.
bool write_file_atomic(const std::string &path, std::string_view bytes, std::string *error,
                       mode_t newmode = 0644);

// A look at `path` (dirfd and flags as for fstatat) that the file system answers anew (statx with
// AT_STATX_FORCE_SYNC): FUSE and NFS mounts otherwise answer from what they keep about a name or
// a file for a while, which may be another file's by now. A time the file system does not keep is
// zero. Where statx is missing (an old kernel, a sandbox that refuses it), a plain look, which may
// come from a cache: *forced (when given) is false then.
bool fresh_stat(int dirfd, const char *path, int flags, struct stat &st, bool *forced = nullptr);

namespace atomicwrite_internal {
// The statx call behind every look at a file's identity. Tests replace it to stand for a
// system without it; on ENOSYS, EINVAL, EPERM or EOPNOTSUPP a plain stat takes its place.
extern int (*statxcall)(int dirfd, const char *path, int flags, unsigned int mask,
                        struct statx *buf);
// The calls behind the write into a file's own inode: the reservation (tests answer EOPNOTSUPP,
// as FUSE file systems do) and every pwrite of the content.
extern int (*fallocatecall)(int fd, int mode, off_t offset, off_t len);
extern ssize_t (*pwritecall)(int fd, const void *buf, size_t n, off_t offset);
// Called (when set) with the target once everything for the write into its own inode is
// prepared, right before the last look (tests change the file there).
extern void (*beforelastlook)(const std::string &target);
// Called (when set) with the target once it is open for the write into its own inode and found
// as it was read, before room is made (tests change the file there; the ID3v1 block's writer
// calls it at the same point of its write).
extern void (*beforeroom)(const std::string &target);
// Called (when set) with the target in the room step of a larger content: right after the look
// at the file's size that comes before the tail's write past the old end, and right after the
// tail's first write (tests look at what lies between).
extern void (*aftertaillook)(const std::string &target);
extern void (*aftertailwrite)(const std::string &target);
// The call that puts a file's modification time back after this write's own cut (tests answer
// EPERM, as for a user who is not the owner, or success without a change, as bindfs does); the
// ID3v1 block's writer puts the time back through it too.
extern int (*futimenscall)(int fd, const struct timespec times[2]);
}  // namespace atomicwrite_internal

}  // namespace vx
