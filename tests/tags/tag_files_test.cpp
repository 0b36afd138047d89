// What the tag writers do to the file behind the name: a symbolic link stays a link and the
// file it names gets the tag, every hard-linked name shows the new tag, a read-only file is
// refused and stays byte-for-byte as it was; no temporary file is left anywhere.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "tags/tag_advanced_unit.h"
#include "tags/tag_simple_unit.h"
#include "tests/tags/tags_fixtures.h"

using vxtest::read_file;
using vxtest::TempDir;

namespace {

// One writer under test: how to make a sample file in its format, how to set a title and save
// through a given path (false plus an error text on failure), and how to read the title back.
struct Writer {
    const char *name;
    std::string ext;
    std::function<void(const std::string &)> make;
    std::function<bool(const std::string &, const std::string &, std::string &)> write;
    std::function<std::string(const std::string &)> title;
};

std::vector<Writer> writers()
{
    // The existing tag is read before the title is set, and a failed read returns false with
    // "read: " before the error, so it can be told apart from a failed save.
    auto adv_write = [](const std::string &p, const std::string &title, std::string &err) {
        TAdvancedTag t;
        if (!t.readfromfile(p, 1)) {
            err = "read: " + t.getlasterror();
            return false;
        }
        t.settitle(title);
        bool ok = t.writetofile(p, nullptr, false);
        err = t.getlasterror();
        return ok;
    };
    auto adv_title = [](const std::string &p) {
        TAdvancedTag t;
        t.readfromfile(p, 1);
        return t.gettitle();
    };
    // ID3v2 and FLAC share the advanced lambdas, while the ID3v1 entry uses TSimpleTag on the same
    // kind of MP3 sample.
    return {
        {"ID3v2", ".mp3", [](const std::string &p) { tagtest::make_mp3_cbr(p, 1); }, adv_write,
         adv_title},
        {"FLAC", ".flac", [](const std::string &p) { tagtest::make_flac(p, 1); }, adv_write,
         adv_title},
        {"ID3v1", ".mp3", [](const std::string &p) { tagtest::make_mp3_cbr(p, 1); },
         [](const std::string &p, const std::string &title, std::string &err) {
             TSimpleTag t;
             t.readfromfile(p);
             t.tags.title = title;
             bool ok = t.writetofile(p);
             err = t.lasterror;
             return ok;
         },
         [](const std::string &p) {
             TSimpleTag t;
             t.readfromfile(p);
             return t.tags.title;
         }},
    };
}

}  // namespace

TEST(TagFiles, LinksAndReadOnlyFiles)
{
    enum Kind { SymbolicLink, HardLink, ReadOnly, LinkToReadOnly };
    for (const Writer &w : writers()) {
        for (Kind kind : {SymbolicLink, HardLink, ReadOnly, LinkToReadOnly}) {
            SCOPED_TRACE(std::string(w.name) + " case " + std::to_string(kind));
            // A fresh folder for each writer and case keeps a file left over from one case out of
            // the next case's listings.
            TempDir top;
            const std::string a = top.file("a"), b = top.file("b");
            // The name lives in a and the real file in b, so listing each folder on its own shows
            // whether a temporary file was left beside the name or beside the target.
            mkdir(a.c_str(), 0755);
            mkdir(b.c_str(), 0755);
            const std::string file = b + "/song" + w.ext, name = a + "/name" + w.ext;
            w.make(file);
            // LinkToReadOnly is a symbolic link whose target is then made read-only.
            if (kind == SymbolicLink || kind == LinkToReadOnly) symlink(file.c_str(), name.c_str());
            if (kind == HardLink) link(file.c_str(), name.c_str());
            if (kind == ReadOnly || kind == LinkToReadOnly) chmod(file.c_str(), 0444);
            // Only the ReadOnly case writes to the file directly; every other case saves through
            // the name in a.
            const std::string written = kind == ReadOnly ? file : name;
            const std::string before = read_file(file);

            std::string err;
            const bool ok = w.write(written, "Neu", err);
            if (kind == ReadOnly || kind == LinkToReadOnly) {
                EXPECT_FALSE(ok);
                EXPECT_FALSE(err.empty());
                // A refused save must leave the target byte-for-byte as it was.
                EXPECT_TRUE(read_file(file) == before) << "unchanged";
            } else {
                ASSERT_TRUE(ok) << err;
                // Reading through both names shows that the new tag reached the data they share,
                // not a new file put in the name's place.
                EXPECT_EQ(w.title(file), "Neu");
                EXPECT_EQ(w.title(name), "Neu");
            }
            struct stat st {};
            // No name is created in the ReadOnly case, so there is nothing to lstat.
            if (kind != ReadOnly) {
                ASSERT_EQ(lstat(name.c_str(), &st), 0);
                // lstat does not follow links, so both symbolic-link cases must still see a link
                // and the hard link a plain entry.
                EXPECT_EQ(S_ISLNK(st.st_mode), kind != HardLink) << "a link stays a link";
            }
            // Each folder must hold only its original entry, which rules out any leftover
            // temporary file.
            EXPECT_EQ(tagtest::folder_entries(b), std::vector<std::string>{"song" + w.ext});
            EXPECT_EQ(tagtest::folder_entries(a), kind == ReadOnly
                                                      ? std::vector<std::string>{}
                                                      : std::vector<std::string>{"name" + w.ext});
        }
    }
}

