// Vorbis comments of the extended tag: read from FLAC (with its pictures) and Ogg Vorbis,
// written into FLAC metadata.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tags/tag_advanced_datahandler_unit.h"

struct RFlacCoverFrame {
    int64_t start = 0;  // start of the block data in the window
    int64_t length = 0;
};
using RFlacCoverFrames = std::vector<RFlacCoverFrame>;

class TAdvancedVORBIS {
public:
    explicit TAdvancedVORBIS(TAdvancedDatahandler &dh) : dh_(dh) {}

    bool loadfromfile_vorbis(const std::string &path, RTagtyp kind);
    bool savetofile(const std::string &path, bool remove, RTagtyp kind,
                    const TTagProgressEvent &progress);
    // The two steps of savetofile: preparesave runs every check that can refuse the save and
    // builds the new metadata (the data handler's pending rewrite) without writing anything;
    // commitsave writes it.
    bool preparesave(const std::string &path, bool remove, RTagtyp kind,
                     const TTagProgressEvent &progress);
    bool commitsave(const TTagProgressEvent &progress);

    // The steps, on a window of file bytes (public for the tests).
    // Finds the comment block and the picture blocks; false when the window holds no FLAC
    // stream or neither block.
    bool findflacblock(vx::tags::ByteView window, uint64_t filesize, int64_t &commentstart,
                       int64_t &commentlength, RFlacCoverFrames &pictures);
    bool findoggcomment(vx::tags::ByteView window, int64_t &start, int64_t &length);
    void parsecomments(vx::tags::ByteView block);
    void readflacpicture(vx::tags::ByteView block);
    // The field a comment name fills (TITLE, ARTIST, ...), tf_none for other names.
    static RTagField fieldofname(const std::string &name);

    // The VORBIS_COMMENT block (header and data) built from the fields and kept comments.
    vx::tags::Bytes CreateTagFrame();
    // The PICTURE block (header and data) of cover n.
    vx::tags::Bytes CreateCoverFrame(size_t n);

private:
    TAdvancedDatahandler &dh_;
};
