// Saves of both tags on the file systems users keep their music on: the temporary folder's own,
// a tmpfs, an overlay whose files are still in its lower layer (plain and with a second name)
// and a FUSE mount with its default attribute cache. The program's own writes never look like
// another program's change there; another program's change since the read is always refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iterator>
#include <memory>

#include "platform/atomicwrite.h"
#include "tags/tag_save_unit.h"
#include "tests/support/mounts.h"
#include "tests/tags/fs_other_programs.h"
#include "tests/tags/tag_bytes_changes.h"

using tagtest::ReadTags;
using tagtest::TaggedKind;
using vx::tags::RTagSaveResult;
using vx::tags::TagSaveState;
using vxtest::FsCase;
using vxtest::read_file;
using vxtest::TempDir;
using vxtest::TestMount;
using vxtest::write_file;

namespace {

// Where mutagen finds the title the tests typed.
std::string title_of(const std::string &p, const TaggedKind &k)
{
    return tagtest::title_by_mutagen(p, k.flac ? "flac" : "id3v2");
}

// Two saves; the first with the identity taken before the read (as the editor saves) or
// without (as the bulk functions save), the second against the identity the first reports.
void twosaves(const std::string &p, const TaggedKind &k, bool firstwithidentity)
{
    ReadTags read(p);
    RTagSaveResult r = read.save(p, "Eins", firstwithidentity);
    ASSERT_TRUE(r.ok()) << read.errors();
    EXPECT_EQ(title_of(p, k), "Eins");
    ASSERT_TRUE(r.written.known);
    read.identity = r.written;
    vxtest::settle_attributes(p);
    r = read.save(p, "Zwei");
    ASSERT_TRUE(r.ok()) << read.errors();
    EXPECT_EQ(title_of(p, k), "Zwei");
}

// One sequence of the program's own writes of a file's tags.
struct OwnWrites {
    const char *what;
    bool mp3only;
    std::function<void(const std::string &p, const TaggedKind &k)> run;
};

std::vector<OwnWrites> own_writes()
{
    return {
        {"two saves as the bulk functions make them, the second against the first's identity",
         false, [](const std::string &p, const TaggedKind &k) { twosaves(p, k, false); }},
        {"two saves as the editor makes them, from the identity taken before the read", false,
         [](const std::string &p, const TaggedKind &k) { twosaves(p, k, true); }},
        {"the ID3v1 tag removed, then a save against the identity taken after the removal", true,
         [](const std::string &p, const TaggedKind &k) {
             // The removal by the tag that is saved next, as the editor removes it: a block the
             // saved tag did not read would be another program's change.
             ReadTags read(p);
             TSimpleTag &remover = read.simple;
             ASSERT_TRUE(remover.removetags(p)) << remover.lasterror;
             ASSERT_TRUE(vx::capture_identity(p, -1, read.identity, nullptr));
             vxtest::settle_attributes(p);
             RTagSaveResult r = read.save(p, "Eins");
             ASSERT_TRUE(r.ok()) << read.errors();
             EXPECT_EQ(title_of(p, k), "Eins");
         }},
        {"the extended tag removed, then a save against the identity taken after the removal",
         false,
         [](const std::string &p, const TaggedKind &k) {
             // As above: the removal by the tag that is saved next.
             ReadTags read(p);
             TAdvancedTag &remover = read.advanced;
             ASSERT_TRUE(remover.removetags(p, nullptr)) << remover.getlasterror();
             ASSERT_TRUE(vx::capture_identity(p, -1, read.identity, nullptr));
             vxtest::settle_attributes(p);
             RTagSaveResult r = read.save(p, "Eins");
             ASSERT_TRUE(r.ok()) << read.errors();
             EXPECT_EQ(title_of(p, k), "Eins");
         }},
    };
}

class TagSaveFs : public testing::TestWithParam<FsCase> {
protected:
    std::unique_ptr<TestMount> mount(const std::vector<std::pair<std::string, size_t>> &files)
    {
        return tagtest::mount_tagged(GetParam(), files);
    }
};

std::string case_file(const std::string &what, size_t row, size_t kind)
{
    return what + std::to_string(row) + "-" + std::to_string(kind) + "." +
           tagtest::tagged_kinds()[kind].ext;
}

}  // namespace

