// Dates and ID3v1 tracks when "Ersetzen" moves tags between an MP3 and a FLAC file: the
// replacement as the window's button carries it out (auswertung::replacefile), with "Datei - Tag"
// (the selected file's tags on the other file's content) and "nur Tag" (the other file's tags
// into the selected file), and mutagen, ffprobe and metaflac reading the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "duplicates/windows/auswerten_unit.h"
#include "tests/tags/tags_fixtures.h"

namespace {

using vxtest::read_file;
using vxtest::TempDir;

// The date and track of an MP3 as other readers see them: mutagen's recording date (made from
// TYER, TDAT and TIME) and track, the date frames as stored, then ffprobe's date and track.
std::string mp3_view(const std::string &path)
{
    return tagtest::python(R"PY(
import sys
from mutagen.id3 import ID3
raw = ID3(sys.argv[1], translate=False)
t = ID3(sys.argv[1])
print(t.get('TDRC'), t.get('TRCK'),
      [(k, str(raw[k])) for k in sorted(raw.keys()) if k in ('TDRC', 'TYER', 'TDAT', 'TIME')])
)PY",
                           {path}) +
           tagtest::run_ok({"ffprobe", "-v", "error", "-show_entries", "format_tags=date,track",
                            "-of", "default=nw=1", path});
}

// The same of a FLAC file: metaflac's TITLE, DATE and TRACKNUMBER comments, then ffprobe's
// date and track.
std::string flac_view(const std::string &path)
{
    return tagtest::run_ok({"metaflac", "--show-tag=TITLE", "--show-tag=DATE",
                            "--show-tag=TRACKNUMBER", path}) +
           tagtest::run_ok({"ffprobe", "-v", "error", "-show_entries", "format_tags=date,track",
                            "-of", "default=nw=1", path});
}

// The source files: a FLAC file whose comments metaflac sets, or an MP3 whose tag mutagen
// writes (Python lines that add frames to the ID3 object t, saved in ID3v2.<version>), or an
// MP3 with only an ID3v1 block.
struct Source {
    const char *what;
    std::vector<std::string> flaccomments;  // "NAME=value" (a FLAC source)
    const char *frames = nullptr;           // (an MP3 source)
    int version = 3;
    const char *id3v1 = nullptr;  // an ID3v1 block alone: bytes 125 and 126 both 0
};

void make_source(const std::string &path, const Source &s)
{
    if (!s.flaccomments.empty()) {
        tagtest::make_flac(path, 0.5);
        std::vector<std::string> argv = {"metaflac", "--remove-all-tags", "--set-tag=TITLE=Quelle"};
        for (const std::string &c : s.flaccomments) argv.push_back("--set-tag=" + c);
        argv.push_back(path);
        tagtest::run_ok(argv);
        return;
    }
    tagtest::make_mp3_cbr(path, 0.5);
    if (s.id3v1) {
        std::string block(128, '\0');
        block.replace(0, 3, "TAG");
        block.replace(3, std::string(s.id3v1).size(), s.id3v1);
        block[127] = static_cast<char>(255);
        vxtest::write_file(path, read_file(path) + block);
        return;
    }
    tagtest::python(std::string(R"PY(
import sys
from mutagen.id3 import ID3, TIT2, TYER, TDAT, TIME, TDRC
t = ID3()
t.add(TIT2(encoding=0, text=['Quelle']))
)PY") + s.frames +
                        "\nt.save(sys.argv[1], v2_version=" + std::to_string(s.version) + ")\n",
                    {path});
}

// The file that takes the tags: tagged with a title, a date and a track of its own.
void make_taker(const std::string &path)
{
    if (path.size() > 5 && path.substr(path.size() - 5) == ".flac") {
        tagtest::make_flac(path, 0.5);
        tagtest::run_ok({"metaflac", "--set-tag=TITLE=Alt", "--set-tag=DATE=1990",
                         "--set-tag=TRACKNUMBER=9", path});
        return;
    }
    tagtest::make_mp3_cbr(path, 0.5);
    tagtest::python(R"PY(
import sys
from mutagen.id3 import ID3, TIT2, TYER, TRCK
t = ID3()
t.add(TIT2(encoding=0, text=['Alt']))
t.add(TYER(encoding=0, text=['1990']))
t.add(TRCK(encoding=0, text=['9']))
t.save(sys.argv[1], v2_version=3)
)PY",
                    {path});
}

