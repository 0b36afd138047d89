// A corpus of richly tagged media files made by other programs' tools (mutagen, metaflac), and
// the view other readers have of each file, for tests that check that a save keeps everything
// the user did not change. Header only, so that every test runner that links tags_fixtures.cpp
// can use it.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/tags/tags_fixtures.h"

namespace tagtest {

struct CorpusFile {
    std::string name;  // "id3v24", "id3v23", "flac"
    std::string path;
    bool flac = false;
};

// What the extended tag of every corpus file holds in its multi-value fields, as the tag layer
// shows them, and its title.
inline const std::string kCorpusTitle = "Prelude; Fuge";
inline const std::string kCorpusArtist = "Artist A; Artist B";
inline const std::string kCorpusGenre = "Rock; Pop";

// The corpus in `dir` (the files are made anew on every call):
// - id3v24.mp3: ID3v2.4 (mutagen): TIT2 (one value holding the separator); TPE1 and TCON with
//   two values each, TPE1 in UTF-8; TALB, TRCK, TCOM, TDRC (a full date), TDOR, TIPL; POPM of
//   the program's owner (rating 196, counter 7) and of another owner (rating 128, counter 42);
//   PCNT 1234; WOAR and WXXX (description "shop"); two APIC ("front" PNG, "back" JPEG); COMM in
//   eng without description and in deu with description "note"; TXXX MOOD with two values and
//   TXXX CATALOG; USLT; SYLT in UTF-8; then an ID3v1.1 block whose title is 30 Latin-1 bytes
//   ("Grüße aus Köln über Äpfel und ").
// - id3v23.mp3: the same frames as ID3v2.3 (values separated by zero characters, texts in
//   UTF-16; the dates as TYER, TDAT and TORY, the people as IPLS), then an ID3v1.0 block whose
//   comment has 30 characters.
// - tags.flac (metaflac): an empty TITLE, then TITLE, ARTIST twice, GENRE twice, ORGANIZATION,
//   COMPOSER, an empty NAME=, DESCRIPTION, and two PICTURE blocks with descriptions "front" and
//   "back".
inline std::vector<CorpusFile> make_tag_corpus(const vxtest::TempDir &dir)
{
    const std::string png = make_png(dir, "corpus_front.png", 20, 10);
    const std::string jpg = make_jpeg(dir, "corpus_back.jpg", 30, 20);
    std::vector<CorpusFile> files = {{"id3v24", dir.file("id3v24.mp3"), false},
                                     {"id3v23", dir.file("id3v23.mp3"), false},
                                     {"flac", dir.file("tags.flac"), true}};
    for (const CorpusFile &f : files) {
        if (f.flac) make_flac(f.path, 1);
        else make_mp3_cbr(f.path, 1);
    }
    python(R"PY(
import sys
from mutagen.id3 import (ID3, TIT2, TPE1, TCON, TALB, TRCK, TCOM, TDRC, POPM, PCNT, WOAR, WXXX,
                         APIC, COMM, TXXX, USLT, TDOR, TIPL, SYLT)
v24, v23, png, jpg = sys.argv[1:5]
def frames():
    t = ID3()
    t.add(TIT2(encoding=1, text=['Prelude; Fuge']))
    t.add(TPE1(encoding=3, text=['Artist A', 'Artist B']))
    t.add(TCON(encoding=1, text=['Rock', 'Pop']))
    t.add(TALB(encoding=3, text=['Album \u00e4']))
    t.add(TRCK(encoding=0, text=['3/12']))
    t.add(TCOM(encoding=3, text=['Composer']))
    t.add(TDRC(encoding=3, text=['2001-02-03']))
    t.add(TDOR(encoding=3, text=['1999']))
    t.add(TIPL(encoding=3, people=[['producer', 'P \u00fc'], ['mix', 'M']]))
    t.add(POPM(email='Windows Media Player 9 Series', rating=196, count=7))
    t.add(POPM(email='rater@example.org', rating=128, count=42))
    t.add(PCNT(count=1234))
    t.add(WOAR(url='http://artist.example/'))
    t.add(WXXX(encoding=3, desc='shop', url='http://shop.example/'))
    t.add(APIC(encoding=3, mime='image/png', type=3, desc='front', data=open(png, 'rb').read()))
    t.add(APIC(encoding=3, mime='image/jpeg', type=4, desc='back', data=open(jpg, 'rb').read()))
    t.add(COMM(encoding=3, lang='eng', desc='', text=['Kommentar']))
    t.add(COMM(encoding=3, lang='deu', desc='note', text=['Notiz \u00fc']))
    t.add(TXXX(encoding=3, desc='MOOD', text=['calm', 'slow']))
    t.add(TXXX(encoding=3, desc='CATALOG', text=['X-1']))
    t.add(USLT(encoding=3, lang='eng', desc='', text='la la\nla'))
    t.add(SYLT(encoding=3, lang='deu', format=2, type=1, desc='Text \u00e4',
               text=[('eins \u00fc', 1000), ('zwei', 2000)]))
    return t
def v1(title, comment, track, genre):
    b = bytearray(128)
    def put(at, text):
        b[at:at + len(text)] = text
    put(0, b'TAG')
    put(3, title)
    put(33, b'K\xfcnstler')
    put(63, b'\xc4pfel')
    put(93, b'2001')
    put(97, comment)
    if track is not None:
        b[125] = 0
        b[126] = track
    b[127] = genre
    assert len(b) == 128
    return bytes(b)
for path, version, block in (
        (v24, 4, v1('Gr\u00fc\u00dfe aus K\u00f6ln \u00fcber \u00c4pfel und '.encode('latin-1'),
                    b'Kommentar', 5, 17)),
        (v23, 3, v1(b'Titel', 'Kommentar mit drei\u00dfig Zeichen!'.encode('latin-1'), None, 13))):
    ID3().delete(path)
    t = frames()
    if version == 3:
        t.update_to_v23()
    t.save(path, v2_version=version, v23_sep=None, v1=0)
    with open(path, 'ab') as f:
        f.write(block)
)PY",
           {files[0].path, files[1].path, png, jpg});
    run_ok({"metaflac", "--remove-all-tags", "--set-tag=TITLE=", "--set-tag=TITLE=Prelude; Fuge",
            "--set-tag=ARTIST=Artist A", "--set-tag=ORGANIZATION=Label",
            "--set-tag=ARTIST=Artist B", "--set-tag=COMPOSER=Composer", "--set-tag=NAME=",
            "--set-tag=GENRE=Rock", "--set-tag=GENRE=Pop", "--set-tag=DESCRIPTION=Text \xC3\xBC",
            "--import-picture-from=3|image/png|front||" + png,
            "--import-picture-from=4|image/jpeg|back||" + jpg, files[2].path});
    return files;
}

