// "Ersetzen" on the file systems users keep their music on: the temporary folder's own, a tmpfs,
// an overlay whose files are still in its lower layer (plain and with a second name) and a FUSE
// mount with its default attribute cache. Each option, between MP3 and FLAC and between two MP3
// files, goes through without a false refusal; the result holds what the option says, with the
// selected file's permission bits, and the other file stays as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <string>
#include <vector>

#include "core/os_api_unit.h"
#include "duplicates/windows/auswerten_unit.h"
#include "tests/support/mounts.h"
#include "tests/tags/fs_other_programs.h"

namespace {

using vxtest::FsCase;
using vxtest::read_file;

struct ReplaceCase {
    const char *what;
    int option;              // 1 "Datei + Tag", 2 "Datei - Tag", 3 "nur Tag"
    size_t selected, other;  // kinds of tagtest::tagged_kinds()
};

constexpr size_t kMp3 = 0, kFlac = 2;

const ReplaceCase kCases[] = {
    {"Datei + Tag, MP3 by FLAC", 1, kMp3, kFlac}, {"Datei + Tag, FLAC by MP3", 1, kFlac, kMp3},
    {"Datei - Tag, MP3 by FLAC", 2, kMp3, kFlac}, {"Datei - Tag, FLAC by MP3", 2, kFlac, kMp3},
    {"Datei - Tag, MP3 by MP3", 2, kMp3, kMp3},   {"nur Tag, MP3 from FLAC", 3, kMp3, kFlac},
    {"nur Tag, FLAC from MP3", 3, kFlac, kMp3},   {"nur Tag, MP3 from MP3", 3, kMp3, kMp3},
};

std::string selectedname(size_t i)
{
    return "sel" + std::to_string(i) + "." + tagtest::tagged_kinds()[kCases[i].selected].ext;
}
std::string othername(size_t i)
{
    return "oth" + std::to_string(i) + "." + tagtest::tagged_kinds()[kCases[i].other].ext;
}

class AuswertenFs : public testing::TestWithParam<FsCase> {};

TEST_P(AuswertenFs, EachOptionReplacesWithoutAFalseRefusal)
{
    const std::vector<tagtest::TaggedKind> kinds = tagtest::tagged_kinds();
    vxtest::TempDir made;
    std::vector<std::string> bytes;
    for (const tagtest::TaggedKind &k : kinds) bytes.push_back(tagtest::tagged_bytes(made, k));
    // The other files carry another title, given before the mount (in an overlay's lower layer).
    vxtest::TestMount m(GetParam().kind, [&](const std::string &dir) {
        for (size_t i = 0; i < std::size(kCases); ++i) {
            const std::string sel = dir + "/" + selectedname(i), oth = dir + "/" + othername(i);
            vxtest::write_file(sel, bytes[kCases[i].selected]);
            vxtest::write_file(oth, bytes[kCases[i].other]);
            EXPECT_EQ(chmod(sel.c_str(), 0640), 0);
            if (kinds[kCases[i].other].flac)
                tagtest::run_ok({"metaflac", "--remove-tag=TITLE", "--set-tag=TITLE=Andere", oth});
            else
                tagtest::python(
                    "import sys\nfrom mutagen.id3 import ID3, TIT2\nt = ID3(sys.argv[1])\n"
                    "t.add(TIT2(encoding=0, text='Andere'))\nt.save(sys.argv[1], v2_version=3, "
                    "v1=1)\n",
                    {oth});
            for (const std::string &p : {sel, oth})
                if (GetParam().linked) {
                    EXPECT_EQ(link(p.c_str(), (p + ".second").c_str()), 0);
                }
        }
    });
    if (!m.ok()) GTEST_SKIP() << m.skipped();
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const ReplaceCase &c = kCases[i];
        SCOPED_TRACE(c.what);
        const std::string selected = m.file(selectedname(i)), other = m.file(othername(i));
        const std::string otherbytes = read_file(other);
        std::vector<std::string> said;
        const bool done = auswertung::replacefile(
            selected, other, c.option, true,
            [&](bool warn, const std::string &text) {
                if (warn) said.push_back(text);
            },
            [](const std::string &) { return true; });
        EXPECT_TRUE(done) << testing::PrintToString(said);
        EXPECT_TRUE(said.empty()) << testing::PrintToString(said);
        const tagtest::TaggedKind &sk = kinds[c.selected];
        const tagtest::TaggedKind &ok = kinds[c.other];
        // "nur Tag" keeps the selected file's content; the other options put the other file's
        // content in its place, under the other file's extension.
        const tagtest::TaggedKind &rk = c.option == 3 ? sk : ok;
        const std::string result = c.option == 3 ? selected
                                                 : auswertung::replacetarget(selected, other);
        vxtest::settle_attributes(result);
        struct stat st {};
        ASSERT_EQ(stat(result.c_str(), &st), 0) << result;
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        if (c.option == 1) {
            EXPECT_TRUE(read_file(result) == otherbytes);
        }
        EXPECT_EQ(tagtest::title_by_mutagen(result, rk.flac ? "flac" : "id3v2"),
                  c.option == 2 ? "Alter Titel" : "Andere");
        if (rk.flac) tagtest::expect_flac_valid(result);
        else tagtest::expect_decodes(result);
        EXPECT_TRUE(read_file(other) == otherbytes) << "the other file changed";
        if (result != selected) {
            EXPECT_FALSE(vxtest::file_exists(selected));
        }
    }
    for (const std::string &e : tagtest::folder_entries(m.path()))
        EXPECT_EQ(e.find(".vxreplace"), std::string::npos) << e;
}

