/*
 * Window-free helpers of the tag editor: they format the texts of the file box, derive names from
 * tags or file names, convert stored multi-value fields to shown text and back, build group and
 * marker strings, rename the loaded file and decide whether a tag may be written back. The
 * functions keep no state. fielddisplaytext and fieldsavevalue work as a pair: the first builds
 * the shown text, and the second maps an edited text back to the stored form.
 */
#include "tageditor/tageditor_logic_unit.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "core/dateitypen_unit.h"
#include "core/os_api_unit.h"
#include "core/stringutil_unit.h"
#include "platform/strutil.h"
#include "tags/tag_definitions_unit.h"

namespace vx::tageditor {

std::string filetypetext(std::string_view path)
{
    size_t dot = path.rfind('.');
    // The text includes the "." itself. A path without a dot gives an empty type, but the
    // extension lists are still checked against the full path.
    std::string t = dot == std::string_view::npos ? std::string()
                                                  : uppercaseumlaut(trimctl(path.substr(dot)));
    std::string p(path);
    if (extinlist(p, ext_audio)) t += " (Audio)";
    if (extinlist(p, ext_video)) t += " (Video)";
    if (extinlist(p, ext_image)) t += " (Image)";
    return t;
}

std::string filesizetext(int64_t bytes)
{
    // Hundredths of a MiB rounded half to even, printed with integers only (no locale).
    double mb = static_cast<double>(bytes) / 1048576.0;
    // 1572864 bytes are 1.5 MiB, so h = 150 and the text is "1,50 MB"; nearbyint rounds in the
    // current mode, which is half to even by default. The sign is split off so that h / 100 and h
    // % 100 stay non-negative: -1572864 gives "-1,50 MB".
    long long h = std::llrint(std::nearbyint(mb * 100.0));
    bool neg = h < 0;
    if (neg) h = -h;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%lld,%02lld MB", neg ? "-" : "", h / 100, h % 100);
    return buf;
}

std::string filedatetext(int64_t unixtime)
{
    time_t t = static_cast<time_t>(unixtime);
    struct tm tm {};
    // tm_mon counts from 0 and tm_year from 1900, hence the corrections below.
    localtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", tm.tm_mday, tm.tm_mon + 1,
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

void splitartisttitle(std::string_view s, std::string &artist, std::string &title)
{
    artist.clear();
    title.clear();
    bool after = false;
    for (char c : s) {
        // Every "-" switches to the title and is dropped: "A - B" gives artist "A" and title "B",
        // and "A-B-C" gives title "BC".
        if (c == '-') {
            after = true;
            continue;
        }
        (after ? title : artist) += c;
    }
    artist = trimctl(artist);
    title = trimctl(title);
    // A name without a "-", such as "Song", ends up as title "Song" with no artist.
    if (title.empty()) {
        title = artist;
        artist.clear();
    }
}

namespace {

std::string pick(std::string_view extended, std::string_view simple)
{
    std::string e = trimctl(extended);
    // The extended value wins unless it trims to nothing.
    return e.empty() ? trimctl(simple) : e;
}

}  // namespace

std::string tagdisplayname(std::string_view title2, std::string_view title1,
                           std::string_view artist2, std::string_view artist1,
                           std::string_view loadedfile)
{
    std::string title = pick(title2, title1), artist = pick(artist2, artist1);
    if (!artist.empty() && !title.empty()) return artist + " - " + title;
    if (!artist.empty()) return artist;
    if (!title.empty()) return title;
    return filenamewithoutext(loadedfile);
}

std::string renameproposal(std::string_view title2, std::string_view title1,
                           std::string_view artist2, std::string_view artist1,
                           std::string_view loadedfile)
{
    auto clean = [](const std::string &v) {
        // Each value passes through stripcontrolchars and then validfilename with a blank as the
        // replacement before the parts are joined.
        return validfilename(stripcontrolchars(v, false), ' ');
    };
    std::string title = clean(pick(title2, title1)), artist = clean(pick(artist2, artist1));
    std::string proposal = artist;
    if (!artist.empty()) proposal += " - ";
    proposal += title;
    // Artist "X", title "Y" and file "/m/a.mp3" give "X - Y.mp3". A proposal that trims to nothing
    // comes back empty, without the extension.
    if (trimctl(proposal).empty()) return {};
    size_t dot = loadedfile.rfind('.');
    if (dot != std::string_view::npos) proposal += loadedfile.substr(dot);
    return proposal;
}

RenameResult renamefile(const std::string &loadedfile, const std::string &newname,
                        std::string &newpath, RenameReport *report)
{
    newpath.clear();
    // With no "/", rfind gives npos and npos + 1 wraps to 0, so the whole path is the current
    // name.
    std::string current = loadedfile.substr(loadedfile.rfind('/') + 1);
    if (newname == current) return RenameResult::Unchanged;
    if (!issafepathpart(newname)) return RenameResult::BadName;
    auto extkey = [](std::string_view name) {
        size_t dot = name.rfind('.');
        // The extension is compared trimmed and upper-cased, so "a.mp3" may become "b.MP3"; names
        // without a dot share the empty key.
        return dot == std::string_view::npos ? std::string()
                                             : "." + vx::ascii_upper(trimctl(name.substr(dot + 1)));
    };
    if (extkey(newname) != extkey(current)) return RenameResult::ExtensionChanged;
    size_t slash = loadedfile.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".")
                                                    : loadedfile.substr(0, slash);
    std::string target = folder + "/" + newname;
    RenameReport how;
    const bool moved = movefile(loadedfile, target, true, &how);
    if (report) *report = how;
    // The report is checked in this order: a kept old name comes before a private name, and only a
    // move with neither counts as a plain failure.
    if (!moved && how.bothnames) {
        newpath = target;
        return RenameResult::BothNames;
    }
    if (!moved && !how.aside.empty()) {
        newpath = how.aside;
        return RenameResult::KeptAside;
    }
    if (!moved) return RenameResult::Failed;
    newpath = target;
    return RenameResult::Renamed;
}

std::string fielddisplaytext(std::string_view value, bool keeplinebreaks)
{
    std::string out;
    size_t start = 0;
    // The <= makes the piece after the last NUL count too, and an empty value runs once. "a\0\0b"
    // gives "a; b", because empty pieces add no separator.
    while (start <= value.size()) {
        size_t end = value.find('\0', start);
        if (end == std::string_view::npos) end = value.size();
        std::string piece = stripcontrolchars(std::string(value.substr(start, end - start)),
                                              keeplinebreaks);
        if (!piece.empty()) {
            if (!out.empty()) out += vx::tags::kValueSeparator;
            out += piece;
        }
        start = end + 1;
    }
    return out;
}

std::string fieldsavevalue(std::string_view read, std::string_view shown, std::string_view now)
{
    // An unedited field returns the exact bytes that were read, so control characters stripped
    // only for display are not lost.
    if (now == shown) return std::string(read);
    std::string out(now);
    if (read.find('\0') == std::string_view::npos) return out;
    for (size_t at = out.find(vx::tags::kValueSeparator); at != std::string::npos;
         at = out.find(vx::tags::kValueSeparator, at + 1))
        out.replace(at, vx::tags::kValueSeparator.size(), 1, '\0');
    return out;
}

std::vector<std::string> splitgroups(std::string_view text)
{
    std::vector<std::string> out;
    // The appended "/" flushes the last piece inside the loop: " Rock / Pop//" gives "Rock" and
    // "Pop".
    std::string t = trimctl(text) + "/";
    size_t start = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '/') continue;
        std::string piece = trimctl(std::string_view(t).substr(start, i - start));
        if (!piece.empty()) out.push_back(piece);
        start = i + 1;
    }
    return out;
}