inline std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

// What other readers see in a corpus file, one sorted line per item: for MP3, every ID3v2
// frame as mutagen reads it (key and every attribute but the text encoding, long data as a
// hash; ID3v1 is not merged in); for FLAC, every Vorbis comment as mutagen reads it (name and
// value, the values of one name in their order) and every picture with all its attributes,
// then the comments as metaflac exports them ("metaflac:NAME"). Lines whose key starts with
// `leaveout` (for example "TIT2" or "TITLE") are left out.
inline std::vector<std::string> outside_view(const CorpusFile &f, const std::string &leaveout = "")
{
    std::string out;
    if (!f.flac) {
        out = python(R"PY(
import sys, hashlib
from mutagen.id3 import ID3
t = ID3(sys.argv[1], load_v1=False)
def show(v):
    if isinstance(v, bytes) and len(v) > 32:
        return 'sha1:' + hashlib.sha1(v).hexdigest()
    return repr(v)
for frame in t.values():
    parts = [frame.HashKey]
    for spec in frame._framespec + frame._optionalspec:
        if spec.name != 'encoding':
            parts.append(spec.name + '=' + show(getattr(frame, spec.name, None)))
    print('\t'.join(parts))
for raw in t.unknown_frames:
    print('unknown\t' + show(raw))
)PY",
                     {f.path});
    } else {
        out = python(R"PY(
import sys, hashlib
from mutagen.flac import FLAC
f = FLAC(sys.argv[1])
for k, v in sorted(f.tags, key=lambda kv: kv[0].upper()):
    print(k.upper() + '\t' + repr(v))
for p in f.pictures:
    print('picture\t%d\t%s\t%r\t%d\t%d\t%d\t%d\t%s' % (p.type, p.mime, p.desc, p.width,
          p.height, p.depth, p.colors, hashlib.sha1(p.data).hexdigest()))
)PY",
                     {f.path});
        for (const std::string &line :
             split_lines(run_ok({"metaflac", "--export-tags-to=-", f.path}))) {
            const size_t eq = std::min(line.find('='), line.size());
            std::string name = line.substr(0, eq);
            for (char &c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            out += "metaflac:" + name + "\t" + line.substr(eq) + "\n";
        }
    }
    std::vector<std::string> lines;
    for (const std::string &line : split_lines(out))
        if (!line.empty() &&
            (leaveout.empty() ||
             (line.rfind(leaveout, 0) != 0 && line.rfind("metaflac:" + leaveout + "\t", 0) != 0)))
            lines.push_back(line);
    // Frames of different keys in file order differ between writers; values of one key do not.
    std::stable_sort(lines.begin(), lines.end(), [](const std::string &a, const std::string &b) {
        return a.substr(0, a.find('\t')) < b.substr(0, b.find('\t'));
    });
    return lines;
}

