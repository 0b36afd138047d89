// ID3v2 handler of the extended tag: reads versions 2.2, 2.3 and 2.4 and writes 2.3.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tags/tag_advanced_datahandler_unit.h"

class TAdvancedID3 {
public:
    explicit TAdvancedID3(TAdvancedDatahandler &dh) : dh_(dh) {}

    bool loadfromfileid3v2(const std::string &path, RTagtyp kind, uint8_t option);
    // Parses a tag body (the bytes after the 10-byte header) of the given major version.
    void parseframes(vx::tags::ByteView body, uint8_t version, uint8_t option);

    bool savtofileid3v2(const std::string &path, bool remove, const TTagProgressEvent &progress,
                        bool unicode);
    // The two steps of savtofileid3v2: preparesave runs every check that can refuse the save
    // and builds the new tag (the data handler's pending rewrite) without writing anything;
    // commitsave writes it, with `tail` at the end of the same temporary file when given.
    bool preparesave(const std::string &path, bool remove, const TTagProgressEvent &progress,
                     bool unicode);
    bool commitsave(const TTagProgressEvent &progress, const RTagTail *tail);
    // Builds the tag in the work buffer; length 0 when there is no frame.
    bool createtagbuf(int32_t &length, bool pad, bool unicode);

    // The APIC data of cover `index` with the given description; none for a cover without
    // picture or MIME type.
    std::optional<vx::tags::Bytes> buildapic(size_t index, const std::string &description,
                                             bool unicode) const;
    static vx::tags::Bytes buildpopm(int32_t rating);
    static vx::tags::Bytes commlanguage();
    static int32_t popmtorating(vx::tags::ByteView data);
    static bool isbinaryframe(const std::string &id);
    // The year field of a tag read from another format (a FLAC's DATE, one value or several)
    // as the date frames of ID3v2.3, which hold one date: TYER four digits, TDAT day and month,
    // TIME hour and minute. The first value goes in: an ISO 8601 time stamp (extended or basic
    // form, with or without zone) as far as those frames hold it, any other text, and a date or
    // time that is no real one, as the year it holds (four digits standing alone, or those a
    // basic-form date starts with); nothing when it holds none. `whole` tells whether the
    // frames say all that the values say (a month without day, seconds, a zone, text around the
    // year or a further value would be lost).
    static std::vector<std::pair<std::string, vx::tags::Bytes>> yearfromother(
        const std::vector<std::string> &values, bool &whole);
    // The date the year field's frames of a tag read say in full, as ISO 8601 time stamps (one
    // per value), for a format whose date holds them (FLAC DATE): the TDRC that counts, or the
    // TYER that counts with the day of TDAT and the time of TIME on its first value. Empty when
    // the frames say no more than the year field shows. `held` gets every frame of the field
    // whose content the date holds.
    static std::vector<std::string> wholedate(const RAdvancedRawTags &frames,
                                              std::vector<const RAdvancedRawTag *> *held = nullptr);

    // The field a text frame fills (TIT2, TT2, ...), tf_none for other frames.
    static RTagField textfieldof(const std::string &id);

private:
    // Stores one text, comment, position or private frame in its field and names the field;
    // tf_none when the frame is not one of these kinds.
    RTagField mapframe(const RAdvancedRawTag &frame);
    bool readapic(const RAdvancedRawTag &frame);

    TAdvancedDatahandler &dh_;
};
