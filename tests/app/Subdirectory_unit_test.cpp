// The directory walk of the scanner on real temporary trees.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/Subdirectory_unit.h"
#include "tests/support/testutil.h"

namespace {

// Creates one directory with mode 0755. An ASSERT inside a void helper only returns from the
// helper, so a failed mkdir is reported but the calling test keeps going.
void mkdirs(const std::string &p) { ASSERT_EQ(::mkdir(p.c_str(), 0755), 0) << p; }

// Takes the vector by value and sorts the copy, so results can be compared with fixed lists no
// matter in which order the directory listing returned the entries.
std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// The size check comes first so that the offset s.size() - suffix.size() cannot wrap around when s
// is shorter than the suffix.
bool endswith(const std::string &s, const std::string &suffix)
{
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Runs the walk once from start, with sub switching the descent into sub-directories, and returns
// the collected file paths sorted. The walk object keeps verzeichnisse, dateiids and log for the
// caller to inspect.
std::vector<std::string> walkfiles(TDirectoryWalk &w, const std::string &start, bool sub = true)
{
    RScanOptions o;
    o.startdir = start;
    o.mitunterverz = sub;
    w.run(o);
    return sorted(w.dateien);
}

}  // namespace

TEST(DirectoryWalk, BreadthFirstOrderAndSubdirectorySwitch)
{
    vxtest::TempDir t;
    const std::string r = t.path();
    mkdirs(r + "/a");
    mkdirs(r + "/a/b");
    mkdirs(r + "/a/b/c");
    mkdirs(r + "/z");
    mkdirs(r + "/z/y");
    vxtest::write_file(r + "/top.mp3", "x");
    vxtest::write_file(r + "/a/b/c/deep.mp3", "x");
    vxtest::write_file(r + "/z/y/other.mp3", "x");

    TDirectoryWalk w;
    auto files = walkfiles(w, r);
    // The start directory plus the five created directories a, a/b, a/b/c, z and z/y.
    ASSERT_EQ(w.verzeichnisse.size(), 6u);
    // The start directory is recorded with a trailing slash.
    EXPECT_EQ(w.verzeichnisse[0], r + "/");
    // Level by level: depth of each queued directory never decreases.
    auto depth = [](const std::string &p) { return std::count(p.begin(), p.end(), '/'); };
    // The pairs compared begin with entries 1 and 2, so the start entry itself takes no part in
    // the depth check.
    for (size_t i = 2; i < w.verzeichnisse.size(); ++i)
        EXPECT_LE(depth(w.verzeichnisse[i - 1]), depth(w.verzeichnisse[i])) << i;
    // The chain a, a/b, a/b/c keeps its order.
    auto pos = [&](const std::string &p) {
        // Gives the index of p in the queue, or the queue's size when p is missing, so a missing
        // entry sorts after every present one.
        return std::find(w.verzeichnisse.begin(), w.verzeichnisse.end(), p) -
               w.verzeichnisse.begin();
    };
    EXPECT_LT(pos(r + "/a"), pos(r + "/a/b"));
    EXPECT_LT(pos(r + "/a/b"), pos(r + "/a/b/c"));
    // z lies one level down and a/b two levels down, so a level-by-level walk queues z first,
    // while a depth-first walk would reach a/b before z.
    EXPECT_LT(pos(r + "/z"), pos(r + "/a/b"));
    EXPECT_EQ(files, (std::vector<std::string>{r + "/a/b/c/deep.mp3", r + "/top.mp3",
                                               r + "/z/y/other.mp3"}));
    // Every collected file has exactly one identity entry beside it.
    EXPECT_EQ(w.dateien.size(), w.dateiids.size());
    EXPECT_TRUE(w.log.empty());

    // Reuses the same walk object with a trailing-slash start and no descent. The exact results
    // below show that a run replaces the earlier lists instead of appending to them, and that "r/"
    // is not doubled to "r//".
    files = walkfiles(w, r + "/", false);
    EXPECT_EQ(w.verzeichnisse, std::vector<std::string>{r + "/"});
    EXPECT_EQ(files, std::vector<std::string>{r + "/top.mp3"});
}

TEST(DirectoryWalk, FilterRegularFilesOnly)
{
    vxtest::TempDir t;
    const std::string r = t.path();
    vxtest::write_file(r + "/song.MP3", "x");
    vxtest::write_file(r + "/pic.jpg", "x");
    vxtest::write_file(r + "/noext", "x");
    // A FIFO whose name matches the filter, so the filter alone could not exclude it.
    ASSERT_EQ(::mkfifo((r + "/pipe.mp3").c_str(), 0644), 0);
    // A link whose target does not exist.
    ASSERT_EQ(::symlink("missing.mp3", (r + "/dangling.mp3").c_str()), 0);
    // A link to a device node.
    ASSERT_EQ(::symlink("/dev/null", (r + "/device.mp3").c_str()), 0);

    TDirectoryWalk w;
    // Every file, but FIFOs, devices and dangling links are never collected.
    EXPECT_EQ(walkfiles(w, r),
              (std::vector<std::string>{r + "/noext", r + "/pic.jpg", r + "/song.MP3"}));

    // The blanks and the empty entry in the list are tolerated. Matching ignores case: ".mp3"
    // picks up song.MP3.
    w.filter = sdextfilter(" .mp3,.flac, ");
    EXPECT_EQ(walkfiles(w, r), std::vector<std::string>{r + "/song.MP3"});
    // Upper-case extensions match lower-case names, and the trailing comma adds no entry.
    w.filter = sdextfilter(".JPG,.MP3,");
    EXPECT_EQ(walkfiles(w, r), (std::vector<std::string>{r + "/pic.jpg", r + "/song.MP3"}));
    // A list of blanks only converts to false.
    EXPECT_FALSE(sdextfilter("  "));
}

TEST(DirectoryWalk, ExcludedNamesAreNotEntered)
{
    vxtest::TempDir t;
    const std::string r = t.path();
    mkdirs(r + "/RECYCLER");
    mkdirs(r + "/music");
    vxtest::write_file(r + "/RECYCLER/gone.mp3", "x");
    vxtest::write_file(r + "/music/keep.mp3", "x");

    TDirectoryWalk w;
    // The default exclusion list built without an environment lookup. The expected result shows
    // that it contains RECYCLER.
    w.exclusions = sdexclusionlist(nullptr);
    RScanOptions o;
    o.startdir = r;
    w.run(o);
    EXPECT_EQ(w.dateien, std::vector<std::string>{r + "/music/keep.mp3"});
    // Skipped names are not logged unless the option below is set.
    EXPECT_TRUE(w.log.empty());

    // The second run logs the skipped name together with the folder that contains it, given with a
    // trailing slash.
    o.logausgeschlossen = true;
    w.run(o);
    ASSERT_EQ(w.log.size(), 1u);
    EXPECT_EQ(w.log[0], "Hinweis: \"RECYCLER\" in \"" + r +
                            "/\" wird nicht erfasst (ausgeschlossen wegen Namen)");
}

TEST(DirectoryWalk, ExclusionListResolvesEnvironmentReferences)
{
    std::map<std::string, std::string> env = {
        {"APPDATA", "C:/Users/x/AppData/"}, {"WINDIR", "/opt/win/"}, {"PROGRAMDATA", ""}};
    // The lookup returns nullptr for names missing from the map, so ALLUSERSPROFILE counts as
    // unset.
    auto list = sdexclusionlist([&](const char *n) -> const char * {
        auto it = env.find(n);
        return it == env.end() ? nullptr : it->second.c_str();
    });
    // The list always has 25 entries. Resolved references take their place in the list, and the
    // rest stay in it as written.
    ASSERT_EQ(list.size(), 25u);
    // Unset variable: the %NAME% reference is kept as it stands.
    EXPECT_EQ(list[0], "%ALLUSERSPROFILE%");
    // "C:/Users/x/AppData/" loses its drive prefix and its trailing slash.
    EXPECT_EQ(list[1], "Users/x/AppData");
    // A variable set to an empty string is treated like an unset one.
    EXPECT_EQ(list[2], "%PROGRAMDATA%");
    // "/opt/win/" only loses its trailing slash.
    EXPECT_EQ(list[7], "/opt/win");
    EXPECT_EQ(list[24], "ElevatedDiagnostics");
}

TEST(DirectoryWalk, SameFileNeverTwice)
{
    vxtest::TempDir t;
    const std::string r = t.path();
    mkdirs(r + "/a");
    mkdirs(r + "/a/sub");
    vxtest::write_file(r + "/a/one.mp3", "x");
    vxtest::write_file(r + "/a/sub/two.mp3", "x");
    // A loop back to the start, a second link to a walked directory, a hard link.
    ASSERT_EQ(::symlink(r.c_str(), (r + "/a/sub/up").c_str()), 0);
    ASSERT_EQ(::symlink((r + "/a").c_str(), (r + "/alias").c_str()), 0);
    // hard.mp3 shares the inode of a/one.mp3.
    ASSERT_EQ(::link((r + "/a/one.mp3").c_str(), (r + "/hard.mp3").c_str()), 0);
    ASSERT_EQ(::symlink("a/one.mp3", (r + "/filelink.mp3").c_str()), 0);

    TDirectoryWalk w;
    auto files = walkfiles(w, r);
    // one.mp3 can be reached as a/one.mp3, alias/one.mp3, hard.mp3 and filelink.mp3, but it is one
    // file. With two.mp3 that makes two files.
    EXPECT_EQ(files.size(), 2u);
    std::set<std::string> names;
    for (const auto &f : files) names.insert(f.substr(f.rfind('/') + 1));
    EXPECT_TRUE(names.count("two.mp3"));
    // The name chosen for the shared inode is not fixed by the test; it only has to be a name
    // different from two.mp3.
    EXPECT_EQ(names.size(), 2u);
    // The (dev, ino) pairs must be pairwise distinct, so no file is counted twice.
    std::set<std::pair<unsigned long long, unsigned long long>> ids;
    for (const auto &id : w.dateiids) ids.insert({id.dev, id.ino});
    EXPECT_EQ(ids.size(), w.dateiids.size());
    // Each directory once: start, a (or its alias), sub.
    EXPECT_EQ(w.verzeichnisse.size(), 3u);
}

// A file reached by its own name and by symbolic links is listed once, by its own name,
// whichever the listing returns first; a file reached only by links is listed by one of them.
TEST(DirectoryWalk, FileListedByItsOwnNameRatherThanByALink)
{
    vxtest::TempDir outside;
    vxtest::write_file(outside.file("only.mp3"), "o");
    const struct {
        const char *what;
        std::vector<std::pair<std::string, std::string>> links;  // link, its target
        std::vector<std::string> files;
        // An empty want means the only file sits outside the tree and must be listed under a.mp3
        // or b.mp3.
        std::vector<std::string> want;  // below the start; empty: one of the links
    } cases[] = {
        {"link beside the file", {{"l.mp3", "x.mp3"}}, {"x.mp3"}, {"x.mp3"}},
        {"link read before the file's folder",
         {{"a.mp3", "sub/y.mp3"}},
         {"sub/y.mp3"},
         {"sub/y.mp3"}},
        {"two links and the file deeper",
         {{"a.mp3", "s/t/z.mp3"}, {"s/b.mp3", "t/z.mp3"}},
         {"s/t/z.mp3"},
         {"s/t/z.mp3"}},
        {"only links", {{"a.mp3", outside.file("only.mp3")}, {"b.mp3", "a.mp3"}}, {}, {}},
    };
    // Each case builds a fresh temporary tree.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        vxtest::TempDir t;
        const std::string r = t.path();
        for (const auto &f : c.files) {
            // mkdir -p on the part before the last slash creates the file's parent folders.
            vxtest::run({"mkdir", "-p", (r + "/" + f).substr(0, (r + "/" + f).rfind('/'))});
            vxtest::write_file(r + "/" + f, f);
        }
        // Link targets stay relative text and resolve from the link's own folder. For example,
        // s/b.mp3 -> t/z.mp3 points to s/t/z.mp3.
        for (const auto &[link, target] : c.links) {
            vxtest::run({"mkdir", "-p", (r + "/" + link).substr(0, (r + "/" + link).rfind('/'))});
            ASSERT_EQ(::symlink(target.c_str(), (r + "/" + link).c_str()), 0) << link;
        }
        TDirectoryWalk w;
        const auto files = walkfiles(w, r);
        ASSERT_EQ(w.dateiids.size(), files.size());
        if (c.want.empty()) {
            // a.mp3 and b.mp3, which goes through a.mp3, both end at the outside file, so exactly
            // one listing is expected.
            ASSERT_EQ(files.size(), 1u);
            EXPECT_TRUE(files[0] == r + "/a.mp3" || files[0] == r + "/b.mp3") << files[0];
            continue;
        }
        std::vector<std::string> want;
        for (const auto &f : c.want) want.push_back(r + "/" + f);
        EXPECT_EQ(files, want);
    }
}

