/*
 * Checks option sets, names exported cover files, and runs the tag work over the file list.
 * processtags reads column 0 of the grid and hands each non-blank path to one TFileTagWork. That
 * object reuses a single TSimpleTag and TAdvancedTag for the whole run and clears both at the
 * start of each file. Per file, run first does the configured copy, then the removals, whose going
 * ahead depends on that copy's result. Cover export, cover deletion and the single-field operation
 * come last, in edit, which reads both tags again and stores them in one savetags call.
 */
#include "filefunctions/engine/tagskopierenentfernen_core.h"

#include <exception>
#include <functional>
#include <utility>

#include "core/debug_unit.h"
#include "core/stringutil_unit.h"
#include "filefunctions/engine/ffpathparts.h"
#include "filefunctions/engine/fftagfields.h"
#include "table/dyngrid_unit.h"
#include "tags/tag_advanced_unit.h"
#include "tags/tag_definitions_unit.h"
#include "tags/tag_save_unit.h"
#include "tags/tag_simple_unit.h"

using namespace DI_funktion_tagskopierenentfernen_Unit;

// The checks run in a fixed order and the first hit wins. With source and target both at -1, the
// result is configuration 4 (source equals target), not 5. Target is checked only for operations
// other than ffop_delete, so a delete with target -1 passes.
std::string checktagcopyoptions(const RTagCopyOptions &o)
{
    if (o.copy1to2 && o.copy2to1) return rswrongconfiguration1.str();
    if (o.copy1to2 && o.kill2) return rswrongconfiguration2.str();
    if (o.copy2to1 && o.kill1) return rswrongconfiguration3.str();
    if (o.singlefield) {
        if (o.source == o.target) return rswrongconfiguration4.str();
        if (o.source < 0 || o.operation < 0) return rswrongconfiguration5.str();
        if (o.operation != ffop_delete && o.target < 0) return rswrongconfiguration6.str();
    }
    return {};
}

// Example: "/m/a.mp3" with index 1 and ".jpg" gives "/m/a_Cover" + validfilename(typename + " 1")
// + ".jpg". Index 0 adds no number.
std::string coverexportpath(const std::string &mediapath, unsigned picturetype, int index,
                            const std::string &extension, char replacement)
{
    std::string type = vx::tags::picturetypename(picturetype);
    if (index > 0) {
        type += ' ';
        type += std::to_string(index);
    }
    // A dot counts as the extension mark only after the last slash. "/m.v/song" has none and keeps
    // its whole path as the base.
    const size_t slash = mediapath.rfind('/');
    const size_t dot = mediapath.rfind('.');
    const bool hasext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string base = hasext ? mediapath.substr(0, dot) : mediapath;
    return base + "_Cover" + validfilename(type, replacement) + extension;
}

namespace {

// The work on one file. The objects are the run's; each read clears them first.
class TFileTagWork {
public:
    // Only references are kept: the options, hooks and both tag objects must outlive this object,
    // as they do on processtags' stack.
    TFileTagWork(const RTagCopyOptions &o, const RDateijobHooks &hooks, TSimpleTag &simple,
                 TAdvancedTag &advanced)
        : o_(o), hooks_(hooks), simple_(simple), advanced_(advanced)
    {
    }

