// Renaming a file without ever replacing another one.
#pragma once

#include <string>

// Renames oldpath to newpath; an existing newpath is never replaced. On a file system that
// ignores letter case, newpath may name the file itself (same file, one link) when only the
// case changes: then the file goes through a temporary name in its folder. False when the
// rename is not done; the file is then where it was.
bool dateiumbenennen(const std::string &oldpath, const std::string &newpath);