// The fields both extended tag formats carry, as a view lists them (see carried_view).
inline const std::vector<std::string> kCarriedFields = {
    "album=Album", "artist=K\xC3\xBCnstler", "comment=Kommentar",
    "genre=Rock",  "title=Titel \xC3\xBC",   "track=3/12",
    "year=2001"};

// A plain MP3 or FLAC file tagged by another program's tool (mutagen, metaflac) with the fields
// of kCarriedFields and a front cover (the PNG at `png`). An MP3 gets an ID3v2.3 tag and an
// ID3v1 block with the same values; `extras` adds what the other format has no place for: the
// frames TXXX (MOOD) and USLT to an MP3, the comment DESCRIPTION to a FLAC file.
inline void make_fields_file(const std::string &path, bool flac, const std::string &png,
                             bool extras)
{
    if (!flac) {
        make_mp3_cbr(path, 1);
        python(R"PY(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TYER, TRCK, TCON, COMM, APIC, TXXX, USLT
path, png, extras = sys.argv[1], sys.argv[2], sys.argv[3] == '1'
t = ID3()
t.add(TIT2(encoding=1, text=['Titel \u00fc']))
t.add(TPE1(encoding=1, text=['K\u00fcnstler']))
t.add(TALB(encoding=0, text=['Album']))
t.add(TYER(encoding=0, text=['2001']))
t.add(TRCK(encoding=0, text=['3/12']))
t.add(TCON(encoding=0, text=['Rock']))
t.add(COMM(encoding=0, lang='deu', desc='', text=['Kommentar']))
t.add(APIC(encoding=0, mime='image/png', type=3, desc='', data=open(png, 'rb').read()))
if extras:
    t.add(TXXX(encoding=0, desc='MOOD', text=['calm']))
    t.add(USLT(encoding=0, lang='eng', desc='', text='la la'))
t.save(path, v2_version=3, v1=2)
)PY",
               {path, png, extras ? "1" : "0"});
        return;
    }
    make_flac(path, 1);
    std::vector<std::string> argv = {"metaflac",
                                     "--remove-all-tags",
                                     "--set-tag=TITLE=Titel \xC3\xBC",
                                     "--set-tag=ARTIST=K\xC3\xBCnstler",
                                     "--set-tag=ALBUM=Album",
                                     "--set-tag=DATE=2001",
                                     "--set-tag=TRACKNUMBER=3/12",
                                     "--set-tag=GENRE=Rock",
                                     "--set-tag=COMMENT=Kommentar",
                                     "--import-picture-from=3|image/png|||" + png};
    if (extras) argv.push_back("--set-tag=DESCRIPTION=Text");
    argv.push_back(path);
    run_ok(argv);
}

