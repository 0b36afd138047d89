// Fingerprint store on real files: creation and header, reopening, exact-path look-up, the
// revision check with its backup, moving the store aside, and many workers at once.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "duplicates/engine/afpcomp_unit.h"
#include "duplicates/engine/afpmemory_unit.h"
#include "platform/messagesink.h"
#include "table/dbdyngrid_unit.h"
#include "tests/duplicates/afp_fixtures.h"
#include "tests/support/testutil.h"

// Uses one store across two openings: the first block creates the file and writes two entries, and
// the second opens it again to check the stored values, the exact-key look-up, rows added twice
// under one key, and access by row index.
TEST(AfpMemory, CreateAddReopenAndExactLookup)
{
    vxtest::TempDir dir;
    Messages msgs;
    const RAFP song = fp('A', {0, 79, 80, 127, 200}, {5, 6});
    const RAFP other = fp('A', {1, 2, 3}, {4});
    {
        TAFPmemory store;
        // A null callback just prepares the store. StoreExists must accept the folder both with
        // and without a trailing slash.
        ASSERT_TRUE(afpdatamemoryvorbereiten(&store, dir.path(), nullptr));
        EXPECT_TRUE(TAFPmemory::StoreExists(dir.path()));
        EXPECT_TRUE(TAFPmemory::StoreExists(dir.path() + "/"));
        // Only the first 1024 bytes are searched, so the info marker and the revision tag must sit
        // near the start of the file.
        const std::string header = vxtest::read_file(dir.file(vafp_memory + ".db")).substr(0, 1024);
        EXPECT_NE(header.find("#AFPINF"), std::string::npos);
        EXPECT_NE(header.find("AFPREV=6"), std::string::npos);
        // AddEntry returns the new row's index, counting from 0 (0, then 1). An empty key is
        // refused with -1 and adds no row.
        EXPECT_EQ(store.AddEntry("/m/Song.mp3", song), 0);
        EXPECT_EQ(store.AddEntry("/m/\xC3\x84rger.mp3", other), 1);
        EXPECT_EQ(store.AddEntry("", other), -1);
        RAFP r;
        ASSERT_TRUE(store.FindEntry("/m/Song.mp3", r));
        EXPECT_EQ(r.values1, song.values1);
    }
    TAFPmemory store;
    ASSERT_TRUE(afpdatamemoryvorbereiten(&store, dir.path(), nullptr));
    // Preparing an already prepared object again must still succeed and must not load rows twice:
    // the count stays 2.
    ASSERT_TRUE(afpdatamemoryvorbereiten(&store, dir.path(), nullptr));  // reopened
    EXPECT_EQ(store.count(), 2);
    RAFP r;
    ASSERT_TRUE(store.FindEntry("/m/Song.mp3", r));
    EXPECT_EQ(r.kind, 'A');
    EXPECT_EQ(r.values1, (RAFPValArray{0, 79, 80, 127, 200}));
    EXPECT_EQ(r.values2, (RAFPValArray{5, 6}));
    EXPECT_EQ(r.valid, 1);
    // Paths differing in case are different files on this system.
    EXPECT_FALSE(store.FindEntry("/m/song.mp3", r));
    // A failed FindEntry empties r, so values from the previous hit do not linger.
    EXPECT_TRUE(r.values1.empty());
    // This key differs from row 1's key only in a byte of its two-byte character, so the look-up
    // compares bytes exactly.
    EXPECT_FALSE(store.FindEntry("/m/\xC3\xA4rger.mp3", r));
    EXPECT_FALSE(store.FindEntry("", r));
    // Both spellings stored: each finds its own; a second row with the same key is not used.
    EXPECT_EQ(store.AddEntry("/m/song.mp3", other), 2);
    // Adding an existing key appends a new row (index 3) rather than replacing one. The look-up
    // that follows still returns row 0's values.
    EXPECT_EQ(store.AddEntry("/m/Song.mp3", other), 3);
    ASSERT_TRUE(store.FindEntry("/m/song.mp3", r));
    EXPECT_EQ(r.values1, other.values1);
    ASSERT_TRUE(store.FindEntry("/m/Song.mp3", r));
    EXPECT_EQ(r.values1, song.values1);
    std::string key;
    // Row 1 is read back by index. Rows run from 0 to 3 after the four adds, so index 4 and index
    // -1 both fail.
    ASSERT_TRUE(store.GetEntry(1, key, r));
    EXPECT_EQ(key, "/m/\xC3\x84rger.mp3");
    EXPECT_EQ(r.values1, other.values1);
    EXPECT_TRUE(store.GetKey(2, key));
    EXPECT_EQ(key, "/m/song.mp3");
    EXPECT_FALSE(store.GetKey(4, key));
    EXPECT_FALSE(store.GetEntry(-1, key, r));
    // gtest builds the streamed text only when the check fails, so front() is reached only when a
    // text exists.
    EXPECT_TRUE(msgs.texts.empty()) << msgs.texts.front();
}

