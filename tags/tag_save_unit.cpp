#include "tags/tag_save_unit.h"

namespace vx::tags {

namespace {

std::string heldbacktext(const char *other)
{
    return std::string("not written: the ") + other +
           " tag of this file could not be saved, and the file stays as it was";
}

bool done(TagSaveState s)
{
    return s == TagSaveState::notasked || s == TagSaveState::written ||
           s == TagSaveState::notcarried;
}

}  // namespace

bool RTagSaveResult::ok() const { return done(simple) && done(advanced); }

RTagSaveResult savetags(const std::string &path, TSimpleTag *simple, TAdvancedTag *advanced,
                        const TTagProgressEvent &progress, bool unicode)
{
    RTagSaveResult r;
    RSimpleSave simplesave;
    bool simplego = false, advancedgo = false;
    // First every check of both writes, without writing anything.
    if (simple) {
        bool readable = false, writable = false;
        TSimpleTag::supportedtags(path, readable, writable);
        if (!writable) {
            simple->lasterror.clear();
            simple->carriedby(path);
            r.simple = TagSaveState::notcarried;
        } else if (simple->preparesave(path, simplesave)) {
            simplego = true;
        } else {
            r.simple = TagSaveState::refused;
        }
    }
    if (advanced) {
        bool readable = false, writable = false, covers = false, rating = false;
        const RTagtyp kind = advanced->writekind(path);
        TAdvancedTag::supportedtagsforkind(kind, readable, writable, covers, rating);
        if (!writable) {
            advanced->datahandler->lasterror =
                "the format of this file carries no extended tag that is written: " + path;
            r.advanced = TagSaveState::notcarried;
        } else if (advanced->preparesave(path, progress, unicode)) {
            advancedgo = true;
        } else {
            r.advanced = TagSaveState::refused;
        }
    }
    auto holdback = [&] {
        if (simplego) {
            r.simple = TagSaveState::heldback;
            simple->lasterror = heldbacktext("extended");
        }
        if (advancedgo) {
            r.advanced = TagSaveState::heldback;
            advanced->datahandler->pending.reset();
            advanced->datahandler->lasterror = heldbacktext("ID3v1");
        }
    };
    if (r.simple == TagSaveState::refused || r.advanced == TagSaveState::refused) {
        holdback();
        return r;
    }
    // Then the writes: both in one replacement of the file, or the one asked for.
    if (advancedgo) {
        const RTagTail tail{simplesave.block, simplesave.replaceslast()};
        if (advanced->commitsave(progress, simplego ? &tail : nullptr)) {
            r.advanced = TagSaveState::written;
            if (simplego) r.simple = TagSaveState::written;
        } else {
            r.advanced = TagSaveState::refused;
            advancedgo = false;
            holdback();
        }
        return r;
    }
    if (simplego)
        r.simple = simple->commitsave(simplesave) ? TagSaveState::written : TagSaveState::refused;
    return r;
}

}  // namespace vx::tags
