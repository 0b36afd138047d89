// The seven tag fields the file functions offer in their field lists (item index 0 is the
// empty item), and the merged reading of a file's two tags.
#pragma once

#include <array>
#include <string>

#include "platform/resstring.h"

class TSimpleTag;
class TAdvancedTag;
struct RSimpleTags;

namespace fftagfields {
VX_RESOURCESTRING(rserrorloadingtag, "fftagfields.rserrorloadingtag", "Fehler beim Laden des Tag ");
}

// Item indexes of the field lists.
enum TFFField : int {
    fffield_none = 0,
    fffield_track = 1,
    fffield_title,
    fffield_artist,
    fffield_album,
    fffield_year,
    fffield_genre,
    fffield_comment,
};
inline constexpr int kfffieldcount = 7;

// Values by item index (index 0 stays empty).
using RFFTagValues = std::array<std::string, kfffieldcount + 1>;

// Reads the simple tag and the extended tag (text fields only) and merges them: a field takes
// the simple tag's value when that is not blank, then the extended tag's value when that tag
// is present and its value is not blank. Values are taken as read. Returns the error text of
// the failed read ("Fehler beim Laden des Tag " + reason; the extended tag's error wins), or
// an empty text.
std::string readmergedtags(TSimpleTag &simple, TAdvancedTag &advanced, const std::string &path,
                           RFFTagValues &values);

// The field (item index 1..7) of a simple tag / of an extended tag.
std::string &simplefield(RSimpleTags &tags, int field);
std::string advancedfield(const TAdvancedTag &tag, int field);
void setadvancedfield(TAdvancedTag &tag, int field, const std::string &value);
