// ID3v2.4 tags saved as ID3v2.3: the date is the year field, 2.4 frames that 2.3 has in
// another form become that form, every string in an encoding 2.3 lacks becomes UTF-16, and
// the other 2.4 frames stay. Crafted tags for the exact bytes, tags made by mutagen read back
// by mutagen and ffprobe.
#include <gtest/gtest.h>

#include <algorithm>

#include "tags/tag_advanced_unit.h"
#include "tests/tags/tags_fixtures.h"

using tagtest::be32;
using tagtest::bytes;
using tagtest::synchsafe;
using vxtest::TempDir;
using vxtest::write_file;

namespace {

std::string frame24(const std::string &id, const std::string &data)
{
    return id + synchsafe(static_cast<uint32_t>(data.size())) + bytes({0, 0}) + data;
}

std::string frame23(const std::string &id, const std::string &data)
{
    return id + be32(static_cast<uint32_t>(data.size())) + bytes({0, 0}) + data;
}

std::string tag_of(int version, const std::string &frames)
{
    const std::string body = frames + std::string(20, '\0');
    return "ID3" + bytes({version, 0, 0}) + synchsafe(static_cast<uint32_t>(body.size())) + body;
}

std::string tag24(const std::string &frames) { return tag_of(4, frames); }

// UTF-16LE with byte-order mark of an ASCII (or Latin-1) text.
std::string u16(const std::string &ascii)
{
    std::string out = bytes({0xFF, 0xFE});
    for (char c : ascii) out += std::string(1, c) + '\0';
    return out;
}

const std::string nul = bytes({0}), nul2 = bytes({0, 0});

// The ID3v2.3 tag built from what was read, with the title changed.
std::string saved_as_23(const TempDir &d, const std::string &frames, TAdvancedTag &t)
{
    const std::string p = d.file("t.mp3");
    write_file(p, tag24(frames) + std::string(600, 'A'));
    EXPECT_TRUE(t.readfromfile(p, 1)) << t.getlasterror();
    EXPECT_FALSE(t.gettagincomplete()) << t.datahandler->incompletereason;
    t.settitle("Neu");
    // As the writer does: the read left the old tag in the work buffer, and the padding of the
    // new one is what follows its frames there.
    t.datahandler->ZeroWorkBuffer();
    int32_t len = 0;
    EXPECT_TRUE(t.id3->createtagbuf(len, true, false)) << t.getlasterror();
    return std::string(reinterpret_cast<const char *>(t.datahandler->workbuffer.data()), len);
}

// Bytes as hexadecimal pairs, printable characters shown beside them, for readable failures.
std::string hex(const std::string &b)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : b) {
        out += digits[c >> 4];
        out += digits[c & 15];
        if (c >= 32 && c < 127) out += std::string("(") + char(c) + ")";
        out += ' ';
    }
    return out;
}

// Frame IDs of a built ID3v2.3 tag in order.
std::vector<std::string> frame_ids(const std::string &tag)
{
    std::vector<std::string> ids;
    size_t pos = 10;
    while (pos + 10 <= tag.size() && tag[pos] != '\0') {
        ids.push_back(tag.substr(pos, 4));
        const auto *s = reinterpret_cast<const unsigned char *>(tag.data() + pos + 4);
        pos += 10 + ((size_t(s[0]) << 24) | (size_t(s[1]) << 16) | (size_t(s[2]) << 8) | s[3]);
    }
    return ids;
}

}  // namespace

