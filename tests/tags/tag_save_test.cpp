// One save of both tags of a file: refused as a whole, written in one replacement.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include "tags/tag_save_unit.h"
#include "tests/tags/fs_other_programs.h"
#include "tests/tags/other_programs.h"
#include "tests/tags/tags_corpus.h"

using vx::tags::TagSaveState;
using vxtest::read_file;
using vxtest::TempDir;
using vxtest::write_file;

namespace {

// Reads both tags of a file, changes the title in each and saves them as one.
vx::tags::RTagSaveResult save_new_title(const std::string &path, TSimpleTag &simple,
                                        TAdvancedTag &advanced, const std::string &title)
{
    simple.readfromfile(path);
    advanced.readfromfile(path, 1);
    simple.tags.title = title;
    advanced.settitle(title);
    return vx::tags::savetags(path, &simple, &advanced, nullptr, true);
}

}  // namespace

// When the extended tag is refused (a tag not read whole, more than a tag is written with, a
// format that takes no ID3v2, a read-only file), the simple tag is not written either: the file
// stays byte for byte as it was, no temporary file is left, and each tag's error says why.
TEST(TagSave, ARefusedSaveChangesNothing)
{
    TempDir d;
    for (const tagtest::RefusedFile &f : tagtest::make_refused_corpus(d)) {
        SCOPED_TRACE(f.name);
        const std::string before = read_file(f.path);
        const std::vector<std::string> entries = tagtest::folder_entries(d.path());
        TSimpleTag simple;
        TAdvancedTag advanced;
        const vx::tags::RTagSaveResult r = save_new_title(f.path, simple, advanced, "Neu");
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(read_file(f.path) == before) << "the file changed";
        EXPECT_EQ(tagtest::folder_entries(d.path()), entries) << "a temporary file was left";
        EXPECT_EQ(r.advanced, TagSaveState::refused);
        EXPECT_NE(advanced.getlasterror().find(f.reason), std::string::npos)
            << advanced.getlasterror();
        if (f.simplerefused) {
            EXPECT_EQ(r.simple, TagSaveState::refused) << simple.lasterror;
        } else {
            EXPECT_EQ(r.simple, TagSaveState::heldback);
            EXPECT_EQ(simple.lasterror,
                      "not written: the extended tag of this file could not be "
                      "saved, and the file stays as it was");
        }
    }
}

// Both tags written: the new ID3v2 tag, the audio and the ID3v1 block, which replaces an old
// block or 128 zero bytes at the end and is appended otherwise; all names of a hard-linked file
// show it. A FLAC gets its comments, and the simple tag's error says that FLAC has no ID3v1.
TEST(TagSave, BothTagsInOneReplacement)
{
    TempDir d;
    const std::string plain = d.file("plain.mp3");
    tagtest::make_mp3_cbr(plain, 0.5);
    const std::string audio = tagtest::after_id3v2(read_file(plain));
    struct Case {
        const char *what;
        std::string end;  // bytes after the audio
        bool replaced;    // the block takes the place of these bytes
    } cases[] = {
        {"no block", "", false},
        {"old block", "TAG" + std::string(122, 'o') + std::string(3, '\0'), true},
        {"zero bytes", std::string(128, '\0'), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string p = d.file("song.mp3"), other = d.file("other name.mp3");
        write_file(p, audio + c.end);
        ASSERT_EQ(link(p.c_str(), other.c_str()), 0);
        TSimpleTag simple;
        TAdvancedTag advanced;
        const vx::tags::RTagSaveResult r = save_new_title(p, simple, advanced, "Neu");
        EXPECT_TRUE(r.ok()) << simple.lasterror << " / " << advanced.getlasterror();
        EXPECT_EQ(r.simple, TagSaveState::written);
        EXPECT_EQ(r.advanced, TagSaveState::written);
        const std::string after = read_file(p);
        EXPECT_TRUE(read_file(other) == after) << "the other name shows the same content";
        const std::string body = tagtest::after_id3v2(after);
        ASSERT_EQ(body.size(), audio.size() + (c.replaced ? c.end.size() : c.end.size() + 128));
        EXPECT_TRUE(body.substr(0, audio.size()) == audio) << "the audio is unchanged";
        EXPECT_EQ(body.substr(body.size() - 128, 6), "TAGNeu");
        EXPECT_EQ(tagtest::python(R"(
import sys
from mutagen.id3 import ID3
print(ID3(sys.argv[1], load_v1=False)['TIT2'].text[0])
)",
                                  {p}),
                  "Neu\n");
        EXPECT_EQ(tagtest::folder_entries(d.path()),
                  (std::vector<std::string>{"other name.mp3", "plain.mp3", "song.mp3"}));
        unlink(p.c_str());
        unlink(other.c_str());
    }

    const std::string flac = d.file("song.flac");
    tagtest::make_flac(flac, 0.5);
    TSimpleTag simple;
    TAdvancedTag advanced;
    const vx::tags::RTagSaveResult r = save_new_title(flac, simple, advanced, "Neu");
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.simple, TagSaveState::notcarried);
    EXPECT_EQ(simple.lasterror, "the format of this file carries no ID3v1 tag: " + flac);
    EXPECT_EQ(r.advanced, TagSaveState::written) << advanced.getlasterror();
    EXPECT_NE(tagtest::run_ok({"metaflac", "--export-tags-to=-", flac}).find("TITLE=Neu"),
              std::string::npos);
    tagtest::expect_flac_valid(flac);
}