TEST(TagFiles, ATagGoesOnlyIntoItsOwnFormat)
{
    // Files of other formats under an MP3 name: neither ID3 writer puts its tag into them.
    TempDir d;
    // Each sample is made under its own extension and then renamed to x.mp3, so only its content
    // tells its real format.
    struct Foreign {
        const char *what, *ext;
        std::function<void(const std::string &)> make;
    } foreign[] = {
        {"FLAC", ".flac", [](const std::string &p) { tagtest::make_flac(p, 1); }},
        {"Ogg", ".ogg",
         [](const std::string &p) {
             tagtest::make_tone(p, 1, {"-c:a", "libvorbis"});
         }},
        {"RIFF", ".wav", [](const std::string &p) { tagtest::make_wav(p, 1); }},
    };
    for (const Foreign &f : foreign) {
        SCOPED_TRACE(f.what);
        const std::string real = d.file(std::string("real") + f.ext), named = d.file("x.mp3");
        f.make(real);
        ASSERT_EQ(rename(real.c_str(), named.c_str()), 0);
        const std::string before = read_file(named);
        TSimpleTag s;
        s.tags.title = "T";
        // Both writers must refuse, and the error must name the real format after "holds ".
        EXPECT_FALSE(s.writetofile(named));
        EXPECT_NE(s.lasterror.find(std::string("holds ") + f.what), std::string::npos)
            << s.lasterror;
        TAdvancedTag a;
        a.settitle("T");
        EXPECT_FALSE(a.writetofile(named, nullptr, false));
        EXPECT_NE(a.getlasterror().find(std::string("holds ") + f.what), std::string::npos)
            << a.getlasterror();
        EXPECT_TRUE(read_file(named) == before);
    }

    // A FLAC file read under its name and renamed to x.mp3 before the save: the writer goes by
    // the name, and the ID3v2 writer puts no tag into FLAC data; the simple tag stays out too.
    const std::string flac = d.file("song.flac"), mp3 = d.file("song.mp3");
    tagtest::make_flac(flac, 1);
    TSimpleTag s;
    TAdvancedTag a;
    ASSERT_TRUE(s.readfromfile(flac));
    ASSERT_TRUE(a.readfromfile(flac, 1)) << a.getlasterror();
    bool readable, writable, covers, rating;
    // For a FLAC file the simple tag reports no write support, while the advanced tag reports
    // write and cover support but no rating.
    TSimpleTag::supportedtagsforkind(s.tagtyp, readable, writable);
    EXPECT_FALSE(writable);
    TAdvancedTag::supportedtagsforkind(a.gettagtyp(), readable, writable, covers, rating);
    EXPECT_TRUE(writable && covers && !rating);
    // The rename comes after reading, so both tag objects still hold the FLAC kind while the path
    // they save to ends in .mp3.
    ASSERT_EQ(rename(flac.c_str(), mp3.c_str()), 0);
    const std::string before = read_file(mp3);
    // This listing is taken before the saves so that any temporary file they leave shows as a
    // difference below.
    const std::vector<std::string> entries = tagtest::folder_entries(d.path());
    s.tags.title = "Neu";
    EXPECT_FALSE(s.writetofile(mp3));
    a.settitle("Neu");
    EXPECT_FALSE(a.writetofile(mp3, nullptr, false));
    EXPECT_NE(a.getlasterror().find("holds FLAC"), std::string::npos) << a.getlasterror();
    EXPECT_TRUE(read_file(mp3) == before);
    EXPECT_EQ(tagtest::folder_entries(d.path()), entries) << "a temporary file was left";
}
