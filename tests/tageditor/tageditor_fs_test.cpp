// The tag editor window on the file systems users keep their music on: the temporary folder's
// own, a tmpfs, an overlay whose files are still in its lower layer (plain and with a second
// name) and a FUSE mount with its default attribute cache. The window's own sequences of saves,
// renames and tag removals never look like another program's change there, and what was typed
// arrives; another program's change between loading and OK is refused and stays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "core/os_api_unit.h"
#include "platform/atomicwrite.h"
#include "tageditor/tageditor_texts.h"
#include "tageditor/tageditor_unit.h"
#include "tests/platform/uitest.h"
#include "tests/support/mounts.h"
#include "tests/tageditor/tageditor_fixture.h"
#include "tests/tags/fs_other_programs.h"
#include "tests/tags/tag_bytes_changes.h"

using tagtest::TaggedKind;
using vxtest::FsCase;
using vxtest::read_file;
using vxtest::TempDir;
using vxtest::TestMount;
using vxtest::unasked_boxes;
using vxtest::write_file;

namespace {

void type(ui::Edit *e, const std::string &text) { gtk_entry_set_text(e->entry(), text.c_str()); }

// What the user does in the window, one step after another, all in one window.
enum class Step {
    ok,           // types a new title into the tag still shown, then OK
    rename,       // "Ändern": a new name typed (no name from the tag)
    delsimple,    // "Löschen" of the ID3v1 tag, confirmed
    deladvanced,  // "Löschen" of the extended tag, confirmed
};

const char *step_name(Step s)
{
    switch (s) {
    case Step::ok: return "OK";
    case Step::rename: return "Ändern";
    case Step::delsimple: return "Löschen (ID3v1)";
    case Step::deladvanced: return "Löschen (extended tag)";
    }
    return "";
}

struct Sequence {
    const char *what;
    std::vector<Step> steps;
};

std::vector<Sequence> sequences()
{
    using S = Step;
    return {
        {"OK twice", {S::ok, S::ok}},
        {"rename, OK", {S::rename, S::ok}},
        {"OK, rename, OK", {S::ok, S::rename, S::ok}},
        {"rename twice, OK", {S::rename, S::rename, S::ok}},
        {"delete ID3v1, OK", {S::delsimple, S::ok}},
        {"delete extended tag, OK", {S::deladvanced, S::ok}},
        {"delete ID3v1, rename, OK", {S::delsimple, S::rename, S::ok}},
        {"delete extended tag, rename, OK", {S::deladvanced, S::rename, S::ok}},
    };
}

// A FLAC has no ID3v1 tag: its window hides that tab with its button.
bool applies(const Sequence &s, const TaggedKind &k)
{
    for (Step st : s.steps)
        if (st == Step::delsimple && k.flac) return false;
    return true;
}

// Another program's change through the window: on a file of the kind `kind`; with `afterrename`,
// after the window renamed the file; with `onserver`, made on the other side of a FUSE mount (the
// folder bindfs shows, the sshfs server's folder), not through it; with `removal`, followed by
// "Löschen" of the extended tag instead of OK.
struct ExternalRow {
    tagtest::OtherProgram other;
    size_t kind;
    bool afterrename;
    bool onserver = false;
    bool removal = false;
};

std::vector<ExternalRow> external_rows(const FsCase &fs)
{
    std::vector<ExternalRow> rows;
    const bool fuse = fs.kind == vxtest::FsKind::bindfs || fs.kind == vxtest::FsKind::sshfs;
    for (const bool onserver : {false, true}) {
        if (onserver && !fuse) break;
        size_t mp3 = 0;
        for (const tagtest::OtherProgram &o : tagtest::other_programs_fs()) {
            // The MP3 changes alternate between the two MP3 kinds.
            rows.push_back({o, o.flac ? 2 : (mp3++ % 2), false, onserver});
        }
        // Between the window's rename and OK, another program renames its file over the new
        // name.
        for (const tagtest::OtherProgram &o : tagtest::other_programs_fs())
            if (std::string(o.what).find("renamed over") != std::string::npos)
                rows.push_back({o, o.flac ? size_t(2) : size_t(0), true, onserver});
    }
    // A tagger's change on the server's side, then "Löschen" of the extended tag (sshfs answers
    // a look at the name from its own cache for a while).
    if (fuse)
        for (const tagtest::OtherProgram &o : tagtest::other_programs_fs())
            if (std::string(o.what).find("adds") != std::string::npos)
                rows.push_back({o, o.flac ? size_t(2) : size_t(1), false, true, true});
    return rows;
}

std::string own_file(size_t seq, size_t kind)
{
    return "own" + std::to_string(seq) + "-" + std::to_string(kind) + "." +
           tagtest::tagged_kinds()[kind].ext;
}

std::string external_file(const std::vector<ExternalRow> &rows, size_t row)
{
    return "ext" + std::to_string(row) + "." + tagtest::tagged_kinds()[rows[row].kind].ext;
}

class TageditorFsBase : public tagedtest::TageditorTest {
protected:
    // With `inplace`: on files with a second name and no padding, whose tag grows at the first
    // OK, so that each save goes into the file's own inode and makes room there first.
    void own_sequences(const FsCase &fs, bool inplace = false);
};

class TageditorFs : public TageditorFsBase, public testing::WithParamInterface<FsCase> {
protected:
    std::unique_ptr<TestMount> mount(const std::vector<std::pair<std::string, size_t>> &files)
    {
        return tagtest::mount_tagged(GetParam(), files);
    }
};

class TageditorFsCached : public tagedtest::TageditorTest {};

// Every sequence of the window's own actions on every kind of file: each step shows no box but
// its own question (no "changed by another program", no save error), OK closes the window, the
// renamed file is where the window says, and the title typed last is what mutagen reads.
TEST_P(TageditorFs, TheWindowsOwnSequencesSaveWhatWasTyped) { own_sequences(GetParam()); }

// The same on files with a second name whose tag grows at the first OK: every save goes into the
// file's own inode after making room there, and the room it made is never taken for another
// program's change; both names show the title typed last.
TEST_P(TageditorFs, TheWindowsOwnSequencesSaveIntoAFilesOwnInode)
{
    own_sequences(GetParam(), true);
}

// Where statx is missing or filtered (a sandbox answers ENOSYS or EPERM), every look is a plain
// stat, which on FUSE answers from the kernel's cache: right after the rename's link and removal
// (bindfs has no RENAME_NOREPLACE) it shows a status-change time of the kernel's own making. The
// window's own sequences still save there.
class TageditorFsWithoutStatx : public TageditorFsBase, public testing::WithParamInterface<int> {
protected:
    static int answer;
    static int no_statx(int, const char *, int, unsigned int, struct statx *)
    {
        errno = answer;
        return -1;
    }
};
int TageditorFsWithoutStatx::answer = ENOSYS;

TEST_P(TageditorFsWithoutStatx, TheWindowsOwnSequencesSaveOnBindfs)
{
    struct Restore {
        decltype(vx::atomicwrite_internal::statxcall) was = vx::atomicwrite_internal::statxcall;
        ~Restore() { vx::atomicwrite_internal::statxcall = was; }
    } restore;
    answer = GetParam();
    vx::atomicwrite_internal::statxcall = no_statx;
    own_sequences({vxtest::FsKind::bindfs});
}

INSTANTIATE_TEST_SUITE_P(Answers, TageditorFsWithoutStatx, testing::Values(ENOSYS, EPERM),
                         [](const testing::TestParamInfo<int> &info) {
                             return std::string(info.param == ENOSYS ? "ENOSYS" : "EPERM");
                         });

void TageditorFsBase::own_sequences(const FsCase &fs, bool inplace)
{
    std::vector<Sequence> seqs = sequences();
    if (inplace) {
        using S = Step;
        seqs = {{"OK twice", {S::ok, S::ok}},
                {"rename, OK, OK", {S::rename, S::ok, S::ok}},
                {"delete extended tag, OK", {S::deladvanced, S::ok}}};
    }
    const std::vector<TaggedKind> kinds = tagtest::tagged_kinds();
    std::vector<std::pair<std::string, size_t>> files;
    for (size_t s = 0; s < seqs.size(); ++s)
        for (size_t k = 0; k < kinds.size(); ++k)
            if (applies(seqs[s], kinds[k])) files.emplace_back(own_file(s, k), k);
    std::unique_ptr<TestMount> m;
    if (inplace) {
        TempDir made;
        std::vector<std::string> bytes;
        for (const TaggedKind &k : kinds) bytes.push_back(tagtest::tagged_bytes_unpadded(made, k));
        m = std::make_unique<TestMount>(
            fs.kind,
            [&](const std::string &dir) {
                for (const auto &[name, kind] : files) {
                    write_file(dir + "/" + name, bytes[kind]);
                    EXPECT_EQ(::link((dir + "/" + name).c_str(),
                                     (dir + "/second-" + name).c_str()),
                              0);
                }
            },
            fs.options);
    } else {
        m = tagtest::mount_tagged(fs, files);
    }
    if (!m->ok()) GTEST_SKIP() << m->skipped();
    auto &r = ui::Responder::instance();
    for (size_t s = 0; s < seqs.size(); ++s)
        for (size_t k = 0; k < kinds.size(); ++k) {
            if (!applies(seqs[s], kinds[k])) continue;
            const TaggedKind &kind = kinds[k];
            SCOPED_TRACE(std::string(seqs[s].what) + ", " + kind.what);
            std::string path = m->file(own_file(s, k));
            std::string want = "Alter Titel", where = kind.flac ? "flac" : "id3v2";
            bool extendedgone = false;
            RTagEditExt rec;
            r.answer_modal([&](ui::Form &f) {
                auto &e = static_cast<TTageditor &>(f);
                int n = 0;
                for (Step st : seqs[s].steps) {
                    ++n;
                    SCOPED_TRACE(std::string("step ") + std::to_string(n) + ": " + step_name(st));
                    const size_t before = r.log().size();
                    switch (st) {
                    case Step::ok: {
                        // In place: a title that makes the extended tag grow (an ID3v1 field
                        // holds 30 bytes).
                        want = (inplace && !extendedgone
                                    ? "Ein neuer Titel, der länger ist als der alte, Wert "
                                    : "Wert ") +
                               std::to_string(n);
                        // With the extended tag gone its tab is hidden: an MP3's title is typed
                        // into the ID3v1 tag, a FLAC has no field left to type into.
                        if (!extendedgone) type(e.id3v2titel, want);
                        else if (!kind.flac) type(e.id3v1titel, want);
                        else want.clear();
                        e.Ok->click();
                        EXPECT_FALSE(e.showing()) << "OK did not save";
                        break;
                    }
                    case Step::rename: {
                        const std::string name = "renamed" + std::to_string(s) + "-" +
                                                 std::to_string(k) + "-" + std::to_string(n) + "." +
                                                 kind.ext;
                        r.answer_message(ui::mrNo);  // no name from the tag
                        r.answer_query(name);
                        e.aendern->click();
                        EXPECT_EQ(e.loadedfile(), m->file(name));
                        path = m->file(name);
                        break;
                    }
                    case Step::delsimple:
                        r.answer_message(ui::mrYes);
                        e.btnloeschesimpletag->click();
                        break;
                    case Step::deladvanced:
                        r.answer_message(ui::mrYes);
                        e.btnloescheadvancedtag->click();
                        extendedgone = true;
                        if (!kind.flac) where = "id3v1";
                        break;
                    }
                    for (const std::string &box : unasked_boxes(before))
                        ADD_FAILURE() << "the window showed: " << box;
                    // The user's next click comes after any attribute cache ran out.
                    vxtest::settle_attributes(path);
                }
                if (e.showing()) e.Abbruch->click();
            });
            ed->execute(m->file(own_file(s, k)), &rec);
            EXPECT_TRUE(exceptions.empty());
            exceptions.clear();
            ASSERT_TRUE(vxtest::file_exists(path)) << path;
            EXPECT_EQ(tagtest::title_by_mutagen(path, where), want);
            // Where the file system keeps the second name on the same file (an overlay's copy-up
            // of a hard-linked file makes a file of its own; sshfs shows no second name).
            if (inplace && (fs.kind == vxtest::FsKind::tmp || fs.kind == vxtest::FsKind::tmpfs ||
                            fs.kind == vxtest::FsKind::bindfs)) {
                const std::string second = m->file("second-" + own_file(s, k));
                vxtest::settle_attributes(second);
                EXPECT_TRUE(read_file(second) == read_file(path)) << "the second name differs";
            }
            if (kind.flac) tagtest::expect_flac_valid(path);
            else tagtest::expect_decodes(path);
            r.clear();
        }
}

// Another program changes the file between loading and OK (or between the window's rename and
// OK): OK writes nothing, says that another program changed the file, and the window stays open;
// the file holds the other program's change, byte for byte, and no temporary file is left.
TEST_P(TageditorFs, AnotherProgramsChangeIsRefusedAndStays)
{
    const std::vector<ExternalRow> rows = external_rows(GetParam());
    std::vector<std::pair<std::string, size_t>> files;
    for (size_t i = 0; i < rows.size(); ++i)
        files.emplace_back(external_file(rows, i), rows[i].kind);
    const std::unique_ptr<TestMount> m = mount(files);
    if (!m->ok()) GTEST_SKIP() << m->skipped();
    auto &r = ui::Responder::instance();
    for (size_t i = 0; i < rows.size(); ++i) {
        const ExternalRow &row = rows[i];
        SCOPED_TRACE(std::string(row.other.what) + ", " + tagtest::tagged_kinds()[row.kind].what +
                     (row.afterrename ? ", after the window's rename" : "") +
                     (row.onserver ? ", on the server's side" : "") +
                     (row.removal ? ", then \"Löschen\" of the extended tag" : ""));
        std::string path = m->file(external_file(rows, i));
        // Where the other program sees the file, and its folder.
        std::string other = row.onserver ? m->server_file(external_file(rows, i)) : path;
        const std::string folder = row.onserver ? m->source() : m->path();
        std::string changed;
        std::vector<std::string> entries;
        std::vector<std::string> boxes;
        RTagEditExt rec;
        r.answer_modal([&](ui::Form &f) {
            auto &e = static_cast<TTageditor &>(f);
            if (row.afterrename) {
                path = m->file("moved" + std::to_string(i) + "." +
                               tagtest::tagged_kinds()[row.kind].ext);
                const std::string name = path.substr(path.rfind('/') + 1);
                other = row.onserver ? m->server_file(name) : path;
                r.answer_message(ui::mrNo);
                r.answer_query(name);
                e.aendern->click();
                EXPECT_EQ(e.loadedfile(), path);
            }
            type(e.id3v2titel, "Getippt");
            vxtest::settle_attributes(path);
            row.other.change(other);
            changed = read_file(other);
            entries = tagtest::folder_entries(folder);
            const size_t before = r.log().size();
            if (row.removal) {
                r.answer_message(ui::mrYes);
                e.btnloescheadvancedtag->click();
            } else {
                e.Ok->click();
            }
            boxes = unasked_boxes(before);
            EXPECT_TRUE(e.showing()) << "the window closed: the file was written";
            EXPECT_EQ(e.id3v2titel->text(), "Getippt");
            if (e.showing()) e.Abbruch->click();
        });
        ed->execute(m->file(external_file(rows, i)), &rec);
        EXPECT_TRUE(exceptions.empty());
        exceptions.clear();
        EXPECT_EQ(boxes.size(), 1u);
        if (!boxes.empty()) {
            EXPECT_NE(boxes[0].find(rsfilechangedsinceread.str()), std::string::npos) << boxes[0];
        }
        EXPECT_TRUE(read_file(other) == changed) << "the file was written";
        EXPECT_TRUE(row.other.present(other));
        EXPECT_EQ(tagtest::folder_entries(folder), entries) << "a temporary file was left";
        r.clear();
    }
}

// Where the file system has no no-replace rename (bindfs, sshfs), another program renames its own
// version of the file (the same size, mode and time, one byte other) onto the old name once the
// file has gone from it and has its new name, through the mount or in the folder the mount shows
// (where the mount's cache of names does not see it): that file stays, the window shows the file
// at its new name with nothing more to say, and OK writes what was typed into that file only.
class TageditorRenameRace : public TageditorFsBase, public testing::WithParamInterface<FsCase> {
protected:
    void TearDown() override
    {
        os_api_internal::betweenlinkandunlink = nullptr;
        os_api_internal::whileaside = nullptr;
        TageditorFsBase::TearDown();
    }
    static void third(const char *oldname, const char *)
    {
        const std::string mine = racerdir + "/third";
        write_file(mine, "a third program's file");
        EXPECT_EQ(::rename(mine.c_str(), oldname), 0) << strerror(errno);
    }
    static std::string racerdir, put;
    static bool raced;
    static void racer(const char *source, const char *target)
    {
        raced = true;
        const std::string name = std::string(source).substr(std::string(source).rfind('/') + 1);
        const std::string there = racerdir + "/" + name, mine = racerdir + "/racer";
        // Its own version of the file it knew, which has its new name by now.
        const std::string known = racerdir +
                                  std::string(target).substr(std::string(target).rfind('/'));
        struct stat st {};
        EXPECT_EQ(::stat(known.c_str(), &st), 0) << strerror(errno);
        put = read_file(known);
        put.back() = static_cast<char>(put.back() ^ 0x5a);
        write_file(mine, put);
        ::chmod(mine.c_str(), st.st_mode & 07777);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, mine.c_str(), times, 0);
        EXPECT_EQ(::rename(mine.c_str(), there.c_str()), 0) << strerror(errno);
    }
};
std::string TageditorRenameRace::racerdir;
std::string TageditorRenameRace::put;
bool TageditorRenameRace::raced = false;

