// Renaming a file without ever replacing another one.
#pragma once

#include <string>

// Renames oldpath to newpath; an existing newpath is never replaced. On a file system that
// ignores letter case, newpath may name the file itself (same file, one link) when only the
// case changes: then the file goes through a temporary name in its folder. False when the
// rename is not done; the file is then where it was.
//
// Where another program put a file at a name the file left (see movefile's RenameReport), that
// file keeps the name, and `note` (when given) gets the sentence for the user that says where the
// file is now; otherwise note is empty. The file then has its new name (true), or, when the other
// file took the old name that the new one only differs from in letter case, it stays at the
// temporary name the note gives (false). Where the file could take neither its new name nor its
// old one again, it keeps a private name in its folder, which the note gives (false).
bool dateiumbenennen(const std::string &oldpath, const std::string &newpath,
                     std::string *note = nullptr);
