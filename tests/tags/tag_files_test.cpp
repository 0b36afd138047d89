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

struct Writer {
    const char *name;
    std::string ext;
    std::function<void(const std::string &)> make;
    std::function<bool(const std::string &, const std::string &, std::string &)> write;
    std::function<std::string(const std::string &)> title;
};

std::vector<Writer> writers()
{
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
            TempDir top;
            const std::string a = top.file("a"), b = top.file("b");
            mkdir(a.c_str(), 0755);
            mkdir(b.c_str(), 0755);
            const std::string file = b + "/song" + w.ext, name = a + "/name" + w.ext;
            w.make(file);
            if (kind == SymbolicLink || kind == LinkToReadOnly) symlink(file.c_str(), name.c_str());
            if (kind == HardLink) link(file.c_str(), name.c_str());
            if (kind == ReadOnly || kind == LinkToReadOnly) chmod(file.c_str(), 0444);
            const std::string written = kind == ReadOnly ? file : name;
            const std::string before = read_file(file);

            std::string err;
            const bool ok = w.write(written, "Neu", err);
            if (kind == ReadOnly || kind == LinkToReadOnly) {
                EXPECT_FALSE(ok);
                EXPECT_FALSE(err.empty());
                EXPECT_TRUE(read_file(file) == before) << "unchanged";
            } else {
                ASSERT_TRUE(ok) << err;
                EXPECT_EQ(w.title(file), "Neu");
                EXPECT_EQ(w.title(name), "Neu");
            }
            struct stat st {};
            if (kind != ReadOnly) {
                ASSERT_EQ(lstat(name.c_str(), &st), 0);
                EXPECT_EQ(S_ISLNK(st.st_mode), kind != HardLink) << "a link stays a link";
            }
            EXPECT_EQ(tagtest::folder_entries(b), std::vector<std::string>{"song" + w.ext});
            EXPECT_EQ(tagtest::folder_entries(a), kind == ReadOnly
                                                      ? std::vector<std::string>{}
                                                      : std::vector<std::string>{"name" + w.ext});
        }
    }
}
