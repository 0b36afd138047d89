// OK in the tag editor when the new content goes into the file's own inode (a hard-linked file)
// and the tag grows past the file's padding: on a full file system, with and without a
// reservation of room (fallocate answering EOPNOTSUPP as on bindfs), the file stays byte for
// byte and decodes, no temporary file is left, and the box says why, also where the file's time
// cannot be put back; an I/O error after the file's first byte is reported as an incomplete
// file, naming the file that holds the whole new content; another program's write into the
// audio while the save makes room is refused and stays. ffmpeg, flac -t and mutagen are the
// oracles.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/stringutil_unit.h"
#include "platform/atomicwrite.h"
#include "platform/termination.h"
#include "tageditor/tageditor_texts.h"
#include "tageditor/tageditor_unit.h"
#include "tests/platform/uitest.h"
#include "tests/support/inplace_faults.h"
#include "tests/support/mounts.h"
#include "tests/tageditor/tageditor_fixture.h"
#include "tests/tags/fs_other_programs.h"

using vxtest::read_file;
using vxtest::TempDir;
using vxtest::unasked_boxes;
using vxtest::write_file;

namespace {

class TageditorInPlace : public tagedtest::TageditorTest {};

}  // namespace

TEST_F(TageditorInPlace, AGrowingSaveWithoutRoomOrWithAnIOError)
{
    vxtest::SmallTmpfs fs;
    if (!fs.ok()) GTEST_SKIP() << "needs the superuser to mount a small tmpfs";
    enum class Fault { full, fullnoreservation, ioerror };
    struct Row {
        const char *what;
        Fault fault;
    };
    const Row rows[] = {{"full file system, reservation refused", Fault::full},
                        {"full file system, no reservation (EOPNOTSUPP)", Fault::fullnoreservation},
                        {"I/O error after the first byte", Fault::ioerror}};
    TempDir made;
    auto &r = ui::Responder::instance();
    const std::string title = "Ein neuer Titel, der länger ist als der alte";
    for (const tagtest::TaggedKind &kind : tagtest::tagged_kinds()) {
        const std::string original = tagtest::tagged_bytes_unpadded(made, kind);
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(kind.what) + ", " + row.what);
            const std::string name = std::string("lied.") + kind.ext,
                              link = std::string("link.") + kind.ext;
            const std::string path = fs.file(name);
            write_file(path, original);
            ASSERT_EQ(::link(path.c_str(), fs.file(link).c_str()), 0);
            namespace faults = vxtest::inplace;
            faults::filler = fs.file("filler");
            faults::old_size = static_cast<off_t>(original.size());
            vxtest::Seams seams;
            if (row.fault != Fault::ioerror)
                vx::termination_internal::atpoint = faults::fill_up_when_temp_written;
            if (row.fault == Fault::fullnoreservation)
                vx::atomicwrite_internal::fallocatecall = faults::no_fallocate;
            if (row.fault == Fault::ioerror)
                vx::atomicwrite_internal::pwritecall = faults::io_error_after_first_byte;
            std::vector<std::string> boxes;
            RTagEditExt rec;
            r.answer_modal([&](ui::Form &f) {
                auto &e = static_cast<TTageditor &>(f);
                gtk_entry_set_text(e.id3v2titel->entry(), title.c_str());
                const size_t before = r.log().size();
                e.Ok->click();
                boxes = unasked_boxes(before);
                EXPECT_TRUE(e.showing()) << "the window closed as if the file was saved";
                if (e.showing()) e.Abbruch->click();
            });
            ed->execute(path, &rec);
            EXPECT_TRUE(exceptions.empty());
            exceptions.clear();
            r.clear();
            ::unlink(faults::filler.c_str());
            std::vector<std::string> left = tagtest::folder_entries(fs.path());
            std::sort(left.begin(), left.end());
            ASSERT_EQ(boxes.size(), 1u);
            if (row.fault != Fault::ioerror) {
                EXPECT_NE(boxes[0].find(std::strerror(ENOSPC)), std::string::npos) << boxes[0];
                EXPECT_NE(boxes[0].find(rsfileunchanged.str()), std::string::npos) << boxes[0];
                // The file named is the one saved, not the temporary file, which is gone.
                EXPECT_EQ(boxes[0].find(".tmp"), std::string::npos) << boxes[0];
                EXPECT_TRUE(read_file(path) == original) << "the file was written";
                if (kind.flac) tagtest::expect_flac_valid(path);
                else tagtest::expect_decodes(path);
                std::vector<std::string> want = {link, name};
                std::sort(want.begin(), want.end());
                EXPECT_EQ(left, want) << "a temporary file was left";
            } else {
                // The file with the whole new content is the one new entry of the folder.
                const std::string kept = fs.kept_file(left, name, link);
                ASSERT_FALSE(kept.empty()) << "no file holds the new content";
                EXPECT_EQ(left.size(), 3u);
                EXPECT_EQ(boxes[0].find(rsfileunchanged.str()), std::string::npos) << boxes[0];
                EXPECT_NE(boxes[0].find(fmt(rsfileincomplete, {kept})), std::string::npos)
                    << boxes[0];
                if (kind.flac) tagtest::expect_flac_valid(kept);
                else tagtest::expect_decodes(kept);
                EXPECT_EQ(tagtest::title_by_mutagen(kept, kind.flac ? "flac" : "id3v2"), title);
                ::unlink(kept.c_str());
            }
            ::unlink(path.c_str());
            ::unlink(fs.file(link).c_str());
        }
    }
}

