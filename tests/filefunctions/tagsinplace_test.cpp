// A bulk tag function (a field copied into another, which grows the tag past the files' padding)
// over hard-linked files, whose new content goes into their own inodes: on a full file system
// without a reservation of room (fallocate answering EOPNOTSUPP, as on bindfs) every file stays
// byte for byte and decodes, nothing is left and the log says why; an I/O error after a file's
// first byte is logged as an incomplete file, naming the file that holds its whole new content;
// another program's write into a file's audio while room is made is refused and stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/stringutil_unit.h"
#include "filefunctions/engine/tagskopierenentfernen_core.h"
#include "tests/filefunctions/ff_fixtures.h"
#include "tests/support/inplace_faults.h"
#include "tests/tags/fs_other_programs.h"

using namespace DI_funktion_tagskopierenentfernen_Unit;
using vxtest::read_file;
using vxtest::write_file;

namespace {

// The comment mutagen reads (the first COMM frame of an MP3, COMMENT of a FLAC).
std::string comment_by_mutagen(const std::string &path)
{
    std::string out = tagtest::python(R"(
import sys, mutagen
f = mutagen.File(sys.argv[1])
t = f.tags
if t is None:
    print('')
elif hasattr(t, 'getall'):
    c = t.getall('COMM')
    print(c[0].text[0] if c else '')
else:
    print((t.get('comment') or [''])[0])
)",
                                      {path});
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The bulk function over the one file: the artist copied into the comment.
void copy_artist_into_comment(const std::string &path, fftest::RecordingHooks &rec)
{
    RTagCopyOptions o;
    o.singlefield = true;
    o.source = 2;  // Interpret
    o.operation = ffop_copy;
    o.target = 6;  // Kommentar
    processtags(*fftest::filelist({path}), o, rec.hooks());
}

}  // namespace

TEST(TagFunctionInPlace, AGrowingSaveWithoutRoomOrWithAnIOError)
{
    vxtest::SmallTmpfs fs;
    if (!fs.ok()) GTEST_SKIP() << "needs the superuser to mount a small tmpfs";
    const std::vector<tagtest::TaggedKind> kinds = tagtest::tagged_kinds();
    vxtest::TempDir made;
    std::vector<std::string> originals;
    // A long artist: its copy into the comment grows the tag.
    std::string artist;
    while (artist.size() < 6000) artist += "Eine Band mit einem langen Namen, ";
    artist += "Ende";
    for (const tagtest::TaggedKind &k : kinds)
        originals.push_back(tagtest::tagged_bytes_unpadded(made, k, artist));
    for (const bool ioerror : {false, true}) {
        SCOPED_TRACE(ioerror ? "an I/O error after the first byte" : "full, no reservation");
        for (size_t i = 0; i < kinds.size(); ++i) {
            SCOPED_TRACE(kinds[i].what);
            const std::string name = "lied." + std::string(kinds[i].ext),
                              link = "link." + std::string(kinds[i].ext);
            const std::string path = fs.file(name);
            write_file(path, originals[i]);
            ASSERT_EQ(::link(path.c_str(), fs.file(link).c_str()), 0);
            namespace faults = vxtest::inplace;
            faults::filler = fs.file("filler");
            faults::old_size = static_cast<off_t>(originals[i].size());
            fftest::RecordingHooks rec;
            {
                vxtest::Seams seams;
                if (ioerror) {
                    vx::atomicwrite_internal::pwritecall = faults::io_error_after_first_byte;
                } else {
                    vx::atomicwrite_internal::fallocatecall = faults::no_fallocate;
                    vx::termination_internal::atpoint = faults::fill_up_when_temp_written;
                }
                copy_artist_into_comment(path, rec);
            }
            ::unlink(faults::filler.c_str());
            std::string logged;
            for (const auto &[message, detail] : rec.log) logged += message + " " + detail + "\n";
            std::vector<std::string> left = tagtest::folder_entries(fs.path());
            std::sort(left.begin(), left.end());
            std::vector<std::string> names = {link, name};
            std::sort(names.begin(), names.end());
            if (!ioerror) {
                EXPECT_NE(logged.find(std::strerror(ENOSPC)), std::string::npos) << logged;
                EXPECT_EQ(logged.find(rsfileincomplete.str().substr(0, 20)), std::string::npos)
                    << logged;
                EXPECT_TRUE(read_file(path) == originals[i]) << "the file was written";
                if (kinds[i].flac) tagtest::expect_flac_valid(path);
                else tagtest::expect_decodes(path);
                EXPECT_EQ(left, names) << "a temporary file was left";
            } else {
                const std::string kept = fs.kept_file(left, name, link);
                ASSERT_FALSE(kept.empty()) << "no file holds the new content";
                EXPECT_EQ(left.size(), 3u);
                EXPECT_NE(logged.find(fmt(rsfileincomplete, {kept})), std::string::npos) << logged;
                if (kinds[i].flac) tagtest::expect_flac_valid(kept);
                else tagtest::expect_decodes(kept);
                EXPECT_TRUE(comment_by_mutagen(kept) == artist)
                    << "the kept file lacks the new comment";
                ::unlink(kept.c_str());
            }
            ::unlink(path.c_str());
            ::unlink(fs.file(link).c_str());
        }
    }
}