    // With no copy configured, `copied` stays true, so kill1 and kill2 run unconditionally.
    void run(const std::string &path)
    {
        path_ = path;
        simple_.clear();
        advanced_.clear(false);
        // A removal that follows a copy takes the copied tag away: it runs only when the copy
        // of this file was written, so a tag is never lost with nowhere else to be.
        bool copied = true;
        std::string notcopied;  // why not, when the tag was there
        if (o_.copy1to2) copied = copy1to2(notcopied);
        if (o_.copy2to1) copied = copy2to1(notcopied);
        // Runs one removal, or logs why it does not; `remove` answers the error text, empty
        // when the tag went (or was not there).
        auto removal = [&](const std::string &notremoved, const std::string &failed,
                           const char *debug, const std::function<std::string()> &remove,
                           bool advanced) {
            // A failed copy with an empty reason (the source tag absent) skips the removal without
            // any log line.
            if (!copied) {
                if (!notcopied.empty())
                    hooks_.log(path_, notremoved + "\r" + "(" + notcopied + ")");
                return;
            }
            Debug_Log(debug + path_);
            // Only the extended-tag removal adds the kept-copy line, and only when the data
            // handler recorded one.
            if (const std::string error = remove(); !error.empty())
                hooks_.log(path_, failed + "\r" + "(" + error + ")" +
                                      (advanced ? incomplete(keptcopy()) : std::string()));
        };
        if (o_.kill1)
            removal(
                rsnotremovedtag1.str(), rserrorremovingtag1.str(), "Tag-1löschen: ",
                [&] { return simple_.removetags(path_) ? std::string() : simple_.lasterror; },
                false);
        if (o_.kill2)
            removal(
                rsnotremovedtag2.str(), rserrorremovingtag2.str(), "Tag-2löschen: ",
                [&] {
                    return advanced_.removetags(path_, hooks_.saveprogress)
                               ? std::string()
                               : advanced_.getlasterror();
                },
                true);
        // edit reads the file again, so it works on whatever the copy and removals above wrote.
        if (o_.singlefield || o_.coverexport || o_.coverkill) edit();
    }

private:
    // The line a log entry ends with when a write left the file incomplete (`kept`: the file
    // with the whole new content); nothing otherwise.
    static std::string incomplete(const std::string &kept)
    {
        return kept.empty() ? std::string() : "\r" + fmt(rsfileincomplete, {kept});
    }
    std::string keptcopy() const { return advanced_.datahandler->keptcopy; }
    // Reads both tags (the extended one with covers and binary frames) and tells whether each
    // was read whole: a tag that was not must not be written.
    void readboth(bool &simpleok, bool &advancedok)
    {
        hooks_.aktion(rsstatactreadtag1.str());
        simpleok = simple_.readfromfile(path_);
        hooks_.aktion(rsstatactreadtag2.str());
        // A read that succeeds but flags the tag as incomplete still counts as not read whole.
        advancedok = advanced_.readfromfile(path_, 1) && !advanced_.gettagincomplete();
    }
    // Each logs that the tag stays as it is and returns the reason.
    std::string unreadsimple()
    {
        hooks_.log(path_, rsnotwrittenunread.str() + "\r" + "(" + simple_.lasterror + ")");
        return simple_.lasterror;
    }
    std::string unreadadvanced()
    {
        // For an incomplete tag the read call itself may have succeeded, so its recorded reason is
        // used instead of the last error.
        const std::string reason = advanced_.gettagincomplete()
                                       ? advanced_.datahandler->incompletereason
                                       : advanced_.getlasterror();
        hooks_.log(path_, rsnotwrittenunread.str() + "\r" + "(" + reason + ")");
        return reason;
    }

    bool writesimple(const std::string &blank)
    {
        hooks_.aktion(rsstatactwritetag1.str());
        if (simple_.writetofile(path_)) return true;
        // `blank` goes between the line break and the bracketed error; the copies pass "", and
        // edit's own lines put a space there.
        hooks_.log(path_, rserrorwritingtag1.str() + "\r" + blank + "(" + simple_.lasterror + ")");
        return false;
    }
    bool writeadvanced(const std::string &blank)
    {
        hooks_.aktion(rsstatactwritetag2.str());
        if (advanced_.writetofile(path_, hooks_.saveprogress, o_.unicode)) return true;
        hooks_.log(path_,
                   rserrorwritingtag2.str() + "\r" + blank + "(" + advanced_.getlasterror() + ")");
        return false;
    }

    // The copies: true when the copy was written. Otherwise `why` tells the reason, left empty
    // when the source tag is not in the file at all (there is nothing to keep).
    bool copy1to2(std::string &why)
    {
        Debug_Log("Tag-1nach2kopieren: " + path_);
        bool simpleok, advancedok;
        readboth(simpleok, advancedok);
        // Order matters for the reason: an unreadable simple tag wins over an empty one. An absent
        // simple tag yields an empty reason, which makes a following kill1 skip silently.
        if (!simpleok) return refused(why, unreadsimple());
        RSimpleTags &t = simple_.tags;
        if (t.title.empty() && t.artist.empty() && t.album.empty())
            return refused(why, nothingtocopy(simple_.tagpresent));
        if (!advancedok) return refused(why, unreadadvanced());
        // All fields 1..kfffieldcount are copied, so empty fields of the source also blank the
        // target's fields.
        for (int f = 1; f <= kfffieldcount; ++f) setadvancedfield(advanced_, f, simplefield(t, f));
        if (!writeadvanced("")) return refused(why, rscopynotsaved.str());
        return true;
    }

    bool copy2to1(std::string &why)
    {
        Debug_Log("Tag-2nach1kopieren: " + path_);
        bool simpleok, advancedok;
        readboth(simpleok, advancedok);
        // The mirror of copy1to2: the extended tag, the source here, is checked before the simple
        // one.
        if (!advancedok) return refused(why, unreadadvanced());
        if (advanced_.gettitle().empty() && advanced_.getartist().empty() &&
            advanced_.getalbum().empty())
            return refused(why, nothingtocopy(advanced_.gettagpresent()));
        if (!simpleok) return refused(why, unreadsimple());
        for (int f = 1; f <= kfffieldcount; ++f)
            simplefield(simple_.tags, f) = advancedfield(advanced_, f);
        if (!writesimple("")) return refused(why, rscopynotsaved.str());
        return true;
    }

    static std::string nothingtocopy(bool present)
    {
        return present ? rsnothingtocopy.str() : std::string();
    }
    static bool refused(std::string &why, std::string reason)
    {
        why = std::move(reason);
        return false;
    }

