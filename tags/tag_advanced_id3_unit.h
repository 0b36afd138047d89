// ID3v2 handler of the extended tag: reads versions 2.2, 2.3 and 2.4 and writes 2.3.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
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
    // Whether the values of a year field written into ID3v2.3 keep all they say: a date goes
    // into TYER, TDAT (day and month) and TIME (hour and minute) of its first value; a month
    // without day, an hour without minute, seconds, or a later value's date would be lost.
    static bool yearfits23(const std::vector<std::string> &values);

    // The field a text frame fills (TIT2, TT2, ...), tf_none for other frames.
    static RTagField textfieldof(const std::string &id);

private:
    // Stores one text, comment, position or private frame in its field and names the field;
    // tf_none when the frame is not one of these kinds.
    RTagField mapframe(const RAdvancedRawTag &frame);
    bool readapic(const RAdvancedRawTag &frame);

    TAdvancedDatahandler &dh_;
};
