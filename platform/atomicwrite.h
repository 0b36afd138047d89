// Safe replacement of a stored file's content: the one routine every writer of the program
// uses (tags, tables, ".db" files, settings, the image decoder's output, copies).
//
// The new content goes to a temporary file in the folder of the file it replaces, created
// exclusively (O_CREAT|O_EXCL|O_NOFOLLOW), and is synced there. Only when it is complete does
// it take the file's place:
//
// - A file with one name: the temporary file gets the original's permission bits (and, where
//   allowed, its owner) and is renamed over it. Atomic: a reader or a crash sees either the
//   old or the new file.
// - A file with further hard links: renaming would give this name a new inode and leave the
//   other names with the old content. Instead, once the temporary file is complete and synced,
//   the space the larger content needs is reserved in the original (fallocate, size kept), and
//   then the content is copied into the original's own inode from the temporary file, cut to
//   length and synced; only then is the temporary file removed. Every name shows the new
//   content. Everything that can fail for lack of room or rights (full disk, the file-size
//   limit, a read-only file) fails before this last step, with the original unchanged. An
//   error inside the last step itself (an I/O error, a crash) can leave the original torn;
//   the complete new content then stays in the temporary file, whose name the error gives.
//
// A symbolic link is followed to the file it finally names: that file is replaced, in its own
// folder, and the link stays a link. A read-only file (one the process may not write, or one
// without any write permission bit) is refused, as is anything but a regular file. On any
// failure before the last step the original is byte-for-byte unchanged and no temporary file
// is left.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>

namespace vx {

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
    // otherwise a new file gets `newmode`. False with the reason in *error and errno kept.
    bool begin(const std::string &path, std::string *error, bool mustexist = false,
               mode_t newmode = 0644, const TempNamer &namer = {});
    bool write(const void *data, size_t n, std::string *error);
    // Puts the content in the file's place (see above). False with the reason in *error.
    bool commit(std::string *error);
    // Removes the temporary file (nothing happens to the target).
    void discard();

    int fd() const { return fd_; }
    const std::string &target() const { return target_; }
    const std::string &temppath() const { return temp_; }
    // errno of the last failure (EEXIST: the temporary file's name was taken).
    int lasterrno() const { return errno_; }

private:
    bool fail(std::string *error, const std::string &what, int err);
    bool copy_into_original(std::string *error);

    int fd_ = -1;
    int errno_ = 0;
    bool exists_ = false;
    struct stat st_ {};
    mode_t newmode_ = 0644;
    std::string target_, temp_;
};

// Replaces the file at `path` by `bytes` through FileReplacement. A new file gets `newmode`.
bool write_file_atomic(const std::string &path, std::string_view bytes, std::string *error,
                       mode_t newmode = 0644);

}  // namespace vx