// The no-room refusal gives the file back as it was read, and the window that refused is the
// one the user retries from: once there is room, OK again saves (the program's own cut is no
// other program's change), and the file's modification time never moved where it can be put
// back; where it cannot (the time change ignored or refused), OK again saves all the same, the
// file's content being as it was read. A change another program makes after the refusal (the
// tag bytes in place, the modification time put back) is still refused at the second OK.
TEST_F(TageditorInPlace, OkAgainAfterANoRoomRefusal)
{
    vxtest::SmallTmpfs fs;
    if (!fs.ok()) GTEST_SKIP() << "needs the superuser to mount a small tmpfs";
    enum Time { putback, ignored, refused };
    struct Row {
        const char *what;
        bool reservation;  // fallocate works (tmpfs) or answers EOPNOTSUPP (bindfs, FUSE)
        bool otherchange;  // another program changes the tag bytes after the refusal
        // Whether the modification time can be put back after the program's own cut: bindfs
        // answers the superuser's time change with success and changes nothing; a user who is
        // not the owner gets EPERM.
        Time time = putback;
    };
    const Row rows[] = {
        {"reservation refused, then room", true, false},
        {"no reservation (EOPNOTSUPP), then room", false, false},
        {"reservation refused, then another program's change", true, true},
        {"no reservation (EOPNOTSUPP), then another program's change", false, true},
        {"no reservation, the time change ignored, then room", false, false, ignored},
        {"no reservation, the time change refused, then room", false, false, refused},
        {"no reservation, the time change ignored, then another program's change", false, true,
         ignored},
        {"no reservation, the time change refused, then another program's change", false, true,
         refused}};
    TempDir made;
    auto &r = ui::Responder::instance();
    const std::string title = "Ein neuer Titel, der länger ist als der alte";
    for (const tagtest::TaggedKind &kind : tagtest::tagged_kinds()) {
        const std::string original = tagtest::tagged_bytes_unpadded(made, kind);
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(kind.what) + ", " + row.what);
            const std::string path = fs.file(std::string("lied.") + kind.ext),
                              link = fs.file(std::string("link.") + kind.ext);
            write_file(path, original);
            ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
            namespace faults = vxtest::inplace;
            faults::filler = fs.file("filler");
            vxtest::Seams seams;
            vx::termination_internal::atpoint = faults::fill_up_when_temp_written;
            if (!row.reservation) vx::atomicwrite_internal::fallocatecall = faults::no_fallocate;
            if (row.time == ignored)
                vx::atomicwrite_internal::futimenscall = faults::futimens_ignored;
            if (row.time == refused)
                vx::atomicwrite_internal::futimenscall = faults::futimens_refused;
            struct stat read {
            }, refused{};
            std::vector<std::string> first, second;
            bool closed = false;
            RTagEditExt rec;
            r.answer_modal([&](ui::Form &f) {
                auto &e = static_cast<TTageditor &>(f);
                ASSERT_EQ(::stat(path.c_str(), &read), 0);
                gtk_entry_set_text(e.id3v2titel->entry(), title.c_str());
                size_t before = r.log().size();
                e.Ok->click();
                first = unasked_boxes(before);
                ASSERT_EQ(::stat(path.c_str(), &refused), 0);
                // Room again; the next OK fills nothing up.
                vx::termination_internal::atpoint = nullptr;
                ::unlink(faults::filler.c_str());
                if (row.otherchange)
                    tagtest::python(R"(
import os, sys
p = sys.argv[1]
st = os.stat(p)
with open(p, 'r+b') as f:
    data = f.read()
    f.seek(data.index(b'Alter Titel') + 10)
    f.write(b'Y')
os.utime(p, ns=(st.st_atime_ns, st.st_mtime_ns))
)",
                                    {path});
                before = r.log().size();
                if (e.showing()) e.Ok->click();
                second = unasked_boxes(before);
                closed = !e.showing();
                if (e.showing()) e.Abbruch->click();
            });
            ed->execute(path, &rec);
            EXPECT_TRUE(exceptions.empty());
            exceptions.clear();
            r.clear();
            ::unlink(faults::filler.c_str());
            ASSERT_EQ(first.size(), 1u);
            EXPECT_NE(first[0].find(std::strerror(ENOSPC)), std::string::npos) << first[0];
            EXPECT_NE(first[0].find(rsfileunchanged.str()), std::string::npos) << first[0];
            EXPECT_EQ(refused.st_ino, read.st_ino);
            EXPECT_EQ(refused.st_size, read.st_size);
            if (row.time == putback) {
                EXPECT_TRUE(refused.st_mtim.tv_sec == read.st_mtim.tv_sec &&
                            refused.st_mtim.tv_nsec == read.st_mtim.tv_nsec)
                    << "the refusal moved the modification time";
            }
            const std::string where = kind.flac ? "flac" : "id3v2";
            if (!row.otherchange) {
                EXPECT_TRUE(second.empty()) << (second.empty() ? "" : second[0]);
                EXPECT_TRUE(closed) << "OK again did not save";
                EXPECT_EQ(tagtest::title_by_mutagen(path, where), title);
                EXPECT_EQ(tagtest::title_by_mutagen(link, where), title);
            } else {
                ASSERT_EQ(second.size(), 1u);
                EXPECT_NE(second[0].find(rsfilechangedsinceread.str()), std::string::npos)
                    << second[0];
                EXPECT_FALSE(closed);
                EXPECT_EQ(tagtest::title_by_mutagen(path, where), "Alter TiteY");
            }
            if (kind.flac) tagtest::expect_flac_valid(path);
            else tagtest::expect_decodes(path);
            EXPECT_EQ(tagtest::folder_entries(fs.path()).size(), 2u) << "a temporary file was left";
            ::unlink(path.c_str());
            ::unlink(link.c_str());
        }
    }
}