namespace {

// What another program does to the file at `path` while its tags are being saved (`other` is
// an unrelated file in the same folder), and the reason the save must give for its refusal.
struct Meddling {
    const char *what;
    const char *reason;
    std::function<void(const std::string &path, const std::string &other)> meddle;
};

std::vector<Meddling> meddlings()
{
    return {
        {"the path is made a link to an unrelated file", "it is a symbolic link now",
         [](const std::string &p, const std::string &other) {
             EXPECT_EQ(rename(p.c_str(), (p + ".aside").c_str()), 0);
             EXPECT_EQ(symlink(other.c_str(), p.c_str()), 0);
         }},
        {"the file is rewritten in place, shorter", "another program wrote it",
         [](const std::string &p, const std::string &) {
             write_file(p, read_file(p).substr(0, 3000) + "written by another program");
         }},
        {"the file is rewritten in place, longer", "another program wrote it",
         [](const std::string &p, const std::string &) {
             write_file(p, std::string(2000, 'n') + "written by another program" + read_file(p));
         }},
        {"the file is rewritten in place, same size",
         "another program wrote it (its modification time changed)",
         [](const std::string &p, const std::string &) {
             std::string now = read_file(p);
             now[now.size() / 2] = static_cast<char>(now[now.size() / 2] ^ 0x55);
             write_file(p, now);
             // Another program's write within the same clock tick would keep the time: this
             // one is certain to differ.
             const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
             EXPECT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
         }},
        {"the file is rewritten in place, same size, its modification time put back",
         "another program changed it (its status-change time changed)",
         [](const std::string &p, const std::string &) {
             struct stat st {};
             EXPECT_EQ(stat(p.c_str(), &st), 0);
             std::string now = read_file(p);
             now[now.size() / 2] = static_cast<char>(now[now.size() / 2] ^ 0x55);
             write_file(p, now);
             const struct timespec times[2] = {st.st_atim, st.st_mtim};
             EXPECT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
         }},
        {"another file is renamed over the path", "it is another file now",
         [](const std::string &p, const std::string &) {
             write_file(p + ".new", "a different file of another program");
             EXPECT_EQ(rename((p + ".new").c_str(), p.c_str()), 0);
         }},
    };
}

// Every name in a folder but temporary files, with whether it is a symbolic link and the bytes
// it shows.
std::map<std::string, std::pair<bool, std::string>> folder_state(const std::string &dir)
{
    std::map<std::string, std::pair<bool, std::string>> state;
    for (const std::string &n : tagtest::folder_entries(dir)) {
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".tmp") == 0) continue;
        struct stat st {};
        lstat((dir + "/" + n).c_str(), &st);
        state[n] = {S_ISLNK(st.st_mode), read_file(dir + "/" + n)};
    }
    return state;
}

// One way of saving the file's tags. `meddle` is called once, between the save's two steps or on
// the first progress step after the preparation; the reason of a refusal goes to `reason`.
struct SaveRoute {
    const char *what;
    bool mp3, flac;
    std::function<bool(const std::string &path, const std::function<void()> &meddle,
                       std::string &reason)>
        save;
};

// A progress callback that calls `meddle` on the first step of the commit (the preparation
// reports only the steps named here).
TTagProgressEvent meddle_on_commit(const std::function<void()> &meddle)
{
    return [meddle, done = false](int64_t, int64_t, const std::string &step) mutable {
        if (!done && step != "Preset" && step != "tagcreate") {
            done = true;
            meddle();
        }
    };
}

