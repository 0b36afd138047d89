/*
 * Builds and inspects MP3 test files. One untagged MP3 is made once and copied to each path. ID3v2
 * tags and covers are written and read by mutagen through tagtest::python, with the work passed as
 * JSON, while ID3v1 blocks are built and parsed byte by byte here. make_mp3 must run these steps
 * in order, because mutagen's save with v1=0 drops any ID3v1 block, so append_v1 comes last. Also
 * provides a file grid, hooks that record the log and can stop a job, and a sorted listing of a
 * folder.
 */
#include "tests/filefunctions/ff_fixtures.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "tags/tag_definitions_unit.h"
#include "tests/tags/tags_fixtures.h"

namespace fftest {

const std::string &mp3bytes()
{
    // Built on the first call only; the TempDir goes away once the bytes are read, so later calls
    // return the cached bytes without running the generator again.
    static const std::string bytes = [] {
        vxtest::TempDir d;
        tagtest::make_mp3_cbr(d.file("t.mp3"), 0.2, 64);
        return vxtest::read_file(d.file("t.mp3"));
    }();
    return bytes;
}

void put_mp3(const std::string &path) { vxtest::write_file(path, mp3bytes()); }

namespace {

nlohmann::json tagsjson(const RTags &t)
{
    return {{"TPE1", t.artist}, {"TIT2", t.title}, {"TALB", t.album},  {"TRCK", t.track},
            {"TYER", t.year},   {"TCON", t.genre}, {"COMM", t.comment}};
}

}  // namespace

void set_v2(const std::vector<std::pair<std::string, RTags>> &files)
{
    // An empty list returns without starting Python.
    if (files.empty()) return;
    nlohmann::json spec = nlohmann::json::array();
    for (const auto &[path, tags] : files)
        spec.push_back({{"path", path}, {"tags", tagsjson(tags)}});
    // Frames with empty text are skipped, so RTags{"A", "T"} yields only TPE1 and TIT2; COMM needs
    // its own constructor for language and description.
    tagtest::python(R"(import sys, json
from mutagen.id3 import ID3, Frames, COMM
for item in json.loads(sys.argv[1]):
    t = ID3()
    for fid, text in item["tags"].items():
        if not text:
            continue
        if fid == "COMM":
            t.add(COMM(encoding=3, lang="eng", desc="", text=text))
        else:
            t.add(Frames[fid](encoding=3, text=text))
    t.save(item["path"], v1=0, v2_version=3)
)",
                    {spec.dump()});
}

void add_covers(const std::string &path, const std::vector<std::pair<int, std::string>> &covers)
{
    nlohmann::json spec = nlohmann::json::array();
    for (const auto &[type, file] : covers) spec.push_back({{"type", type}, {"file", file}});
    // An existing ID3v2 tag is kept and extended; the descriptions c0, c1, ... keep several covers
    // of one type as separate frames.
    tagtest::python(R"(import sys, json
from mutagen.id3 import ID3, APIC, ID3NoHeaderError
try:
    t = ID3(sys.argv[1])
except ID3NoHeaderError:
    t = ID3()
for i, c in enumerate(json.loads(sys.argv[2])):
    data = open(c["file"], "rb").read()
    mime = "image/png" if c["file"].endswith(".png") else "image/jpeg"
    t.add(APIC(encoding=3, mime=mime, type=c["type"], desc="c%d" % i, data=data))
t.save(sys.argv[1], v1=0, v2_version=3)
)",
                    {path, spec.dump()});
}

void append_v1(const std::string &path, const RTags &t)
{
    // The block starts all zero, so short fields end in NULs and byte 125 stays 0, which marks
    // byte 126 as the track.
    std::string block(128, '\0');
    block.replace(0, 3, "TAG");
    auto put = [&](size_t at, size_t width, const std::string &s) {
        // Copies at most width bytes over exactly that many, so the block stays 128 bytes: a
        // 40-character title fills bytes 3 to 32, and "T" changes only byte 3.
        block.replace(at, std::min(width, s.size()), s.substr(0, width));
    };
    put(3, 30, t.title);
    put(33, 30, t.artist);
    put(63, 30, t.album);
    put(93, 4, t.year);
    put(97, 28, t.comment);
    // Track "7" becomes byte 7; an empty track leaves 0.
    block[126] = static_cast<char>(t.track.empty() ? 0 : std::stoi(t.track));
    block[127] = static_cast<char>(255);
    vxtest::write_file(path, vxtest::read_file(path) + block);
}

