/*
 * Picks which duplicates to list for removal. setpriorities gives each table row a priority from
 * the preferred, avoided and excluded folder lists. autoselectgroups then gathers the rows of
 * every group up to maxgroup, and selectgroup keeps one file per group and writes the others as
 * list lines. The host receives the log, the progress steps and the lines; a false step stops the
 * run and records the stage in stoppedstage. listline and appendlistline apply the same line rules
 * when a list file is written directly.
 */
#include "duplicates/engine/auswerten_auto_unit.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <utility>

#include "core/os_api_unit.h"
#include "core/stringutil_unit.h"
#include "core/textfile_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "duplicates/engine/dpgroups_unit.h"
#include "platform/strutil.h"
#include "table/dyngrid_unit.h"

using namespace auswerten_auto_unit;

namespace autoselect {

namespace {

// Table columns used: path, size, group number and priority; the priority is kept as text.
constexpr int colpath = 0, colsize = 2, colgroup = 3, colprio = 4;

int32_t cellint(const TdynGrid &t, int col, int row, int32_t fallback)
{
    // A cell that is not a number gives fallback.
    return vx::int32_or(t.getcell(col, row), fallback);
}

// The size of a row: cell 2, or, when that is below 1 or no number, the size on disk, which is
// written back ("-1" when it cannot be read: such a file is never the one kept).
int64_t rowsize(TdynGrid &t, int row)
{
    int64_t size = 0;
    if (vx::parse_int64(t.getcell(colsize, row), size) && size >= 1) return size;
    try {
        size = getfilesize(t.getcell(colpath, row));
    } catch (const EFOpenError &) {
        size = -1;
    }
    t.setcell(colsize, row, std::to_string(size));
    return size;
}

bool haslinebreak(const std::string &s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

std::string listpath(const std::string &configdir) { return configdir + "/" + dpautowahldatei; }

// kcomment prefixes "# " and turns line breaks into spaces; kempty ignores text; any other kind is
// written verbatim and refuses text with a line break, which would split one path over two lines.
bool listline(int kind, const std::string &text, std::string &line)
{
    switch (kind) {
    case kcomment:
        line = "# " + text;
        std::replace(line.begin(), line.end(), '\r', ' ');
        std::replace(line.begin(), line.end(), '\n', ' ');
        return true;
    case kempty: line.clear(); return true;
    default:
        if (haslinebreak(text)) return false;
        line = text;
        return true;
    }
}

bool appendlistline(const std::string &file, int kind, const std::string &text, std::string &error)
{
    std::string line;
    if (!listline(kind, text, line)) {
        error = rspathwithlinebreak.str() + " " + text;
        return false;
    }
    try {
        struct stat st;
        // Writes one line per call; input/output errors come back as text in error instead of
        // propagating.
        TTextFileWriter w(file, stat(file.c_str(), &st) == 0);
        w.WriteLine(line);
        w.Close();
    } catch (const EInOutError &e) {
        error = e.what();
        return false;
    }
    return true;
}

// Only the untrimmed first character is tested for '#', so "  # x" counts as a path.
bool islistpath(const std::string &line) { return !trimctl(line).empty() && line[0] != '#'; }

int32_t countlistlines(const std::string &file)
{
    TTextFileReader r(file);
    int32_t n = 0;
    // Reads at least once, so an empty file gives one blank line and a count of 0.
    do {
        std::string line;
        r.ReadLine(line);
        if (islistpath(line)) ++n;
    } while (!r.Eof());
    return n;
}

std::string formatmb(int64_t bytes)
{
    char buf[64];
    // Binary megabytes with two decimals: 1572864 bytes give "1.50".
    double mb = static_cast<double>(bytes) / 1048576.0;
    auto r = std::to_chars(buf, buf + sizeof buf, mb, std::chars_format::fixed, 2);
    return std::string(buf, r.ptr);
}

bool setpriorities(TdynGrid &table, const RAutoSelectDirs &dirs, IAutoSelectHost &host,
                   int &stoppedstage)
{
    host.log("doppelte suchen (autom. Auswahl vorbereiten");
    int rows = table.getrowcount();
    // Every row starts at 0, so rows outside all lists stay neutral.
    for (int r = 0; r < rows; ++r) table.setcell(colprio, r, "0");
    const std::vector<std::string> *lists[] = {&dirs.bevorzugt, &dirs.moeglichstnicht, &dirs.nicht};
    for (int stage = 1; stage <= 3; ++stage) {
        const auto &list = *lists[stage - 1];
        if (list.empty()) continue;
        host.log(std::string("doppelte suchen (autom. Auswahl vorbereiten (Verzeichnisse ") +
                 (stage == 3 ? "3))" : "2))"));
        std::vector<std::string> upper;
        // List entries and paths are compared by prefix after upper-casing with umlauts, so case
        // does not matter.
        for (const auto &d : list) upper.push_back(uppercaseumlaut(d));
        const int32_t n = static_cast<int32_t>(upper.size());
        host.stagestart(stage);
        for (int r = 0; r < rows; ++r) {
            std::string path = table.getcell(colpath, r);
            // A refused step leaves this stage's priorities partly set.
            if (!host.step(stage, r + 1, rows, path)) {
                stoppedstage = stage;
                return false;
            }
            std::string p = uppercaseumlaut(path);
            for (int32_t k = 0; k < n; ++k) {
                const std::string &d = upper[static_cast<size_t>(k)];
                if (p.size() < d.size() || p.compare(0, d.size(), d) != 0) continue;
                // Stage 1 scores by list position: with three entries, a path under the first gets
                // 3 and one under the last gets 1. Stage 2 sets -1 and stage 3 sets -99,
                // overwriting earlier values, so a matching exclusion entry ends any row at -99.
                if (stage == 1) {
                    // The first matching entry decides.
                    if (table.getcell(colprio, r) == "0")
                        table.setcell(colprio, r, std::to_string(n - k));
                } else {
                    table.setcell(colprio, r, stage == 2 ? "-1" : "-99");
                }
            }
        }
        host.stageend(stage);
    }
    return true;
}

void selectgroup(TdynGrid &table, const std::vector<int> &rows, IAutoSelectHost &host,
                 RAutoSelectResult &result)
{
    host.log("doppelte suchen (autom. Auswahl druchführen:01)");
    // The files of the group: regular files, each file counted once however many paths lead
    // to it (hard links, a folder reached twice). Only whether there are two matters, so at
    // most two are collected (a walk over all of them would grow with the square of the group).
    std::vector<dpgroups::TFileId> ids(rows.size());
    std::vector<char> present(rows.size(), 0);
    std::vector<dpgroups::TFileId> distinct;
    // low ends as the smallest priority among rows whose path is a regular file.
    int32_t low = 9999;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!dpgroups::regularfileid(table.getcell(colpath, rows[i]), ids[i])) continue;
        present[i] = 1;
        if (distinct.size() < 2 &&
            std::find(distinct.begin(), distinct.end(), ids[i]) == distinct.end())
            distinct.push_back(ids[i]);
        low = std::min(low, cellint(table, colprio, rows[i], 0));
    }
    host.log("doppelte suchen (autom. Auswahl druchführen:02)");
    // Groups with fewer than two distinct files have nothing to remove.
    if (distinct.size() < 2) return;

