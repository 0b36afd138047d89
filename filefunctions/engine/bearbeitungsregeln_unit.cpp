/*
 * Applies a set of editing rules to a file name, working on Unicode code points so that positions
 * and lengths count characters, not bytes. schemaanwenden runs the rules in the order of
 * kregelfolge. Each rule runs only when its on flag is set and the text is still non-empty. The
 * result is then trimmed and converted back to UTF-8. Each rule takes its settings from the
 * options record and returns the text unchanged when those settings are out of range or give it
 * nothing to do. The character classes here know only ASCII and the German umlauts.
 */
#include "filefunctions/engine/bearbeitungsregeln_unit.h"

#include <cstdint>
#include <exception>
#include <vector>

#include "filefunctions/engine/codepoints_unit.h"

namespace {

using u32 = std::u32string;
using vx::ff::to_codepoints;

bool isdigit32(char32_t c) { return c >= U'0' && c <= U'9'; }
bool iscapital(char32_t c) { return c >= U'A' && c <= U'Z'; }
bool isletter(char32_t c)
{
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || c == U'ä' || c == U'ö' ||
           c == U'ü' || c == U'Ä' || c == U'Ö' || c == U'Ü';
}
char32_t raiseletter(char32_t c)
{
    // ASCII lower case sits 32 above upper case: 'a' (97) becomes 'A' (65).
    if (c >= U'a' && c <= U'z') return c - 32;
    if (c == U'ä') return U'Ä';
    if (c == U'ö') return U'Ö';
    if (c == U'ü') return U'Ü';
    return c;
}

// The first character of an option's text (0 when empty).
char32_t firstchar(const std::string &option)
{
    u32 t = to_codepoints(option);
    return t.empty() ? 0 : t[0];
}

// The text split into maximal runs of digits and of other characters.
struct Run {
    u32 text;
    bool digits;
};
std::vector<Run> splitruns(const u32 &s)
{
    std::vector<Run> runs;
    for (char32_t c : s) {
        bool d = isdigit32(c);
        // A new run starts whenever the digit class changes: "a12b3" gives "a", "12", "b" and "3".
        if (runs.empty() || runs.back().digits != d) runs.push_back({u32(), d});
        runs.back().text.push_back(c);
    }
    return runs;
}
u32 joinruns(const std::vector<Run> &runs)
{
    u32 out;
    for (const Run &r : runs) out += r.text;
    return out;
}
// Applies f to the chosen digit runs (0 the first, 1 the last, 2 every one).
template <class F> u32 ondigitruns(const u32 &s, int choice, F f)
{
    std::vector<Run> runs = splitruns(s);
    std::vector<size_t> digitruns;
    for (size_t i = 0; i < runs.size(); ++i)
        if (runs[i].digits) digitruns.push_back(i);
    // Without digits the text comes back as it was; any choice other than 0 or 1 treats every run.
    if (digitruns.empty()) return s;
    if (choice == 0) f(runs[digitruns.front()].text);
    else if (choice == 1) f(runs[digitruns.back()].text);
    else
        for (size_t i : digitruns) f(runs[i].text);
    return joinruns(runs);
}

// A run of digits as a number; a value beyond the signed 32-bit range reads as 0.
int64_t runvalue(const u32 &run)
{
    int64_t v = 0;
    for (char32_t c : run) {
        v = v * 10 + (c - U'0');
        // Checked after each digit, so v stays far inside int64: "007" gives 7, "3000000000" gives
        // 0.
        if (v > INT32_MAX) return 0;
    }
    return v;
}

u32 decimal(int64_t v) { return to_codepoints(std::to_string(v)); }

// ---- the rules; each gets a non-empty text ----

u32 due1(const RBearbeitungsregeln &o, const u32 &s)
{
    if (o.DUE_1a < 0 || o.DUE_1a > 2 || o.DUE_1b.empty() || o.DUE_1c.empty()) return s;
    char32_t from = firstchar(o.DUE_1b), to = firstchar(o.DUE_1c);
    // With DUE_1d both the text and the character are upper-cased, which matches regardless of
    // case while the original character is replaced: in "abcA", 'a' to 'x' with all hits gives
    // "xbcx".
    u32 key = o.DUE_1d ? vx::ff::upper(s) : s;
    char32_t k = o.DUE_1d ? vx::ff::upper(u32(1, from))[0] : from;
    std::vector<size_t> hits;
    for (size_t i = 0; i < key.size(); ++i)
        if (key[i] == k) hits.push_back(i);
    if (hits.empty()) return s;
    u32 out = s;
    if (o.DUE_1a == 0) out[hits.front()] = to;
    else if (o.DUE_1a == 1) out[hits.back()] = to;
    else
        for (size_t i : hits) out[i] = to;
    return out;
}

u32 due2(const RBearbeitungsregeln &o, const u32 &s)
{
    u32 find = to_codepoints(o.DUE_2a), by = to_codepoints(o.DUE_2b);
    if (find.empty()) return s;
    // The folds keep every character in its place, so hits in the folded text are hits in s.
    u32 key = o.DUE_2c ? vx::ff::upper(s) : s;
    if (o.DUE_2c) find = vx::ff::upper(find);
    u32 out;
    size_t i = 0;
    while (i < s.size()) {
        // Hits do not overlap and are found left to right: "aaa" with "aa" replaced by "b" gives
        // "ba".
        if (key.compare(i, find.size(), find) == 0) {
            out += by;
            i += find.size();
        } else {
            out.push_back(s[i++]);
        }
    }
    return out;
}

u32 due3(const RBearbeitungsregeln &o, const u32 &s)
{
    u32 by = to_codepoints(o.DUE_3a);
    u32 out = s;
    // One pass per separator, so the replacement text meets the later passes: with DUE_3a "a~",
    // "x-y" becomes "xa~y" and then "xaa~y".
    for (char32_t sep : {U'-', U'_', U'~'}) {
        u32 next;
        for (char32_t c : out) {
            if (c == sep) next += by;
            else next.push_back(c);
        }
        out = next;
    }
    return out;
}

u32 due17(const RBearbeitungsregeln &o, const u32 &s)
{
    u32 a = to_codepoints(o.DUE_17a), b = to_codepoints(o.DUE_17b);
    if (a.empty() || b.empty()) return s;
    size_t p = s.find(a), q = s.find(b);
    if (p == u32::npos || q == u32::npos) return s;
    size_t e = q + b.size() - 1;  // last character of the first b
    // Cuts from the first a through the end of the first b, but only when a is not at the start
    // and b ends at or after it: "Song (live) x" with "(" and ")" gives "Song  x".
    if (p == 0 || e < p) return s;
    u32 out = s.substr(0, p) + s.substr(e + 1);
    return out.empty() ? s : out;
}

u32 due4(const RBearbeitungsregeln &o, const u32 &s)
{
    size_t d = 0;
    while (d < s.size() && !isdigit32(s[d])) ++d;
    if (d == s.size()) return s;
    // "Track 05 Intro" gives "05 Intro" with 0 and "Track " with 1; a digit at the start empties
    // the text for 1, which stops the later rules.
    if (o.DUE_4a == 0) return s.substr(d);
    if (o.DUE_4a == 1) return s.substr(0, d);
    return s;
}

u32 due6(const RBearbeitungsregeln &o, const u32 &s)
{
    if (o.DUE_6a < 0 || o.DUE_6a > 2 || o.DUE_6c < 0 || o.DUE_6c > 1 || o.DUE_6b <= 0) return s;
    // Leading zeros are lost and results may go negative: "a09" + 1 gives "a10", "007" + 1 gives
    // "8", and "3" - 5 gives "-2".
    int64_t delta = o.DUE_6c == 0 ? o.DUE_6b : -int64_t(o.DUE_6b);
    return ondigitruns(s, o.DUE_6a, [&](u32 &run) { run = decimal(runvalue(run) + delta); });
}

u32 due5(const RBearbeitungsregeln &o, const u32 &s)
{
    if (o.DUE_5a < 0 || o.DUE_5a > 2 || o.DUE_5b <= 0) return s;
    size_t width = static_cast<size_t>(o.DUE_5b);
    return ondigitruns(s, o.DUE_5a, [&](u32 &run) {
        // Pads with zeros up to the width but only removes zeros above it: width 3 turns "7" into
        // "007", and width 2 leaves "123" unchanged.
        if (run.size() < width) run.insert(0, width - run.size(), U'0');
        while (run.size() > width && run[0] == U'0') run.erase(0, 1);
    });
}

u32 due16(const RBearbeitungsregeln &o, const u32 &s)
{
    if (o.DUE_16a < 0 || o.DUE_16a > 2) return s;
    return ondigitruns(s, o.DUE_16a, [](u32 &run) { run.clear(); });
}

u32 due7(const RBearbeitungsregeln &o, const u32 &s)
{
    if (o.DUE_7a < 0 || o.DUE_7a > 2 || o.DUE_7b < 0 || o.DUE_7b > 1) return s;
    auto opens = [](char32_t c) { return c == U'(' || c == U'[' || c == U'{'; };
    auto closes = [](char32_t c) { return c == U')' || c == U']' || c == U'}'; };
    std::vector<bool> drop(s.size(), false);
    size_t i = 0;
    while (i < s.size()) {
        if (!opens(s[i])) {
            ++i;
            continue;
        }
        size_t c = i + 1;
        while (c < s.size() && !closes(s[c])) ++c;
        if (c == s.size()) break;  // an unclosed pair
        bool empty = c == i + 1, digits = !empty;
        for (size_t k = i + 1; k < c; ++k)
            if (!isdigit32(s[k])) digits = false;
        // 0 takes pairs holding only digits, 1 takes empty pairs, 2 takes every pair. Only the
        // brackets go and the contents stay: "(01) Song" with 0 gives "01 Song".
        bool chosen = o.DUE_7a == 2 || (o.DUE_7a == 0 && digits) || (o.DUE_7a == 1 && empty);
        if (o.DUE_7b == 0 && i > 2) chosen = false;  // "vorn": opening at position 1 to 3
        if (chosen) drop[i] = drop[c] = true;
        i = c + 1;
    }
    u32 out;
    for (size_t k = 0; k < s.size(); ++k)
        if (!drop[k]) out.push_back(s[k]);
    return out;
}

u32 due8(const u32 &s)
{
    u32 out;
    for (char32_t c : s)
        if (!(c == U' ' && !out.empty() && out.back() == U' ')) out.push_back(c);
    return out;
}

u32 due9(const RBearbeitungsregeln &o, const u32 &s)
{
    if (o.DUE_9a.empty()) return s;
    const char32_t sep = firstchar(o.DUE_9a);
    // One pass over the text: an insertion never changes which characters are looked at, and
    // the character before a capital is always the text's own.
    u32 out;
    out.reserve(s.size() + s.size() / 2);
    size_t i = 0;
    while (i < s.size()) {
        const char32_t c = s[i++];
        if (!iscapital(c)) {
            out.push_back(c);
            continue;
        }
        // The scan moves on by two from here: past the inserted text and the capital, or, with
        // nothing inserted, past the capital and the character after it unexamined.
        const bool insert = i == 1 || s[i - 2] != sep;
        if (insert) out.push_back(sep);
        out.push_back(c);
        if (!insert && i < s.size()) out.push_back(s[i++]);
    }
    return out;
}

u32 due10(const RBearbeitungsregeln &o, const u32 &s)
{
    switch (o.DUE_10a) {
    case 0:
    case 1: {
        u32 out = vx::ff::lower(s);
        bool inword = false;
        for (char32_t &c : out) {
            if (!isletter(c)) {
                inword = false;
                continue;
            }
            if (!inword) {
                c = raiseletter(c);
                // Mode 0 stops after the first raised letter and leaves the rest lower-case. Mode
                // 1 raises each letter after a non-letter, so "3rd" becomes "3Rd".
                if (o.DUE_10a == 0) break;
            }
            inword = true;
        }
        return out;
    }
    case 2: return vx::ff::upper(s);
    case 3: return vx::ff::lower(s);
    default: return s;
    }
}

u32 due11(const RBearbeitungsregeln &o, const u32 &s)
{
    u32 add = to_codepoints(o.DUE_11b);
    if (add.empty()) return s;
    if (o.DUE_11a == 0) return add + s;
    if (o.DUE_11a == 1) return s + add;
    return s;
}

u32 due12(const RBearbeitungsregeln &o, const u32 &s)
{
    // DUE_12a counts from 1: "abc" with 2 gives "ac". With DUE_12b set, the character goes only if
    // it equals DUE_12b's first character.
    if (o.DUE_12a <= 0 || s.size() < static_cast<size_t>(o.DUE_12a)) return s;
    size_t p = static_cast<size_t>(o.DUE_12a) - 1;
    if (!o.DUE_12b.empty() && firstchar(o.DUE_12b) != s[p]) return s;
    u32 out = s;
    out.erase(p, 1);
    return out;
}

u32 due13(const RBearbeitungsregeln &o, const u32 &s)
{
    u32 ins = to_codepoints(o.DUE_13b);
    // DUE_13a counts the characters before the insertion, from 0 up to the length: "abc" with 3
    // and "x" gives "abcx".
    if (o.DUE_13a < 0 || ins.empty() || s.size() < static_cast<size_t>(o.DUE_13a)) return s;
    u32 out = s;
    out.insert(static_cast<size_t>(o.DUE_13a), ins);
    return out;
}

u32 due14(const u32 &s)
{
    auto issep = [](char32_t c) { return c == U'-' || c == U'_' || c == U'~'; };
    std::vector<u32> elements(1);
    for (size_t i = 0; i < s.size(); ++i) {
        if (!issep(s[i])) {
            elements.back().push_back(s[i]);
            continue;
        }
        // A separator at the start or right after another one opens no new element.
        if (i > 0 && !issep(s[i - 1])) elements.emplace_back();
    }
    for (u32 &e : elements) e = vx::ff::trim32(e);
    // Swaps the first and last element and joins them with " - ": "Artist-Title" gives "Title -
    // Artist", and a single element is only trimmed.
    std::swap(elements.front(), elements.back());
    u32 out;
    for (const u32 &e : elements) {
        if (!out.empty()) out += U" - ";
        out += e;
    }
    return out;
}

u32 due15(const u32 &s)
{
    static const u32 www = U"WWW.", http = U"HTTP";
    u32 out, window;
    std::vector<bool> copied;  // of the characters in the window
    bool dropping = false;
    for (char32_t c : s) {
        window.push_back(c);
        copied.push_back(!dropping);
        if (window.size() > 4) {
            window.erase(0, 1);
            copied.erase(copied.begin());
        }
        if (dropping) {
            if (c == U' ') dropping = false;
        } else {
            out.push_back(c);
        }
        if (window.size() == 4) {
            u32 key = vx::ff::upper(window);
            if (key == www || key == http) {
                // Only the characters of the four that reached the result leave it again.
                size_t n = 0;
                for (bool b : copied) n += b ? 1 : 0;
                out.erase(out.size() - n);
                for (size_t k = 0; k < copied.size(); ++k) copied[k] = false;
                dropping = true;
            }
        }
    }
    return out;
}

u32 applyrule(int n, const RBearbeitungsregeln &o, const u32 &s)
{
    switch (n) {
    case 1: return due1(o, s);
    case 2: return due2(o, s);
    case 3: return due3(o, s);
    case 4: return due4(o, s);
    case 5: return due5(o, s);
    case 6: return due6(o, s);
    case 7: return due7(o, s);
    case 8: return due8(s);
    case 9: return due9(o, s);
    case 10: return due10(o, s);
    case 11: return due11(o, s);
    case 12: return due12(o, s);
    case 13: return due13(o, s);
    case 14: return due14(s);
    case 15: return due15(s);
    case 16: return due16(o, s);
    case 17: return due17(o, s);
    // Numbers outside 1 to 17 change nothing.
    default: return s;
    }
}

}  // namespace

bool schemaanwenden(const RBearbeitungsregeln &options, std::string_view text, std::string &result)
{
    try {
        u32 s = to_codepoints(text);
        for (int n : kregelfolge)
            if (options.on[static_cast<size_t>(n)] && !s.empty()) s = applyrule(n, options, s);
        result = vx::ff::to_utf8(vx::ff::trim32(s));
        return true;
    } catch (const std::exception &) {
        result.clear();
        return false;
    }
}