TEST(Id3v24, FramesWithoutA23FormBecomeTheir23Frames)
{
    // Each case: the frames of a 2.4 tag, the year field shown, and the frames the 2.3 tag
    // holds in their place (exact bytes), in order, when another field changed.
    const std::string tdrc = "TDRC";
    struct Case {
        std::string name, frames24, year;
        std::vector<std::string> want23;
    } cases[] = {
        {"year", frame24(tdrc, nul + "2001"), "2001", {frame23("TYER", nul + "2001")}},
        {"month", frame24(tdrc, bytes({3}) + "2001-02"), "2001", {frame23("TYER", nul + "2001")}},
        {"day",
         frame24(tdrc, bytes({3}) + "2001-02-03"),
         "2001",
         {frame23("TYER", nul + "2001"), frame23("TDAT", nul + "0302")}},
        {"time (blank as mutagen writes it)",
         frame24(tdrc, bytes({3}) + "2001-02-03 04:05:06"),
         "2001",
         {frame23("TYER", nul + "2001"), frame23("TDAT", nul + "0302"),
          frame23("TIME", nul + "0405")}},
        {"time in UTF-16",
         frame24(tdrc, bytes({1}) + u16("2001-02-03T04:05")),
         "2001",
         {frame23("TYER", nul + "2001"), frame23("TDAT", nul + "0302"),
          frame23("TIME", nul + "0405")}},
        {"two dates",
         frame24(tdrc, bytes({3}) + "2001-02-03" + nul + "2005"),
         "2001; 2005",
         {frame23("TYER", nul + "2001" + nul + "2005"), frame23("TDAT", nul + "0302")}},
        // A text that is no timestamp is shown whole and carried over as it is (UTF-16).
        {"no timestamp",
         frame24(tdrc, bytes({3}) + "ca. 2001"),
         "ca. 2001",
         {frame23(tdrc, bytes({1}) + u16("ca. 2001"))}},
        {"TYER beside TDRC gives way",
         frame24("TYER", nul + "1999") + frame24(tdrc, nul + "2001-02-03"),
         "2001",
         {frame23("TYER", nul + "2001"), frame23("TDAT", nul + "0302")}},
        // The date that counts is written alone: a TYER after the TDRC gives way as well, and a
        // TDRC that is no timestamp gives way to the TYER and TDAT the field showed.
        {"TYER after TDRC gives way",
         frame24(tdrc, nul + "2001-02-03") + frame24("TYER", nul + "1999"),
         "2001",
         {frame23("TYER", nul + "2001"), frame23("TDAT", nul + "0302")}},
        {"TDRC that is no timestamp beside TYER",
         frame24(tdrc, bytes({3}) + "unknown") + frame24("TYER", nul + "1999") +
             frame24("TDAT", nul + "0102"),
         "1999",
         {frame23("TYER", nul + "1999"), frame23("TDAT", nul + "0102")}},
        {"original date",
         frame24("TDOR", bytes({3}) + "1999-05-06"),
         "",
         {frame23("TORY", nul + "1999")}},
        {"TORY beside TDOR gives way",
         frame24("TORY", nul + "1998") + frame24("TDOR", bytes({3}) + "1999-05-06"),
         "",
         {frame23("TORY", nul + "1999")}},
        {"people",
         frame24("TIPL", bytes({3}) + "producer" + nul + "P" + nul + "mix" + nul + "M"),
         "",
         {frame23("IPLS", bytes({1}) + u16("producer") + nul2 + u16("P") + nul2 + u16("mix") +
                              nul2 + u16("M"))}},
        {"people and musicians in one list",
         frame24("TIPL", nul + "producer" + nul + "P") + frame24("TSOP", nul + "S") +
             frame24("TMCL", nul + "piano" + nul + "K"),
         "",
         {frame23("IPLS", nul + "producer" + nul + "P" + nul + "piano" + nul + "K"),
          frame23("TSOP", nul + "S")}},
        {"people in two encodings",
         frame24("TIPL", nul + "producer" + nul + "P") +
             frame24("TMCL", bytes({3}) + "piano" + nul + "K"),
         "",
         {frame23("IPLS", bytes({1}) + u16("producer") + nul2 + u16("P") + nul2 + u16("piano") +
                              nul2 + u16("K"))}},
        {"involvements of both versions and musicians in one list",
         frame24("TMCL", nul + "piano" + nul + "K") +
             frame24("TIPL", nul + "producer" + nul + "P") +
             frame24("IPLS", nul + "mix" + nul + "M" + nul + "producer" + nul + "P"),
         "",
         {frame23("IPLS", nul + "producer" + nul + "P" + nul + "mix" + nul + "M" + nul + "piano" +
                              nul + "K")}},
        {"involvements in UTF-8",
         frame24("IPLS", bytes({3}) + "mix" + nul + "M"),
         "",
         {frame23("IPLS", bytes({1}) + u16("mix") + nul2 + u16("M"))}},
        // Frames with an encoding byte in other places.
        {"synchronised lyrics",
         frame24("SYLT", bytes({3}) + "deu" + bytes({2, 1}) + "L" + nul + "eins" + nul +
                             bytes({0, 0, 3, 0xE8}) + "zwei" + nul + bytes({0, 0, 7, 0xD0})),
         "",
         {frame23("SYLT", bytes({1}) + "deu" + bytes({2, 1}) + u16("L") + nul2 + u16("eins") +
                              nul2 + bytes({0, 0, 3, 0xE8}) + u16("zwei") + nul2 +
                              bytes({0, 0, 7, 0xD0}))}},
        {"object",
         frame24("GEOB",
                 bytes({3}) + "app/x" + nul + "f.bin" + nul + "Obj" + nul + bytes({0, 1, 0, 2})),
         "",
         {frame23("GEOB", bytes({1}) + "app/x" + nul + u16("f.bin") + nul2 + u16("Obj") + nul2 +
                              bytes({0, 1, 0, 2}))}},
        {"ownership",
         frame24("OWNE", bytes({3}) + "EUR1" + nul + "20200101" + "Shop"),
         "",
         {frame23("OWNE", bytes({1}) + "EUR1" + nul + "20200101" + u16("Shop"))}},
        {"commercial frame",
         frame24("COMR", bytes({3}) + "EUR1" + nul + "20301231" + "http://x" + nul + bytes({1}) +
                             "Shop" + nul + "Desc" + nul + "image/png" + nul + bytes({0x89, 0x50})),
         "",
         {frame23("COMR", bytes({1}) + "EUR1" + nul + "20301231" + "http://x" + nul + bytes({1}) +
                              u16("Shop") + nul2 + u16("Desc") + nul2 + "image/png" + nul +
                              bytes({0x89, 0x50}))}},
        {"terms of use",
         frame24("USER", bytes({3}) + "deu" + "Frei"),
         "",
         {frame23("USER", bytes({1}) + "deu" + u16("Frei"))}},
        // A string that is no UTF-8 is Latin-1 (some taggers write it under encoding 3): its
        // characters, never a "?" (u16 takes Latin-1 bytes to UTF-16 as well).
        {"Latin-1 in lyrics",
         frame24("SYLT", bytes({3}) + "deu" + bytes({2, 1}) + "M\xFCnchen" + nul + "eins \xE4" +
                             nul + bytes({0, 0, 3, 0xE8})),
         "",
         {frame23("SYLT", bytes({1}) + "deu" + bytes({2, 1}) + u16("M\xFCnchen") + nul2 +
                              u16("eins \xE4") + nul2 + bytes({0, 0, 3, 0xE8}))}},
        {"Latin-1 in an object",
         frame24("GEOB",
                 bytes({3}) + "app/x" + nul + "M\xFCnchen.bin" + nul + "Obj" + nul + bytes({0, 1})),
         "",
         {frame23("GEOB", bytes({1}) + "app/x" + nul + u16("M\xFCnchen.bin") + nul2 + u16("Obj") +
                              nul2 + bytes({0, 1}))}},
        {"Latin-1 in ownership",
         frame24("OWNE", bytes({3}) + "EUR1" + nul + "20200101" + "M\xFCnchen"),
         "",
         {frame23("OWNE", bytes({1}) + "EUR1" + nul + "20200101" + u16("M\xFCnchen"))}},
        {"Latin-1 in a commercial frame",
         frame24("COMR", bytes({3}) + "EUR1" + nul + "20301231" + "http://x" + nul + bytes({1}) +
                             "M\xFCnchen" + nul + "D" + nul + "image/png" + nul + bytes({0x89})),
         "",
         {frame23("COMR", bytes({1}) + "EUR1" + nul + "20301231" + "http://x" + nul + bytes({1}) +
                              u16("M\xFCnchen") + nul2 + u16("D") + nul2 + "image/png" + nul +
                              bytes({0x89}))}},
        {"Latin-1 in a described comment",
         frame24("COMM", bytes({3}) + "deu" + "Beschr \xFC" + nul + "M\xFCnchen"),
         "",
         {frame23("COMM", bytes({1}) + "deu" + u16("Beschr \xFC") + nul2 + u16("M\xFCnchen"))}},
        // What is no UTF-8: an overlong form, an encoded surrogate, a sequence cut short, a
        // byte above F4.
        {"no UTF-8",
         frame24("TPE2", bytes({3}) + "a\xC0\xAF") + frame24("TPE3", bytes({3}) + "b\xED\xA0\x80") +
             frame24("TPE4", bytes({3}) + "c\xE2\x82") + frame24("TEXT", bytes({3}) + "d\xF5\x80"),
         "",
         {frame23("TPE2", bytes({1}) + u16("a\xC0\xAF")),
          frame23("TPE3", bytes({1}) + u16("b\xED\xA0\x80")),
          frame23("TPE4", bytes({1}) + u16("c\xE2\x82")),
          frame23("TEXT", bytes({1}) + u16("d\xF5\x80"))}},
        {"UTF-8 stays UTF-8",
         frame24("TPE2", bytes({3}) + "M\xC3\xBCnchen \xF0\x9F\x8E\xB5"),
         "",
         {frame23("TPE2", bytes({1}) + u16("M\xFCnchen ") + bytes({0x3C, 0xD8, 0xB5, 0xDF}))}},
        // UTF-16BE turns byte order unit by unit, a lone surrogate too; cut inside a unit, the
        // frame stays as it was.
        {"UTF-16BE with a lone surrogate",
         frame24("TIT3", bytes({2, 0xD8, 0x00, 0, 'a'})),
         "",
         {frame23("TIT3", bytes({1, 0xFF, 0xFE, 0x00, 0xD8, 'a', 0}))}},
        {"UTF-16BE cut inside a unit",
         frame24("TIT3", bytes({2, 0, 'a', 0})),
         "",
         {frame23("TIT3", bytes({2, 0, 'a', 0}))}},
        // Other 2.4-only frames stay; their texts become UTF-16.
        {"2.4-only frames",
         frame24("TSOA", bytes({3}) + "A") + frame24("TMOO", nul + "ruhig") +
             frame24("TDRL", bytes({3}) + "2002-03-04") +
             frame24("RVA2", "track" + nul + bytes({1, 0xFA, 0, 0})),
         "",
         {frame23("TSOA", bytes({1}) + u16("A")), frame23("TMOO", nul + "ruhig"),
          frame23("TDRL", bytes({1}) + u16("2002-03-04")),
          frame23("RVA2", "track" + nul + bytes({1, 0xFA, 0, 0}))}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        TAdvancedTag t;
        const std::string b = saved_as_23(d, c.frames24, t);
        EXPECT_EQ(t.getyear(), c.year);
        std::string want = frame23("TIT2", nul + "Neu");
        for (const std::string &f : c.want23) want += f;
        ASSERT_GE(b.size(), 10u);
        EXPECT_EQ(hex(b.substr(10, want.size())), hex(want));
        EXPECT_EQ(frame_ids(b).size(), c.want23.size() + 1) << "no other frame";
    }
}

namespace {

// How mutagen sees the frames of a file: the tag version, the frame IDs as stored (no
// translation between versions) with the set of text encodings, then the values of the frames
// the conversion touches as mutagen shows them after its own translation to 2.4.
std::string mutagen_view(const std::string &path)
{
    return tagtest::python(R"PY(
import sys
from mutagen.id3 import ID3
raw = ID3(sys.argv[1], translate=False)
print(raw.version, sorted({f.FrameID for f in raw.values()}),
      sorted({int(f.encoding) for f in raw.values() if hasattr(f, 'encoding')}))
t = ID3(sys.argv[1])
for k in sorted(t.keys()):
    f = t[k]
    if k.startswith('TIPL') or k.startswith('TMCL'):
        print(k, f.people)
    elif k.startswith('SYLT'):
        print(k, f.lang, f.format, f.type, f.desc, f.text)
    elif k.startswith('GEOB'):
        print(k, f.mime, f.filename, f.desc, f.data)
    elif k.startswith('RVA2'):
        print(k, f.channel, f.gain, f.peak)
    else:
        print(k, f)
)PY",
                           {path});
}

// The date as ffprobe reads it.
std::string ffprobe_date(const std::string &path)
{
    return tagtest::run_ok({"ffprobe", "-v", "error", "-show_entries", "format_tags=date", "-of",
                            "default=nw=1:nk=1", path});
}

}  // namespace