// The same bulk function over files with two names (a field copied into another grows the tag,
// so the save makes room in each file's own inode first), while another program writes 16 bytes
// into a file's audio as that room is made, with its modification time put back or not: the file
// is not written, the log says that another program changed it, and both names keep the other
// program's bytes, with nothing left beside them. MP3 and FLAC.
TEST(TagFunctionInPlace, AChangeWhileRoomIsMadeIsRefused)
{
    const std::vector<tagtest::TaggedKind> kinds = tagtest::tagged_kinds();
    vxtest::TempDir made, d;
    std::string artist;
    while (artist.size() < 6000) artist += "Eine Band mit einem langen Namen, ";
    for (size_t i = 0; i < kinds.size(); ++i)
        for (const bool keepstime : {false, true}) {
            SCOPED_TRACE(std::string(kinds[i].what) + (keepstime ? ", the time put back" : ""));
            const std::string original = tagtest::tagged_bytes_unpadded(made, kinds[i], artist);
            const std::string path = d.file("lied." + std::string(kinds[i].ext)),
                              link = d.file("link." + std::string(kinds[i].ext));
            write_file(path, original);
            ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
            namespace faults = vxtest::inplace;
            faults::old_size = static_cast<off_t>(original.size());
            faults::other_path = path;
            faults::other_at = static_cast<off_t>(original.size()) - 1000;
            faults::other_keeps_time = keepstime;
            faults::other_done = false;
            fftest::RecordingHooks rec;
            {
                vxtest::Seams seams;
                vx::atomicwrite_internal::pwritecall = faults::other_program_while_tail_written;
                copy_artist_into_comment(path, rec);
            }
            std::string logged;
            for (const auto &[message, detail] : rec.log) logged += message + " " + detail + "\n";
            EXPECT_TRUE(faults::other_done) << "the other program did not come to write";
            std::string want = original;
            want.replace(static_cast<size_t>(faults::other_at), 16, faults::other_bytes, 16);
            EXPECT_TRUE(read_file(path) == want) << "the other program's change was lost";
            EXPECT_TRUE(read_file(link) == want)
                << "the other name lost the other program's change";
            EXPECT_NE(logged.find("another program"), std::string::npos) << logged;
            std::vector<std::string> left = tagtest::folder_entries(d.path());
            std::sort(left.begin(), left.end());
            std::vector<std::string> names = {"lied." + std::string(kinds[i].ext),
                                              "link." + std::string(kinds[i].ext)};
            std::sort(names.begin(), names.end());
            EXPECT_EQ(left, names) << "a temporary file was left";
            ::unlink(path.c_str());
            ::unlink(link.c_str());
        }
}