std::vector<SaveRoute> saveroutes()
{
    return {
        {"the one save of both tags", true, true,
         [](const std::string &p, const std::function<void()> &meddle, std::string &reason) {
             TSimpleTag simple;
             TAdvancedTag advanced;
             simple.readfromfile(p);
             advanced.readfromfile(p, 1);
             simple.tags.title = "Neu";
             advanced.settitle("Neu");
             const vx::tags::RTagSaveResult r = vx::tags::savetags(p, &simple, &advanced,
                                                                   meddle_on_commit(meddle), true);
             reason = advanced.getlasterror();
             if (!r.ok()) {
                 EXPECT_EQ(r.advanced, TagSaveState::refused);
                 EXPECT_TRUE(r.simple == TagSaveState::heldback ||
                             r.simple == TagSaveState::notcarried);
             }
             return r.ok();
         }},
        {"the extended writer", true, true,
         [](const std::string &p, const std::function<void()> &meddle, std::string &reason) {
             TAdvancedTag advanced;
             advanced.readfromfile(p, 1);
             advanced.settitle("Neu");
             const bool ok = advanced.writetofile(p, meddle_on_commit(meddle), true);
             reason = advanced.getlasterror();
             return ok;
         }},
        {"the extended writer's two steps", true, true,
         [](const std::string &p, const std::function<void()> &meddle, std::string &reason) {
             TAdvancedTag advanced;
             advanced.readfromfile(p, 1);
             advanced.settitle("Neu");
             bool ok = advanced.preparesave(p, nullptr, true);
             EXPECT_TRUE(ok) << advanced.getlasterror();
             meddle();
             ok = ok && advanced.commitsave(nullptr, nullptr);
             reason = advanced.getlasterror();
             return ok;
         }},
        {"the ID3v1 block written in place", true, false,
         [](const std::string &p, const std::function<void()> &meddle, std::string &reason) {
             TSimpleTag simple;
             simple.readfromfile(p);
             simple.tags.title = "Neu";
             RSimpleSave save;
             bool ok = simple.preparesave(p, save);
             EXPECT_TRUE(ok) << simple.lasterror;
             meddle();
             ok = ok && simple.commitsave(save);
             reason = simple.lasterror;
             return ok;
         }},
    };
}

}  // namespace

// A save replaces only the file it read: when another program makes the path a link, rewrites
// the file or puts another file in its place after the save was prepared, the save is refused
// and says why, and every file stays as the other program left it (the unrelated file a new
// link leads to, the original moved aside, a rewritten file, another name of the file); no
// temporary file is left.
TEST(TagSave, ReplacesOnlyTheFileItRead)
{
    TempDir src;
    const std::string mp3 = src.file("song.mp3"), flac = src.file("song.flac");
    tagtest::make_mp3_cbr(mp3, 0.5);
    tagtest::make_flac(flac, 0.5);
    for (const SaveRoute &route : saveroutes())
        for (const std::string kind : {"mp3", "flac"}) {
            if (!(kind == "mp3" ? route.mp3 : route.flac)) continue;
            const std::string original = read_file(kind == "mp3" ? mp3 : flac);
            const std::string prefix = !route.flac     ? ""
                                       : kind == "mp3" ? "savtofileid3v2: "
                                                       : "TAdvancedVORBIS.savetofile: ";
            for (const Meddling &m : meddlings())
                for (const bool hardlinked : {false, true}) {
                    SCOPED_TRACE(std::string(route.what) + ", " + kind + ": " + m.what +
                                 (hardlinked ? ", with a second name" : ""));
                    TempDir d;
                    const std::string p = d.file("song." + kind), other = d.file("other.bin");
                    write_file(p, original);
                    write_file(other, std::string(4000, 'o') + "an unrelated file");
                    if (hardlinked) {
                        ASSERT_EQ(link(p.c_str(), d.file("second name").c_str()), 0);
                    }
                    std::string reason;
                    std::map<std::string, std::pair<bool, std::string>> meddled;
                    const bool ok = route.save(
                        p,
                        [&] {
                            m.meddle(p, other);
                            meddled = folder_state(d.path());
                        },
                        reason);
                    ASSERT_FALSE(meddled.empty()) << "nothing meddled";
                    EXPECT_FALSE(ok) << "the save reported success";
                    EXPECT_EQ(reason.rfind(prefix, 0), 0u) << reason;
                    EXPECT_NE(reason.find(p + " changed since it was read: " + m.reason),
                              std::string::npos)
                        << reason;
                    EXPECT_TRUE(folder_state(d.path()) == meddled)
                        << "a file changed after the other program's change";
                    EXPECT_EQ(tagtest::folder_entries(d.path()).size(), meddled.size())
                        << "a temporary file was left";
                }
        }
}

