/*
 * Loads a settings file into a vector of Line records, one per physical line, each holding its raw
 * text and its own line end, so a save writes back unchanged lines exactly as read. parse splits
 * and classifies the lines, then reindex stamps each line with the index of the nearest section
 * header above it; find_key and in_section match keys to sections through that index. Writes edit
 * or insert Line records and set dirty_, and UpdateFile joins raw text and line ends and replaces
 * the file atomically. Any change that shifts positions in lines_ must be followed by reindex, or
 * keys point at the wrong headers.
 */
#include "platform/inifile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/atomicwrite.h"
#include "platform/fdio.h"
#include "platform/messagesink.h"
#include "platform/strutil.h"

namespace vx {

namespace {

constexpr size_t npos = std::string::npos;

// Folds only ASCII A–Z to lower case; other bytes must match exactly. For example, "Colors" and
// "COLORS" match, but "Ä" and "ä" do not. Names of different length fail at once.
bool same_name(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

bool has_line_break(std::string_view s)
{
    // The explicit length 3 makes the NUL part of the set; a plain literal would end at the NUL.
    // Any of these bytes in a name or value would split or cut the line when it is written.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != npos;
}

// Reads a whole regular file. Returns 0, or the errno value (ENOENT for a missing file).
int read_whole_file(const std::string &path, std::string &out)
{
    // When the descriptor is invalid, errno is returned as the reason; ENOENT lets the constructor
    // treat a missing file as empty.
    UniqueFd fd = open_regular(path);
    if (!fd.valid()) return errno;
    out.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = read_retry(fd.get(), buf, sizeof buf);
        // A failed read returns errno and leaves `out` holding only the part read so far; a return
        // of 0 ends the loop at end of file.
        if (n < 0) return errno;
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return 0;
}

}  // namespace

IniFile::IniFile(std::string filename) : filename_(std::move(filename))
{
    std::string text;
    int err = read_whole_file(filename_, text);
    // For a missing file ok_ stays true and lines_ stays empty, so the first save creates the
    // file.
    if (err == ENOENT) return;
    if (err != 0) {
        // With ok_ false, UpdateFile refuses to write, so an unreadable file is never replaced by
        // an empty one.
        ok_ = false;
        error_ = "cannot read " + filename_ + ": " + std::strerror(err);
        return;
    }
    parse(text);
}

IniFile::~IniFile()
{
    // A destructor cannot return a failure, so a failed save is reported through show_message with
    // the reason in error_.
    if (dirty_ && !UpdateFile()) show_message(MsgKind::Error, error_);
}

void IniFile::parse(const std::string &text)
{
    size_t at = 0;
    bool first_eol = true;
    while (at < text.size()) {
        // CR and LF each end a line, and CR followed by LF counts as one line end. For example,
        // "a\r\nb" gives "a" with eol "\r\n", then "b" with eol "".
        size_t stop = text.find_first_of("\r\n", at);
        Line l;
        if (stop == npos) {
            l.raw = text.substr(at);
            at = text.size();
        } else {
            l.raw = text.substr(at, stop - at);
            size_t len = (text[stop] == '\r' && stop + 1 < text.size() && text[stop + 1] == '\n')
                             ? 2
                             : 1;
            l.eol = text.substr(stop, len);
            at = stop + len;
            // eol_ takes the first line end found in the file and is used for every line added
            // later. A file with no line end keeps the default "\n".
            if (first_eol) eol_ = l.eol;
            first_eol = false;
        }
        // A UTF-8 byte-order mark before the first line is not part of its text.
        if (lines_.empty() && l.raw.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            bom_ = true;
            l.raw.erase(0, 3);
        }
        std::string_view t = trim_view(l.raw);
        // A section is any trimmed line that starts with '[' and ends with ']'. For example, "[
        // Main ]" gives the name "Main", and "[]" gives an empty name.
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            l.kind = Kind::Section;
            l.name = trim_view(t.substr(1, t.size() - 2));
        } else if (!t.empty() && t[0] != ';' && t[0] != '#') {
            size_t eq = t.find('=');
            // A line with no '=' or with nothing before the '=' stays Kind::Other and is kept as
            // raw text.
            if (eq != npos && !trim_view(t.substr(0, eq)).empty()) {
                l.kind = Kind::Key;
                l.name = trim_view(t.substr(0, eq));
                // The value is everything after the "=" as it stands in the line.
                size_t raw_eq = l.raw.find('=');
                l.value = l.raw.substr(raw_eq + 1);
            }
        }
        lines_.push_back(std::move(l));
    }
    reindex();
}

// Each line gets the index of the nearest Section line at or above it; lines before any header get
// npos. Each repeated header starts its own block.
void IniFile::reindex()
{
    size_t current = npos;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == Kind::Section) current = i;
        lines_[i].section = current;
    }
}