// A folder reached both by its own path and through a symbolic link is listed by its own path
// when it lies inside the tree, whichever name the listing or the walk meets first; a folder
// outside the tree is listed through a link; links back up or back in never read a folder twice.
TEST(DirectoryWalk, FolderListedByItsOwnPathRatherThanByALink)
{
    const struct {
        const char *what;
        // Targets may also start with "@R/", which stands for the start tree itself.
        std::vector<std::string> files;                          // "@/" marks the outside folder
        std::vector<std::pair<std::string, std::string>> links;  // link, its target
        std::vector<std::string> want;                           // below the start; "a|b": either
    } cases[] = {
        {"link named before the folder",
         {"s1/zz_real/song.mp3"},
         {{"s1/aa_link", "zz_real"}},
         {"s1/zz_real/song.mp3"}},
        {"link named after the folder",
         {"s1/aa_real/song.mp3"},
         {{"s1/zz_link", "aa_real"}},
         {"s1/aa_real/song.mp3"}},
        {"link a level above the folder",
         {"deep/er/real/song.mp3", "deep/er/real/sub/more.mp3"},
         {{"ln", "deep/er/real"}},
         {"deep/er/real/song.mp3", "deep/er/real/sub/more.mp3"}},
        {"link to the folder's parent",
         {"p/real/song.mp3"},
         {{"lp", "p"}, {"p/real/up", ".."}},
         {"p/real/song.mp3"}},
        {"link to an ancestor", {"a/song.mp3"}, {{"a/up", ".."}}, {"a/song.mp3"}},
        {"folder outside the tree", {"@/o/song.mp3"}, {{"ext", "@/o"}}, {"ext/song.mp3"}},
        {"two links to a folder outside",
         {"@/o/song.mp3"},
         {{"l1", "@/o"}, {"l2", "@/o"}},
         {"l1/song.mp3|l2/song.mp3"}},
        {"folder outside linking back in",
         {"@/o/x.mp3", "real/song.mp3"},
         {{"a_ext", "@/o"}, {"@/o/back", "@R/real"}},
         {"a_ext/x.mp3", "real/song.mp3"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        vxtest::TempDir t, outside;
        const std::string r = t.path();
        auto place = [&](const std::string &p) {
            // "@R/real" becomes r + "/real", because substr(2) keeps the slash.
            if (p.starts_with("@R/")) return r + p.substr(2);
            // "@/o" becomes outside + "/o".
            if (p.starts_with("@/")) return outside.path() + p.substr(1);
            return p;
        };
        auto parent = [](const std::string &p) {
            vxtest::run({"mkdir", "-p", p.substr(0, p.rfind('/'))});
        };
        for (const auto &f : c.files) {
            const std::string p = f.starts_with("@") ? place(f) : r + "/" + f;
            parent(p);
            vxtest::write_file(p, f);
        }
        for (const auto &[link, target] : c.links) {
            const std::string p = link.starts_with("@") ? place(link) : r + "/" + link;
            // An unmarked target stays relative, so it resolves from the folder of the link.
            const std::string text = target.starts_with("@") ? place(target) : target;
            parent(p);
            ASSERT_EQ(::symlink(text.c_str(), p.c_str()), 0) << link;
        }
        TDirectoryWalk w;
        const auto files = walkfiles(w, r);
        ASSERT_EQ(files.size(), c.want.size());
        for (size_t i = 0; i < files.size(); ++i) {
            std::string want = c.want[i];
            // With "l1/song.mp3|l2/song.mp3", want becomes l2/song.mp3 when the file matches that
            // alternative and l1/song.mp3 otherwise. With no bar, substr(0, npos) keeps the whole
            // string.
            const size_t bar = want.find('|');
            if (bar != std::string::npos && files[i] == r + "/" + want.substr(bar + 1))
                want = want.substr(bar + 1);
            else want = want.substr(0, bar);
            EXPECT_EQ(files[i], r + "/" + want);
        }
        // No folder read twice.
        EXPECT_EQ(std::set<std::string>(w.verzeichnisse.begin(), w.verzeichnisse.end()).size(),
                  w.verzeichnisse.size());
        // stat follows links, so two paths to the same folder yield the same (dev, ino) pair, and
        // the second insert then fails.
        std::set<std::pair<unsigned long long, unsigned long long>> dirs;
        for (const auto &d : w.verzeichnisse) {
            struct stat st;
            ASSERT_EQ(::stat(d.c_str(), &st), 0) << d;
            EXPECT_TRUE(dirs.insert({st.st_dev, st.st_ino}).second) << d;
        }
        // gtest builds the streamed message only when the check fails, that is, only when the log
        // has an entry.
        EXPECT_TRUE(w.log.empty()) << w.log[0];
    }
}

TEST(DirectoryWalk, EmptyDirectoriesRemovedInsideTheRealTreeOnly)
{
    vxtest::TempDir t, outside;
    const std::string r = t.path();
    mkdirs(r + "/empty");
    mkdirs(r + "/withlink");
    // The dangling link keeps withlink from counting as empty.
    ASSERT_EQ(::symlink("/nonexistent", (r + "/withlink/l").c_str()), 0);
    mkdirs(outside.path() + "/hollow");
    vxtest::write_file(outside.path() + "/song.mp3", "x");
    ASSERT_EQ(::symlink(outside.path().c_str(), (r + "/ext").c_str()), 0);

    TDirectoryWalk w;
    RScanOptions o;
    o.startdir = r;
    o.leereentfernen = true;
    std::vector<std::string> statuses;
    // Collects every status text so the removal notice can be looked for afterwards.
    w.status = [&](const std::string &s) { statuses.push_back(s); };
    w.run(o);
    EXPECT_FALSE(vxtest::file_exists(r + "/empty"));
    EXPECT_TRUE(vxtest::file_exists(r + "/withlink"));
    // Reached through the link, but outside the start directory's real tree: stays.
    EXPECT_TRUE(vxtest::file_exists(outside.path() + "/hollow"));
    // The outside file is listed under the link path, not its real path.
    EXPECT_EQ(w.dateien, std::vector<std::string>{r + "/ext/song.mp3"});
    EXPECT_TRUE(w.log.empty()) << w.log[0];
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "entferne leeres Verzeichnis"),
              statuses.end());

    // Without the switch nothing is removed.
    mkdirs(r + "/empty");
    o.leereentfernen = false;
    w.run(o);
    EXPECT_TRUE(vxtest::file_exists(r + "/empty"));
}