TEST_P(TageditorRenameRace, AFileRenamedOntoTheOldNameStays)
{
    // Where the other program works; in the last way, a third program renames its file onto the
    // old name through the mount while the other one's is at the window's private name: that
    // one then stays there, and the box names it.
    enum Where { mount, server, thirdwhileaside };
    const char *const wheres[] = {", through the mount", ", in the folder the mount shows",
                                  ", a third program while the file is aside"};
    const std::vector<TaggedKind> kinds = tagtest::tagged_kinds();
    std::vector<std::pair<std::string, size_t>> files;
    for (const int where : {mount, server, thirdwhileaside})
        for (size_t k = 0; k < kinds.size(); ++k)
            files.emplace_back(own_file(static_cast<size_t>(where), k), k);
    const std::unique_ptr<TestMount> m = tagtest::mount_tagged(GetParam(), files);
    if (!m->ok()) GTEST_SKIP() << m->skipped();
    auto &r = ui::Responder::instance();
    for (const int where : {mount, server, thirdwhileaside})
        for (size_t k = 0; k < kinds.size(); ++k) {
            SCOPED_TRACE(std::string(kinds[k].what) + wheres[where]);
            const std::string old = m->file(own_file(static_cast<size_t>(where), k));
            const std::string name = "renamed-" + std::to_string(where) + "-" + std::to_string(k) +
                                     "." + kinds[k].ext;
            racerdir = where == server ? m->source() : m->path();
            raced = false;
            put.clear();
            os_api_internal::betweenlinkandunlink = racer;
            if (where == thirdwhileaside) os_api_internal::whileaside = third;
            std::vector<std::string> boxes;
            RTagEditExt rec;
            r.answer_modal([&](ui::Form &f) {
                auto &e = static_cast<TTageditor &>(f);
                r.answer_message(ui::mrNo);  // no name from the tag
                r.answer_query(name);
                const size_t before = r.log().size();
                e.aendern->click();
                os_api_internal::betweenlinkandunlink = nullptr;
                os_api_internal::whileaside = nullptr;
                for (size_t i = before; i < r.log().size(); ++i)
                    if (r.log()[i].kind == "message") boxes.push_back(r.log()[i].text);
                EXPECT_EQ(e.loadedfile(), m->file(name));
                vxtest::settle_attributes(m->file(name));
                type(e.id3v2titel, "Getippt");
                e.Ok->click();
                EXPECT_FALSE(e.showing()) << "OK did not save";
                if (e.showing()) e.Abbruch->click();
            });
            ed->execute(old, &rec);
            EXPECT_TRUE(exceptions.empty());
            exceptions.clear();
            ASSERT_TRUE(raced) << "the rename did not take the link and removal";
            ASSERT_EQ(boxes.size(), 1u);  // the question for a name from the tag
            vxtest::settle_attributes(old);
            EXPECT_TRUE(vxtest::file_exists(old) && read_file(old) == put)
                << "the other program's file is gone";
            EXPECT_EQ(tagtest::title_by_mutagen(m->file(name), kinds[k].flac ? "flac" : "id3v2"),
                      "Getippt");
            r.clear();
        }
}