TEST(Id3v24, OtherReadersSeeTheSameDateAndFramesIn23)
{
    TempDir d;
    const std::string p = d.file("v24.mp3");
    tagtest::make_mp3_cbr(p, 0.5);
    tagtest::python(R"PY(
import sys
from mutagen.id3 import ID3, TIT2, TDRC, TDOR, TIPL, TMCL, SYLT, GEOB, TSOP, RVA2
t = ID3()
t.add(TIT2(encoding=3, text=['Alt']))
t.add(TDRC(encoding=3, text=['2001-02-03 04:05']))
t.add(TDOR(encoding=3, text=['1999']))
t.add(TIPL(encoding=3, people=[['producer', 'P \u00dc'], ['mix', 'M']]))
t.add(TMCL(encoding=3, people=[['piano', 'K']]))
t.add(SYLT(encoding=3, lang='deu', format=2, type=1, desc='Text \u00fc',
           text=[('eins \u00e4', 1000), ('zwei', 2000)]))
t.add(GEOB(encoding=3, mime='application/x-test', filename='\u00e4.bin', desc='Objekt',
           data=b'\x00\x01\x02\x00'))
t.add(TSOP(encoding=3, text=['Sortname']))
t.add(RVA2(desc='track', channel=1, gain=-3.0, peak=0.5))
t.save(sys.argv[1], v2_version=4)
)PY",
                    {p});
    const std::string audio = tagtest::after_id3v2(vxtest::read_file(p));
    const std::string before = mutagen_view(p);
    ASSERT_NE(before.find("TDRC 2001-02-03 04:05\n"), std::string::npos) << before;

    // Another field changed: the date and the other frames read as before; the 2.3 tag holds
    // only 2.3 frames (and the 2.4 frames 2.3 readers read as they are) in encodings 0 and 1.
    TAdvancedTag t;
    ASSERT_TRUE(t.readfromfile(p, 1)) << t.getlasterror();
    EXPECT_EQ(t.getyear(), "2001");
    t.settitle("Neu");
    ASSERT_TRUE(t.writetofile(p, nullptr, false)) << t.getlasterror();
    std::string want = before;
    const std::string head = want.substr(0, want.find('\n') + 1);
    want.replace(0, head.size(),
                 "(2, 3, 0) ['GEOB', 'IPLS', 'RVA2', 'SYLT', 'TDAT', 'TIME', 'TIT2', 'TORY', "
                 "'TSOP', 'TYER'] [0, 1]\n");
    // IPLS holds both lists of people; mutagen shows it as TIPL.
    const std::string people = "TIPL [['producer', 'P Ü'], ['mix', 'M']]\n";
    const std::string musicians = "TMCL [['piano', 'K']]\n";
    ASSERT_NE(want.find(people), std::string::npos) << want;
    ASSERT_NE(want.find(musicians), std::string::npos) << want;
    want.replace(want.find(people), people.size(),
                 "TIPL [['producer', 'P Ü'], ['mix', 'M'], ['piano', 'K']]\n");
    want.erase(want.find(musicians), musicians.size());
    want.replace(want.find("TIT2 Alt"), 8, "TIT2 Neu");
    // (mutagen gives a date from TIME its seconds.)
    want.replace(want.find("TDRC 2001-02-03 04:05"), 21, "TDRC 2001-02-03 04:05:00");
    EXPECT_EQ(mutagen_view(p), want);
    EXPECT_EQ(ffprobe_date(p), "2001-02-03 04:05\n");
    EXPECT_TRUE(tagtest::after_id3v2(vxtest::read_file(p)) == audio);

    // A changed year replaces the date: every reader sees the new year alone.
    TAdvancedTag again;
    ASSERT_TRUE(again.readfromfile(p, 1)) << again.getlasterror();
    EXPECT_EQ(again.getyear(), "2001");
    again.setyear("2020");
    ASSERT_TRUE(again.writetofile(p, nullptr, false)) << again.getlasterror();
    const std::string changed = mutagen_view(p);
    EXPECT_NE(changed.find("TDRC 2020\n"), std::string::npos) << changed;
    EXPECT_EQ(changed.find("TDAT"), std::string::npos) << changed;
    EXPECT_EQ(changed.find("TIME"), std::string::npos) << changed;
    EXPECT_EQ(ffprobe_date(p), "2020\n");

    // The same file saved from its 2.4 form with the year changed: no TDRC stays beside it.
    tagtest::python(R"PY(
import sys
from mutagen.id3 import ID3, TIT2, TDRC
t = ID3()
t.add(TIT2(encoding=3, text=['Alt']))
t.add(TDRC(encoding=3, text=['2001-02-03']))
t.save(sys.argv[1], v2_version=4)
)PY",
                    {p});
    TAdvancedTag fresh;
    ASSERT_TRUE(fresh.readfromfile(p, 1)) << fresh.getlasterror();
    fresh.setyear("2020");
    ASSERT_TRUE(fresh.writetofile(p, nullptr, true)) << fresh.getlasterror();
    EXPECT_EQ(mutagen_view(p), "(2, 3, 0) ['TIT2', 'TYER'] [1]\nTDRC 2020\nTIT2 Alt\n");
    EXPECT_EQ(ffprobe_date(p), "2020\n");
}