using tagtest::ReadTags;

// Tags read a while ago are not written over another program's change made since: the save
// compares the file with the identity taken when the tags were read, writes nothing, says
// why, and the other program's change stays in the file with the audio as it was.
TEST(TagSave, AnotherProgramsChangeSinceTheReadIsNeverOverwritten)
{
    for (const tagtest::OtherProgram &other : tagtest::other_programs()) {
        SCOPED_TRACE(other.what);
        TempDir d;
        const std::string p = d.file(other.flac ? "song.flac" : "song.mp3");
        tagtest::make_titled(p, other.flac);
        ReadTags read(p);
        other.change(p);
        const std::string changed = read_file(p);
        const vx::tags::RTagSaveResult r = read.save(p, "Neu");
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.changed);
        EXPECT_EQ(r.advanced, TagSaveState::refused);
        EXPECT_NE(read.advanced.getlasterror().find(p + " changed since it was read: "),
                  std::string::npos)
            << read.advanced.getlasterror();
        EXPECT_TRUE(read_file(p) == changed) << "the file was written";
        EXPECT_TRUE(other.present(p));
        EXPECT_EQ(tagtest::folder_entries(d.path()).size(), 1u) << "a temporary file was left";
    }
    // The ID3v1 block alone, written in place, is held to the same.
    TempDir d;
    const std::string p = d.file("v1.mp3");
    tagtest::make_mp3_cbr(p, 0.5);
    TSimpleTag simple;
    simple.tags = {"1", "Alter Titel", "", "", "", "", ""};
    ASSERT_TRUE(simple.writetofile(p)) << simple.lasterror;
    vx::FileIdentity identity;
    ASSERT_TRUE(vx::capture_identity(p, -1, identity, nullptr));
    ASSERT_TRUE(simple.readfromfile(p));
    tagtest::other_programs()[1].change(p);
    const std::string changed = read_file(p);
    simple.tags.title = "Neu";
    const vx::tags::RTagSaveResult r = vx::tags::savetags(p, &simple, nullptr, nullptr, true,
                                                          &identity);
    EXPECT_EQ(r.simple, TagSaveState::refused);
    EXPECT_TRUE(r.changed);
    EXPECT_TRUE(read_file(p) == changed) << "the block was written";
}

// What the program itself does to a file it read keeps it saveable: a save, after which the
// identity the save reports is the one of the file it left (also for a hard-linked file, whose
// content is written into its own inode); a rename, after which the identity is taken again;
// and a read-only file that another program made writable, which is taken as it is now only
// when it is read again.
TEST(TagSave, TheProgramsOwnChangesKeepTheFileSaveable)
{
    for (const bool flac : {false, true})
        for (const bool hardlinked : {false, true}) {
            SCOPED_TRACE(std::string(flac ? "FLAC" : "MP3") + (hardlinked ? ", two names" : ""));
            TempDir d;
            const std::string p = d.file(flac ? "a.flac" : "a.mp3");
            tagtest::make_titled(p, flac);
            if (hardlinked) {
                ASSERT_EQ(link(p.c_str(), d.file("second").c_str()), 0);
            }
            ReadTags read(p);
            vx::tags::RTagSaveResult r = read.save(p, "Eins");
            ASSERT_TRUE(r.ok()) << read.advanced.getlasterror();
            ASSERT_TRUE(r.written.known);
            read.identity = r.written;
            r = read.save(p, "Zwei");
            ASSERT_TRUE(r.ok()) << read.advanced.getlasterror();
            EXPECT_EQ(tagtest::mutagen_title(p), "Zwei\n");
            read.identity = r.written;

            const std::string renamed = d.file(flac ? "b.flac" : "b.mp3");
            vx::HeldFile held;
            ASSERT_TRUE(held.hold(p, read.identity, nullptr));
            ASSERT_EQ(rename(p.c_str(), renamed.c_str()), 0);
            ASSERT_TRUE(vx::refresh_identity(renamed, held, read.identity, nullptr));
            r = read.save(renamed, "Drei");
            ASSERT_TRUE(r.ok()) << read.advanced.getlasterror();
            read.identity = r.written;

            ASSERT_EQ(chmod(renamed.c_str(), 0444), 0);
            ASSERT_TRUE(vx::capture_identity(renamed, -1, read.identity, nullptr));
            r = read.save(renamed, "Vier");
            EXPECT_FALSE(r.ok()) << "a read-only file was written";
            EXPECT_FALSE(r.changed);
            ASSERT_EQ(chmod(renamed.c_str(), 0644), 0);
            r = read.save(renamed, "Vier");
            EXPECT_FALSE(r.ok()) << "a file changed by another program was written";
            EXPECT_TRUE(r.changed);
            ReadTags again(renamed);
            r = again.save(renamed, "Vier");
            ASSERT_TRUE(r.ok()) << again.advanced.getlasterror();
            EXPECT_EQ(tagtest::mutagen_title(renamed), "Vier\n");
            if (hardlinked) {
                EXPECT_EQ(read_file(d.file("second")), read_file(renamed));
            }
        }
}