// Another program changes one byte of a tag in place and puts the times back, where no
// status-change time shows it: before OK, before either "Löschen", or right after the window's
// own rename (a racer that acts as soon as the new name is there, before the window looks at the
// file again). A step that replaces that tag writes nothing and says why; the file stays as the
// other program left it, with no temporary file. "Löschen" of the other tag removes only that
// one and keeps the change.
TEST_P(TageditorFs, AChangeOnlyTheTagBytesShowIsRefused)
{
    struct Region {
        const char *what;
        size_t kind;
        const char *where;
    };
    const Region regions[] = {{"one byte of the ID3v2 tag", 0, "id3v2"},
                              {"one byte of the ID3v1 block", 0, "id3v1"},
                              {"one byte of the FLAC comment block", 2, "flac"}};
    enum Action { ok, delsimple, deladvanced, renameok };
    const char *const actions[] = {"OK", "Löschen (ID3v1)", "Löschen (extended tag)",
                                   "changed right after the window's rename, then OK"};
    auto applies = [&](const Region &g, int a) { return !(a == delsimple && g.kind == 2); };
    auto replaces = [&](const Region &g, int a) {
        if (a == delsimple) return std::string(g.where) == "id3v1";
        if (a == deladvanced) return std::string(g.where) != "id3v1";
        return true;
    };
    auto name = [](size_t g, int a) {
        return "bytes" + std::to_string(g) + "-" + std::to_string(a) + "." +
               tagtest::tagged_kinds()[g == 2 ? 2 : 0].ext;
    };
    std::vector<std::pair<std::string, size_t>> files;
    for (size_t g = 0; g < std::size(regions); ++g)
        for (int a = ok; a <= renameok; ++a)
            if (applies(regions[g], a)) files.emplace_back(name(g, a), regions[g].kind);
    const std::unique_ptr<TestMount> m = mount(files);
    if (!m->ok()) GTEST_SKIP() << m->skipped();
    auto &r = ui::Responder::instance();
    for (size_t g = 0; g < std::size(regions); ++g)
        for (int a = ok; a <= renameok; ++a) {
            const Region &region = regions[g];
            if (!applies(region, a)) continue;
            SCOPED_TRACE(std::string(region.what) + ", " + actions[a]);
            std::string path = m->file(name(g, a));
            const std::string moved = m->file("moved-" + name(g, a));
            // The racer: at the window's first look at the new name, once the file is there.
            bool raced = false;
            tagtest::CtimeAsMtime sshfslike([&](const char *looked) {
                struct stat st {};
                if (a != renameok || raced || moved != looked || ::lstat(looked, &st) != 0) return;
                raced = true;
                tagtest::change_title_byte(moved, region.where);
            });
            std::string changed;
            std::vector<std::string> entries, boxes;
            bool showing = false;
            RTagEditExt rec;
            r.answer_modal([&](ui::Form &f) {
                auto &e = static_cast<TTageditor &>(f);
                if (a == renameok) {
                    r.answer_message(ui::mrNo);
                    r.answer_query(moved.substr(moved.rfind('/') + 1));
                    e.aendern->click();
                    EXPECT_EQ(e.loadedfile(), moved);
                    EXPECT_TRUE(raced) << "the window did not look at its renamed file";
                    path = moved;
                } else {
                    vxtest::settle_attributes(path);
                    tagtest::change_title_byte(path, region.where);
                }
                changed = read_file(path);
                entries = tagtest::folder_entries(m->path());
                type(e.id3v2titel, "Getippt");
                const size_t before = r.log().size();
                if (a == delsimple || a == deladvanced) r.answer_message(ui::mrYes);
                if (a == delsimple) e.btnloeschesimpletag->click();
                else if (a == deladvanced) e.btnloescheadvancedtag->click();
                else e.Ok->click();
                boxes = unasked_boxes(before);
                showing = e.showing();
                if (e.showing()) e.Abbruch->click();
            });
            ed->execute(m->file(name(g, a)), &rec);
            EXPECT_TRUE(exceptions.empty());
            exceptions.clear();
            EXPECT_TRUE(tagtest::title_byte_changed(path, region.where))
                << "the other program's change was lost";
            if (replaces(region, a)) {
                EXPECT_TRUE(showing) << "the window closed: the file was written";
                EXPECT_EQ(boxes.size(), 1u);
                boxes.resize(1);
                // (Where the other program's write gave the file a new inode, an overlay's
                // copy-up of a file with a second name, the identity already tells.)
                EXPECT_NE(boxes[0].find(path + " changed since it was read: " +
                                        (GetParam().linked && a != renameok
                                             ? ""
                                             : "another program changed its tags")),
                          std::string::npos)
                    << boxes[0];
                EXPECT_TRUE(read_file(path) == changed) << "the file was written";
                EXPECT_EQ(tagtest::folder_entries(m->path()), entries)
                    << "a temporary file was left";
            } else if (!GetParam().linked) {
                EXPECT_TRUE(boxes.empty()) << boxes[0];
                EXPECT_FALSE(read_file(path) == changed) << "the other tag was not removed";
            }
            if (region.kind == 2) tagtest::expect_flac_valid(path);
            else tagtest::expect_decodes(path);
            r.clear();
        }
}