TEST(DirectoryWalk, RootGuardComparesRealPaths)
{
    EXPECT_TRUE(issystemroot("/"));
    // Drive-letter forms count as roots, with or without a backslash and in either case.
    EXPECT_TRUE(issystemroot("C:\\"));
    EXPECT_TRUE(issystemroot("c:"));
    // "/tmp/.." resolves to "/".
    EXPECT_TRUE(issystemroot("/tmp/.."));
    EXPECT_TRUE(issystemroot("//"));
    vxtest::TempDir t;
    ASSERT_EQ(::symlink("/", (t.path() + "/rootlink").c_str()), 0);
    // A link to "/" counts as a root, because the check compares resolved paths.
    EXPECT_TRUE(issystemroot(t.path() + "/rootlink/"));
    EXPECT_FALSE(issystemroot(t.path()));
    EXPECT_FALSE(issystemroot(""));
}

TEST(DirectoryWalk, CancelKeepsPartialResults)
{
    vxtest::TempDir t;
    const std::string r = t.path();
    for (int i = 0; i < 5; ++i) {
        mkdirs(r + "/d" + std::to_string(i));
        vxtest::write_file(r + "/d" + std::to_string(i) + "/f.mp3", "x");
    }
    vxtest::write_file(r + "/top.mp3", "x");
    TDirectoryWalk w;
    int calls = 0;
    // The progress callback allows the first three calls and returns false on the fourth, which
    // cancels the walk.
    w.progress = [&](const std::string &) { return ++calls <= 3; };
    RScanOptions o;
    o.startdir = r;
    w.run(o);
    EXPECT_TRUE(w.abgebrochen);
    // No progress call happens after the one that returned false.
    EXPECT_EQ(calls, 4);
    // Start and two sub-directories were read.
    EXPECT_EQ(w.dateien.size(), 3u);
    // The start directory plus all five sub-directories, which were queued while the start was
    // read, even though only two of them were read.
    EXPECT_EQ(w.verzeichnisse.size(), 6u);

    // leeren empties the lists and clears the cancel flag.
    w.leeren();
    EXPECT_TRUE(w.dateien.empty());
    EXPECT_TRUE(w.verzeichnisse.empty());
    EXPECT_FALSE(w.abgebrochen);
}