// On overlayfs, a file of the lower layer is copied up at the first open for writing (a new
// status-change time; with two names in the lower layer, a new inode): the program's own saves
// and renames are no change of another program. The first save (also one that writes only the
// ID3v1 block in place), the one after it and a save after a rename all go through.
TEST(TagSave, OverlayCopyUpOfTheProgramsOwnWrites)
{
    enum class Shape { flac, mp3, mp3v1, v1only };
    const struct {
        Shape shape;
        const char *what;
    } shapes[] = {{Shape::flac, "FLAC"},
                  {Shape::mp3, "MP3 with ID3v2"},
                  {Shape::mp3v1, "MP3 with ID3v2 and ID3v1"},
                  {Shape::v1only, "MP3 with ID3v1 only, the block alone saved"}};
    for (const auto &shape : shapes)
        for (const bool twonames : {false, true}) {
            SCOPED_TRACE(std::string(shape.what) + (twonames ? ", two names" : ", one name"));
            const bool flac = shape.shape == Shape::flac;
            const std::string name = flac ? "song.flac" : "song.mp3";
            vxtest::TestMount m(vxtest::FsKind::overlay, [&](const std::string &dir) {
                const std::string lower = dir + "/" + name;
                if (shape.shape == Shape::v1only) tagtest::make_mp3_cbr(lower, 0.5);
                else tagtest::make_titled(lower, flac);
                if (shape.shape == Shape::mp3v1 || shape.shape == Shape::v1only) {
                    TSimpleTag v1;
                    v1.tags = {"1", "Alter Titel", "Alte Band", "", "", "", ""};
                    EXPECT_TRUE(v1.writetofile(lower)) << v1.lasterror;
                }
                if (twonames) {
                    EXPECT_EQ(link(lower.c_str(), (dir + "/second").c_str()), 0);
                }
            });
            if (!m.ok()) GTEST_SKIP() << m.skipped();
            const std::string merged = m.path();
            std::string p = merged + "/" + name;
            ReadTags read(p);
            auto save = [&](const std::string &title) {
                if (shape.shape != Shape::v1only) return read.save(p, title);
                read.simple.tags.title = title;
                return vx::tags::savetags(p, &read.simple, nullptr, nullptr, true, &read.identity);
            };
            auto title = [&] {
                if (shape.shape != Shape::v1only) return tagtest::mutagen_title(p);
                TSimpleTag v1;
                EXPECT_TRUE(v1.readfromfile(p)) << v1.lasterror;
                return v1.tags.title + "\n";
            };
            for (const char *t : {"Eins", "Zwei"}) {
                const vx::tags::RTagSaveResult r = save(t);
                ASSERT_TRUE(r.ok()) << read.advanced.getlasterror() << read.simple.lasterror;
                EXPECT_EQ(title(), std::string(t) + "\n");
                ASSERT_TRUE(r.written.known);
                read.identity = r.written;
            }
            const std::string renamed = merged + "/renamed" + name;
            vx::HeldFile held;
            ASSERT_TRUE(held.hold(p, read.identity, nullptr));
            ASSERT_EQ(rename(p.c_str(), renamed.c_str()), 0);
            ASSERT_TRUE(vx::refresh_identity(renamed, held, read.identity, nullptr));
            p = renamed;
            const vx::tags::RTagSaveResult r = save("Drei");
            ASSERT_TRUE(r.ok()) << read.advanced.getlasterror() << read.simple.lasterror;
            EXPECT_EQ(title(), "Drei\n");
            if (flac) tagtest::expect_flac_valid(p);
        }
}

