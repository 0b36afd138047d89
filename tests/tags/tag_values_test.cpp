// What an edited field is written as: one value read stays one value whatever it holds,
// several values read are split again at the separator; a changed FLAC field replaces every
// comment of its name, empty ones too. Files made by mutagen and metaflac, read back by them.
#include <gtest/gtest.h>

#include "tags/tag_advanced_unit.h"
#include "tests/tags/tags_fixtures.h"

using vxtest::TempDir;

namespace {

// The values of one field as mutagen reads them, each in brackets.
std::string values_of(const std::string &path, bool flac, const std::string &key)
{
    return tagtest::python(flac ? R"PY(
import sys
from mutagen.flac import FLAC
print(''.join('[%s]' % v for v in FLAC(sys.argv[1]).tags.get(sys.argv[2], [])))
)PY"
                                : R"PY(
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
print(''.join('[%s]' % v for v in (t[sys.argv[2]].text if sys.argv[2] in t else [])))
)PY",
                           {path, key});
}

}  // namespace

TEST(TagValues, OneValueStaysOneValue)
{
    // A field read with one value or none is written as one value, whatever the edit holds;
    // a field read with several values is split at "; " again.
    struct Case {
        const char *name;
        std::vector<std::string> read;  // values in the file
        std::string edited, want;       // the edit, the values other readers see
    } cases[] = {
        {"one value with the separator",
         {"Prelude; Fuge"},
         "Prelude; Fuge neu",
         "[Prelude; Fuge neu]"},
        {"one value given the separator", {"Prelude"}, "Prelude; Fuge", "[Prelude; Fuge]"},
        {"no value", {}, "Prelude; Fuge", "[Prelude; Fuge]"},
        {"several values", {"A", "B"}, "A; C; AC/DC", "[A][C][AC/DC]"},
        {"several values edited to one", {"A", "B"}, "Solo", "[Solo]"},
    };
    for (const bool flac : {false, true}) {
        for (const bool unicode : {false, true}) {
            if (flac && unicode) continue;
            for (const Case &c : cases) {
                SCOPED_TRACE(std::string(c.name) + (flac ? " flac" : " mp3") +
                             (unicode ? " unicode" : ""));
                TempDir d;
                const std::string p = d.file(flac ? "v.flac" : "v.mp3");
                std::string values;
                for (const std::string &v : c.read) values += (values.empty() ? "" : "\n") + v;
                if (flac) {
                    tagtest::make_flac(p, 0.2);
                    tagtest::python(R"PY(
import sys
from mutagen.flac import FLAC
f = FLAC(sys.argv[1])
f['ALBUM'] = ['Album']
if sys.argv[2]: f['TITLE'] = sys.argv[2].split('\n')
f.save()
)PY",
                                    {p, values});
                } else {
                    tagtest::make_mp3_cbr(p, 0.2);
                    tagtest::python(R"PY(
import sys
from mutagen.id3 import ID3, TIT2, TALB
t = ID3()
t.add(TALB(encoding=3, text=['Album']))
if sys.argv[2]: t.add(TIT2(encoding=3, text=sys.argv[2].split('\n')))
t.save(sys.argv[1], v2_version=4)
)PY",
                                    {p, values});
                }
                TAdvancedTag t;
                ASSERT_TRUE(t.readfromfile(p, 1)) << t.getlasterror();
                t.settitle(c.edited);
                ASSERT_TRUE(t.writetofile(p, nullptr, unicode)) << t.getlasterror();
                EXPECT_EQ(values_of(p, flac, flac ? "TITLE" : "TIT2"), c.want + "\n");
                TAdvancedTag back;
                ASSERT_TRUE(back.readfromfile(p, 1)) << back.getlasterror();
                EXPECT_EQ(back.gettitle(), c.edited);
            }
        }
    }
}

TEST(TagValues, AChangedFlacFieldReplacesAllItsComments)
{
    // Empty comments under a field's name (any case) go with the field's other comments when
    // the field changes, also when it is emptied; they stay in their place while it does not
    // change.
    struct Case {
        const char *name;
        std::vector<std::string> tags;  // metaflac --set-tag arguments, in file order
        bool change;
        std::string title;  // the title set when changing
        std::string want;   // the comments metaflac exports
    } cases[] = {
        {"empty then set", {"TITLE=", "ALBUM=A"}, true, "Gesetzt", "TITLE=Gesetzt\nALBUM=A\n"},
        {"empty beside a value",
         {"title=", "TITLE=Alt", "ALBUM=A"},
         true,
         "Gesetzt",
         "TITLE=Gesetzt\nALBUM=A\n"},
        {"emptied", {"TITLE=", "TITLE=Alt", "ALBUM=A"}, true, "", "ALBUM=A\n"},
        {"another field's empty comment stays",
         {"TITLE=", "ARTIST=", "ALBUM=A"},
         true,
         "Gesetzt",
         "TITLE=Gesetzt\nARTIST=\nALBUM=A\n"},
        {"unchanged",
         {"TITLE=", "TITLE=Alt", "ALBUM=A"},
         false,
         "",
         "TITLE=\nTITLE=Alt\nALBUM=A\nCOMMENT=Neu\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        const std::string p = d.file("e.flac");
        tagtest::make_flac(p, 0.2);
        std::vector<std::string> args = {"metaflac", "--remove-all-tags"};
        for (const std::string &t : c.tags) args.push_back("--set-tag=" + t);
        args.push_back(p);
        tagtest::run_ok(args);
        TAdvancedTag t;
        ASSERT_TRUE(t.readfromfile(p, 1)) << t.getlasterror();
        if (c.change) t.settitle(c.title);
        else t.setcomment("Neu");
        ASSERT_TRUE(t.writetofile(p, nullptr, false)) << t.getlasterror();
        EXPECT_EQ(tagtest::run_ok({"metaflac", "--export-tags-to=-", p}), c.want);
        tagtest::expect_flac_valid(p);
    }
}
