/*
 * Fills head with the audio offset that the media info reports for a recognised media type, and
 * tail with 128 when a simple tag is present; both stay 0 otherwise.
 */
#include "duplicates/engine/dpkopien_tagless.h"

#include "tags/mediainfo_unit.h"
#include "tags/tag_simple_unit.h"

void dptaglessrange(const std::string &path, int64_t &head, int64_t &tail)
{
    head = 0;
    tail = 0;
    RHeaderinf info;
    if (TMediaInfo::GetInfo(path, false, true, {}, info)) {
        if (info.mediatype == 1 && info.mpeg.firstframeoffset > 0)
            head = info.mpeg.firstframeoffset;
        else if (info.mediatype == 2) head = info.flacaudiooffset;
        else if (info.mediatype == 3) head = info.wavdataoffset;
    }
    TSimpleTag tag;
    if (tag.readfromfile(path) && tag.tagpresent) tail = 128;
}
