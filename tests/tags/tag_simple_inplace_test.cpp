// The ID3v1 block written in place (over the old block, or appended after the audio): another
// program's change once the file is open for the write is refused and stays, wherever it wrote and
// whether or not it put the time back; a block that found no room is taken off again, and the
// file, given back as it was, takes the next save of the same block once there is room.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/atomicwrite.h"
#include "tags/tag_save_unit.h"
#include "tags/tag_simple_unit.h"
#include "tests/support/inplace_faults.h"
#include "tests/tags/fs_other_programs.h"

using vxtest::read_file;
using vxtest::TempDir;
using vxtest::write_file;

namespace {

// Another program's append of 16 bytes to `faults::other_path`, for the seam once the file is open.
void other_program_appends(const std::string &)
{
    namespace faults = vxtest::inplace;
    if (faults::other_done) return;
    faults::other_done = true;
    const int o = ::open(faults::other_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (o < 0) return;
    (void)!::write(o, faults::other_bytes, 16);
    ::close(o);
}

}  // namespace

// Another program changes the file once the ID3v1 writer has it open: it appends where the block
// is to be appended; it writes into the audio; it writes into the old block of a tag that was not
// read (no print compares it), with and without the time put back. The write is refused as
// another program's change, and the file holds what the other program left.
TEST(SimpleTagInPlace, AChangeOnceTheFileIsOpenIsRefused)
{
    enum Change { appends, audio, block };
    struct Row {
        const char *what;
        bool v1;  // the file has a block already (else the block is appended)
        Change change;
        bool read;  // the tag was read first (its print compares the old block)
    };
    const std::vector<Row> rows = {
        {"an append where the block is to go", false, appends, true},
        {"16 bytes of the audio, the block appended", false, audio, true},
        {"16 bytes of the audio, the block written over the old one", true, audio, true},
        {"16 bytes of the old block, the tag not read", true, block, false},
    };
    TempDir d;
    for (const Row &row : rows)
        for (const bool keepstime : {false, true}) {
            if (row.change == appends && keepstime) continue;
            SCOPED_TRACE(std::string(row.what) + (keepstime ? ", the time put back" : ""));
            const tagtest::TaggedKind kind = tagtest::tagged_kinds()[row.v1 ? 0 : 1];
            const std::string original = tagtest::tagged_bytes(d, kind);
            const std::string path = d.file("lied.mp3");
            write_file(path, original);
            namespace faults = vxtest::inplace;
            faults::other_path = path;
            faults::other_at = static_cast<off_t>(original.size()) -
                               (row.change == block ? 100 : 1000);
            faults::other_keeps_time = keepstime;
            faults::other_done = false;
            TSimpleTag tag;
            if (row.read) {
                ASSERT_TRUE(tag.readfromfile(path)) << tag.lasterror;
            }
            tag.tags.title = "Ein neuer Titel";
            RSimpleSave save;
            ASSERT_TRUE(tag.preparesave(path, save)) << tag.lasterror;
            vxtest::Seams seams;
            vx::atomicwrite_internal::beforeroom = row.change == appends
                                                       ? other_program_appends
                                                       : faults::other_program_before_room;
            const bool ok = tag.commitsave(save);
            EXPECT_TRUE(faults::other_done) << "the other program did not come to write";
            std::string want = original;
            if (row.change == appends) want.append(faults::other_bytes, 16);
            else want.replace(static_cast<size_t>(faults::other_at), 16, faults::other_bytes, 16);
            EXPECT_FALSE(ok) << "saved over the other program's change";
            EXPECT_TRUE(save.changed) << tag.lasterror;
            EXPECT_NE(tag.lasterror.find("another program"), std::string::npos) << tag.lasterror;
            EXPECT_TRUE(read_file(path) == want) << "the file is not as the other program left it";
            ::unlink(path.c_str());
        }
}

// An appended block on a full file system, with the modification time put back after the block
// is taken off, or that time change ignored (bindfs for the superuser) or refused (a user who is
// not the owner): the save is refused and the file given back byte for byte; the identity given
// back takes the second save of the same block once there is room, and another program's change
// after the refusal is refused at the second save.
TEST(SimpleTagInPlace, ASecondSaveAfterARefusalForRoom)
{
    vxtest::SmallTmpfs fs("2m");
    if (!fs.ok()) GTEST_SKIP() << "needs the superuser to mount a small tmpfs";
    enum Time { putback, ignored, refused };
    struct Row {
        const char *what;
        Time time;
        bool other;  // another program changes the audio after the refusal (time put back)
    };
    const std::vector<Row> rows = {
        {"time put back, then room", putback, false},
        {"time change ignored, then room", ignored, false},
        {"time change refused, then room", refused, false},
        {"time change ignored, then another program's change", ignored, true},
    };
    TempDir made;
    const std::string original = tagtest::tagged_bytes_unpadded(
        made, tagtest::tagged_kinds()[1]);  // no ID3v1 block
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = fs.file("lied.mp3");
        write_file(path, original);
        namespace faults = vxtest::inplace;
        faults::filler = fs.file("filler");
        faults::other_path = path;
        faults::other_at = static_cast<off_t>(original.size()) - 1000;
        faults::other_keeps_time = true;
        faults::other_done = false;
        vx::FileIdentity read;
        ASSERT_TRUE(vx::capture_identity(path, -1, read, nullptr));
        TSimpleTag tag;
        ASSERT_TRUE(tag.readfromfile(path)) << tag.lasterror;
        tag.tags.title = "Ein neuer Titel";
        vxtest::Seams seams;
        if (row.time == ignored) vx::atomicwrite_internal::futimenscall = faults::futimens_ignored;
        if (row.time == refused) vx::atomicwrite_internal::futimenscall = faults::futimens_refused;
        faults::fill_up();
        const vx::tags::RTagSaveResult first = vx::tags::savetags(path, &tag, nullptr, {}, true,
                                                                  &read);
        EXPECT_EQ(first.simple, vx::tags::TagSaveState::refused);
        EXPECT_NE(tag.lasterror.find(std::strerror(ENOSPC)), std::string::npos) << tag.lasterror;
        EXPECT_TRUE(read_file(path) == original) << "the refused save left bytes behind";
        EXPECT_TRUE(first.restored.known) << "no identity was given back";
        ::unlink(faults::filler.c_str());
        if (row.other) faults::other_program_writes();
        const vx::FileIdentity &keep = first.restored.known ? first.restored : read;
        const vx::tags::RTagSaveResult second = vx::tags::savetags(path, &tag, nullptr, {}, true,
                                                                   &keep);
        if (!row.other) {
            EXPECT_EQ(second.simple, vx::tags::TagSaveState::written) << tag.lasterror;
            EXPECT_EQ(tagtest::title_by_mutagen(path, "id3v1"), "Ein neuer Titel");
            tagtest::expect_decodes(path);
        } else {
            EXPECT_EQ(second.simple, vx::tags::TagSaveState::refused);
            EXPECT_TRUE(second.changed) << tag.lasterror;
            std::string want = original;
            want.replace(static_cast<size_t>(faults::other_at), 16, faults::other_bytes, 16);
            EXPECT_TRUE(read_file(path) == want) << "the other program's change was lost";
        }
        ::unlink(path.c_str());
    }
}