// The program's own writes, one after another on a file not touched before (on an overlay: not
// copied up yet): each save is written and reads back, none is taken for another program's.
TEST_P(TagSaveFs, TheProgramsOwnWritesStaySaveable)
{
    const std::vector<OwnWrites> rows = own_writes();
    const std::vector<TaggedKind> kinds = tagtest::tagged_kinds();
    std::vector<std::pair<std::string, size_t>> files;
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t k = 0; k < kinds.size(); ++k)
            if (!(rows[i].mp3only && kinds[k].flac)) files.emplace_back(case_file("own", i, k), k);
    const std::unique_ptr<TestMount> m = mount(files);
    if (!m->ok()) GTEST_SKIP() << m->skipped();
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t k = 0; k < kinds.size(); ++k) {
            if (rows[i].mp3only && kinds[k].flac) continue;
            SCOPED_TRACE(std::string(rows[i].what) + ", " + kinds[k].what);
            const std::string p = m->file(case_file("own", i, k));
            rows[i].run(p, kinds[k]);
            if (kinds[k].flac) tagtest::expect_flac_valid(p);
            else tagtest::expect_decodes(p);
        }
}

// Another program changes the file after the identity was taken and the tags were read: the save
// is refused as a change, writes nothing, and the other program's change stays byte for byte;
// no temporary file is left.
TEST_P(TagSaveFs, AnotherProgramsChangeSinceTheReadIsRefused)
{
    const std::vector<tagtest::OtherProgram> others = tagtest::other_programs_fs();
    const std::vector<TaggedKind> kinds = tagtest::tagged_kinds();
    std::vector<std::pair<std::string, size_t>> files;
    for (size_t i = 0; i < others.size(); ++i)
        for (size_t k = 0; k < kinds.size(); ++k)
            if (others[i].flac == kinds[k].flac) files.emplace_back(case_file("ext", i, k), k);
    const std::unique_ptr<TestMount> m = mount(files);
    if (!m->ok()) GTEST_SKIP() << m->skipped();
    for (size_t i = 0; i < others.size(); ++i)
        for (size_t k = 0; k < kinds.size(); ++k) {
            if (others[i].flac != kinds[k].flac) continue;
            SCOPED_TRACE(std::string(others[i].what) + ", " + kinds[k].what);
            const std::string p = m->file(case_file("ext", i, k));
            ReadTags read(p);
            others[i].change(p);
            const std::string changed = read_file(p);
            const std::vector<std::string> entries = tagtest::folder_entries(m->path());
            const RTagSaveResult r = read.save(p, "Neu");
            EXPECT_FALSE(r.ok());
            EXPECT_TRUE(r.changed) << read.errors();
            EXPECT_NE(read.errors().find(p + " changed since it was read: "), std::string::npos)
                << read.errors();
            EXPECT_TRUE(read_file(p) == changed) << "the file was written";
            EXPECT_TRUE(others[i].present(p));
            EXPECT_EQ(tagtest::folder_entries(m->path()), entries) << "a temporary file was left";
        }
}