namespace {

// The date as mutagen reads it (TDRC, which it makes from TYER, TDAT and TIME), and the frames
// of the recording date the tag holds.
std::string mutagen_date(const std::string &path)
{
    return tagtest::python(R"PY(
import sys
from mutagen.id3 import ID3
raw = ID3(sys.argv[1], translate=False)
print(ID3(sys.argv[1]).get('TDRC'),
      sorted(k for k in raw.keys() if k in ('TDRC', 'TYER', 'TDAT', 'TIME')))
)PY",
                           {path});
}

}  // namespace

// Tags that hold two forms of the recording date, or one in a tag of the other version: the
// year field shows the TDRC where it is a timestamp, else the TYER (with TDAT and TIME). A save
// that keeps the year leaves that date alone in the file, so that mutagen (which takes TDRC
// first) and ffprobe (which takes TYER first) read it; a year typed replaces every form.
TEST(Id3v24, TheYearShownIsTheYearWritten)
{
    const std::string tdrc = "TDRC", tyer = "TYER", tdat = "TDAT";
    struct Case {
        std::string name;
        int version;
        std::string frames;  // empty: the mutagen script below makes the tag
        std::string year, date;
    } cases[] = {
        {"2.4, TDRC empty beside TYER and TDAT", 4,
         frame24(tdrc, bytes({3})) + frame24(tyer, nul + "1999") + frame24(tdat, nul + "0102"),
         "1999", "1999-02-01"},
        {"2.4, TDRC unknown", 4,
         frame24(tdrc, bytes({3}) + "unknown") + frame24(tyer, nul + "1999") +
             frame24(tdat, nul + "0102"),
         "1999", "1999-02-01"},
        {"2.4, TDRC without separators", 4,
         frame24(tdrc, bytes({3}) + "20040506") + frame24(tyer, nul + "1999") +
             frame24(tdat, nul + "0102"),
         "1999", "1999-02-01"},
        {"2.4, TDRC with a zone", 4,
         frame24(tdrc, bytes({3}) + "2004-05-06T07:08:09Z") + frame24(tyer, nul + "1999") +
             frame24(tdat, nul + "0102"),
         "1999", "1999-02-01"},
        {"2.4, TDRC of a day its month does not have", 4,
         frame24(tdrc, bytes({3}) + "2004-02-30") + frame24(tyer, nul + "1999") +
             frame24(tdat, nul + "0102"),
         "1999", "1999-02-01"},
        {"2.4, TDRC and a leftover TYER", 4,
         frame24(tdrc, bytes({3}) + "2004-05-06") + frame24(tyer, nul + "1999"), "2004",
         "2004-05-06"},
        {"2.3 saved by mutagen with its TDRC", 3, "", "2004", "2004-05-06"},
        {"2.3, TYER and TDRC", 3,
         frame23(tyer, nul + "1999") + frame23(tdrc, bytes({1}) + u16("2004-05-06")), "2004",
         "2004-05-06"},
        {"2.3, TYER and a TDRC that is no timestamp", 3,
         frame23(tyer, nul + "1999") + frame23(tdrc, nul + "unknown"), "1999", "1999"},
    };
    const std::string years = "['TDAT', 'TYER']\n", year = "['TYER']\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        const std::string p = d.file("y.mp3");
        tagtest::make_mp3_cbr(p, 0.3);
        if (c.frames.empty()) {
            tagtest::python(R"PY(
import sys
from mutagen.id3 import ID3, TIT2, TDRC
t = ID3()
t.add(TIT2(encoding=3, text=['Alt']))
t.add(TDRC(encoding=3, text=['2004-05-06']))
t.save(sys.argv[1], v2_version=3)
)PY",
                            {p});
            ASSERT_EQ(mutagen_date(p), "2004-05-06 ['TDRC']\n");
        } else {
            write_file(p, tag_of(c.version, c.frames) + tagtest::after_id3v2(vxtest::read_file(p)));
        }
        TAdvancedTag t;
        ASSERT_TRUE(t.readfromfile(p, 1)) << t.getlasterror();
        EXPECT_EQ(t.getyear(), c.year);
        t.settitle("Neu");
        ASSERT_TRUE(t.writetofile(p, nullptr, false)) << t.getlasterror();
        EXPECT_EQ(mutagen_date(p), c.date + " " + (c.date.size() > 4 ? years : year));
        EXPECT_EQ(ffprobe_date(p), c.date + "\n");

        TAdvancedTag again;
        ASSERT_TRUE(again.readfromfile(p, 1)) << again.getlasterror();
        EXPECT_EQ(again.getyear(), c.year);
        again.setyear("2010");
        ASSERT_TRUE(again.writetofile(p, nullptr, true)) << again.getlasterror();
        EXPECT_EQ(mutagen_date(p), "2010 " + year);
        EXPECT_EQ(ffprobe_date(p), "2010\n");
    }
}