namespace {

void type(ui::Edit *e, const std::string &text) { gtk_entry_set_text(e->entry(), text.c_str()); }

class TageditorInPlaceFs : public tagedtest::TageditorTest,
                           public testing::WithParamInterface<vxtest::FsKind> {
protected:
    // What the window showed after a save of a longer title.
    struct Outcome {
        std::vector<std::string> boxes;  // shown unasked
        bool showing = false;            // the window still open
    };
    // Opens `path` in the window and types a longer title, then clicks OK, or with `removal`
    // "Löschen" of the ID3v2 tag (answered Yes); the window is then closed with "Abbruch" where
    // it still shows.
    Outcome save_longer_title(const std::string &path, bool removal)
    {
        auto &r = ui::Responder::instance();
        Outcome o;
        RTagEditExt rec;
        r.answer_modal([&](ui::Form &f) {
            auto &e = static_cast<TTageditor &>(f);
            type(e.id3v2titel, "Ein neuer Titel, der länger ist als der alte");
            const size_t before = r.log().size();
            if (removal) {
                r.answer_message(ui::mrYes);
                e.btnloescheadvancedtag->click();
            } else {
                e.Ok->click();
            }
            o.boxes = unasked_boxes(before);
            o.showing = e.showing();
            if (e.showing()) e.Abbruch->click();
        });
        ed->execute(path, &rec);
        EXPECT_TRUE(exceptions.empty());
        exceptions.clear();
        r.clear();
        return o;
    }
};

// For each row, a tagged file without padding of the row's kind (of tagtest::tagged_kinds()),
// under a name of its own and a second name ("second-" + that name), so that a save of a growing
// tag writes into the file's own inode.
struct TwoNamedFiles {
    explicit TwoNamedFiles(std::vector<size_t> kindofrow) : rowkinds(std::move(kindofrow))
    {
        for (const tagtest::TaggedKind &k : kinds)
            originals.push_back(tagtest::tagged_bytes_unpadded(made, k));
    }
    std::string name(size_t row) const
    {
        return "lied" + std::to_string(row) + "." + kinds[rowkinds[row]].ext;
    }
    // Makes the files in `dir`.
    void fill(const std::string &dir) const
    {
        for (size_t i = 0; i < rowkinds.size(); ++i) {
            write_file(dir + "/" + name(i), originals[rowkinds[i]]);
            EXPECT_EQ(::link((dir + "/" + name(i)).c_str(), (dir + "/second-" + name(i)).c_str()),
                      0);
        }
    }

