// The extended tag of a media file: ID3v2 (MP3, MP2, AAC/M4A), Vorbis comments (FLAC, Ogg),
// RIFF INFO (WAV), MIDI text events; WMA and WMV have no tag access.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tags/tag_advanced_datahandler_unit.h"
#include "tags/tag_advanced_id3_unit.h"
#include "tags/tag_advanced_midi_unit.h"
#include "tags/tag_advanced_vorbis_unit.h"
#include "tags/tag_advanced_wav_unit.h"
#include "tags/tag_advanced_wma_unit.h"

class TAdvancedTag {
public:
    TAdvancedTag();
    ~TAdvancedTag();
    TAdvancedTag(const TAdvancedTag &) = delete;
    TAdvancedTag &operator=(const TAdvancedTag &) = delete;

    void clear(bool keeprawtags);
    static void supportedtags(const std::string &path, bool &readable, bool &writable, bool &covers,
                              bool &rating);
    // The same by the kind a read found (gettagtyp() after readfromfile): what can be done
    // with the tag as read, whatever the file is named now.
    static void supportedtagsforkind(RTagtyp kind, bool &readable, bool &writable, bool &covers,
                                     bool &rating);
    // option 0: text fields only; 1: binary ID3v2 frames (covers) too.
    bool readfromfile(const std::string &path, uint8_t option);
    // The writer is the one of the file's format by its extension (MP3 family: ID3v2; FLAC:
    // FLAC metadata), whatever kind of tag was read: a tag moves between formats as its fields,
    // covers, rating and groups. Written in the kind read, every frame or comment nobody changed
    // stays as it was; written in another format, every field is built from its text and only
    // the kept frames or comments of that format are written (notcarried names the others).
    // The ID3v2 writer refuses files that hold FLAC, Ogg, RIFF, MIDI, AIFF, ASF or MP4 data,
    // the FLAC writer anything but a FLAC stream.
    bool writetofile(const std::string &path, const TTagProgressEvent &progress, bool unicode);
    bool removetags(const std::string &path, const TTagProgressEvent &progress);
    // writetofile in two steps, for a save of both tags of a file (tags/tag_save_unit.h):
    // preparesave runs every check that can refuse the save and builds the new tag without
    // writing anything; commitsave writes what was prepared, with `tail` (an ID3v1 block) at
    // the end of the same temporary file when given (ID3v2 files only).
    bool preparesave(const std::string &path, const TTagProgressEvent &progress, bool unicode);
    bool commitsave(const TTagProgressEvent &progress, const RTagTail *tail);
    // preparesave of the removal of the tag (what removetags writes), for commitsave: the
    // fields are cleared first, the print of the last read stays (TAdvancedDatahandler).
    bool prepareremoval(const std::string &path, const TTagProgressEvent &progress);
    // Both preparesave and prepareremoval have the prepared rewrite compare the file with the
    // tag bytes of the last read right before it is replaced, when that read was of the very
    // file prepared from (the same inode); tags/tag_save_unit.h adds the tags a caller read from
    // the file it names otherwise.
    // The kind writetofile writes into the file at `path`.
    RTagtyp writekind(const std::string &path) const;
    // What of the tag as read a write in the format `kind` leaves out, by short name (frame ID
    // or comment name, each once, in the order read): kept frames or comments of another
    // format, fields the format has no place for, values a field does not show (the day of a
    // date), covers its writer cannot write. Empty for the kind read. Characters are never a
    // reason, so `unicode` (the flag of the write) changes nothing: the ID3v2 writer writes a
    // value ISO-8859-1 cannot hold in UTF-16 with either setting, and percent-encodes such
    // characters in a link.
    std::vector<std::string> notcarried(RTagtyp kind, bool unicode = true) const;

    const std::string &getlasterror() const { return datahandler->lasterror; }
    RTagtyp gettagtyp() const { return datahandler->tagtyp; }
    uint8_t gettagversion() const { return datahandler->tagversion; }
    int32_t gettagsize() const { return datahandler->tagsize; }
    bool gettagpresent() const { return datahandler->tagpresent; }
    // The last read skipped or cut part of the tag; writing it back is refused.
    bool gettagincomplete() const { return datahandler->incomplete; }

#define VX_TAG_FIELD(name)                                                  \
    const std::string &get##name() const { return datahandler->tags.name; } \
    void set##name(const std::string &v) { datahandler->tags.name = v; }
    VX_TAG_FIELD(track)
    VX_TAG_FIELD(title)
    VX_TAG_FIELD(artist)
    VX_TAG_FIELD(album)
    VX_TAG_FIELD(year)
    VX_TAG_FIELD(genre)
    VX_TAG_FIELD(comment)
    VX_TAG_FIELD(origartist)
    VX_TAG_FIELD(composer)
    VX_TAG_FIELD(url)
    VX_TAG_FIELD(copyright)
    VX_TAG_FIELD(encodedby)
    VX_TAG_FIELD(bpm)
    VX_TAG_FIELD(groups)
#undef VX_TAG_FIELD
    int32_t getrating() const { return datahandler->tags.rating; }
    void setrating(int32_t v) { datahandler->tags.rating = v; }
    int32_t getsynpos() const { return datahandler->tags.synpos; }
    void setsynpos(int32_t v) { datahandler->tags.synpos = v; }
    RAdvancedTags gettags() const { return datahandler->tags; }
    void settags(const RAdvancedTags &t) { datahandler->tags = t; }

    RAdvancedRawTags &getrawtags() { return datahandler->rawtags; }
    RCovers &getcovers() { return datahandler->covers; }
    void clearcovers() { datahandler->ClearCovers(); }
    std::unique_ptr<TCoverPicture> getcoverpicture(int n) const
    {
        return datahandler->GetCoverPicture(n);
    }
    // Throws TTagError when the picture file cannot be read.
    bool addcoverfromfile(const std::string &path, uint8_t picturetype)
    {
        return datahandler->AddCoverFromFile(path, picturetype);
    }

    std::unique_ptr<TAdvancedDatahandler> datahandler;
    std::unique_ptr<TAdvancedID3> id3;
    std::unique_ptr<TAdvancedMIDI> midi;
    std::unique_ptr<TAdvancedVORBIS> vorbis;
    std::unique_ptr<TAdvancedWMA> wma;
    std::unique_ptr<TAdvancedWav> wav;

private:
    bool prepared(bool ok);

    RTagtyp preparedkind_ = tt_unsupported;  // the kind of the last preparesave
};
