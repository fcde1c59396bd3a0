/*
 * Tests that building the offensive player list clears what earlier parse runs added and keeps
 * imported players and cheaters. It also checks that the command reads every log file of the
 * directory, updates the status and progress shown, and writes no file.
 */
#include "commands/Commands.h"
#include "support/ScriptedHost.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

namespace tovra {
namespace {

using testing::ListNames;
using testing::ScriptedHost;
using testing::TempDir;
using testing::WriteFile;

TEST(OffensivePlayerList, ResetsTheRunCountsReadsEveryFileAndWritesNothing) {
    TempDir dir;
    WriteFile(dir / "a.log", "Client IP 1.2.3.4:1 [Cheat x]\r\n");
    WriteFile(dir / "b.log", "line\r\n");
    // An exclusive lock held on a.log makes the command's open of that file fail. That must
    // produce the "File Error" message naming the file, while b.log is still read.
    FileHandle holder(::open((dir / "a.log").c_str(), O_RDONLY));
    ASSERT_EQ(flock(holder.Get(), LOCK_EX), 0);

    DataStore store;
    const std::string logDirectory = dir.Path();
    // one imported player, two added by a parse run
    store.Players.AddImported(PlayerRecord{{}, "10.0.0.1", 0x0A000001});
    store.Players.Add(PlayerRecord{{}, "10.0.0.2", 0x0A000002});
    store.Players.Add(PlayerRecord{{}, "10.0.0.3", 0x0A000003});
    store.Cheaters.Add(CheaterRecord{"a", "A\r\n", "10.0.0.2", 0x0A000002});
    store.Cheaters.Add(CheaterRecord{"b", "B\r\n", "10.0.0.3", 0x0A000003});
    store.ImportedCheaters.Add(CheaterRecord{"c", "C\r\n", "10.0.0.1", 0});
    ScriptedHost host;

    const CommandResult result = CreateOffensivePlayerList(store, host, logDirectory);
    EXPECT_EQ(result.outcome, Outcome::NoOutput);
    // Only the imported player and the imported cheater survive; the two players and two cheaters
    // added by a run are gone.
    EXPECT_EQ(store.NewPlayerCount(), 0);
    EXPECT_EQ(store.PlayerCount(), 1);
    EXPECT_EQ(store.Players[0].IP, "10.0.0.1");
    EXPECT_EQ(store.CheaterCount(), 0);
    EXPECT_EQ(store.ImportedCheaterCount(), 1);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].Text, "Could not open a CTF log file. FileName: " + dir / "a.log");
    EXPECT_EQ(host.messages[0].Caption, "File Error");
    EXPECT_EQ(host.Status(Shown::LogFileCount), "2");
    // The Files progress counts both files, including the one that could not be opened, and the
    // sort step never advanced.
    EXPECT_EQ(host.ProgressOf(Progress::Files).Position, 2);
    EXPECT_EQ(host.ProgressOf(Progress::Sort).Position, 0);
    EXPECT_TRUE(host.dialogsShown.empty());
    EXPECT_EQ(ListNames(dir.Path()), "a.log\nb.log\n");
}

TEST(OffensivePlayerList, EmptyDirectoryShowsZero) {
    TempDir dir;
    DataStore store;
    const std::string logDirectory = dir.Path();
    ScriptedHost host;
    CreateOffensivePlayerList(store, host, logDirectory);
    EXPECT_EQ(host.Status(Shown::LogFileCount), "0");
    EXPECT_TRUE(host.messages.empty());
}

} // namespace
} // namespace tovra
