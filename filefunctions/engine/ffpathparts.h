// Small path helpers of the file functions: existence tests that never follow a link away
// from the name, the cleaning of a generated name part, UTF-8 characters, and writing a new
// file that never replaces an existing one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Anything exists under the name (a dangling link too).
bool ffpathexists(const std::string &path);
// A folder (or a link to one) exists under the name.
bool ffdirexists(const std::string &path);
// The folder part of path: "." for a bare name, "/" for an entry of the root.
std::string fffolderof(const std::string &path);

// The outcome of cleaning one generated file or folder name.
enum class TFFPart {
    ok,       // usable as one path part
    empty,    // nothing to use: the value was empty or blank
    refused,  // the value held something, but nothing safe is left of it
};
// validfilename with the replacement, then the path-part check.
TFFPart cleanpathpart(std::string_view raw, char replacement, std::string &out);

// The text split into its UTF-8 characters (a byte that starts no valid character stands
// alone).
std::vector<std::string> utf8chars(std::string_view s);
// The first character of the text (all of a multi-byte character), or empty.
std::string firstchar(std::string_view s);

// Writes the bytes as a new file: through a temporary file created exclusively in the same
// folder, renamed into place only when complete and only when nothing has taken the name.
// False (with the reason) when the name exists or anything fails; nothing is left behind. True
// with a remark in `error` when the file took its name while another program put a file at the
// temporary name: that file stays.
bool writenewfile(const std::string &path, std::string_view bytes, std::string &error);
