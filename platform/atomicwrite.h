// Crash-safe replacement of a stored file.
#pragma once

#include <string>
#include <string_view>

#include <sys/types.h>

namespace vx
{

// Replaces the file at `path` by `bytes`: they go to a new temporary file in the same folder
// (created exclusively), which is synced and then renamed over `path`; the folder is synced
// too. An existing file keeps its permission bits; a new one gets `newmode`. When `path` is a
// symbolic link, the file it names is replaced. On any failure the original file is
// byte-for-byte unchanged, no temporary file is left, and the reason is in *error.
bool write_file_atomic(const std::string &path, std::string_view bytes, std::string *error,
                       mode_t newmode = 0644);

} // namespace vx
