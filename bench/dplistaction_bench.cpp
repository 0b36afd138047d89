// The list run (moving or deleting the files of the list of removable duplicates) on one large
// group of copies, against the automatic choice that wrote the list and against the plain check
// that walks the whole group for every line.
//
// 1. Identity on a group of 1,000 files (with a hard link, a symbolic link, a vanished file and
//    rows without a group number among them): the run's check and the plain check act on the
//    same files with the same outcomes, deleting and moving (keeping the structure).
// 2. One group of 10,000 and one of 20,000 files of one size, the kept file last in table
//    order, all others listed (the list the automatic choice writes). Timed in alternating
//    rounds, each on freshly made files: the automatic choice for the group, the list run
//    deleting, the list run moving (the run includes indexing the saved result), and, as the
//    floor of the disk work, a bare loop that only deletes (unlink) or only moves (rename into
//    the same structure) the listed files. Goals: the run at 20,000 lines at most 2.5x the run
//    at 10,000, and at most 3x the automatic choice for the same group.
//
// Usage: dplistaction_bench [rounds] (default 3).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/autoselect_memoryhost.h"
#include "bench/benchutil.h"
#include "duplicates/engine/auswerten_auto_unit.h"
#include "duplicates/engine/dpgroups_unit.h"
#include "duplicates/engine/dplistaction_unit.h"
#include "table/dyngrid_unit.h"

namespace {

using namespace dplistaction;

using MemoryHost = vxbench::AutoSelectMemoryHost;

// Outcomes with paths relative to the tree, so that two trees compare.
class Recorder : public IListActionHost {
public:
    explicit Recorder(std::string root) : root_(std::move(root)) {}
    void result(const RLineResult &r) override
    {
        outcomes.push_back(rel(r.path) + " " + std::to_string(int(r.outcome)) + " " +
                           std::to_string(int(r.reason)) + " " + rel(r.target));
    }
    bool lineend(int32_t) override { return true; }
    std::vector<std::string> outcomes;

private:
    std::string rel(const std::string &p) const
    {
        return p.compare(0, root_.size(), root_) == 0 ? p.substr(root_.size()) : p;
    }
    std::string root_;
};

void touch(const std::string &path, size_t bytes)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "cannot make %s\n", path.c_str());
        std::exit(1);
    }
    const std::string data(bytes, 'd');
    if (::write(fd, data.data(), data.size()) != ssize_t(data.size())) std::exit(1);
    ::close(fd);
}

// One group of n files of one size in folders of 1,000, the last one largest by its size cell
// (so that it is the one kept); the saved result as a table.
struct Group {
    std::string root;
    TdynGrid table{"dp_work"};
    std::vector<std::string> files;
};

