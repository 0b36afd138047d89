/*
 * Maps the file functions' field numbers onto the tag layer's fields by a fixed offset, and reads
 * a file's simple and extended tags into one set of values.
 */
#include "filefunctions/engine/fftagfields.h"

#include <stdexcept>

#include "core/stringutil_unit.h"
#include "tags/tag_advanced_unit.h"
#include "tags/tag_save_unit.h"
#include "tags/tag_simple_unit.h"

using namespace fftagfields;

namespace {

// The tag layer's field of a file-function field number (track 1 .. comment 7).
static_assert(tf_comment - tf_track == fffield_comment - fffield_track &&
                  tf_genre - tf_track == fffield_genre - fffield_track,
              "both lists hold track .. comment in one order");
RTagField layerfield(int field)
{
    // Item 0, the empty item, is out of range too: any number outside 1..7 throws rather than
    // reaching a neighbouring field.
    if (field < fffield_track || field > fffield_comment)
        throw std::out_of_range(std::string("tag field ") + std::to_string(field));
    // Example: fffield_album (4) gives tf_track + 3; the static_assert keeps this offset valid.
    return static_cast<RTagField>(tf_track + (field - fffield_track));
}

}  // namespace

// The tag layer pairs the simple tag's fields with the extended tag's (tags/tag_save_unit.h).
std::string &simplefield(RSimpleTags &t, int field)
{
    return *vx::tags::simplefield(t, layerfield(field));
}

std::string advancedfield(const TAdvancedTag &tag, int field)
{
    // Returns a copy, unlike simplefield; changes go through setadvancedfield.
    return *tagfield(tag.datahandler->tags, layerfield(field));
}

void setadvancedfield(TAdvancedTag &tag, int field, const std::string &value)
{
    *tagfield(tag.datahandler->tags, layerfield(field)) = value;
}

std::string readmergedtags(TSimpleTag &simple, TAdvancedTag &advanced, const std::string &path,
                           RFFTagValues &values)
{
    // Cleared first, so a field blank in both tags stays empty, and index 0, which the loop never
    // touches, is always empty.
    values = {};
    std::string error;
    if (!simple.readfromfile(path)) error = rserrorloadingtag.str() + simple.lasterror;
    if (!advanced.readfromfile(path, 0)) error = rserrorloadingtag.str() + advanced.getlasterror();
    for (int f = 1; f <= kfffieldcount; ++f) {
        if (simple.tagpresent) {
            const std::string &v = simplefield(simple.tags, f);
            if (!trimctl(v).empty()) values[static_cast<size_t>(f)] = v;
        }
        if (advanced.gettagpresent()) {
            std::string v = advancedfield(advanced, f);
            if (!trimctl(v).empty()) values[static_cast<size_t>(f)] = std::move(v);
        }
    }
    return error;
}