// A file system that answers a look at a path from what it cached (sshfs keeps attributes for
// about 20 s and answers even a forced look from them): every look at `path` by its name shows
// it as the first look did; a look at an open file shows the file as it is.
class StaleByName {
public:
    explicit StaleByName(const std::string &path) : was_(vx::atomicwrite_internal::statxcall)
    {
        state() = {path, false, {}};
        vx::atomicwrite_internal::statxcall = &call;
    }
    ~StaleByName() { vx::atomicwrite_internal::statxcall = was_; }
    StaleByName(const StaleByName &) = delete;
    StaleByName &operator=(const StaleByName &) = delete;

private:
    struct State {
        std::string path;
        bool cached;
        struct statx first;
    };
    static State &state()
    {
        static State s;
        return s;
    }
    static int call(int dirfd, const char *path, int flags, unsigned int mask, struct statx *buf)
    {
        State &s = state();
        if (!path || s.path != path) return ::statx(dirfd, path, flags, mask, buf);
        if (s.cached) {
            *buf = s.first;
            return 0;
        }
        const int r = ::statx(dirfd, path, flags, mask, buf);
        if (r == 0) s.first = *buf, s.cached = true;
        return r;
    }
    decltype(vx::atomicwrite_internal::statxcall) was_;
};

// "Löschen" of the extended tag compares the file the writer opened with the identity read, not
// what a look at the name shows: another program's change that a cache of the name's attributes
// hides is refused, and the other program's tag stays (MP3 and FLAC).
TEST_F(TageditorFsCached, RemovingTheExtendedTagComparesTheFileOpened)
{
    TempDir dir;
    auto &r = ui::Responder::instance();
    for (const tagtest::OtherProgram &o : tagtest::other_programs()) {
        if (std::string(o.what).find("adds") == std::string::npos) continue;
        SCOPED_TRACE(o.what);
        const std::string p = dir.file(std::string("cached.") + (o.flac ? "flac" : "mp3"));
        tagtest::make_titled(p, o.flac);
        StaleByName cached(p);
        std::string changed;
        std::vector<std::string> entries, boxes;
        RTagEditExt rec;
        r.answer_modal([&](ui::Form &f) {
            auto &e = static_cast<TTageditor &>(f);
            o.change(p);
            changed = read_file(p);
            entries = tagtest::folder_entries(dir.path());
            const size_t before = r.log().size();
            r.answer_message(ui::mrYes);
            e.btnloescheadvancedtag->click();
            boxes = unasked_boxes(before);
            if (e.showing()) e.Abbruch->click();
        });
        ed->execute(p, &rec);
        EXPECT_TRUE(exceptions.empty());
        exceptions.clear();
        EXPECT_EQ(boxes.size(), 1u);
        boxes.resize(1);
        EXPECT_NE(boxes[0].find(rsfilechangedsinceread.str()), std::string::npos) << boxes[0];
        EXPECT_NE(boxes[0].find(p + " changed since it was read: "), std::string::npos) << boxes[0];
        EXPECT_TRUE(read_file(p) == changed) << "the file was written";
        EXPECT_TRUE(o.present(p));
        EXPECT_EQ(tagtest::folder_entries(dir.path()), entries) << "a temporary file was left";
        r.clear();
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, TageditorRenameRace,
                         testing::Values(FsCase{vxtest::FsKind::bindfs},
                                         FsCase{vxtest::FsKind::bindfs, false, "multithreaded"},
                                         FsCase{vxtest::FsKind::sshfs},
                                         FsCase{vxtest::FsKind::sshfs, false, "workaround=rename"}),
                         [](const testing::TestParamInfo<FsCase> &info) {
                             return vxtest::fs_case_name(info.param);
                         });

INSTANTIATE_TEST_SUITE_P(FileSystems, TageditorFs, testing::ValuesIn(vxtest::fs_cases_and_sshfs()),
                         [](const testing::TestParamInfo<FsCase> &info) {
                             return vxtest::fs_case_name(info.param);
                         });


// sshfs logged in as a plain user where the server refuses a hard link (EACCES for another
// owner's file in a shared folder, EPERM with disable_hardlink, a FAT folder): the window's
// rename gives the file its new name, or where the server refuses the rename too (a folder the
// login cannot write) leaves it at its name and says so; where other programs take both names
// while the file is aside, the box names the private name the file keeps and the window follows
// the file there. Then a title typed and OK: saved into the file where the window shows it, or
// where the login may not write the file, refused with the reason; never an internal error, and
// no private name is left.
// The private names (".vxtmp-") in a folder.
std::set<std::string> private_names(const std::string &dir)
{
    std::set<std::string> names;
    for (const std::string &n : vxtest::split_lines(vxtest::run({"ls", "-A", dir}).out))
        if (n.rfind(".vxtmp-", 0) == 0) names.insert(n);
    return names;
}

class TageditorRefusedLink : public TageditorFsBase, public testing::WithParamInterface<FsCase> {
protected:
    void TearDown() override
    {
        os_api_internal::whileaside = nullptr;
        TageditorFsBase::TearDown();
    }
    static std::string server, newname;
    static void takeboth(const char *oldname, const char *)
    {
        const std::string old = std::string(oldname).substr(std::string(oldname).rfind('/'));
        write_file(server + "/" + newname, "theirs at the new name");
        write_file(server + old, "theirs at the old name");
    }
};
std::string TageditorRefusedLink::server;
std::string TageditorRefusedLink::newname;

TEST_P(TageditorRefusedLink, TheFileIsRenamedOrStaysAndOkSavesIntoIt)
{
    enum Way { othersfile, ownfile, lockedfolder, bothtaken };
    struct Row {
        Way way;
        const char *what;
    };
    const bool fat = GetParam().server == vxtest::SshServer::fat;
    std::vector<Row> rows = {{ownfile, "the login's own file"},
                             {bothtaken, "other programs take both names while it is aside"}};
    // FAT keeps no owners or modes: every file and folder there is the login's.
    if (!fat) {
        rows.push_back({othersfile, "another owner's file"});
        rows.push_back({lockedfolder, "a folder the login cannot write"});
    }
    const std::vector<TaggedKind> kinds = tagtest::tagged_kinds();
    auto fname = [&](size_t row, size_t k) {
        return std::string(rows[row].way == lockedfolder ? "locked/" : "") + "song" +
               std::to_string(row) + "-" + std::to_string(k) + "." + kinds[k].ext;
    };
    TempDir made;
    std::vector<std::string> bytes;
    for (const TaggedKind &k : kinds) bytes.push_back(tagtest::tagged_bytes(made, k));
    TestMount m(GetParam(), [&](const std::string &dir) {
        if (!fat) {
            ASSERT_EQ(::mkdir((dir + "/locked").c_str(), 0755), 0);
        }
        for (size_t i = 0; i < rows.size(); ++i)
            for (size_t k = 0; k < kinds.size(); ++k) {
                const std::string f = dir + "/" + fname(i, k);
                write_file(f, bytes[k]);
                if (!fat && rows[i].way != othersfile) {
                    EXPECT_EQ(::chown(f.c_str(), 65534, 65534), 0);
                }
            }
    });
    if (!m.ok()) GTEST_SKIP() << m.skipped();
    auto &r = ui::Responder::instance();
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t k = 0; k < kinds.size(); ++k) {
            const Row &row = rows[i];
            SCOPED_TRACE(std::string(row.what) + ", " + kinds[k].what);
            const std::string old = m.file(fname(i, k));
            const std::string folder = old.substr(0, old.rfind('/'));
            newname = (row.way == lockedfolder ? "locked/" : "") + std::string("renamed") +
                       std::to_string(i) + "-" + std::to_string(k) + "." + kinds[k].ext;
            server = m.source();
            if (row.way == bothtaken) os_api_internal::whileaside = takeboth;
            std::vector<std::string> boxes;
            std::string shown;
            RTagEditExt rec;
            r.answer_modal([&](ui::Form &f) {
                auto &e = static_cast<TTageditor &>(f);
                r.answer_message(ui::mrNo);  // no name from the tag
                r.answer_query(newname.substr(newname.rfind('/') + 1));
                e.aendern->click();
                os_api_internal::whileaside = nullptr;
                shown = e.loadedfile();
                vxtest::settle_attributes(shown);
                type(e.id3v2titel, "Getippt");
                e.Ok->click();
                for (const auto &entry : r.log())
                    if (entry.kind == "message") boxes.push_back(entry.text);
                if (e.showing()) e.Abbruch->click();
            });
            ed->execute(old, &rec);
            EXPECT_TRUE(exceptions.empty());
            exceptions.clear();
            for (const std::string &b : boxes)
                EXPECT_EQ(b.find("interner Fehler"), std::string::npos) << b;
            const std::set<std::string> privates = private_names(m.source());
            const std::string where = kinds[k].flac ? "flac" : "id3v2";
            // OK on the login's own file, at `name` on the server after `asked` boxes: the title
            // saved with no further box. The FUSE FAT server may give a renamed file another
            // modification time of its own: there the save may refuse it as changed, and say so.
            auto expect_saved = [&](const std::string &name, size_t asked) {
                const std::string title = tagtest::title_by_mutagen(m.server_file(name), where);
                if (fat && title != "Getippt") {
                    ASSERT_EQ(boxes.size(), asked + 1);
                    EXPECT_NE(boxes.back().find("changed since it was read"), std::string::npos)
                        << boxes.back();
                    return;
                }
                EXPECT_EQ(title, "Getippt");
                EXPECT_EQ(boxes.size(), asked) << boxes.back();
            };
            switch (row.way) {
            case ownfile:
            case othersfile: {
                EXPECT_EQ(shown, m.file(newname));
                EXPECT_FALSE(vxtest::file_exists(m.server_file(fname(i, k))));
                EXPECT_TRUE(privates.empty()) << *privates.begin();
                if (row.way == ownfile) {
                    expect_saved(newname, 1);
                    break;
                }
                // Another owner's file, which the login may not write: the save says why, and
                // the file keeps its title.
                EXPECT_EQ(tagtest::title_by_mutagen(m.server_file(newname), where), "Alter Titel");
                ASSERT_EQ(boxes.size(), 2u);
                EXPECT_NE(boxes[1].find("Permission denied"), std::string::npos) << boxes[1];
                break;
            }
            case lockedfolder:
                // Neither renamed nor saved (no file can be made in that folder), each with a box
                // that says so.
                EXPECT_EQ(shown, old);
                ASSERT_EQ(boxes.size(), 3u);
                EXPECT_EQ(boxes[1], rserrorrenamefile.str());
                EXPECT_NE(boxes[2].find("Permission denied"), std::string::npos) << boxes[2];
                EXPECT_FALSE(vxtest::file_exists(m.server_file(newname)));
                EXPECT_TRUE(privates.empty()) << *privates.begin();
                EXPECT_EQ(tagtest::title_by_mutagen(m.server_file(fname(i, k)), where),
                          "Alter Titel");
                break;
            case bothtaken: {
                ASSERT_EQ(privates.size(), 1u);
                const std::string at = *privates.begin();
                EXPECT_EQ(shown, folder + "/" + at);
                ASSERT_GE(boxes.size(), 2u);
                EXPECT_NE(boxes[1].find(folder + "/" + at), std::string::npos) << boxes[1];
                EXPECT_EQ(read_file(m.server_file(newname)), "theirs at the new name");
                EXPECT_EQ(read_file(m.server_file(fname(i, k))), "theirs at the old name");
                expect_saved(at, 2);
                ::unlink(m.server_file(at).c_str());
                break;
            }
            }
            r.clear();
        }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, TageditorRefusedLink,
    testing::Values(FsCase{vxtest::FsKind::sshfs, false, "", vxtest::SshServer::shared},
                    FsCase{vxtest::FsKind::sshfs, false, "disable_hardlink",
                           vxtest::SshServer::shared},
                    FsCase{vxtest::FsKind::sshfs, false, "", vxtest::SshServer::fat}),
    [](const testing::TestParamInfo<FsCase> &info) { return vxtest::fs_case_name(info.param); });

}  // namespace