std::string joingroups(const std::vector<std::string> &names)
{
    std::string out;
    for (const std::string &n : names) {
        std::string t = trimctl(n);
        if (t.empty()) continue;
        if (!out.empty()) out += "/";
        out += t;
    }
    return out;
}

std::string addmarkerletter(std::string_view marker, char letter)
{
    // The search covers the whole text, brackets included.
    if (marker.find(letter) != std::string_view::npos) return std::string(marker);
    std::string m(marker);
    for (char &c : m)
        if (c == '[' || c == ']') c = ' ';
    std::string out(1, '[');
    out += trimctl(m);
    out += letter;
    out += ']';
    return out;
}

int progresspercent(int64_t total, int64_t done)
{
    if (total <= 0) return 0;
    // Computed in double, so done * 100 cannot overflow; total 3 and done 1 give 33.33, which
    // rounds to 33.
    return static_cast<int>(
        std::nearbyint(static_cast<double>(done) / static_cast<double>(total) * 100.0));
}

std::string rawframetext(std::string_view text)
{
    std::string out;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        // Bytes outside 32..126 are dropped, including every byte of a multi-byte UTF-8 character.
        if (u >= 32 && u <= 126) out += c;
    }
    return trimctl(out);
}

std::string coverexportname(std::string_view loadedfile, std::string_view ext)
{
    size_t slash = loadedfile.rfind('/');
    size_t dot = loadedfile.rfind('.');
    std::string_view base = loadedfile;
    // A dot counts only inside the last path part: "/a.b/c" with ".jpg" gives "/a.b/c_Cover.jpg".
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
        base = loadedfile.substr(0, dot);
    return std::string(base) + "_Cover" + std::string(ext);
}

bool maywrite(const RTagLoadState &s) { return s.writable && s.loaded && !s.incomplete; }

std::string notsavedreason(const RTagLoadState &s, const std::string &kind)
{
    // There is no message when the tag is not writable or may be written. Otherwise a failed read
    // takes precedence over an incomplete one.
    if (!s.writable || maywrite(s)) return {};
    if (!s.loaded)
        return "Der Tag wurde nicht gespeichert " + kind + ", weil er nicht gelesen werden konnte" +
               (s.reason.empty() ? std::string() : " (" + s.reason + ")");
    return "Der Tag wurde nicht gespeichert " + kind +
           ", weil er nicht vollständig gelesen werden konnte; er bleibt unverändert" +
           (s.reason.empty() ? std::string() : " (" + s.reason + ")");
}

}  // namespace vx::tageditor
