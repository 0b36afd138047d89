// The tag editor's rules that need no window: the texts of the file box, the display name,
// names from file names, the group text, the save decision, renaming and cover export names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/os_api_unit.h"

namespace vx::tageditor {

// "MP3 (Audio)": the text from the last "." of the full path on, trimmed, upper case, followed
// by " (Audio)", " (Video)", " (Image)" for each extension list that holds the file.
std::string filetypetext(std::string_view path);
// Bytes / 1048576 with two decimals and a decimal comma: "1,50 MB" (whatever the locale).
std::string filesizetext(int64_t bytes);
// "dd.mm.yyyy hh:nn:ss" of a time in seconds since 1970 (local time).
std::string filedatetext(int64_t unixtime);

// Artist and title of a file name without extension: the characters before the first "-" are
// the artist, all after it the title; every "-" is left out, both trimmed; without a title the
// artist text becomes the title.
void splitartisttitle(std::string_view s, std::string &artist, std::string &title);

// The window's display name: artist + " - " + title, or the one that is non-empty, or the file
// name without folder and extension. Each value is the extended one when it is not blank,
// else the simple one.
std::string tagdisplayname(std::string_view title2, std::string_view title1,
                           std::string_view artist2, std::string_view artist1,
                           std::string_view loadedfile);

// The proposal of the rename dialog from the tag values (empty when both are blank), with
// the text from the last "." of the path appended.
std::string renameproposal(std::string_view title2, std::string_view title1,
                           std::string_view artist2, std::string_view artist1,
                           std::string_view loadedfile);

// Result of a rename typed by the user.
enum class RenameResult {
    Unchanged,
    Renamed,
    BadName,
    ExtensionChanged,
    Failed,
    BothNames,
    KeptAside
};
// Renames loadedfile inside its folder to newname. The name must be one path component
// (not empty, ".", "..", no "/", NUL, CR or LF) and keep the file's extension (letter case
// aside): the tags that were read, and how they are written, follow the file's format, and a
// new extension would have them written as another format's tags. An existing file is never
// replaced. On Renamed, newpath holds the new full path. BothNames: the file has its new name
// (newpath), but the old name named another program's file by the time it was to go, and stays
// (where the rename is a hard link and a removal). KeptAside: the file could take neither its new
// name nor its old one again (other programs took both meanwhile) and keeps a private name in its
// folder (newpath). *report (when given) tells how it went.
RenameResult renamefile(const std::string &loadedfile, const std::string &newname,
                        std::string &newpath, RenameReport *report = nullptr);

// The text a tag field shows: control characters stripped (line breaks kept when asked)
// from each value on its own, so that two values never run together. Values that arrive
// separated by NUL are shown separated by the tag layer's value separator, "; ".
std::string fielddisplaytext(std::string_view value, bool keeplinebreaks);
// The value handed back to the tag object for a field that showed `shown` and now holds
// `now`: the value exactly as read when the text was not edited; else the edited text, in
// which a field read with NUL-separated values gets its values separated by NUL again.
std::string fieldsavevalue(std::string_view read, std::string_view shown, std::string_view now);

// Group names of a text separated by "/": pieces trimmed, empty pieces dropped.
std::vector<std::string> splitgroups(std::string_view text);
// The group text of the rows: the trimmed non-blank names joined with "/".
std::string joingroups(const std::vector<std::string> &names);
// The marker text after adding a letter: "[I]" + "D" gives "[ID]"; a letter already there
// leaves the text as it is.
std::string addmarkerletter(std::string_view marker, char letter);

// Percentage of the save progress, rounded half to even; 0 when total <= 0.
int progresspercent(int64_t total, int64_t done);

// Text of a further frame in the list: printable ASCII of its decoded text, trimmed.
std::string rawframetext(std::string_view text);

// The name proposed for a cover export: the loaded file without extension + "_Cover" + ext.
std::string coverexportname(std::string_view loadedfile, std::string_view ext);

// Whether a tag may be written back: only a tag that was read whole (or that the file does
// not hold yet). The reason text says why not.
struct RTagLoadState {
    bool readable = false, writable = false;
    bool loaded = false;      // the read succeeded
    bool incomplete = false;  // the read skipped or cut part of the tag
    std::string reason;       // why the tag was not read whole
};
bool maywrite(const RTagLoadState &s);
// The message that explains why a tag was not saved; empty when it may be written.
// kind is "(simple tag)" or "(advanced tag)".
std::string notsavedreason(const RTagLoadState &s, const std::string &kind);

}  // namespace vx::tageditor
