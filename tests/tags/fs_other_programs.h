// The other programs of other_programs.h, and two more whose change shows in no byte of the
// file's content where the program would look: a chmod, and a same-size copy with one byte
// changed, the same mode and modification time, renamed over the path. Also the tagged files
// the file-system tables use.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <utility>

#include "platform/atomicwrite.h"
#include "tags/tag_save_unit.h"
#include "tags/tag_simple_unit.h"
#include "tests/support/mounts.h"
#include "tests/tags/other_programs.h"

namespace tagtest {

inline std::vector<OtherProgram> other_programs_fs()
{
    std::vector<OtherProgram> all = other_programs();
    const auto chmod600 = [](const std::string &p) { EXPECT_EQ(::chmod(p.c_str(), 0600), 0); };
    const auto is600 = [](const std::string &p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 && (st.st_mode & 07777) == 0600;
    };
    const auto rename_over = [](const std::string &p) {
        python(R"(
import os, sys
p = sys.argv[1]
st = os.stat(p)
data = bytearray(open(p, 'rb').read())
data[data.index(b'Alter Titel') + 10] = ord('Y')
q = p + '.other'
with open(q, 'wb') as f:
    f.write(data)
os.chmod(q, st.st_mode & 0o7777)
os.utime(q, ns=(st.st_atime_ns, st.st_mtime_ns))
os.rename(q, p)
)",
               {p});
    };
    const auto renamed_over = [](const std::string &p) {
        return mutagen_title(p) == "Alter TiteY\n";
    };
    all.push_back({"chmod of an MP3", false, chmod600, is600});
    all.push_back({"chmod of a FLAC", true, chmod600, is600});
    all.push_back({"a same-size MP3 with the same mode and modification time renamed over the path",
                   false, rename_over, renamed_over});
    all.push_back(
        {"a same-size FLAC with the same mode and modification time renamed over the path", true,
         rename_over, renamed_over});
    return all;
}

// The kinds of tagged file of the tables: title "Alter Titel", artist "Alte Band".
struct TaggedKind {
    const char *what;
    const char *ext;
    bool flac;
    bool v1;  // an ID3v1 block after the audio as well
};

inline std::vector<TaggedKind> tagged_kinds()
{
    return {{"MP3 with ID3v2 and ID3v1", "mp3", false, true},
            {"MP3 with ID3v2 only", "mp3", false, false},
            {"FLAC", "flac", true, false}};
}

// The bytes of a file of that kind (made once in `dir`, copied for each case).
inline std::string tagged_bytes(const vxtest::TempDir &dir, const TaggedKind &k)
{
    const std::string p = dir.file(std::string("made") + (k.v1 ? "-v1" : "") + "." + k.ext);
    make_titled(p, k.flac);
    if (k.v1) {
        TSimpleTag s;
        s.tags = {"1", "Alter Titel", "Alte Band", "", "", "", ""};
        EXPECT_TRUE(s.writetofile(p)) << s.lasterror;
    }
    return vxtest::read_file(p);
}

// The same, saved by mutagen without padding and filled by a frame or comment of its own
// (VXFILL) to a whole number of 4 KiB pages: any longer tag then needs room of its own on the
// file system. With `artist`, that is the extended tag's artist.
inline std::string tagged_bytes_unpadded(const vxtest::TempDir &dir, const TaggedKind &k,
                                         const std::string &artist = "")
{
    const std::string p = dir.file(std::string("unpadded") + (k.v1 ? "-v1" : "") + "." + k.ext);
    vxtest::write_file(p, tagged_bytes(dir, k));
    python(R"(
import os, sys
p, flac, artist = sys.argv[1], sys.argv[2] == '1', sys.argv[3]
def save(fill):
    if flac:
        from mutagen.flac import FLAC
        f = FLAC(p)
        if artist:
            f['ARTIST'] = [artist]
        f['VXFILL'] = ['x' * fill]
        f.save(padding=lambda info: 0)
    else:
        from mutagen.id3 import ID3, TPE1, TXXX
        t = ID3(p)
        if artist:
            t.setall('TPE1', [TPE1(encoding=0, text=artist)])
        t.delall('TXXX:VXFILL')
        t.add(TXXX(encoding=0, desc='VXFILL', text='x' * fill))
        t.save(p, v2_version=3, v1=1, padding=lambda info: 0)
save(1)
save(1 + (4096 - os.path.getsize(p) % 4096) % 4096)
assert os.path.getsize(p) % 4096 == 0
)",
           {p, k.flac ? "1" : "0", artist});
    return vxtest::read_file(p);
}

// The title as mutagen reads it where the case put it: "id3v2", "id3v1" (the block at the end)
// or "flac"; empty when there is none.
inline std::string title_by_mutagen(const std::string &path, const std::string &where)
{
    std::string out = python(R"(
import sys
from mutagen.id3 import ID3, ParseID3v1
from mutagen.flac import FLAC
p, where = sys.argv[1], sys.argv[2]
if where == 'flac':
    t = FLAC(p).tags
    print((t.get('title') or [''])[0] if t else '')
elif where == 'id3v1':
    with open(p, 'rb') as f:
        f.seek(-128, 2)
        v1 = ParseID3v1(f.read())
    print(v1['TIT2'].text[0] if v1 and 'TIT2' in v1 else '')
else:
    try:
        t = ID3(p, load_v1=False)
    except Exception:
        t = {}
    print(t['TIT2'].text[0] if 'TIT2' in t else '')
)",
                             {path, where});
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// A folder on the file system of `fs`, holding the files named (of the kinds of tagged_kinds()
// given by index), made before the mount (on an overlay: in its lower layer, with a second name
// there when the case asks for it).
inline std::unique_ptr<vxtest::TestMount> mount_tagged(
    const vxtest::FsCase &fs, const std::vector<std::pair<std::string, size_t>> &files)
{
    vxtest::TempDir made;
    std::vector<std::string> bytes;
    for (const TaggedKind &k : tagged_kinds()) bytes.push_back(tagged_bytes(made, k));
    return std::make_unique<vxtest::TestMount>(fs, [&](const std::string &dir) {
        for (const auto &[name, kind] : files) {
            vxtest::write_file(dir + "/" + name, bytes[kind]);
            if (fs.linked) {
                EXPECT_EQ(::link((dir + "/" + name).c_str(), (dir + "/second-" + name).c_str()), 0);
            }
        }
    });
}

// The tags of a file read as the editor reads them: the identity first, then both tags.
struct ReadTags {
    vx::FileIdentity identity;
    TSimpleTag simple;
    TAdvancedTag advanced;
    explicit ReadTags(const std::string &p)
    {
        EXPECT_TRUE(vx::capture_identity(p, -1, identity, nullptr));
        simple.readfromfile(p);
        EXPECT_TRUE(advanced.readfromfile(p, 1)) << advanced.getlasterror();
    }
    // Saves `title` into both tags; with `withidentity` off, as the bulk tag functions save.
    vx::tags::RTagSaveResult save(const std::string &p, const std::string &title,
                                  bool withidentity = true)
    {
        simple.tags.title = title;
        advanced.settitle(title);
        return vx::tags::savetags(p, &simple, &advanced, nullptr, true,
                                  withidentity ? &identity : nullptr);
    }
    std::string errors() const { return simple.lasterror + " / " + advanced.getlasterror(); }
};

}  // namespace tagtest
