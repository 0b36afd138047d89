// The copy side of the synchronisation: browsing a missing list folder by folder, rewriting
// the source prefix, the target folder of a copied file, and the copy itself.
//
// Missing lists may come from another machine: every path is checked before it is used, a
// generated target never leaves the chosen target folder, and a copy never replaces a file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The element of `path` one level below `prefix` (a folder path without trailing "/", empty:
// the top level). False when the path does not lie below the prefix. With `withfolders` a
// path whose next component is a folder gives element "[" + name + "]" and elementpath the
// path up to the end of that component; a file directly below the prefix gives both empty.
bool ebenenelement(const std::string &path, const std::string &prefix, bool withfolders,
                   std::string &element, std::string &elementpath);

// A new source prefix must be an absolute folder path ending in "/", without "." or ".."
// components and control characters.
bool quellprefixsafe(const std::string &newprefix);
// The path with its first component replaced by the new prefix ("/media/disk1/a.mp3" with
// "/mnt/" becomes "/mnt/disk1/a.mp3"); empty when the result would not be a safe path.
std::string quellprefixaendern(const std::string &path, const std::string &newprefix);

// The folder a file of the source folder `sourcedir` is copied into, keeping the folder
// structure below the browse prefix: target + the part of sourcedir after prefix and its "/",
// without ":" and repeated "/", with a trailing "/". Empty when a component of that part is
// "." or ".." (also after the ":" are dropped) or holds a control character, so that the
// result always lies inside target.
std::string strukturziel(const std::string &target, const std::string &sourcedir,
                         const std::string &prefix);

// The path as one printable log line: control characters shown as "?".
std::string logpath(const std::string &path);

enum class TSynCopyResult {
    ok,
    notregular,  // the source (or what its link names) is not a regular file
    exists,      // the target name is taken (also by a link, also during the copy)
    failed,      // errno in err
    aborted,     // `between` answered false
};

// Copies the regular file `source` to the new file `target` without ever replacing anything:
// the data goes to a temporary file in the target's folder (created exclusively, never
// through a link) in chunks, is synced and then renamed to the target name only when that
// name is free. `between` runs after every chunk (with the bytes copied so far); when it
// answers false the copy stops. On any result but ok no temporary file is left.
TSynCopyResult synccopyfile(const std::string &source, const std::string &target,
                            const std::function<bool(int64_t)> &between, int &err);