TEST(DirectoryWalk, MissingStartDirectory)
{
    vxtest::TempDir t;
    TDirectoryWalk w;
    RScanOptions o;
    o.startdir = t.path() + "/nothere";
    w.run(o);
    EXPECT_TRUE(w.startfehlt);
    EXPECT_TRUE(w.verzeichnisse.empty());
    // An empty start does not set startfehlt, and a run resets the flag set by the run before.
    o.startdir = "";
    w.run(o);
    EXPECT_FALSE(w.startfehlt);
    EXPECT_TRUE(w.verzeichnisse.empty());
}

// Permissions only hold for a user other than root: the walk then runs in a child that has
// given up root.
TEST(DirectoryWalk, UnreadableDirectoryIsLogged)
{
    vxtest::TempDir t;
    const std::string r = t.path();
    mkdirs(r + "/open");
    mkdirs(r + "/closed");
    vxtest::write_file(r + "/open/a.mp3", "x");
    // The start must be enterable by the unprivileged child.
    ASSERT_EQ(::chmod(r.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((r + "/closed").c_str(), 0), 0);

    // Returns an empty string on success, or else a text naming the first mismatch, so that the
    // result can be sent through the pipe.
    auto check = [&]() -> std::string {
        TDirectoryWalk w;
        RScanOptions o;
        o.startdir = r;
        w.run(o);
        if (w.dateien != std::vector<std::string>{r + "/open/a.mp3"}) return "files";
        if (w.log.size() != 1) return "log size " + std::to_string(w.log.size());
        std::string want = "Hinweis \"" + r + "/closed/\" wird nicht erfasst.";
        // rfind(want, 0) tests for a prefix. The log line must begin with the folder notice and
        // end with the error code in parentheses.
        if (w.log[0].rfind(want, 0) != 0 || !endswith(w.log[0], "(13)")) return w.log[0];
        return "";
    };
    // Without root, the permissions already apply in this process.
    if (::geteuid() != 0) {
        EXPECT_EQ(check(), "");
        return;
    }
    // The child sends the check's text through the pipe so it can be shown in the parent's failure
    // message.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // setgid must come before setuid, because a process that has already dropped root may no
        // longer change its group. Exit code 2 marks a failed drop.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(2);
        std::string res = check();
        (void)!::write(fds[1], res.data(), res.size());
        // _exit ends the child without running atexit handlers or flushing inherited stdio
        // buffers.
        _exit(res.empty() ? 0 : 1);
    }
    ::close(fds[1]);
    // The parent has closed its write end, so the read loop below sees end-of-file once the child
    // exits.
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    // Exit code 0 means the check passed, 1 that it failed, and 2 that dropping root failed.
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0) << out;
    ::chmod((r + "/closed").c_str(), 0700);
}

TEST(DirectoryWalk, CheckdirectoryAndFormat)
{
    vxtest::TempDir t;
    std::string reason;
    // For an existing directory the reason is left empty.
    EXPECT_TRUE(checkdirectory(t.path(), reason));
    EXPECT_EQ(reason, "");
    EXPECT_FALSE(checkdirectory(t.path() + "/no", reason));
    // The reason ends with the error code in parentheses.
    EXPECT_TRUE(endswith(reason, " (2)")) << reason;

    // Placeholders take the values in order. A placeholder with no value left stays as it is
    // written.
    EXPECT_EQ(sdformat("a %s b %d c %s", {"1", "2"}), "a 1 b 2 c %s");
    // A lone trailing % is left unchanged, and the spare value is not used.
    EXPECT_EQ(sdformat("100%", {"x"}), "100%");
}