// The lists of people of a 2.4 tag (TIPL, TMCL and an IPLS beside them) and of a 2.3 tag that
// holds more than one become the one IPLS frame 2.3 allows, with every pair once and in order.
TEST(Id3v24, OneListOfPeople)
{
    struct Case {
        std::string name;
        int version;
        std::string frames;  // empty: the mutagen script below makes the tag
        std::string people;
    } cases[] = {
        {"2.4 with TIPL, TMCL and IPLS", 4, "",
         "[['producer', 'P'], ['mix', 'M Ü'], ['piano', 'K']]"},
        {"2.3 with two IPLS", 3,
         frame23("IPLS", nul + "producer" + nul + "P") +
             frame23("IPLS", bytes({1}) + u16("mix") + nul2 + u16("M")),
         "[['producer', 'P'], ['mix', 'M']]"},
        {"2.3 with TIPL beside IPLS", 3,
         frame23("TIPL", bytes({1}) + u16("producer") + nul2 + u16("P")) +
             frame23("IPLS", nul + "mix" + nul + "M"),
         "[['producer', 'P'], ['mix', 'M']]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        const std::string p = d.file("p.mp3");
        tagtest::make_mp3_cbr(p, 0.3);
        if (c.frames.empty())
            tagtest::python(R"PY(
import sys
from mutagen.id3 import ID3, TIT2, TIPL, TMCL, IPLS
t = ID3()
t.add(TIT2(encoding=3, text=['Alt']))
t.add(TIPL(encoding=3, people=[['producer', 'P']]))
t.add(TMCL(encoding=3, people=[['piano', 'K']]))
t.add(IPLS(encoding=1, people=[['producer', 'P'], ['mix', 'M \u00dc']]))
t.save(sys.argv[1], v2_version=4)
)PY",
                            {p});
        else
            write_file(p, tag_of(c.version, c.frames) + tagtest::after_id3v2(vxtest::read_file(p)));
        TAdvancedTag t;
        ASSERT_TRUE(t.readfromfile(p, 1)) << t.getlasterror();
        t.settitle("Neu");
        ASSERT_TRUE(t.writetofile(p, nullptr, false)) << t.getlasterror();
        const std::string file = vxtest::read_file(p);
        std::vector<std::string> ids = frame_ids(file);
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, (std::vector<std::string>{"IPLS", "TIT2"}));
        EXPECT_EQ(tagtest::python(R"PY(
import sys
from mutagen.id3 import ID3
print(ID3(sys.argv[1]).get('TIPL').people)
)PY",
                                  {p}),
                  c.people + "\n");
    }
}