    void edit()
    {
        Debug_Log("Tag bearbeiten");
        bool simpleok, advancedok;
        readboth(simpleok, advancedok);
        // Unread tags are only logged here. The edits still happen in memory, and savetags decides
        // what is written.
        if (!simpleok) unreadsimple();
        if (!advancedok) unreadadvanced();
        if (o_.coverexport) exportcovers();
        if (o_.coverkill) {
            Debug_Log("Tag-Cover: " + path_);
            advanced_.clearcovers();
        }
        if (o_.singlefield) {
            // Lists count fields from 0 (Track); the field numbers from 1.
            const int s = o_.source + 1, t = o_.target + 1;
            RSimpleTags &st = simple_.tags;
            switch (o_.operation) {
            case ffop_delete:
                simplefield(st, s).clear();
                setadvancedfield(advanced_, s, "");
                break;
            case ffop_copy:
                simplefield(st, t) = simplefield(st, s);
                setadvancedfield(advanced_, t, advancedfield(advanced_, s));
                break;
            case ffop_move:
                simplefield(st, t) = simplefield(st, s);
                simplefield(st, s).clear();
                setadvancedfield(advanced_, t, advancedfield(advanced_, s));
                setadvancedfield(advanced_, s, "");
                break;
            case ffop_swap: {
                std::swap(simplefield(st, s), simplefield(st, t));
                const std::string a = advancedfield(advanced_, s);
                setadvancedfield(advanced_, s, advancedfield(advanced_, t));
                setadvancedfield(advanced_, t, a);
                break;
            }
            // Any other operation value changes nothing, but the save below still runs.
            default: break;
            }
        }
        // Both tags are one save: a tag that was not read whole is not written, and then
        // neither is the other (its own line says so).
        hooks_.aktion(rsstatactwritetag1.str());
        hooks_.aktion(rsstatactwritetag2.str());
        const vx::tags::RTagSaveResult r = vx::tags::savetags(path_, &simple_, &advanced_,
                                                              hooks_.saveprogress, o_.unicode);
        // Failures are logged only for tags that were read whole. An unread tag already got its
        // line from unreadsimple or unreadadvanced.
        if (simpleok && r.simple != vx::tags::TagSaveState::written)
            hooks_.log(path_,
                       rserrorwritingtag1.str() + "\r" + " " + "(" + simple_.lasterror + ")");
        if (advancedok && r.advanced != vx::tags::TagSaveState::written)
            hooks_.log(path_, rserrorwritingtag2.str() + "\r" + " " + "(" +
                                  advanced_.getlasterror() + ")" + incomplete(r.incomplete));
    }

    void exportcovers()
    {
        const RCovers &covers = advanced_.getcovers();
        // k indexes both the cover list and getcoverpicture. A cover without a decodable picture
        // is skipped, but it still uses up its index number.
        for (size_t k = 0; k < covers.size(); ++k) {
            const auto picture = advanced_.getcoverpicture(static_cast<int>(k));
            if (!picture) continue;
            // Any format other than JPEG or PNG gets the ".bmp" extension. The stored bytes are
            // written as they are, whatever the extension says.
            const char *ext = picture->format() == TCoverPicture::Jpeg  ? ".jpg"
                              : picture->format() == TCoverPicture::Png ? ".png"
                                                                        : ".bmp";
            const std::string target = coverexportpath(path_, covers[k].picturetype,
                                                       static_cast<int>(k), ext, o_.replacement);
            const auto &bytes = covers[k].picture;
            std::string error;
            // The log line carries the picture file's path, not the media path. A write that
            // succeeded but returned a text logs that text alone.
            if (!writenewfile(
                    target,
                    std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()),
                    error))
                hooks_.log(target, rserrorexportingcover.str() + "\r" + "(" + error + ")");
            else if (!error.empty()) hooks_.log(target, error);
        }
    }

    const RTagCopyOptions &o_;
    const RDateijobHooks &hooks_;
    TSimpleTag &simple_;
    TAdvancedTag &advanced_;
    std::string path_;
};

}  // namespace

// Steps are counted from 1 while grid rows start at 0. Blank paths still pass through hooks.step,
// so they advance the progress. An exception ends the whole run; `path` still holds the file it
// happened on, for the log line.
void processtags(const TdynGrid &files, const RTagCopyOptions &o, const RDateijobHooks &hooks)
{
    TSimpleTag simple;
    TAdvancedTag advanced;
    TFileTagWork work(o, hooks, simple, advanced);
    hooks.aktion(rsstatacttagediting.str());
    const int count = files.getrowcount();
    std::string path;
    try {
        for (int i = 1; i <= count; ++i) {
            path = files.getcell(0, i - 1);
            if (!hooks.step(i, count, path)) break;
            Debug_Log("Tag-Bearbeitung: " + path);
            if (trimctl(path).empty()) continue;
            work.run(path);
        }
    } catch (const std::exception &e) {
        hooks.log(path, e.what());
    }
}