    const std::vector<tagtest::TaggedKind> kinds = tagtest::tagged_kinds();
    const std::vector<size_t> rowkinds;
    TempDir made;
    std::vector<std::string> originals;  // one for each kind
};

}  // namespace

// Another program writes 16 bytes into the audio of a file with two names, whose new content
// therefore goes into its own inode: while OK's save makes room (the tail written past the old
// end), or right after the save opened the file (with and without room: OK's growing tag, and
// "Löschen" of an MP3's ID3v2 tag, which makes the file smaller), with the modification time put
// back or not. The save is refused with the box that another program changed the file, the
// window stays open, and both names hold the other program's bytes, with no temporary file left.
// MP3 and FLAC, on the disk, tmpfs and bindfs.
TEST_P(TageditorInPlaceFs, AChangeOfTheAudioWhileTheSaveMakesRoomIsRefused)
{
    enum Step { opened, tail };
    struct Row {
        const char *what;
        size_t kind;  // of tagtest::tagged_kinds()
        bool removal;
        Step step;
        bool keepstime;
    };
    std::vector<Row> rows;
    const std::vector<tagtest::TaggedKind> kinds = tagtest::tagged_kinds();
    for (size_t k = 0; k < kinds.size(); ++k)
        for (const bool keepstime : {false, true}) {
            rows.push_back({"OK, while room is made", k, false, tail, keepstime});
            rows.push_back({"OK, once the file is open", k, false, opened, keepstime});
            if (!kinds[k].flac)
                rows.push_back({"\"Löschen\" of the ID3v2 tag, once the file is open", k, true,
                                opened, keepstime});
        }
    std::vector<size_t> rowkinds;
    for (const Row &row : rows) rowkinds.push_back(row.kind);
    const TwoNamedFiles files(rowkinds);
    const std::vector<std::string> &originals = files.originals;
    auto name = [&](size_t i) { return files.name(i); };
    const vxtest::TestMount m(GetParam(), [&](const std::string &dir) { files.fill(dir); });
    if (!m.ok()) GTEST_SKIP() << m.skipped();
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row &row = rows[i];
        SCOPED_TRACE(std::string(kinds[row.kind].what) + ", " + row.what +
                     (row.keepstime ? ", the time put back" : ""));
        const std::string path = m.file(name(i)), link = m.file("second-" + name(i));
        const std::string &original = originals[row.kind];
        namespace faults = vxtest::inplace;
        faults::old_size = static_cast<off_t>(original.size());
        faults::other_path = path;
        faults::other_at = static_cast<off_t>(original.size()) - 1000;
        faults::other_keeps_time = row.keepstime;
        faults::other_done = false;
        vxtest::Seams seams;
        if (row.step == tail)
            vx::atomicwrite_internal::pwritecall = faults::other_program_while_tail_written;
        else vx::atomicwrite_internal::beforeroom = faults::other_program_before_room;
        const std::vector<std::string> entries = tagtest::folder_entries(m.path());
        auto [boxes, showing] = save_longer_title(path, row.removal);
        EXPECT_TRUE(faults::other_done) << "the other program did not come to write";
        std::string want = original;
        want.replace(static_cast<size_t>(faults::other_at), 16, faults::other_bytes, 16);
        EXPECT_TRUE(read_file(path) == want) << "the other program's change was lost";
        EXPECT_TRUE(read_file(link) == want) << "the other name lost the other program's change";
        EXPECT_TRUE(showing) << "the window closed as if the file was saved";
        EXPECT_EQ(tagtest::folder_entries(m.path()), entries) << "a temporary file was left";
        EXPECT_EQ(boxes.size(), 1u);
        boxes.resize(1);
        EXPECT_NE(boxes[0].find(rsfilechangedsinceread.str()), std::string::npos) << boxes[0];
        EXPECT_NE(boxes[0].find("another program"), std::string::npos) << boxes[0];
    }
}