namespace {
// After a save: ffprobe and a new read of ours see `want` as title and comment, and the audio
// behind the tag is the one before.
void expect_title_and_comment(const std::string &p, const std::string &want,
                              const std::string &audio)
{
    EXPECT_EQ(tagtest::run_ok({"ffprobe", "-v", "error", "-show_entries",
                               "format_tags=title,comment", "-of", "default=nw=1", p}),
              "TAG:title=" + want + "\nTAG:comment=" + want + "\n");
    EXPECT_TRUE(tagtest::after_id3v2(vxtest::read_file(p)) == audio);
    TAdvancedTag back;
    ASSERT_TRUE(back.readfromfile(p, 1)) << back.getlasterror();
    EXPECT_EQ(back.gettitle(), want);
    EXPECT_EQ(back.getcomment(), want);
}
}  // namespace

// A 2.4 tag whose frames declare UTF-8 but hold Latin-1 bytes (as some taggers write them): the
// fields show the characters meant, and the saved 2.3 tag holds them for every reader.
TEST(Id3v24, Latin1UnderUtf8IsReadAsLatin1)
{
    TempDir d;
    const std::string p = d.file("l.mp3");
    tagtest::make_mp3_cbr(p, 0.5);
    const std::string audio = tagtest::after_id3v2(vxtest::read_file(p));
    const std::string m = "M\xFCnchen";
    write_file(
        p, tag24(frame24("TIT2", bytes({3}) + m) + frame24("COMM", bytes({3}) + "deu" + nul + m) +
                 frame24("SYLT", bytes({3}) + "deu" + bytes({2, 1}) + m + nul + m + nul +
                                     bytes({0, 0, 3, 0xE8})) +
                 frame24("GEOB", bytes({3}) + "app/x" + nul + m + nul + m + nul + bytes({0, 1})) +
                 frame24("OWNE", bytes({3}) + "EUR1" + nul + "20200101" + m) +
                 frame24("COMR", bytes({3}) + "EUR1" + nul + "20301231" + "http://x" + nul +
                                     bytes({1}) + m + nul + m + nul)) +
               audio);
    TAdvancedTag t;
    ASSERT_TRUE(t.readfromfile(p, 1)) << t.getlasterror();
    ASSERT_FALSE(t.gettagincomplete()) << t.datahandler->incompletereason;
    const std::string want = "M\xC3\xBCnchen";
    EXPECT_EQ(t.gettitle(), want);
    EXPECT_EQ(t.getcomment(), want);
    t.setartist("Neu");
    ASSERT_TRUE(t.writetofile(p, nullptr, false)) << t.getlasterror();
    EXPECT_EQ(tagtest::python(R"PY(
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
s, g, o, c = t.getall('SYLT')[0], t.getall('GEOB')[0], t.getall('OWNE')[0], t.getall('COMR')[0]
print(t.version, t['TIT2'].text, t['COMM::deu'].text, s.desc, s.text[0][0], g.filename, g.desc,
      o.seller, c.seller, c.desc)
)PY",
                              {p}),
              "(2, 3, 0) ['" + want + "'] ['" + want + "'] " + want + " " + want + " " + want +
                  " " + want + " " + want + " " + want + " " + want + "\n");
    expect_title_and_comment(p, want, audio);
}