// The extended tag of an MP3 or FLAC file as other readers see it, one sorted line per item:
// the fields of kCarriedFields by their names ("title=..."), each cover as
// "picture=<type> <MIME type> <SHA-1 of the picture>", and every other frame or comment as
// "other:<frame ID or comment name>". FLAC files are read with metaflac (comments and picture
// blocks) and mutagen (picture data), MP3 files with mutagen (ID3v2 only).
inline std::vector<std::string> carried_view(const std::string &path, bool flac)
{
    std::vector<std::string> lines;
    if (flac) {
        const std::pair<const char *, const char *> names[] = {
            {"TITLE", "title"}, {"ARTIST", "artist"},     {"ALBUM", "album"},    {"DATE", "year"},
            {"GENRE", "genre"}, {"TRACKNUMBER", "track"}, {"COMMENT", "comment"}};
        for (const std::string &line :
             split_lines(run_ok({"metaflac", "--export-tags-to=-", path}))) {
            const std::string name = line.substr(0, std::min(line.find('='), line.size()));
            std::string shown = "other:" + name;
            for (const auto &[n, field] : names)
                if (name == n) shown = field + line.substr(name.size());
            lines.push_back(shown);
        }
        // The picture blocks as metaflac lists them, with the data's hash from mutagen.
        std::vector<std::string> types, mimes;
        for (const std::string &line :
             split_lines(run_ok({"metaflac", "--list", "--block-type=PICTURE", path}))) {
            const std::string l = line.substr(std::min(line.find_first_not_of(' '), line.size()));
            // Each block lists its block type ("type: 6 (PICTURE)"), then the picture's type.
            if (l.rfind("type: ", 0) == 0 && l.find("(PICTURE)") == std::string::npos)
                types.push_back(l.substr(6, l.find(' ', 6) - 6));
            if (l.rfind("MIME type: ", 0) == 0) mimes.push_back(l.substr(11));
        }
        const std::vector<std::string> hashes = split_lines(python(R"PY(
import sys, hashlib
from mutagen.flac import FLAC
for p in FLAC(sys.argv[1]).pictures:
    print(hashlib.sha1(p.data).hexdigest())
)PY",
                                                                   {path}));
        EXPECT_EQ(types.size(), hashes.size());
        EXPECT_EQ(mimes.size(), hashes.size());
        for (size_t i = 0; i < hashes.size() && i < types.size() && i < mimes.size(); ++i)
            lines.push_back("picture=" + types[i] + " " + mimes[i] + " " + hashes[i]);
    } else {
        lines = split_lines(python(R"PY(
import sys, hashlib
from mutagen.id3 import ID3
t = ID3(sys.argv[1], load_v1=False)
names = {'TIT2': 'title', 'TPE1': 'artist', 'TALB': 'album', 'TDRC': 'year', 'TRCK': 'track',
         'TCON': 'genre'}
for f in t.values():
    if f.FrameID in names:
        print(names[f.FrameID] + '=' + '; '.join(str(v) for v in f.text))
    elif f.FrameID == 'COMM' and f.desc == '':
        print('comment=' + '; '.join(f.text))
    elif f.FrameID == 'APIC':
        print('picture=%d %s %s' % (f.type, f.mime, hashlib.sha1(f.data).hexdigest()))
    else:
        print('other:' + f.FrameID)
)PY",
                                   {path}));
    }
    lines.erase(std::remove(lines.begin(), lines.end(), std::string()), lines.end());
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The SHA-1 of a file's bytes, as carried_view shows a picture.
inline std::string sha1_of(const std::string &path)
{
    return python(
               "import sys, hashlib\nprint(hashlib.sha1(open(sys.argv[1], 'rb').read())."
               "hexdigest())\n",
               {path})
        .substr(0, 40);
}

// The ID3v1 block of an MP3 corpus file (its last 128 bytes); empty for FLAC.
inline std::string corpus_id3v1(const CorpusFile &f)
{
    if (f.flac) return "";
    const std::string b = vxtest::read_file(f.path);
    return b.size() >= 128 ? b.substr(b.size() - 128) : "";
}

// The audio of a corpus file: after the ID3v2 tag (with the ID3v1 block) or after the FLAC
// metadata.
inline std::string corpus_audio(const CorpusFile &f)
{
    const std::string b = vxtest::read_file(f.path);
    return f.flac ? flac_audio(b) : after_id3v2(b);
}