void makegroup(Group &g, const std::string &root, int n, bool extras)
{
    g.root = root;
    g.files.clear();
    vxbench::TempDir::removeall(root);
    ::mkdir(root.c_str(), 0755);
    std::vector<std::pair<std::string, std::string>> rows;  // path, group cell
    for (int k = 0; k < n; ++k) {
        const std::string dir = root + "/d" + std::to_string(k / 1000);
        if (k % 1000 == 0) ::mkdir(dir.c_str(), 0755);
        g.files.push_back(dir + "/copy" + std::to_string(k) + ".wav");
        touch(g.files.back(), 64);
        rows.emplace_back(g.files.back(), "1");
    }
    if (extras) {
        // A hard link and a symbolic link of group files, a vanished file, rows without a
        // group number (one of them a file of the group too).
        const std::string hard = root + "/hard.wav", sym = root + "/sym.wav";
        ::link(g.files[3].c_str(), hard.c_str());
        ::symlink(g.files[5].c_str(), sym.c_str());
        rows.insert(rows.begin() + 10, {hard, "1"});
        rows.insert(rows.begin() + 20, {sym, "1"});
        rows.insert(rows.begin() + 30, {root + "/vanished.wav", "1"});
        rows.insert(rows.begin() + 40, {g.files[7], ""});
        rows.emplace_back(root + "/d0/loose.wav", "x");
        touch(root + "/d0/loose.wav", 64);
    }
    g.table.setcolcount(6);
    g.table.clearrows();
    g.table.setrowcount(int(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r) {
        g.table.setcell(0, int(r), rows[r].first);
        g.table.setcell(2, int(r), rows[r].first == g.files.back() ? "128" : "64");
        g.table.setcell(3, int(r), rows[r].second);
    }
}

// The list the automatic choice writes for the group, as a file; its number of path lines.
int writelist(Group &g, const std::string &listfile, bool extras)
{
    MemoryHost h;
    autoselect::autoselectgroups(g.table, 1, {}, h);
    if (extras) {
        // Lines the choice never writes: the link, the vanished file, the row of no group.
        h.lines.push_back(g.root + "/sym.wav");
        h.lines.push_back(g.root + "/vanished.wav");
        h.lines.push_back(g.root + "/d0/loose.wav");
        h.lines.push_back(g.files.back());  // the kept one: refused at the end
    }
    std::string text;
    int paths = 0;
    for (auto &l : h.lines) {
        text += l + "\n";
        paths += autoselect::islistpath(l) ? 1 : 0;
    }
    vxbench::spit(listfile, text);
    return paths;
}

// One list run over the group's saved result (indexed inside the run, as the window does).
double listrun(Group &g, const std::string &listfile, const RListOptions &o, Recorder &rec)
{
    return vxbench::timed([&] {
        dpgroups::TDupGroupIndex index(g.table);
        runlistaction(listfile, index, o, rec);
    });
}

std::vector<std::string> survivors(const std::string &root)
{
    std::vector<std::string> out;
    const auto r = vxbench::run({"find", root, "-mindepth", "1", "-printf", "%P %y\\n"},
                                root + ".find");
    std::string text = vxbench::slurp(root + ".find");
    ::unlink((root + ".find").c_str());
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        out.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    std::sort(out.begin(), out.end());
    (void)r;
    return out;
}

// The disk work alone: every path line of the list deleted, or moved into the structure below
// target (folders made once).
double bareloop(const std::string &listfile, const std::string &target, bool del)
{
    std::vector<std::string> lines;
    const std::string text = vxbench::slurp(listfile);
    for (size_t at = 0; at < text.size();) {
        const size_t nl = text.find('\n', at);
        const std::string line = text.substr(at, nl - at);
        if (autoselect::islistpath(line)) lines.push_back(line);
        at = nl + 1;
    }
    return vxbench::timed([&] {
        std::string made;
        for (const std::string &p : lines) {
            if (del) {
                ::unlink(p.c_str());
                continue;
            }
            const std::string to = dpgroups::structuredtarget(target + "/", p);
            const std::string dir = to.substr(0, to.rfind('/'));
            if (dir != made) {
                vxbench::run({"mkdir", "-p", dir});
                made = dir;
            }
            ::rename(p.c_str(), to.c_str());
        }
    });
}

RListOptions options(TListAction action, const std::string &target, bool plain)
{
    RListOptions o;
    o.action = action;
    o.folder = target + "/";
    o.withstructure = true;
    o.plaincheck = plain;
    return o;
}

bool identity(const std::string &base)
{
    bool same = true;
    for (TListAction action : {TListAction::remove, TListAction::move}) {
        std::vector<std::string> outcomes[2], left[2], moved[2];
        for (int plain = 0; plain < 2; ++plain) {
            // The same relative names in both runs.
            Group g;
            makegroup(g, base + "/tree", 1000, true);
            const std::string list = base + "/list.txt", target = base + "/target";
            vxbench::TempDir::removeall(target);
            ::mkdir(target.c_str(), 0755);
            writelist(g, list, true);
            Recorder rec(base);
            listrun(g, list, options(action, target, plain == 1), rec);
            outcomes[plain] = rec.outcomes;
            left[plain] = survivors(base + "/tree");
            moved[plain] = survivors(target);
        }
        const bool ok = outcomes[0] == outcomes[1] && left[0] == left[1] && moved[0] == moved[1];
        std::printf("   %s, 1,000-file group: %zu outcomes, %zu entries left, %zu moved: %s\n",
                    action == TListAction::remove ? "delete" : "move", outcomes[0].size(),
                    left[0].size(), moved[0].size(),
                    ok ? "the same files and outcomes as the plain check"
                       : "DIFFERENT from the plain check");
        same = same && ok;
    }
    return same;
}

}  // namespace