bool IniFile::in_section(const Line &l, std::string_view section) const
{
    // The comparison is by name, so keys under two separate "[A]" headers both belong to section
    // A.
    return l.section != npos && same_name(lines_[l.section].name, section);
}

size_t IniFile::find_key(std::string_view section, std::string_view key) const
{
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line &l = lines_[i];
        // The first match in file order wins, so later copies of a key are invisible to reads.
        // Keys above the first header never match any section.
        if (l.kind == Kind::Key && same_name(l.name, key) && in_section(l, section)) return i;
    }
    return npos;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view def) const
{
    size_t i = find_key(section, key);
    return i == npos ? std::string(def) : lines_[i].value;
}

int64_t IniFile::ReadInteger(std::string_view section, std::string_view key, int64_t def) const
{
    size_t i = find_key(section, key);
    if (i == npos) return def;
    // The value is trimmed before conversion, and def is handed to int64_or as the fallback.
    return int64_or(trim_view(lines_[i].value), def);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const
{
    size_t i = find_key(section, key);
    if (i == npos || lines_[i].value.empty()) return def;
    // Only the first character counts. "1", "10" and "1x" read true; "0", "true" and " 1" (leading
    // blank) read false.
    return lines_[i].value[0] == '1';
}

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    // Emptiness, ']' and '=' are checked on the trimmed names, while line breaks are checked on
    // the untrimmed arguments. A key starting with '[', ';' or '#' would read back as a section or
    // comment.
    std::string_view sec = trim_view(section), k = trim_view(key);
    if (sec.empty() || k.empty() || has_line_break(section) || has_line_break(key) ||
        has_line_break(value) || sec.find(']') != npos || k.find('=') != npos || k[0] == '[' ||
        k[0] == ';' || k[0] == '#')
        return false;

    size_t i = find_key(sec, k);
    if (i != npos) {
        Line &l = lines_[i];
        // An unchanged value returns true without setting dirty_, so no save follows.
        if (l.value == value) return true;
        l.value = value;
        // The line is rebuilt from the stored name and the new value, so the original spacing is
        // lost. For example, "  Width = 3" becomes "Width=5"; its line end is kept.
        l.raw = l.name + "=" + l.value;
        dirty_ = true;
        return true;
    }
    Line nl;
    nl.kind = Kind::Key;
    nl.name = k;
    nl.value = value;
    nl.raw = nl.name + "=" + nl.value;
    nl.eol = eol_;

    // After the last key of the first block of the section, else right after its header.
    size_t header = npos, insert_at = npos;
    // Only the first header with the section's name is used. Later blocks of the same name get no
    // new keys.
    for (size_t j = 0; j < lines_.size(); ++j) {
        if (lines_[j].kind == Kind::Section && same_name(lines_[j].name, sec)) {
            header = j;
            break;
        }
    }
    if (header != npos) {
        insert_at = header + 1;
        // The new key goes after the last key of the block, ahead of any trailing blank or comment
        // lines. For example, with "[A]", "x=1", a blank line and "[B]" at 0..3, insert_at is 2.
        for (size_t j = header + 1; j < lines_.size() && lines_[j].kind != Kind::Section; ++j)
            if (lines_[j].kind == Kind::Key) insert_at = j + 1;
    }
    auto give_eol = [&](size_t before) {
        // When the line before the insertion point has no line end (the last line of a file
        // without a final break), it gets eol_, so the new line does not join it.
        if (before > 0 && lines_[before - 1].eol.empty()) lines_[before - 1].eol = eol_;
    };
    if (insert_at != npos) {
        give_eol(insert_at);
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert_at), std::move(nl));
    } else {
        give_eol(lines_.size());
        // A blank separator line is added before the new header unless the file is empty or
        // already ends in a blank line.
        if (!lines_.empty() && !trim_view(lines_.back().raw).empty()) {
            Line blank;
            blank.eol = eol_;
            lines_.push_back(blank);
        }
        Line h;
        h.kind = Kind::Section;
        h.name = sec;
        h.raw = "[" + h.name + "]";
        h.eol = eol_;
        lines_.push_back(std::move(h));
        lines_.push_back(std::move(nl));
    }
    // Inserting shifts the indices, so the section indices must be recomputed.
    reindex();
    dirty_ = true;
    return true;
}

