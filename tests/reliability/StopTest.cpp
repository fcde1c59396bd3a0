// A command stopped (the window's Cancel) at its start, in the middle of the logs and
// during the sort: nothing is written, no temporary file is left, and the tables (and
// the counts shown) hold what they held before the run: the imported lists stay, what
// the run found is dropped.
#include "commands/Commands.h"
#include "playerlist/PlayerListImport.h"
#include "support/ScriptedHost.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace tovra {
namespace {

using testing::ListNames;
using testing::ReadFile;
using testing::ScriptedHost;
using testing::TempDir;
using testing::WriteFile;

constexpr std::string_view kImported = "**********Cheaters**********\r\n"
                                       "10.9.9.9        Name: Old                     "
                                       "CheatType: Aimbot\r\n"
                                       "\r\n**********Players**********:\r\n"
                                       "10.9.9.9 Old \r\n"
                                       "10.9.9.8 Older \r\n";

struct Case {
    const char* name;
    int stopAtFileStep;
    int stopAtSortStep;
};

const Case kCases[] = {
    {"at the start", 1, 0},
    {"in the middle of the logs", 2, 0},
    {"during the sort", 0, 1},
};

// Three logs, each with addresses and a cheat package finding.
void WriteLogs(const TempDir& logs) {
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i);
        WriteFile(logs / ("server" + n + ".log"),
                  "[ZK] P" + n + "] Client IP 10.0.0." + n + ":7777\r\n" + "[Cheat Package] P" + n +
                      ", 10.0.0." + n + ":7777, Pack: Aim.u\r\n" + "[Unknown Package Info] P" + n +
                      ", 10.0.0." + n + ":7777, Pkg" + n + "\r\n");
    }
}

TEST(Stop, AStoppedParseRunWritesNothingAndKeepsOnlyTheImportedLists) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir logs;
        TempDir out;
        WriteLogs(logs);
        WriteFile(out / "in.log", kImported);
        WriteFile(out / "players.log", "the admin's list\r\n");
        DataStore store;
        ScriptedHost host;
        ASSERT_EQ(ImportPlayerListFile(store, host, out / "in.log"), 2);
        host.stopAtFileStep = c.stopAtFileStep;
        host.stopAtSortStep = c.stopAtSortStep;
        host.AnswerDialog(out / "players.log");

        const CommandResult result = ParseLogFiles(store, host, logs.Path());

        EXPECT_EQ(result.outcome, Outcome::Stopped);
        EXPECT_TRUE(host.dialogsShown.empty()) << "a stopped run asks for no file";
        EXPECT_EQ(ReadFile(out / "players.log"), "the admin's list\r\n");
        EXPECT_EQ(ListNames(out.Path()), "in.log\nplayers.log\n");
        EXPECT_EQ(store.PlayerCount(), 2);
        EXPECT_EQ(store.NewPlayerCount(), 0);
        EXPECT_EQ(store.CheaterCount(), 0);
        EXPECT_EQ(store.ImportedCheaterCount(), 1);
        EXPECT_EQ(host.Status(Shown::PlayerCount), "2");
        EXPECT_EQ(host.Status(Shown::CheaterCount), "1");
        EXPECT_EQ(host.messages.size(), 1u) << "only the import's message";

        // The next run is not stopped: the tables hold what a run from the import gives.
        host.stopToken.Reset();
        host.stopAtFileStep = 0;
        host.stopAtSortStep = 0;
        host.AnswerDialog(out / "players.log");
        EXPECT_EQ(ParseLogFiles(store, host, logs.Path()).outcome, Outcome::Written);
        EXPECT_EQ(store.Players.size(), 5u);
    }
}

TEST(Stop, AStoppedReportWritesNothingAndEmptiesItsTable) {
    for (const Case& c : kCases) {
        if (c.stopAtSortStep != 0) {
            continue; // a report sorts nothing
        }
        SCOPED_TRACE(c.name);
        TempDir logs;
        TempDir out;
        WriteLogs(logs);
        DataStore store;
        ScriptedHost host;
        host.stopAtFileStep = c.stopAtFileStep;
        host.AnswerDialog(out / "report");
        EXPECT_EQ(GetPlayersWithUnknownPackages(store, host, logs.Path()).outcome,
                  Outcome::Stopped);
        EXPECT_TRUE(host.dialogsShown.empty());
        EXPECT_EQ(store.PackageEntryCount(), 0);
        EXPECT_EQ(ListNames(out.Path()), "");
        EXPECT_TRUE(host.messages.empty());
    }
}

TEST(Stop, AStopWhileTheFileIsWrittenKeepsTheOldFile) {
    TempDir out;
    WriteFile(out / "report.pkg", "old\r\n");
    ScriptedHost host;
    host.AnswerDialog(out / "report");
    const CommandResult result =
        AskAndWrite(host, {Outcome::NoOutput, ReportOutput("t", "f", ".pkg", [&](OutputFile& file) {
                               file.Write("new\r\n");
                               host.stopToken.RequestStop();
                           })});
    EXPECT_EQ(result.outcome, Outcome::Stopped);
    EXPECT_EQ(ReadFile(out / "report.pkg"), "old\r\n");
    EXPECT_EQ(ListNames(out.Path()), "report.pkg\n") << "no temporary file is left";
    EXPECT_TRUE(host.messages.empty()) << "a stop is no failure";
}

TEST(Stop, AStopEndsAWaitAtOnce) {
    StopToken token;
    EXPECT_FALSE(token.WaitFor(std::chrono::milliseconds(1)));
    std::thread stopper([&] { token.RequestStop(); });
    EXPECT_TRUE(token.WaitFor(std::chrono::seconds(10)));
    stopper.join();
    token.Reset();
    EXPECT_FALSE(token.StopRequested());
}

} // namespace
} // namespace tovra
