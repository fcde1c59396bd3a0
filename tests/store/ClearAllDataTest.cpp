/*
 * Tests two store resets. ClearAllData empties every table and its index, shows zero counts, puts
 * both progress bars back to 0 and recounts the log files in the given directory.
 * ResetParseRunCounts drops only what a parse run added, and keeps imported players and their
 * value index. Each test fills a DataStore, checks a precondition, calls the reset once, then
 * inspects the store and the scripted host.
 */
#include "commands/Commands.h"
#include "store/DataStore.h"
#include "support/ScriptedHost.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

using testing::ScriptedHost;
using testing::TempDir;
using testing::WriteFile;

TEST(ClearAllData, EmptiesEveryTableResetsTheDisplaysAndRecountsTheLogs) {
    TempDir dir;
    WriteFile(dir / "a.log", "");
    DataStore store;
    store.LogDirectory = dir.Path();
    for (std::uint32_t i = 0; i < 5; ++i) {
        // Each record gets its own address text, ip0 to ip4, and a value equal to its index, so
        // lookups by value or by address can tell the records apart.
        store.Players.Add(PlayerRecord{{}, std::string("ip").append(std::to_string(i)), i});
        if (i == 1) {
            store.Players.TakeAddedIntoImported(); // two imported, three added
        }
    }
    for (std::uint32_t i = 0; i < 3; ++i) {
        store.Cheaters.Add(CheaterRecord{"n", "T\r\n", "ip", i});
    }
    for (int i = 0; i < 4; ++i) {
        store.ImportedCheaters.Add(
            CheaterRecord{"n", "T\r\n", std::string("ip").append(std::to_string(i)), 0});
    }
    // Keys x0 to x7 give six package entries, seven actor entries and eight keybind entries, so a
    // clear that skipped any one table would leave a count that differs from the others.
    for (int i = 0; i < 8; ++i) {
        const std::string key = std::string("x").append(std::to_string(i));
        if (i < 6) {
            store.PackageEntries.FindOrAdd(key);
        }
        if (i < 7) {
            store.ActorEntries.FindOrAdd(key);
        }
        store.KeybindEntries.FindOrAdd(key, "n");
    }
    ASSERT_EQ(store.PlayerCount(), 2);
    ASSERT_EQ(store.PackageEntryCount(), 6);
    ScriptedHost host;
    // Nonzero positions make it visible when the clear resets each progress bar.
    host.SetProgressPosition(Progress::Files, 40);
    host.SetProgressPosition(Progress::Sort, 50);

    WriteFile(dir / "b.LOG", ""); // added after start: counted by the clear
    ClearAllData(store, host, dir.Path());

    EXPECT_TRUE(store.Players.empty());
    EXPECT_EQ(store.PlayerCount(), 0);
    EXPECT_EQ(store.NewPlayerCount(), 0);
    EXPECT_EQ(store.CheaterCount(), 0);
    EXPECT_EQ(store.ImportedCheaterCount(), 0);
    EXPECT_EQ(store.PackageEntryCount(), 0);
    EXPECT_EQ(store.ActorEntryCount(), 0);
    EXPECT_EQ(store.KeybindEntryCount(), 0);
    // The indexes are empty too.
    EXPECT_EQ(store.Players.FirstWithValue(1), -1);
    EXPECT_EQ(store.Players.FindImported("ip0"), -1);
    EXPECT_FALSE(store.Cheaters.Holds(0, "T\r\n"));
    EXPECT_FALSE(store.ImportedCheaters.HoldsIP("ip0"));
    EXPECT_EQ(store.PackageEntries.Find("x0"), -1);
    EXPECT_EQ(store.ActorEntries.Find("x0"), -1);
    EXPECT_EQ(store.KeybindEntries.Find("x0"), -1);
    // The directory survives the clear, and the host shows it again.
    EXPECT_EQ(store.LogDirectory, dir.Path());
    EXPECT_EQ(host.Status(Shown::LogDirectory), dir.Path());
    EXPECT_EQ(host.Status(Shown::PlayerCount), "0");
    EXPECT_EQ(host.Status(Shown::CheaterCount), "0");
    // Both a.log and b.LOG count toward 2, so the recount reads the directory at clear time and
    // does not care about the extension's case.
    EXPECT_EQ(host.Status(Shown::LogFileCount), "2");
    EXPECT_EQ(store.LogFileCount(), 2);
    EXPECT_EQ(host.ProgressOf(Progress::Files).Position, 0);
    EXPECT_EQ(host.ProgressOf(Progress::Sort).Position, 0);
}

TEST(ResetParseRunCounts, KeepsTheImportedPlayersAndTheirIndex) {
    DataStore store;
    store.Players.AddImported(PlayerRecord{{}, "a", 7});
    store.Players.Add(PlayerRecord{{}, "b", 8});
    store.Players.Add(PlayerRecord{{}, "c", 7});
    store.Cheaters.Add(CheaterRecord{"n", "T\r\n", "b", 8});
    store.Cheaters.Add(CheaterRecord{"n", "U\r\n", "b", 8});
    // Records 0 and 2 share value 7, so the value index chains them; after the reset that chain
    // must end at the imported record.
    ASSERT_EQ(store.Players.FirstWithValue(7), 0);
    ASSERT_EQ(store.Players.NextWithValue(0), 2);
    ResetParseRunCounts(store);
    EXPECT_EQ(store.Players.size(), 1u);
    EXPECT_EQ(store.Players.FirstWithValue(8), -1);
    EXPECT_EQ(store.Players.FirstWithValue(7), 0);
    EXPECT_EQ(store.Players.NextWithValue(0), -1);
    EXPECT_EQ(store.Players.FindImported("a"), 0);
    EXPECT_EQ(store.CheaterCount(), 0);
    EXPECT_FALSE(store.Cheaters.Holds(8, "T\r\n"));
    // A parse run after the reset adds behind the imported record again.
    EXPECT_EQ(store.Players.AddSeen("b", 8, "x"), 1);
}

} // namespace
} // namespace tovra
