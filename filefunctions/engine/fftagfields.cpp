#include "filefunctions/engine/fftagfields.h"

#include <stdexcept>

#include "core/stringutil_unit.h"
#include "tags/tag_advanced_unit.h"
#include "tags/tag_simple_unit.h"

using namespace fftagfields;

std::string &simplefield(RSimpleTags &t, int field)
{
    switch (field) {
    case fffield_track: return t.track;
    case fffield_title: return t.title;
    case fffield_artist: return t.artist;
    case fffield_album: return t.album;
    case fffield_year: return t.year;
    case fffield_genre: return t.genre;
    case fffield_comment: return t.comment;
    default: throw std::out_of_range(std::string("tag field ") + std::to_string(field));
    }
}

std::string advancedfield(const TAdvancedTag &tag, int field)
{
    switch (field) {
    case fffield_track: return tag.gettrack();
    case fffield_title: return tag.gettitle();
    case fffield_artist: return tag.getartist();
    case fffield_album: return tag.getalbum();
    case fffield_year: return tag.getyear();
    case fffield_genre: return tag.getgenre();
    case fffield_comment: return tag.getcomment();
    default: throw std::out_of_range(std::string("tag field ") + std::to_string(field));
    }
}

void setadvancedfield(TAdvancedTag &tag, int field, const std::string &value)
{
    switch (field) {
    case fffield_track: tag.settrack(value); break;
    case fffield_title: tag.settitle(value); break;
    case fffield_artist: tag.setartist(value); break;
    case fffield_album: tag.setalbum(value); break;
    case fffield_year: tag.setyear(value); break;
    case fffield_genre: tag.setgenre(value); break;
    case fffield_comment: tag.setcomment(value); break;
    default: throw std::out_of_range(std::string("tag field ") + std::to_string(field));
    }
}

std::string readmergedtags(TSimpleTag &simple, TAdvancedTag &advanced, const std::string &path,
                           RFFTagValues &values)
{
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