TEST(AfpMemory, OutdatedStoreMovesToBackup)
{
    // Variant 0 writes an old revision tag with 4 columns. Variant 1 writes the current tag with 3
    // columns. Both must count as outdated.
    for (int variant = 0; variant < 2; ++variant) {
        vxtest::TempDir dir;
        Messages msgs;
        {
            // Revision "4" with 4 columns, or the right revision with 3 columns.
            TDbDynGrid old("old");
            const std::vector<std::string> params = {variant == 0 ? "AFPREV=4" : "AFPREV=6"};
            ASSERT_TRUE(old.db_createfile(dir.file(vafp_memory + ".db"), variant == 0 ? 4 : 3,
                                          Rindexeinstellungen(variant == 0 ? 4 : 3, true),
                                          "#AFPINF", &params));
        }
        TAFPmemory store;
        // Preparing still succeeds. The old file goes into Backup, exactly one message is shown,
        // and an empty store with the current revision replaces it.
        ASSERT_TRUE(afpdatamemoryvorbereiten(&store, dir.path(), nullptr)) << variant;
        ASSERT_EQ(msgs.texts.size(), 1u);
        EXPECT_EQ(msgs.texts[0], rsafpchanged.str());
        auto backups = list(dir.file("Backup"));
        ASSERT_EQ(backups.size(), 1u);
        // afp_memory.dbbackup_yyyy-mm-dd_hh_nn_ss
        const std::string prefix = vafp_memory + ".dbbackup_";
        EXPECT_EQ(backups[0].rfind(prefix, 0), 0u) << backups[0];
        // The time stamp yyyy-mm-dd_hh_nn_ss adds 10 + 1 + 8 = 19 characters after the prefix.
        EXPECT_EQ(backups[0].size(), prefix.size() + 19);
        EXPECT_TRUE(store.CheckRevision());
        EXPECT_EQ(store.count(), 0);
        EXPECT_EQ(store.AddEntry("/x.mp3", fp('A', {1}, {2})), 0);
    }
}

TEST(AfpMemory, BackupStoreMessages)
{
    vxtest::TempDir dir;
    Messages msgs;
    // With no store, BackupStore fails with a single message.
    EXPECT_FALSE(TAFPmemory::BackupStore(dir.path(), true));
    ASSERT_EQ(msgs.texts.size(), 1u);
    EXPECT_EQ(msgs.texts[0], "Keine Informationen zum Löschen vorhanden!");
    {
        TAFPmemory store;
        ASSERT_TRUE(afpdatamemoryvorbereiten(&store, dir.path(), nullptr));
    }
    // Asking: only Yes goes on; without an answer nothing moves.
    std::string asked;
    EXPECT_FALSE(TAFPmemory::BackupStore(dir.path(), true, [&](const std::string &q) {
        asked = q;
        return false;
    }));
    EXPECT_EQ(asked, rsconfirmationdeletedb.str());
    EXPECT_FALSE(TAFPmemory::BackupStore(dir.path(), true));
    EXPECT_TRUE(TAFPmemory::StoreExists(dir.path()));
    // "Backup" is a file: no folder can be made and the move fails; the store stays.
    vxtest::write_file(dir.file("Backup"), "in the way");
    msgs.texts.clear();
    EXPECT_FALSE(TAFPmemory::BackupStore(dir.path(), false));
    ASSERT_EQ(msgs.texts.size(), 2u);
    EXPECT_EQ(msgs.texts[0], "Fehler beim Anlegen des Backupverzeichnis");
    EXPECT_EQ(msgs.texts[1], "Fehler beim Löschen der Datei!");
    EXPECT_TRUE(TAFPmemory::StoreExists(dir.path()));
    std::remove(dir.file("Backup").c_str());
    // Only a callback that answers yes lets the move happen: the store is gone and Backup holds
    // one file.
    EXPECT_TRUE(
        TAFPmemory::BackupStore(dir.path(), true, [](const std::string &) { return true; }));
    EXPECT_FALSE(TAFPmemory::StoreExists(dir.path()));
    EXPECT_EQ(list(dir.file("Backup")).size(), 1u);
}