// Another program changes one byte of a tag in place, keeps the size and puts the times back,
// on a file system that shows no status-change time of its own: no attribute tells. A save
// that replaces that tag (the editor's OK, a bulk function's save, either tag's removal, a save
// after the program's own rename with the change made before the identity is taken again) is
// refused and leaves the file as the other program left it, with no temporary file; a save that
// replaces only the other tag writes and keeps the change.
TEST_P(TagSaveFs, AChangeOnlyTheTagBytesShowIsRefused)
{
    struct Region {
        const char *what;
        size_t kind;
        const char *where;
    };
    const Region regions[] = {{"one byte of the ID3v2 tag", 0, "id3v2"},
                              {"one byte of the ID3v1 block", 0, "id3v1"},
                              {"one byte of the FLAC comment block", 2, "flac"}};
    enum Save { both, bulk, simpleonly, removal, bulkremoval, afterrename };
    struct SaveRow {
        const char *what;
        Save save;
    };
    const SaveRow saves[] = {
        {"both tags against the identity read (OK)", both},
        {"both tags as a bulk function saves them", bulk},
        {"the empty ID3v1 block against the identity read (its delete button)", simpleonly},
        {"the extended tag removed against the identity read (its delete button)", removal},
        {"the extended tag removed as a bulk function removes it", bulkremoval},
        {"both tags after the program's own rename, changed before the identity is taken again",
         afterrename},
    };
    auto applies = [&](const Region &g, Save s) {
        return !(s == simpleonly && tagtest::tagged_kinds()[g.kind].flac);
    };
    auto replaces = [&](const Region &g, Save s) {
        if (s == simpleonly) return std::string(g.where) == "id3v1";
        if (s == removal || s == bulkremoval) return std::string(g.where) != "id3v1";
        return true;
    };
    auto name = [](size_t g, size_t s) {
        return "bytes" + std::to_string(g) + "-" + std::to_string(s) + "." +
               tagtest::tagged_kinds()[g == 2 ? 2 : 0].ext;
    };
    std::vector<std::pair<std::string, size_t>> files;
    for (size_t g = 0; g < std::size(regions); ++g)
        for (size_t s = 0; s < std::size(saves); ++s)
            if (applies(regions[g], saves[s].save)) files.emplace_back(name(g, s), regions[g].kind);
    const std::unique_ptr<TestMount> m = mount(files);
    if (!m->ok()) GTEST_SKIP() << m->skipped();
    tagtest::CtimeAsMtime sshfslike;
    for (size_t g = 0; g < std::size(regions); ++g)
        for (size_t s = 0; s < std::size(saves); ++s) {
            const Region &region = regions[g];
            const Save save = saves[s].save;
            if (!applies(region, save)) continue;
            SCOPED_TRACE(std::string(region.what) + ", " + saves[s].what);
            std::string p = m->file(name(g, s));
            ReadTags read(p);
            vx::HeldFile held;
            if (save == afterrename) {
                ASSERT_TRUE(held.hold(p, read.identity, nullptr));
                const std::string q = m->file("moved-" + name(g, s));
                ASSERT_EQ(::rename(p.c_str(), q.c_str()), 0);
                p = q;
            }
            vxtest::settle_attributes(p);
            tagtest::change_title_byte(p, region.where);
            const std::string changed = read_file(p);
            const std::vector<std::string> entries = tagtest::folder_entries(m->path());
            bool ok = false, refusedaschange = false;
            std::string errors;
            switch (save) {
            case both:
            case bulk:
            case afterrename: {
                if (save == afterrename) {
                    std::string why;
                    EXPECT_TRUE(vx::refresh_identity(p, held, read.identity, &why)) << why;
                }
                const RTagSaveResult r = read.save(p, "Neu", save != bulk);
                ok = r.ok();
                refusedaschange = r.changed;
                errors = read.errors();
                break;
            }
            case simpleonly: {
                read.simple.clear();
                const RTagSaveResult r = vx::tags::savetags(p, &read.simple, nullptr, nullptr, true,
                                                            &read.identity);
                ok = r.ok();
                refusedaschange = r.changed;
                errors = read.simple.lasterror;
                break;
            }
            case removal: {
                const RTagSaveResult r = vx::tags::removetag(p, read.advanced, nullptr,
                                                             &read.identity);
                ok = r.ok();
                refusedaschange = r.changed;
                errors = read.advanced.getlasterror();
                break;
            }
            case bulkremoval:
                ok = read.advanced.removetags(p, nullptr);
                refusedaschange = !ok;
                errors = read.advanced.getlasterror();
                break;
            }
            EXPECT_TRUE(tagtest::title_byte_changed(p, region.where))
                << "the other program's change was lost";
            if (replaces(region, save)) {
                EXPECT_FALSE(ok) << "the other program's tag was written over";
                EXPECT_TRUE(refusedaschange) << errors;
                // (Where the other program's write gave the file a new inode, an overlay's
                // copy-up of a file with a second name, the identity already tells.)
                EXPECT_NE(
                    errors.find(p + " changed since it was read: " +
                                (GetParam().linked ? "" : "another program changed its tags")),
                    std::string::npos)
                    << errors;
                EXPECT_TRUE(read_file(p) == changed) << "the file was written";
                EXPECT_EQ(tagtest::folder_entries(m->path()), entries)
                    << "a temporary file was left";
            } else if (!GetParam().linked) {
                EXPECT_TRUE(ok) << errors;
            }
            if (tagtest::tagged_kinds()[region.kind].flac) tagtest::expect_flac_valid(p);
            else tagtest::expect_decodes(p);
        }
}

// Tags read from one file and saved into another ("nur Tag" of "Ersetzen" between duplicates)
// are not compared with the other file's tags, also where the two files have the same size,
// modification time and mode (a copy that kept its time, one tag byte changed since): the save
// writes them.
TEST(TagSaveBytes, TagsOfAnotherFileOfTheSameSizeAndTimeAreSaved)
{
    TempDir dir;
    const TaggedKind kind = tagtest::tagged_kinds()[0];
    const std::string from = dir.file("from.mp3"), into = dir.file("into.mp3");
    write_file(from, tagtest::tagged_bytes(dir, kind));
    write_file(into, read_file(from));
    tagtest::change_title_byte(into, "id3v2");
    struct stat st {};
    ASSERT_EQ(::stat(from.c_str(), &st), 0);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, into.c_str(), times, 0), 0);
    ReadTags read(from);
    vx::FileIdentity target;
    ASSERT_TRUE(vx::capture_identity(into, -1, target, nullptr));
    read.simple.tags.title = "Neu";
    read.advanced.settitle("Neu");
    const RTagSaveResult r = vx::tags::savetags(into, &read.simple, &read.advanced, nullptr, true,
                                                &target);
    EXPECT_TRUE(r.ok()) << read.errors();
    EXPECT_EQ(title_of(into, kind), "Neu");
}