// Every source shape, once with "Datei - Tag" and once with "nur Tag": the tags go from the
// source's format into the other. What the new format cannot hold of the date is named in the
// question (No leaves both files byte-identical); what it holds arrives, as other readers see.
TEST(AuswertenDates, DatesAndTracksMoveBetweenMp3AndFlac)
{
    const std::string question = auswerten_unit::rstagnotcarried1.str() + "\n\r";
    struct Case {
        Source source;
        std::string named;   // the names in the question; empty: no question
        std::string result;  // mp3_view or flac_view of the file with the moved tags
    };
    const Case cases[] = {
        // FLAC into MP3: ID3v2.3 TYER holds four digits, and one date.
        {{"free-text DATE with slashes", {"DATE=2001/02/03"}},
         "DATE",
         "2001 None [('TYER', '2001')]\nTAG:date=2001\n"},
        {{"free-text DATE about a year", {"DATE=circa 2001"}},
         "DATE",
         "2001 None [('TYER', '2001')]\nTAG:date=2001\n"},
        {{"doubled DATE", {"DATE=2001-02-03", "DATE=2005"}},
         "DATE",
         "2001-02-03 None [('TDAT', '0302'), ('TYER', '2001')]\nTAG:date=2001-02-03\n"},
        {{"DATE with time", {"DATE=2004-12-03T21:07"}},
         "",
         "2004-12-03 21:07:00 None [('TDAT', '0312'), ('TIME', '2107'), ('TYER', '2004')]\n"
         "TAG:date=2004-12-03 21:07\n"},
        // Only a real day and time go into TDAT and TIME; a zone is what TIME cannot hold, the
        // basic ISO 8601 form arrives whole.
        {{"DATE that is no real day", {"DATE=2001-02-30"}},
         "DATE",
         "2001 None [('TYER', '2001')]\nTAG:date=2001\n"},
        {{"DATE with a time zone", {"DATE=2001-02-03T04:05Z"}},
         "DATE",
         "2001-02-03 04:05:00 None [('TDAT', '0302'), ('TIME', '0405'), ('TYER', '2001')]\n"
         "TAG:date=2001-02-03 04:05\n"},
        {{"DATE in the basic form", {"DATE=20010203"}},
         "",
         "2001-02-03 None [('TDAT', '0302'), ('TYER', '2001')]\nTAG:date=2001-02-03\n"},
        // MP3 into FLAC: DATE holds the whole time stamp.
        {{"TYER + TDAT",
          {},
          "t.add(TYER(encoding=0, text=['2004'])); t.add(TDAT(encoding=0, text=['0312']))"},
         "",
         "TITLE=Quelle\nDATE=2004-12-03\nTAG:DATE=2004-12-03\n"},
        {{"TYER + TDAT + TIME",
          {},
          "t.add(TYER(encoding=0, text=['2004'])); t.add(TDAT(encoding=0, text=['0312']));"
          "t.add(TIME(encoding=0, text=['2107']))"},
         "",
         "TITLE=Quelle\nDATE=2004-12-03T21:07\nTAG:DATE=2004-12-03T21:07\n"},
        {{"TDRC with time", {}, "t.add(TDRC(encoding=3, text=['2003-07-08T09:10:11']))", 4},
         "",
         "TITLE=Quelle\nDATE=2003-07-08T09:10:11\nTAG:DATE=2003-07-08T09:10:11\n"},
        {{"TYER + TIME without a day",
          {},
          "t.add(TYER(encoding=0, text=['2004'])); t.add(TIME(encoding=0, text=['2107']))"},
         "TIME",
         "TITLE=Quelle\nDATE=2004\nTAG:DATE=2004\n"},
        {{"TYER + TDAT that is no day of its month",
          {},
          "t.add(TYER(encoding=0, text=['2001'])); t.add(TDAT(encoding=0, text=['3002']))"},
         "TDAT",
         "TITLE=Quelle\nDATE=2001\nTAG:DATE=2001\n"},
        // An ID3v1.1 block without a track gives the FLAC no TRACKNUMBER (the title arrives).
        {{"ID3v1.1 with track 0", {}, nullptr, 3, "Lied"}, "", "TITLE=Lied\n"},
    };
    for (const Case &c : cases) {
        const bool fromflac = !c.source.flaccomments.empty();
        for (const int option : {2, 3}) {
            SCOPED_TRACE(std::string(c.source.what) +
                         (option == 2 ? ", Datei - Tag" : ", nur Tag"));
            TempDir d;
            // "Datei - Tag": the selected file's tags stay on the other's content. "nur Tag":
            // the other file's tags go into the selected file.
            const std::string source = d.file(fromflac ? "quelle.flac" : "quelle.mp3");
            const std::string taker = d.file(fromflac ? "ziel.mp3" : "ziel.flac");
            make_source(source, c.source);
            make_taker(taker);
            const std::string selected = option == 2 ? source : taker;
            const std::string other = option == 2 ? taker : source;
            const std::string result = option == 2 ? auswertung::replacetarget(selected, other)
                                                   : selected;
            std::vector<std::string> asked, said;
            auto say = [&](bool, const std::string &text) { said.push_back(text); };

            const std::string selectedbytes = read_file(selected), otherbytes = read_file(other);
            // No: both files byte-identical, nothing else made.
            if (!c.named.empty()) {
                EXPECT_FALSE(auswertung::replacefile(selected, other, option, true, say,
                                                     [&](const std::string &text) {
                                                         asked.push_back(text);
                                                         return false;
                                                     }));
                EXPECT_EQ(asked.size(), 1u) << "no question";
                if (asked.size() != 1) continue;
                EXPECT_TRUE(read_file(selected) == selectedbytes) << "the selected file changed";
                EXPECT_TRUE(read_file(other) == otherbytes) << "the other file changed";
                EXPECT_EQ(tagtest::folder_entries(d.path()).size(), 2u);
                asked.clear();
            }
            // Yes (or no question at all).
            EXPECT_TRUE(auswertung::replacefile(selected, other, option, true, say,
                                                [&](const std::string &text) {
                                                    asked.push_back(text);
                                                    return true;
                                                }));
            if (c.named.empty()) {
                EXPECT_TRUE(asked.empty()) << (asked.empty() ? "" : asked[0]);
            } else {
                ASSERT_EQ(asked.size(), 1u);
                EXPECT_EQ(asked[0].substr(0, asked[0].find("\n\r", question.size())),
                          question + c.named);
            }
            const bool mp3result = fromflac;
            EXPECT_EQ(mp3result ? mp3_view(result) : flac_view(result), c.result);
            if (mp3result) tagtest::expect_decodes(result);
            else tagtest::expect_flac_valid(result);
            // The other file is only read; "Datei - Tag" puts the new content in the selected
            // file's place, under the other file's extension.
            EXPECT_TRUE(read_file(other) == otherbytes) << "the other file changed";
            EXPECT_EQ(tagtest::folder_entries(d.path()).size(), 2u);
        }
    }
}

}  // namespace