// Text that declares UTF-8 and is UTF-8 but for one stray byte: every character stays what it
// is, the stray byte alone is read as ISO-8859-1 (0xFF as "ÿ"). A save that changes another
// field carries the frames into the 2.3 tag with the same characters for every reader.
TEST(Id3v24, Utf8WithAStrayByteKeepsItsCharacters)
{
    TempDir d;
    const std::string p = d.file("s.mp3");
    tagtest::make_mp3_cbr(p, 0.5);
    const std::string audio = tagtest::after_id3v2(vxtest::read_file(p));
    const std::string s = "Caf\xC3\xA9 \xE2\x80\x93 na\xC3\xAFve \xFF";
    const std::string want = "Caf\xC3\xA9 \xE2\x80\x93 na\xC3\xAFve \xC3\xBF";
    // The description of the TXXX frame holds a stray continuation byte in front of a 4-byte
    // character.
    const std::string desc = "Stimmung \x80\xF0\x9F\x8E\xB5",
                      wantdesc = "Stimmung \xC2\x80\xF0\x9F\x8E\xB5";
    write_file(
        p, tag24(frame24("TIT2", bytes({3}) + s) + frame24("TXXX", bytes({3}) + desc + nul + s) +
                 frame24("COMM", bytes({3}) + "deu" + nul + s) +
                 frame24("COMM", bytes({3}) + "deu" + "Notiz " + s + nul + s)) +
               audio);
    TAdvancedTag t;
    ASSERT_TRUE(t.readfromfile(p, 1)) << t.getlasterror();
    ASSERT_FALSE(t.gettagincomplete()) << t.datahandler->incompletereason;
    EXPECT_EQ(t.gettitle(), want);
    EXPECT_EQ(t.getcomment(), want);
    std::vector<std::string> raw;
    for (const RAdvancedRawTag &r : t.datahandler->rawtags) raw.push_back(r.frameid + " " + r.text);
    EXPECT_EQ(raw, (std::vector<std::string>{"TXXX " + wantdesc + '\0' + want,
                                             "COMM Notiz " + want + '\0' + want}));
    t.setartist("Neu");
    ASSERT_TRUE(t.writetofile(p, nullptr, false)) << t.getlasterror();
    EXPECT_EQ(tagtest::python(R"PY(
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
x = t.getall('TXXX')[0]
print(t.version, t['TPE1'].text[0])
print(t['TIT2'].text[0])
print(x.desc)
print(x.text[0])
for c in sorted(t.getall('COMM'), key=lambda c: c.desc):
    print(c.lang, repr(c.desc), c.text[0])
)PY",
                              {p}),
              "(2, 3, 0) Neu\n" + want + "\n" + wantdesc + "\n" + want + "\ndeu '' " + want +
                  "\ndeu 'Notiz " + want + "' " + want + "\n");
    expect_title_and_comment(p, want, audio);
}