// A file with a second name is written in its own inode: there, too, the tag bytes are compared
// (from the open for writing) before anything is copied in; a change only they show is refused
// and stays under both names, and the program's own next save writes.
TEST(TagSaveBytes, AFileWithASecondNameComparesTheTagBytesBeforeTheCopy)
{
    TempDir dir;
    tagtest::CtimeAsMtime sshfslike;
    for (size_t k : {size_t(0), size_t(2)}) {
        const TaggedKind kind = tagtest::tagged_kinds()[k];
        SCOPED_TRACE(kind.what);
        const std::string p = dir.file(std::string("linked.") + kind.ext);
        const std::string second = p + ".second";
        write_file(p, tagtest::tagged_bytes(dir, kind));
        ASSERT_EQ(::link(p.c_str(), second.c_str()), 0);
        ReadTags read(p);
        const char *where = kind.flac ? "flac" : "id3v2";
        tagtest::change_title_byte(p, where);
        const std::string changed = read_file(p);
        const std::vector<std::string> entries = tagtest::folder_entries(dir.path());
        RTagSaveResult r = read.save(p, "Neu");
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.changed) << read.errors();
        EXPECT_NE(read.errors().find("another program changed its tags"), std::string::npos)
            << read.errors();
        EXPECT_TRUE(read_file(p) == changed) << "the file was written";
        EXPECT_TRUE(tagtest::title_byte_changed(second, where));
        EXPECT_EQ(tagtest::folder_entries(dir.path()), entries) << "a temporary file was left";
        ReadTags again(p);
        r = again.save(p, "Neu");
        EXPECT_TRUE(r.ok()) << again.errors();
        EXPECT_EQ(title_of(second, kind), "Neu");
        ASSERT_EQ(::unlink(second.c_str()), 0);
        ASSERT_EQ(::unlink(p.c_str()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, TagSaveFs, testing::ValuesIn(vxtest::fs_cases_and_sshfs()),
                         [](const testing::TestParamInfo<FsCase> &info) {
                             return vxtest::fs_case_name(info.param);
                         });

// On an overlay, the program's own rename of a file of the lower layer copies it up (for a file
// with a second name there, to a new inode): taking the identity again after it is no change of
// another program, and the next save writes. When another program puts a file of the same size,
// mode and modification time in its place before the identity is taken again, that file is
// another program's: it is refused, and a save writes nothing over it.
TEST(TagSaveFsOverlay, OnlyTheProgramsOwnCopyUpIsForgiven)
{
    const TaggedKind kind = tagtest::tagged_kinds()[0];
    struct Case {
        const char *what;
        bool linked, intruder;
    } cases[] = {
        {"own rename", false, false},
        {"own rename, a second name in the lower layer", true, false},
        {"own rename, then another program's file renamed over it", false, true},
        {"own rename of a file with a second name, then another program's file renamed over it",
         true, true},
    };
    TempDir made;
    const std::string bytes = tagtest::tagged_bytes(made, kind);
    TestMount m(vxtest::FsKind::overlay, [&](const std::string &dir) {
        for (size_t i = 0; i < std::size(cases); ++i) {
            const std::string p = dir + "/song" + std::to_string(i) + ".mp3";
            write_file(p, bytes);
            if (cases[i].linked) {
                EXPECT_EQ(link(p.c_str(), (p + ".second").c_str()), 0);
            }
        }
    });
    if (!m.ok()) GTEST_SKIP() << m.skipped();
    tagtest::OtherProgram renamer{};
    for (const tagtest::OtherProgram &o : tagtest::other_programs_fs())
        if (!o.flac && std::string(o.what).find("renamed over") != std::string::npos) renamer = o;
    ASSERT_TRUE(renamer.change);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string p = m.file("song" + std::to_string(i) + ".mp3");
        const std::string q = m.file("renamed" + std::to_string(i) + ".mp3");
        ReadTags read(p);
        vx::HeldFile held;
        ASSERT_TRUE(held.hold(p, read.identity, nullptr));
        ASSERT_EQ(rename(p.c_str(), q.c_str()), 0);
        if (c.intruder) renamer.change(q);
        const std::string before = read_file(q);
        std::string why;
        const bool refreshed = vx::refresh_identity(q, held, read.identity, &why);
        const RTagSaveResult r = read.save(q, "Neu");
        if (c.intruder) {
            EXPECT_FALSE(refreshed) << "another program's file was taken for the program's own";
            EXPECT_FALSE(r.ok()) << "another program's file was written over";
            EXPECT_TRUE(read_file(q) == before) << "the file was written";
            EXPECT_TRUE(renamer.present(q));
        } else {
            EXPECT_TRUE(refreshed) << why;
            EXPECT_TRUE(r.ok()) << read.errors();
            EXPECT_EQ(title_of(q, kind), "Neu");
        }
    }
}