    std::string keep;
    dpgroups::TFileId keepid;
    int64_t best = -1;
    for (size_t i = 0; i < rows.size(); ++i) {
        // The kept file is the largest among rows at the lowest priority; on equal sizes the first
        // such row wins, and a row that is no regular file is never kept.
        if (cellint(table, colprio, rows[i], 0) != low) continue;
        int64_t size = rowsize(table, rows[i]);
        if (size > best && present[i]) {
            best = size;
            keep = table.getcell(colpath, rows[i]);
            keepid = ids[i];
        }
    }
    host.log("doppelte suchen (autom. Auswahl druchführen:03)");
    if (keep.empty()) return;

    host.writeline(kempty, "");
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string path = table.getcell(colpath, rows[i]);
        // Skips the kept path, rows that are no regular file, and every other path to the kept
        // file.
        if (path == keep || !present[i] || ids[i] == keepid) continue;
        // Rows of the exclusion list (-99) are never listed.
        if (cellint(table, colprio, rows[i], 0) < -49) continue;
        host.log("doppelte suchen (autom. Auswahl druchführen:LOG schreiben)");
        if (haslinebreak(path)) {
            host.unlistable(path);
            continue;
        }
        host.writeline(kpath, path);
        ++result.count;
        int64_t size = rowsize(table, rows[i]);
        // Unknown sizes (-1) count as files but add no bytes.
        if (size > 0) result.bytes += size;
    }
    // A closing comment line names the kept file.
    host.writeline(kcomment, fmt(rslog7, {keep}));
}

RAutoSelectResult autoselectgroups(TdynGrid &table, int32_t maxgroup, const RAutoSelectDirs &dirs,
                                   IAutoSelectHost &host)
{
    RAutoSelectResult result;
    writehead(host);
    if (!setpriorities(table, dirs, host, result.stoppedstage)) return result;

    // The rows of each group, found in one pass over the table; groups in ascending order.
    std::vector<std::pair<int32_t, int>> bygroup;
    int rows = table.getrowcount();
    bygroup.reserve(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        int32_t g = 0;
        // Rows without a parsable group number or beyond maxgroup take no part.
        if (dpgroups::groupnumber(table.getcell(colgroup, r), g) && g <= maxgroup)
            bygroup.emplace_back(g, r);
    }
    // stable_sort keeps table order within a group, so each group's rows come in the order they
    // stand in the table.
    std::stable_sort(bygroup.begin(), bygroup.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });

    host.stagestart(4);
    host.log("doppelte suchen (autom. Auswahl druchführen)");
    std::vector<int> grouprows;
    for (size_t i = 0; i < bygroup.size();) {
        const int32_t g = bygroup[i].first;
        // Progress is measured by group number against maxgroup, not by rows.
        if (!host.step(4, g, maxgroup, rsposition.str() + " " + std::to_string(g))) {
            result.stoppedstage = 4;
            return result;
        }
        grouprows.clear();
        for (; i < bygroup.size() && bygroup[i].first == g; ++i)
            grouprows.push_back(bygroup[i].second);
        selectgroup(table, grouprows, host, result);
    }
    // The summary is written while the window is open: a line it could not write is told there.
    writesummary(host, result);
    host.stageend(4);
    return result;
}

void writehead(IAutoSelectHost &host)
{
    const std::string head[] = {"", rslog1, rslog2, "", rslog3, "", rslog4, rslog5, "", rslog6, ""};
    // Each entry goes out as a comment line; the empty ones become a bare "# ".
    for (const std::string &line : head) host.writeline(kcomment, line);
}

void writesummary(IAutoSelectHost &host, const RAutoSelectResult &result)
{
    host.writeline(kempty, "");
    host.writeline(kcomment, "");
    host.writeline(kcomment, rslogend1.str() + " " + std::to_string(result.count));
    // The bytes line appears only when some listed size was known and positive.
    if (result.bytes > 0)
        host.writeline(kcomment, rslogend2.str() + " " + std::to_string(result.bytes) + " (" +
                                     formatmb(result.bytes) + " MB)");
    host.writeline(kcomment, "");
}

}  // namespace autoselect