int main(int argc, char **argv)
{
    int rounds = 3;
    if (argc > 1 && argv[1][0] != '-') rounds = std::max(1, std::atoi(argv[1]));
    vxbench::TempDir dir("listrun");
    std::printf("== list run over one group of copies\n");
    if (!identity(dir.path())) return 1;

    const std::string load0 = vxbench::quietmoment();
    std::map<std::string, std::vector<double>> t;
    const std::string list = dir.file("list.txt"), target = dir.file("target");
    for (int r = 0; r < rounds; ++r) {
        // Alternating order of the sizes and kinds: a change of load hits all of them.
        std::vector<int> order{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        std::rotate(order.begin(), order.begin() + 2 * (r % 5), order.end());
        for (int o : order) {
            const int n = o % 2 ? 20000 : 10000;
            const std::string size = o % 2 ? "20000" : "10000";
            Group g;
            makegroup(g, dir.file("tree"), n, false);
            if (o / 2 == 0) {
                t["auto " + size].push_back(vxbench::timed([&] {
                    MemoryHost h;
                    autoselect::autoselectgroups(g.table, 1, {}, h);
                }));
                continue;
            }
            const int lines = writelist(g, list, false);
            if (lines != n - 1) {
                std::fprintf(stderr, "the list holds %d files, not %d\n", lines, n - 1);
                return 1;
            }
            vxbench::TempDir::removeall(target);
            ::mkdir(target.c_str(), 0755);
            if (o / 2 >= 3) {
                const bool del = o / 2 == 3;
                t[(del ? "unlink " : "rename ") + size].push_back(bareloop(list, target, del));
                continue;
            }
            Recorder rec(dir.path());
            const bool del = o / 2 == 1;
            t[(del ? "delete " : "move ") + size].push_back(listrun(
                g, list, options(del ? TListAction::remove : TListAction::move, target, false),
                rec));
            // Every listed file was acted on, the kept one stays.
            const auto left = survivors(dir.file("tree"));
            size_t files = 0;
            for (auto &e : left) files += e.back() == 'f' ? 1 : 0;
            if (files != 1) {
                std::fprintf(stderr, "%zu files left after the run, not 1\n", files);
                return 1;
            }
        }
    }
    auto m = [&](const std::string &k) { return vxbench::median(t[k]); };
    std::printf("   medians of %d alternating rounds (%s at the start, %s at the end):\n", rounds,
                load0.c_str(), vxbench::loadtext().c_str());
    for (const char *k :
         {"auto 10000", "auto 20000", "delete 10000", "delete 20000", "move 10000", "move 20000",
          "unlink 10000", "unlink 20000", "rename 10000", "rename 20000"})
        std::printf("   %-14s %9.1f ms\n", k, m(k) * 1e3);
    for (const char *kind : {"delete", "move"}) {
        const double s = m(std::string(kind) + " 20000") / m(std::string(kind) + " 10000");
        const double a10 = m(std::string(kind) + " 10000") / m("auto 10000");
        const double a20 = m(std::string(kind) + " 20000") / m("auto 20000");
        const std::string bare = std::string(kind) == "delete" ? "unlink" : "rename";
        const double f20 = m(std::string(kind) + " 20000") / m(bare + " 20000");
        const double b20 = m(bare + " 20000") / m("auto 20000");
        const bool ok = s <= 2.5 && a10 <= 3 && a20 <= 3;
        std::printf(
            "   %s: 20,000 / 10,000 lines %.2fx (goal at most 2.5x); run / automatic choice "
            "%.2fx at 10,000, %.2fx at 20,000 (goal at most 3x): %s; at 20,000 the run is %.2fx "
            "the bare %s loop, which alone is %.2fx the automatic choice\n",
            kind, s, a10, a20, ok ? "met" : "MISSED", f20, bare.c_str(), b20);
    }
    return 0;
}