bool IniFile::WriteInteger(std::string_view section, std::string_view key, int64_t value)
{
    return WriteString(section, key, std::to_string(value));
}

bool IniFile::WriteBool(std::string_view section, std::string_view key, bool value)
{
    // "1"/"0" match ReadBool's first-character test.
    return WriteString(section, key, value ? "1" : "0");
}

bool IniFile::SectionExists(std::string_view section) const
{
    for (const Line &l : lines_)
        if (l.kind == Kind::Section && same_name(l.name, section)) return true;
    return false;
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const
{
    return find_key(section, key) != npos;
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const
{
    std::vector<std::string> keys;
    for (const Line &l : lines_) {
        if (l.kind != Kind::Key || !in_section(l, section)) continue;
        bool seen = false;
        // Duplicates are dropped case-insensitively, and the first spelling in the file is kept.
        for (const auto &k : keys) seen = seen || same_name(k, l.name);
        if (!seen) keys.push_back(l.name);
    }
    return keys;
}

std::vector<std::string> IniFile::ReadSections() const
{
    std::vector<std::string> names;
    for (const Line &l : lines_) {
        if (l.kind != Kind::Section) continue;
        bool seen = false;
        for (const auto &n : names) seen = seen || same_name(n, l.name);
        if (!seen) names.push_back(l.name);
    }
    return names;
}

std::vector<std::string> IniFile::ReadSectionValues(std::string_view section) const
{
    std::vector<std::string> out;
    // Each value comes from ReadString, so a key that appears twice shows its first value.
    for (const auto &k : ReadSection(section)) out.push_back(k + "=" + ReadString(section, k, ""));
    return out;
}

void IniFile::EraseSection(std::string_view section)
{
    std::vector<Line> kept;
    kept.reserve(lines_.size());
    bool erasing = false;
    for (Line &l : lines_) {
        // Every block whose header matches is dropped: the header and all lines up to the next
        // header of another name. Lines above the first header are always kept.
        if (l.kind == Kind::Section) erasing = same_name(l.name, section);
        if (erasing) {
            dirty_ = true;
            continue;
        }
        kept.push_back(std::move(l));
    }
    lines_ = std::move(kept);
    reindex();
}

void IniFile::DeleteKey(std::string_view section, std::string_view key)
{
    // Each erase shifts the indices and is followed by reindex, which find_key depends on. The
    // loop ends only when no copy of the key is left in any matching block.
    for (size_t i; (i = find_key(section, key)) != npos;) {
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
        reindex();
        dirty_ = true;
    }
}

bool IniFile::UpdateFile()
{
    if (!ok_) {
        if (error_.empty()) error_ = "cannot read " + filename_;
        return false;
    }
    if (!dirty_) return true;
    // The byte-order mark is written again only if the file had one when read.
    std::string text = bom_ ? "\xEF\xBB\xBF" : "";
    for (const Line &l : lines_) {
        text += l.raw;
        text += l.eol;
    }
    std::string err;
    if (!write_file_atomic(filename_, text, &err)) {
        // dirty_ stays set, so a later call or the destructor tries the save again.
        error_ = err;
        return false;
    }
    dirty_ = false;
    return true;
}

}  // namespace vx
