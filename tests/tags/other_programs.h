// Other programs that change a tagged file while this program holds its tags: a tagger adding a
// frame or a comment, and a tool that rewrites bytes in place and puts the modification time
// back to the nanosecond. Each tells whether its change is still in the file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/tags/tags_fixtures.h"

namespace tagtest {

struct OtherProgram {
    const char *what;
    bool flac;  // changes a FLAC file (else an MP3)
    std::function<void(const std::string &path)> change;
    // The change is in the file (read by the other program's side: mutagen, metaflac).
    std::function<bool(const std::string &path)> present;
};

// An MP3 (ID3v2.3, ISO-8859-1 text) or FLAC whose title is "Alter Titel" and artist "Alte Band".
inline void make_titled(const std::string &path, bool flac)
{
    if (flac) {
        make_flac(path, 0.5);
        run_ok({"metaflac", "--set-tag=TITLE=Alter Titel", "--set-tag=ARTIST=Alte Band", path});
        return;
    }
    make_mp3_cbr(path, 0.5);
    python(R"(
import sys
from mutagen.id3 import ID3, TIT2, TPE1
t = ID3()
t.add(TIT2(encoding=0, text='Alter Titel'))
t.add(TPE1(encoding=0, text='Alte Band'))
t.save(sys.argv[1], v2_version=3)
)",
           {path});
}

inline std::string mutagen_title(const std::string &path)
{
    return python(
        "import sys, mutagen\nf = mutagen.File(sys.argv[1])\n"
        "print(f.tags['TIT2'].text[0] if 'TIT2' in f.tags else f.tags['title'][0])\n",
        {path});
}

inline std::vector<OtherProgram> other_programs()
{
    // Changes one byte of the title where the tag holds it, keeping the size, and puts the
    // access and modification times back exactly.
    const auto rewrite_in_place = [](const std::string &p) {
        python(R"(
import os, sys
p = sys.argv[1]
st = os.stat(p)
with open(p, 'r+b') as f:
    i = f.read().index(b'Alter Titel')
    f.seek(i + 10)
    f.write(b'X')
os.utime(p, ns=(st.st_atime_ns, st.st_mtime_ns))
)",
               {p});
    };
    const auto rewritten = [](const std::string &p) { return mutagen_title(p) == "Alter TiteX\n"; };
    return {
        {"mutagen adds a frame", false,
         [](const std::string &p) {
             python(
                 "import sys\nfrom mutagen.id3 import ID3, TXXX\nt = ID3(sys.argv[1])\n"
                 "t.add(TXXX(encoding=3, desc='OTHER', text=['by another program']))\n"
                 "t.save(v2_version=3)\n",
                 {p});
         },
         [](const std::string &p) {
             return python(
                        "import sys\nfrom mutagen.id3 import ID3\n"
                        "print(ID3(sys.argv[1]).getall('TXXX:OTHER')[0].text[0])\n",
                        {p}) == "by another program\n";
         }},
        {"an MP3 rewritten in place, same size, modification time put back", false,
         rewrite_in_place, rewritten},
        {"a FLAC rewritten in place, same size, modification time put back", true, rewrite_in_place,
         rewritten},
        {"metaflac adds a comment", true,
         [](const std::string &p) {
             run_ok({"metaflac", "--set-tag=OTHER=by another program", p});
         },
         [](const std::string &p) {
             return run_ok({"metaflac", "--show-tag=OTHER", p}) == "OTHER=by another program\n";
         }},
    };
}

}  // namespace tagtest