// Files whose extended tag a save refuses, none with an ID3v1 block (so a simple tag written
// anyway would show at once), with a piece of the reason the refusal gives:
// - a 2.4 tag whose TIT2 frame has a data length indicator, a 2.3 tag with an extended header,
//   one with tag-level unsynchronisation, and a 2.2 tag with a frame that is not kept: tags not
//   read whole;
// - 2.3 tags with 799 further frames and with 100 pictures: more than a tag is written with;
// - an M4A (MP4 data), which takes neither ID3v2 nor ID3v1;
// - a read-only MP3 (no write permission bit).
struct RefusedFile {
    std::string name, path;
    std::string reason;          // part of the extended tag's refusal
    bool simplerefused = false;  // the simple tag is refused on its own too
};

inline std::vector<RefusedFile> make_refused_corpus(const vxtest::TempDir &dir)
{
    std::vector<RefusedFile> files = {
        {"v24 length indicator", dir.file("v24dli.mp3"), "ID3v2.4 frame TIT2 is encoded"},
        {"v23 extended header", dir.file("v23ext.mp3"), "ID3v2 extended header"},
        {"v23 unsynchronised", dir.file("v23unsync.mp3"), "unsynchronisation is not undone"},
        {"v22 frame not kept", dir.file("v22.mp3"), "ID3v2.2 frame TDA is not kept"},
        {"799 further frames", dir.file("frames.mp3"), "799 further frames"},
        {"100 pictures", dir.file("pictures.mp3"), "100 pictures"},
        {"m4a", dir.file("song.m4a"), "MP4 container", true},
        {"read-only", dir.file("readonly.mp3"), "", true},
    };
    for (const RefusedFile &f : files) {
        if (f.name == "m4a") make_tone(f.path, 0.3, {"-c:a", "aac"});
        else make_mp3_cbr(f.path, 0.3);
    }
    python(R"PY(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TXXX, APIC
dli, ext, unsync, v22, frames, pictures, readonly = sys.argv[1:8]
def synchsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])
def prepend(path, tag):
    audio = open(path, 'rb').read()
    open(path, 'wb').write(tag + audio)
def text(enc, s):
    return bytes([enc]) + s.encode('latin-1')
def frame23(fid, data):
    return fid + len(data).to_bytes(4, 'big') + b'\0\0' + data
def tag(version, flags, body):
    return b'ID3' + bytes([version, 0, flags]) + synchsafe(len(body)) + body
# 2.4: an ordinary TPE1, and TIT2 with the data length indicator (flag 0x01) in front of it.
def frame24(fid, data, flags=b'\0\0'):
    return fid + synchsafe(len(data)) + flags + data
title = text(3, 'Titel')
prepend(dli, tag(4, 0, frame24(b'TPE1', text(3, 'Band')) +
                       frame24(b'TIT2', synchsafe(len(title)) + title, b'\0\1')))
# 2.3 with an extended header (size 6, no CRC, no padding).
prepend(ext, tag(3, 0x40, b'\0\0\0\6' + b'\0\0' + b'\0\0\0\0' + frame23(b'TIT2', text(0, 'Titel'))))
prepend(unsync, tag(3, 0x80, frame23(b'TIT2', text(0, 'Titel'))))
# 2.2: TT2 is mapped, TDA (date) is not.
def frame22(fid, data):
    return fid + len(data).to_bytes(3, 'big') + data
prepend(v22, tag(2, 0, frame22(b'TT2', text(0, 'Titel')) + frame22(b'TDA', text(0, '0102'))))
t = ID3()
t.add(TIT2(encoding=1, text=['Titel']))
for i in range(799):
    t.add(TXXX(encoding=0, desc='K%d' % i, text=['v']))
t.save(frames, v2_version=3, v1=0)
t = ID3()
t.add(TIT2(encoding=1, text=['Titel']))
for i in range(100):
    t.add(APIC(encoding=0, mime='image/png', type=3, desc='p%d' % i, data=bytes([i]) * 120))
t.save(pictures, v2_version=3, v1=0)
t = ID3()
t.add(TIT2(encoding=1, text=['Titel']))
t.save(readonly, v2_version=3, v1=0)
)PY",
           {files[0].path, files[1].path, files[2].path, files[3].path, files[4].path,
            files[5].path, files[7].path});
    chmod(files[7].path.c_str(), 0444);
    return files;
}

}  // namespace tagtest