TEST(AfpMemory, LoadIntoTheComparerAndFetchFullData)
{
    vxtest::TempDir dir;
    Messages msgs;
    // Entries 0 and 2 get identical planes, while entry 1 gets the two planes swapped.
    RAFPValArray a(300), b(300);
    for (int k = 0; k < 300; ++k) {
        a[k] = static_cast<uint8_t>((k * 7) % 120);
        b[k] = static_cast<uint8_t>((k * 13) % 110);
    }
    {
        TAFPmemory store;
        ASSERT_TRUE(afpdatamemoryvorbereiten(&store, dir.path(), nullptr));
        store.AddEntry("/m/a.mp3", fp('A', a, b));
        store.AddEntry("/m/b.mp3", fp('A', b, a));
        store.AddEntry("/m/a copy.mp3", fp('A', a, b));
    }
    // The entry callback sees every record with the file's record counter.
    {
        TAFPmemory store;
        std::vector<std::string> keys;
        // The callback must see a record count of 3 and record numbers rising from 1 in insertion
        // order, each with the full 300 values.
        ASSERT_TRUE(afpdatamemoryvorbereiten(
            &store, dir.path(),
            [&](int32_t reccount, int32_t recno, const std::string &key, const RAFP &r) {
                EXPECT_EQ(reccount, 3);
                EXPECT_EQ(recno, static_cast<int32_t>(keys.size()) + 1);
                EXPECT_EQ(r.values1.size(), 300u);
                keys.push_back(key);
            }));
        EXPECT_EQ(keys, (std::vector<std::string>{"/m/a.mp3", "/m/b.mp3", "/m/a copy.mp3"}));
    }
    // The title search keeps only reduced copies and fetches full data for the candidates.
    TAFPComp comp;
    ASSERT_TRUE(comp.LoadFromMemory(dir.path(), 0));
    EXPECT_EQ(comp.count(), 3);
    EXPECT_EQ(comp.loadedcount, 3);
    // After loading, entry 0 is not yet valid as full data.
    EXPECT_EQ(comp.fullentry(0).valid, 0);
    EXPECT_TRUE(comp.IsReady(2));
    std::string ti, tj, key;
    int32_t off = 0, score = 0;
    // Comparing identical entries 0 and 2 scores 100, and entry 0's full data stays valid after
    // the fetch. Entry 1, with its planes swapped, fails the 85/95 limits.
    EXPECT_TRUE(comp.Compare(0, 2, false, true, 85, 95, ti, tj, off, score));
    EXPECT_EQ(score, 100);
    EXPECT_EQ(comp.fullentry(0).valid, 1);  // fetched and kept
    EXPECT_FALSE(comp.Compare(0, 1, false, true, 85, 95, ti, tj, off, score));
    EXPECT_TRUE(comp.GetMemoryName(1, key));
    EXPECT_EQ(key, "/m/b.mp3");
}

// Eight threads each store 40 keys of their own, adding a key only after a failed look-up, while
// also reading a neighbour's keys that may not exist yet.
TEST(AfpMemory, ManyWorkersLookUpAndAppend)
{
    vxtest::TempDir dir;
    Messages msgs;
    constexpr int perthread = 40;
    {
        TAFPmemory store;
        ASSERT_TRUE(afpdatamemoryvorbereiten(&store, dir.path(), nullptr));
        std::vector<std::thread> ts;
        for (int t = 0; t < 8; ++t)
            ts.emplace_back([&, t] {
                for (int k = 0; k < perthread; ++k) {
                    const std::string key = "/m/" + std::to_string(t) + "/" + std::to_string(k) +
                                            ".mp3";
                    RAFP r;
                    if (!store.FindEntry(key, r))
                        store.AddEntry(
                            key, fp('A', {static_cast<uint8_t>(t), static_cast<uint8_t>(k)}, {1}));
                    // Another worker's keys, maybe stored already.
                    store.FindEntry(
                        "/m/" + std::to_string((t + 1) % 8) + "/" + std::to_string(k) + ".mp3", r);
                }
            });
        for (auto &t : ts) t.join();
    }
    TAFPmemory again;
    ASSERT_TRUE(afpdatamemoryvorbereiten(&again, dir.path(), nullptr));
    // Each key is written by one thread only, so the reopened store must hold exactly 8 x 40 = 320
    // rows, each with the values {t, k}.
    EXPECT_EQ(again.count(), 8 * perthread);
    for (int t = 0; t < 8; ++t)
        for (int k = 0; k < perthread; ++k) {
            RAFP r;
            ASSERT_TRUE(
                again.FindEntry("/m/" + std::to_string(t) + "/" + std::to_string(k) + ".mp3", r));
            EXPECT_EQ(r.values1, (RAFPValArray{static_cast<uint8_t>(t), static_cast<uint8_t>(k)}));
        }
    EXPECT_TRUE(msgs.texts.empty()) << msgs.texts.front();
}