// Another program renames its own file onto the private name of the replacement copy while the
// copy takes the selected file's place under the other file's extension (on a FUSE mount without a
// no-replace rename, once the copy has gone from that name and has its new one): the replacement
// is done, the other program's file stays at that name, and no box is shown.
void racer(const char *source, const char *)
{
    const std::string s(source);
    if (s.find("/.vxreplace-") != std::string::npos)
        vxtest::rename_onto(s, "another program's file");
}

TEST(AuswertenFsRace, AFileAtTheCopysPrivateNameStays)
{
    vxtest::TestMount m(vxtest::FsKind::bindfs);
    if (!m.ok()) GTEST_SKIP() << m.skipped();
    const std::string selected = m.file("song.mp3"), other = m.file("other.flac");
    vxtest::write_file(selected, "the selected file");
    vxtest::write_file(other, "the other file");
    std::vector<std::string> said;
    os_api_internal::betweenlinkandunlink = racer;
    const bool done = auswertung::replacefile(
        selected, other, 1, true,
        [&](bool warn, const std::string &text) {
            if (warn) said.push_back(text);
        },
        [](const std::string &) { return true; });
    os_api_internal::betweenlinkandunlink = nullptr;
    EXPECT_TRUE(done);
    const std::string result = m.file("song.flac");
    EXPECT_EQ(read_file(result), "the other file");
    EXPECT_EQ(read_file(other), "the other file");
    EXPECT_FALSE(vxtest::file_exists(selected));
    std::string copyname;
    for (const std::string &e : tagtest::folder_entries(m.path()))
        if (e.find(".vxreplace") != std::string::npos) copyname = e;
    ASSERT_FALSE(copyname.empty()) << "the other program's file is gone";
    const std::string copy = m.file(copyname);
    EXPECT_EQ(read_file(copy), "another program's file");
    EXPECT_TRUE(said.empty()) << said[0];
}

INSTANTIATE_TEST_SUITE_P(FileSystems, AuswertenFs, testing::ValuesIn(vxtest::fs_cases()),
                         [](const testing::TestParamInfo<FsCase> &info) {
                             return vxtest::fs_case_name(info.param);
                         });

}  // namespace