// Another program acts in the room that OK's growing tag made in a file with two names, right
// when the tail past the old end is written: it appends 16 bytes, writes the file as it was read
// back (O_TRUNC, the modification time put back), or writes 16 bytes over the tail. The save is
// refused with a box that says another program changed the file, the window stays open, and
// both names hold what the other program left: the append is not cut off, the file written back
// gets no zeroed end, the other program's bytes in the tail stay (the box then says that the
// file is left as it is). MP3 and FLAC, on the disk, tmpfs and bindfs.
TEST_P(TageditorInPlaceFs, AnotherProgramInTheRoomTheSaveMadeIsRefused)
{
    namespace faults = vxtest::inplace;
    using faults::InRoom;
    struct Row {
        const char *what;
        size_t kind;  // of tagtest::tagged_kinds()
        InRoom action;
    };
    std::vector<Row> rows;
    const std::vector<tagtest::TaggedKind> kinds = tagtest::tagged_kinds();
    for (size_t k = 0; k < kinds.size(); ++k) {
        rows.push_back({"an append", k, InRoom::append});
        rows.push_back({"the file written back as it was read", k, InRoom::rewrite});
        rows.push_back({"a write into the tail", k, InRoom::overwrite});
    }
    std::vector<size_t> rowkinds;
    for (const Row &row : rows) rowkinds.push_back(row.kind);
    const TwoNamedFiles files(rowkinds);
    const std::vector<std::string> &originals = files.originals;
    auto name = [&](size_t i) { return files.name(i); };
    const vxtest::TestMount m(GetParam(), [&](const std::string &dir) { files.fill(dir); });
    if (!m.ok()) GTEST_SKIP() << m.skipped();
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row &row = rows[i];
        SCOPED_TRACE(std::string(kinds[row.kind].what) + ", " + row.what);
        const std::string path = m.file(name(i)), link = m.file("second-" + name(i));
        const std::string &original = originals[row.kind];
        struct stat read {};
        ASSERT_EQ(::stat(path.c_str(), &read), 0);
        faults::old_size = static_cast<off_t>(original.size());
        faults::other_path = path;
        faults::other_done = false;
        faults::in_room = row.action;
        faults::other_old = original;
        faults::other_mtime = read.st_mtim;
        vxtest::Seams seams;
        vx::atomicwrite_internal::pwritecall = faults::other_program_when_tail_written;
        const std::vector<std::string> entries = tagtest::folder_entries(m.path());
        auto [boxes, showing] = save_longer_title(path, false);
        EXPECT_TRUE(faults::other_done) << "the other program did not come to act";
        const std::string now = read_file(path);
        const size_t oldsize = original.size();
        const std::string other(faults::other_bytes, 16);
        EXPECT_TRUE(now.substr(0, oldsize) == original) << "the file's old content was written";
        if (row.action == InRoom::rewrite) {
            EXPECT_EQ(now.size(), oldsize) << "the file written back was given another end";
        } else {
            // The append at the end, the write at the old end (the start of the tail).
            EXPECT_GT(now.size(), oldsize + 16) << "the room was cut off";
            const size_t at = row.action == InRoom::append ? now.size() - 16 : oldsize;
            EXPECT_EQ(now.substr(std::min(at, now.size()), 16), other)
                << "the other program's bytes were lost";
        }
        vxtest::settle_attributes(link);
        EXPECT_TRUE(read_file(link) == now);
        EXPECT_TRUE(showing) << "the window closed as if the file was saved";
        EXPECT_EQ(tagtest::folder_entries(m.path()), entries) << "a temporary file was left";
        EXPECT_EQ(boxes.size(), 1u);
        boxes.resize(1);
        EXPECT_NE(boxes[0].find("another program"), std::string::npos) << boxes[0];
        EXPECT_NE(boxes[0].find((row.action == InRoom::rewrite ? rsfilechangedsinceread
                                                               : rsfilechangedleftasis)
                                    .str()),
                  std::string::npos)
            << boxes[0];
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, TageditorInPlaceFs,
                         testing::Values(vxtest::FsKind::tmp, vxtest::FsKind::tmpfs,
                                         vxtest::FsKind::bindfs),
                         [](const testing::TestParamInfo<vxtest::FsKind> &info) {
                             return vxtest::fs_name(info.param);
                         });