void make_mp3(const std::string &path, const RTags *v2, const RTags *v1)
{
    put_mp3(path);
    if (v2) set_v2({{path, *v2}});
    if (v1) append_v1(path, *v1);
}

std::map<std::string, std::string> read_v2(const std::string &path)
{
    // load_v1=False keeps ID3v1 fields out; each APIC adds one to a count, multi-valued text is
    // joined with '/', and a file without ID3v2 prints {} so the map is empty.
    const std::string out = tagtest::python(R"(import sys, json
from mutagen.id3 import ID3, ID3NoHeaderError
try:
    t = ID3(sys.argv[1], load_v1=False)
except ID3NoHeaderError:
    print("{}")
    sys.exit(0)
d = {}
for f in t.values():
    if f.FrameID == "APIC":
        d["APIC"] = str(int(d.get("APIC", "0")) + 1)
    elif hasattr(f, "text"):
        d[f.FrameID] = "/".join(str(x) for x in f.text)
print(json.dumps(d))
)",
                                            {path});
    std::map<std::string, std::string> m;
    const nlohmann::json frames = nlohmann::json::parse(out);
    for (const auto &[k, v] : frames.items()) m[k] = v.get<std::string>();
    return m;
}

bool read_v1(const std::string &path, RTags &t)
{
    const std::string b = vxtest::read_file(path);
    // Needs at least 128 bytes with "TAG" at the start of the last 128.
    if (b.size() < 128 || b.compare(b.size() - 128, 3, "TAG") != 0) return false;
    // ID3v1 text is ISO-8859-1 (what the program writes and other readers take); UTF-8 from
    // writers that put it there stays.
    auto field = [&](size_t at, size_t width) {
        std::string s = b.substr(b.size() - 128 + at, width);
        // Cut at the first NUL, so the padding is dropped.
        return vx::utf8_else_latin1(s.substr(0, s.find('\0')));
    };
    t.title = field(3, 30);
    t.artist = field(33, 30);
    t.album = field(63, 30);
    t.year = field(93, 4);
    t.comment = field(97, 28);
    // Always turned into digits, so a block with no track reads back as "0"; genre is not read.
    t.track = std::to_string(static_cast<unsigned char>(b[b.size() - 2]));
    return true;
}

std::unique_ptr<TdynGrid> filelist(const std::vector<std::string> &paths)
{
    auto g = std::make_unique<TdynGrid>("ar_Dateien");
    g->setcolcount(5);
    g->setrowcount(static_cast<int>(std::max<size_t>(paths.size(), 1)));
    for (size_t i = 0; i < paths.size(); ++i) g->setcell(0, static_cast<int>(i), paths[i]);
    return g;
}

RDateijobHooks RecordingHooks::hooks()
{
    RDateijobHooks h;
    // Counts every call: with stopafter 3, calls 1 and 2 answer true, call 3 and later false. The
    // lambdas capture this, so the RecordingHooks must outlive the job.
    h.pos = [this](int32_t, int32_t, const std::string &) {
        ++steps;
        return stopafter < 0 || steps < stopafter;
    };
    h.addlog = [this](const std::string &m, const std::string &d) { log.emplace_back(m, d); };
    return h;
}

namespace {

void walk(const std::string &root, const std::string &rel, std::vector<std::string> &out)
{
    DIR *d = opendir((root + (rel.empty() ? "" : "/" + rel)).c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        const std::string r = rel.empty() ? n : rel + "/" + n;
        struct stat st;
        // lstat lists a symlink to a folder as a name instead of following it.
        if (lstat((root + "/" + r).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) walk(root, r, out);
        else out.push_back(r);
    }
    closedir(d);
}

}  // namespace

std::vector<std::string> tree(const std::string &dir)
{
    std::vector<std::string> out;
    walk(dir, "", out);
    // readdir has no fixed order, so the list is sorted before it is compared.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace fftest