// The same text under encoding byte 0 in a 2.3 tag (where some writers put UTF-8): read with
// its characters, and written back byte for byte by a save of another field.
TEST(Id3v24, Utf8WithAStrayByteUnderEncodingZero)
{
    TempDir d;
    const std::string p = d.file("z.mp3");
    tagtest::make_mp3_cbr(p, 0.5);
    const std::string audio = tagtest::after_id3v2(vxtest::read_file(p));
    const std::string s = "Caf\xC3\xA9 \xE2\x80\x93 na\xC3\xAFve \xFF";
    const std::string title = frame23("TIT2", nul + s),
                      comm = frame23("COMM", nul + "deu" + nul + s);
    write_file(p, tag_of(3, title + comm) + audio);
    TAdvancedTag t;
    ASSERT_TRUE(t.readfromfile(p, 1)) << t.getlasterror();
    ASSERT_FALSE(t.gettagincomplete()) << t.datahandler->incompletereason;
    EXPECT_EQ(t.gettitle(), "Caf\xC3\xA9 \xE2\x80\x93 na\xC3\xAFve \xC3\xBF");
    EXPECT_EQ(t.getcomment(), "Caf\xC3\xA9 \xE2\x80\x93 na\xC3\xAFve \xC3\xBF");
    t.setartist("Neu");
    ASSERT_TRUE(t.writetofile(p, nullptr, false)) << t.getlasterror();
    EXPECT_EQ(tagtest::id3v2_frames(p, "TIT2"), std::vector<std::string>{title});
    EXPECT_EQ(tagtest::id3v2_frames(p, "COMM"), std::vector<std::string>{comm});
}
