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
    store.Players.resize(5);
    store.PlayerCount = 2;
    store.Cheaters.resize(3);
    store.ImportedCheaters.resize(4);
    store.PackageEntries.resize(6);
    store.ActorEntries.resize(7);
    store.KeybindEntries.resize(8);
    store.PlayerIdx.PlayersByValue[1] = {0};
    store.ReportIdx.PackagesByName["x"] = 0;
    ScriptedHost host;
    host.SetProgressPosition(Progress::Files, 40);
    host.SetProgressPosition(Progress::Sort, 50);

    WriteFile(dir / "b.LOG", ""); // added after start: counted by the clear
    ClearAllData(store, host);

    EXPECT_TRUE(store.Players.empty());
    EXPECT_EQ(store.PlayerCount, 0);
    EXPECT_EQ(store.NewPlayerCount(), 0);
    EXPECT_EQ(store.CheaterCount(), 0);
    EXPECT_EQ(store.ImportedCheaterCount(), 0);
    EXPECT_EQ(store.PackageEntryCount(), 0);
    EXPECT_EQ(store.ActorEntryCount(), 0);
    EXPECT_EQ(store.KeybindEntryCount(), 0);
    EXPECT_TRUE(store.PlayerIdx.PlayersByValue.empty());
    EXPECT_TRUE(store.ReportIdx.PackagesByName.empty());
    EXPECT_EQ(store.LogDirectory, dir.Path());
    EXPECT_EQ(host.Status(Shown::LogDirectory), dir.Path());
    EXPECT_EQ(host.Status(Shown::PlayerCount), "0");
    EXPECT_EQ(host.Status(Shown::CheaterCount), "0");
    EXPECT_EQ(host.Status(Shown::LogFileCount), "2");
    EXPECT_EQ(store.LogFileCount(), 2);
    EXPECT_EQ(host.ProgressOf(Progress::Files).Position, 0);
    EXPECT_EQ(host.ProgressOf(Progress::Sort).Position, 0);
}

TEST(ResetParseRunCounts, KeepsTheImportedPlayersAndTheirIndex) {
    DataStore store;
    store.Players.resize(3);
    store.PlayerCount = 1;
    store.PlayerIdx.PlayersByValue[7] = {0, 2};
    store.PlayerIdx.PlayersByValue[8] = {1};
    store.Cheaters.resize(2);
    store.PlayerIdx.CheaterKeys.insert("k");
    ResetParseRunCounts(store);
    EXPECT_EQ(store.Players.size(), 1u);
    EXPECT_EQ(store.PlayerIdx.PlayersByValue.size(), 1u);
    EXPECT_EQ(store.PlayerIdx.PlayersByValue[7], std::vector<int>{0});
    EXPECT_EQ(store.CheaterCount(), 0);
    EXPECT_TRUE(store.PlayerIdx.CheaterKeys.empty());
}

} // namespace
} // namespace tovra
