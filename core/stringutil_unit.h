// Text routines the functions share: case folds that know the German umlauts, file-name
// parts, cleaning of generated file names, the cover picture beside a media file and the
// album folder name. Texts are UTF-8; "trim" removes every character with a code of 32 or less
// from both ends.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Removes every character with a code of 32 or less from both ends.
std::string trimctl(std::string_view s);

// A-Z -> a-z, Ä Ö Ü -> ä ö ü; everything else unchanged (the length stays the same).
std::string lowercaseumlaut(std::string_view s);
// a-z -> A-Z, ä ö ü -> Ä Ö Ü; everything else unchanged (also ß).
std::string uppercaseumlaut(std::string_view s);

// The file-name part (after the last "/") without its extension (from its last "." on).
std::string filenamewithoutext(std::string_view path);
// The directory part without the trailing "/", trimmed; empty for a file directly in "/" and
// for a path without "/". For texts that are not paths read from the disk: a folder whose name
// ends in a blank would turn into another folder.
std::string extractdirnoslash(std::string_view path);
// The file-name part, trimmed. For texts, as above.
std::string extractfilenametrim(std::string_view path);
// The folder of a file exactly as the file system has it: the path up to its last "/" (without
// it); empty for a file directly in "/" and for a path without "/". Nothing is trimmed.
std::string extractdirexact(std::string_view path);
// The file-name part exactly as it stands (after the last "/", or the whole path).
std::string extractfilenameexact(std::string_view path);

// A cleaned file name: control characters dropped, the nine characters " * / : < > ? \ |
// replaced by `replacement`, a "." at the start and at the end replaced, trimmed. A text that
// is blank returns unchanged. The result can still be empty, blank, "." or "..": check it
// with issafepathpart before using it as a path part.
std::string validfilename(std::string_view text, char replacement);

// True when `part` may be used as one generated file or folder name: not empty or blank, not
// "." or "..", and without "/", NUL, CR or LF.
bool issafepathpart(std::string_view part);

// True when a folder name counts as a disc folder (CD1, cd 2, Disk 1, DISC2, Discography).
bool isdiscfolder(std::string_view foldername);

// The full path of a picture beside the media file (or in the folder above a disc folder),
// or an empty text. An empty mask tries "*.png", "*.jpg" and "*.bmp".
std::string findcoverimage(std::string_view mediafile, std::string_view mask);
// The name of the file's folder, or of the folder above it when that is a disc folder.
std::string albumfoldername(std::string_view path);

// Replaces each "%s" or "%d" of the pattern, in order, by the next argument; markers beyond the
// arguments stay as they are.
std::string fmt(const std::string &pattern, std::initializer_list<std::string> args);
