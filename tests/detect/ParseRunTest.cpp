/*
 * Tests that run ParseLogFiles over a temporary directory of logs, with a ScriptedHost answering
 * the save dialog, and then check the written player list byte for byte, along with the messages,
 * dialogs, status texts and progress the host received. Each test builds its own TempDir,
 * DataStore and host. Some tests reuse one store across two runs to show that nothing carries over
 * or doubles. OrderedHost adds one interleaved event list, so a test can check that an error
 * message reaches the user before the save dialog does.
 */
#include "commands/Commands.h"

#include "platform/FileServices.h"
#include "playerlist/PlayerListImport.h"
#include "playerlist/PlayerListWriter.h"
#include "support/ScriptedHost.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/file.h>

namespace tovra {
namespace {

using testing::FileDialog;
using testing::ReadFile;
using testing::ScriptedHost;
using testing::TempDir;
using testing::WriteFile;

std::string Blanks(std::size_t n) {
    return std::string(n, ' ');
}

// A list with no cheaters and no players still has three lines; only the players' heading ends
// with a colon.
const std::string kEmptyList =
    "**********Cheaters**********\r\n\r\n**********Players**********:\r\n";

// Records the order in which messages and dialogs reach the user.
class OrderedHost : public ScriptedHost {
  public:
    // Logs the caption first, then forwards the call, so host.messages is still filled by the base
    // host.
    void ShowMessage(std::string_view text, std::string_view caption, Buttons buttons) override {
        events.push_back("message " + std::string(caption));
        ScriptedHost::ShowMessage(text, caption, buttons);
    }
    // Logs the dialog name before the base host consumes the next queued answer.
    bool ExecuteDialog(FileDialog& dialog) override {
        events.push_back("dialog " + dialog.Name);
        return ScriptedHost::ExecuteDialog(dialog);
    }
    std::vector<std::string> events;
};

// Copying "run/." puts the fixture's log files directly into dir rather than into a "run"
// subdirectory.
void CopyFixture(const std::string& name, const TempDir& dir) {
    std::filesystem::copy(std::string(TOVRA_FIXTURES_DIR) + "/detect/" + name, dir.Path());
}

// The player list of the fixture run: cheaters of both readable files (the detection
// block of a.log first) with the duplicate of b.log dropped, the Plumo record left out,
// players in unsigned order.
const std::string kFixtureList =
    "**********Cheaters**********\r\n"
    "192.168.1.20" +
    Blanks(4) + "Name: Vex" + Blanks(21) +
    "CheatType: Aimbot (v2)\r\n"
    "192.168.1.20" +
    Blanks(4) + "Name: Vex" + Blanks(21) +
    "CheatType: [Cheat Package]CheatPkg.u\r\n"
    "10.0.0.7" +
    Blanks(8) + "Name: AVeryLongPlayerName123" + Blanks(4) +
    "CheatType: [Cheat Keybind Info] F1=aimbot on\r\n"
    "1.2.3.4" +
    Blanks(9) + "Name: Kilo" + Blanks(20) +
    "CheatType: [Engine] FilePath=C:\\UT\\System FileName=Engine.u FileSize=123456 "
    "FileChecksum=ABCDEF01\r\n"
    "\r\n"
    "**********Players**********:\r\n"
    "1.2.3.4 Kilo \r\n"
    "10.0.0.7 Zed \r\n"
    "192.168.1.20 Vex Vexy \r\n";

// c.log is locked, so the run shows one File Error for it and writes the list built from a.log and
// b.log alone.
TEST(ParseRun, WritesThePlayerListOfTheLogsAndSkipsAFileHeldOpen) {
    TempDir logs;
    CopyFixture("run/.", logs);
    TempDir out;
    // Another open file description holding the lock stands for the server writing it.
    FileHandle holder(::open((logs / "c.log").c_str(), O_RDONLY));
    // If the lock could not be taken, c.log would be read and kFixtureList would no longer hold,
    // so the test stops here.
    ASSERT_EQ(flock(holder.Get(), LOCK_EX), 0);

    DataStore store;
    const std::string logDirectory = logs.Path();
    OrderedHost host;
    // The answer has no extension; the result and the written file show that ".log" is appended,
    // giving players.log.
    host.AnswerDialog(out / "players");
    const CommandResult result = ParseLogFiles(store, host, logDirectory);

    EXPECT_EQ(result.outcome, Outcome::Written);
    EXPECT_EQ(result.path, out / "players.log");
    EXPECT_EQ(ReadFile(out / "players.log"), kFixtureList);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].Text, "Could not open a ZAKM log file. FileName: " + logs / "c.log");
    EXPECT_EQ(host.messages[0].Caption, "File Error");
    // The error about c.log comes before the save dialog, not after it.
    EXPECT_EQ(host.events,
              (std::vector<std::string>{"message File Error", "dialog FileSelectorDlg"}));
    const FileDialog& dialog = host.dialogsShown.at(0);
    EXPECT_EQ(dialog.Title, "Select the New Player List File file");
    EXPECT_EQ(dialog.Filter, "Log files (*.log)|*.LOG");
    EXPECT_TRUE(dialog.PromptCreate);
    EXPECT_EQ(dialog.FileName, "");

    // The locked file still counts among the three log files, and the files progress bar ends at
    // 3, one step per file.
    EXPECT_EQ(host.Status(Shown::LogFileCount), "3");
    EXPECT_EQ(host.Status(Shown::PlayerCount), "4");
    EXPECT_EQ(host.Status(Shown::CheaterCount), "4");
    EXPECT_EQ(host.ProgressOf(Progress::Files).Position, 3);
    EXPECT_EQ(host.ProgressOf(Progress::Sort).Position, 100);
}

// Only Kilo's block makes a cheater. Kilo2's block repeats the same address and type and is
// dropped. Nova's block has no IP line and gives nothing. For this input the method and Misc lines
// combine into "Aimbot - UTPureMenu".
TEST(ParseRun, AnAntiCheatDetectionReachesTheCheaterList) {
    // Kilo's block, the same block again under another name, a block without address.
    const std::string log = "#### - Player Name  : Kilo\r\n"
                            "#### - Player IP    : 192.168.1.20:7777\r\n"
                            "#### - Method       : Aimbot (ZAKM v2)\r\n"
                            "#### - Misc        : Illegal Menu Mod is UTPureMenu\r\n"
                            "#### - Action      : kicked\r\n"
                            "#### - Player Name  : Kilo2\r\n"
                            "#### - Player IP    : 192.168.1.20:7777\r\n"
                            "#### - Method       : Aimbot (ZAKM v2)\r\n"
                            "#### - Misc        : Illegal Menu Mod is UTPureMenu\r\n"
                            "#### - Action      : kicked\r\n"
                            "#### - Player Name  : Nova\r\n"
                            "#### - Method       : Aimbot (ZAKM v2)\r\n"
                            "#### - Action      : kicked\r\n";
    // An LF-only copy of the same log must give the identical CR LF output.
    std::string lfLog = log;
    std::erase(lfLog, '\r');
    const std::string expected =
        "**********Cheaters**********\r\n"
        "192.168.1.20    Name: Kilo                    CheatType: Aimbot - UTPureMenu\r\n"
        "\r\n"
        "**********Players**********:\r\n";
    for (const std::string& text : {log, lfLog}) {
        TempDir logs;
        WriteFile(logs / "server.log", text);
        TempDir out;
        DataStore store;
        const std::string logDirectory = logs.Path();
        ScriptedHost host;
        host.AnswerDialog(out / "players.log");
        ASSERT_EQ(ParseLogFiles(store, host, logDirectory).outcome, Outcome::Written);
        EXPECT_EQ(ReadFile(out / "players.log"), expected);
        EXPECT_EQ(host.Status(Shown::CheaterCount), "1");
        EXPECT_TRUE(host.messages.empty());

        // The import reads the cheater back and writes it unchanged.
        DataStore imported;
        // ImportPlayerList returns 0 on success. The imported CheatType keeps its line ending, and
        // writing the import back reproduces the parsed file exactly.
        ASSERT_EQ(ImportPlayerList(imported, host, out / "players.log"), 0);
        ASSERT_EQ(imported.ImportedCheaterCount(), 1);
        EXPECT_EQ(imported.ImportedCheaters[0].CheatType, "Aimbot - UTPureMenu\r\n");
        host.AnswerDialog(out / "again.log");
        ASSERT_EQ(SaveImportedPlayerListData(imported, host).outcome, Outcome::Written);
        EXPECT_EQ(ReadFile(out / "again.log"), expected);
    }
}

// The Action line comes before the block, so Kilo's block is never closed. If block state survived
// into the second run on the same store, that run's leading Action line would complete it and add
// a cheater.
TEST(ParseRun, ABlockLeftOpenAtTheEndOfARunIsNotCompletedByTheNextRun) {
    TempDir logs;
    WriteFile(logs / "server.log", "#### - Action      : kicked\r\n"
                                   "#### - Player Name  : Kilo\r\n"
                                   "#### - Player IP    : 192.168.1.20:7777\r\n"
                                   "#### - Method       : Aimbot (ZAKM v2)\r\n");
    TempDir out;
    DataStore store;
    const std::string logDirectory = logs.Path();
    ScriptedHost host;
    host.AnswerDialog(out / "first.log");
    // Answers are consumed in order: the first run writes first.log and the second writes
    // second.log.
    host.AnswerDialog(out / "second.log");
    ParseLogFiles(store, host, logDirectory);
    ParseLogFiles(store, host, logDirectory);
    EXPECT_EQ(ReadFile(out / "first.log"), kEmptyList);
    EXPECT_EQ(ReadFile(out / "second.log"), kEmptyList);
}

// The store is shared by both runs. The cheater count stays the same and the second file equals
// the first, so a repeated run adds no duplicates.
TEST(ParseRun, RunningTwiceWritesTheSameFile) {
    TempDir logs;
    CopyFixture("run/.", logs);
    TempDir out;
    DataStore store;
    const std::string logDirectory = logs.Path();
    ScriptedHost host;
    host.AnswerDialog(out / "first.log");
    host.AnswerDialog(out / "second.log");
    ParseLogFiles(store, host, logDirectory);
    const auto cheatersAfterFirst = store.CheaterCount();
    ParseLogFiles(store, host, logDirectory);

    EXPECT_EQ(store.CheaterCount(), cheatersAfterFirst);
    // Without the lock from the first test, c.log adds its players to the count.
    EXPECT_EQ(store.NewPlayerCount(), 5); // c.log is readable this time
    EXPECT_EQ(ReadFile(out / "second.log"), ReadFile(out / "first.log"));
}

// The connection line sits in a file not ending in .log. Because no player appears, that file is
// not read.
TEST(ParseRun, ADirectoryWithoutLogsGivesTheThreeLineFile) {
    TempDir logs;
    WriteFile(logs / "notes.txt", "Log: Vex] Client IP 10.0.0.7:7777\r\n");
    TempDir out;
    DataStore store;
    const std::string logDirectory = logs.Path();
    ScriptedHost host;
    host.AnswerDialog(out / "empty.log");
    EXPECT_EQ(ParseLogFiles(store, host, logDirectory).outcome, Outcome::Written);
    EXPECT_EQ(ReadFile(out / "empty.log"), kEmptyList);
    EXPECT_TRUE(host.messages.empty());
}

TEST(ParseRun, CancellingTheSaveKeepsTheResultsForSaveImportedData) {
    TempDir logs;
    CopyFixture("run/.", logs);
    // Without c.log the list matches kFixtureList, the same output as when c.log was locked and
    // skipped.
    std::filesystem::remove(logs / "c.log");
    TempDir out;
    DataStore store;
    const std::string logDirectory = logs.Path();
    ScriptedHost host;
    // An empty answer cancels the save dialog. Nothing is written, but the parsed results stay in
    // the store.
    host.AnswerDialog(std::nullopt);
    EXPECT_EQ(ParseLogFiles(store, host, logDirectory).outcome, Outcome::Cancelled);
    EXPECT_EQ(testing::ListNames(out.Path()), "");

    host.AnswerDialog(out / "later.log");
    // SaveImportedPlayerListData writes the results of the cancelled run from the same store.
    EXPECT_EQ(SaveImportedPlayerListData(store, host).outcome, Outcome::Written);
    EXPECT_EQ(ReadFile(out / "later.log"), kFixtureList);
}

TEST(ParseRun, FindingsAndAddressesBeyondTheTablesAreDroppedWithOneMessage) {
    // 1001 distinct findings (the last one twice) and 35001 distinct addresses (the
    // last one twice), all in ascending address order.
    const auto address = [](int i) {
        return "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
               std::to_string(i % 256);
    };
    std::string log;
    for (int i = 0; i <= 1000; ++i) {
        log += "[Cheat Package] P, " + address(i) + ":1, Pack: X.u\r\n";
    }
    log += "[Cheat Package] P, " + address(1000) + ":1, Pack: X.u\r\n";
    for (int i = 0; i <= 35000; ++i) {
        log += "Log: N] Client IP " + address(i) + ":1\r\n";
    }
    // The repeated last address comes under another name, M. It is still counted together with the
    // first copy, so the message reports 1 dropped address, not 2.
    log += "Log: M] Client IP " + address(35000) + ":1\r\n";
    TempDir logs;
    WriteFile(logs / "big.log", log);
    TempDir out;
    DataStore store;
    const std::string logDirectory = logs.Path();
    OrderedHost host;
    host.AnswerDialog(out / "big.log");
    EXPECT_EQ(ParseLogFiles(store, host, logDirectory).outcome, Outcome::Written);

    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].Text,
              "The tables are full. These records were dropped and are missing from the player "
              "list: 1 cheater (at most 1000 are kept) and 1 player IP address (at most 35000 are "
              "kept). Everything else was kept.");
    EXPECT_EQ(host.messages[0].Caption, "Error");
    // The table-full message is shown once, with caption "Error", before the save dialog.
    EXPECT_EQ(host.events, (std::vector<std::string>{"message Error", "dialog FileSelectorDlg"}));

    std::string expected = "**********Cheaters**********\r\n";
    for (int i = 0; i < 1000; ++i) {
        const std::string ip = address(i);
        expected += ip + Blanks(16 - ip.size()) + "Name: P" + Blanks(23) +
                    "CheatType: [Cheat Package]X.u\r\n";
    }
    expected += "\r\n**********Players**********:\r\n";
    for (int i = 0; i < 35000; ++i) {
        // Each player line is the address, a space, the name and a trailing space.
        expected += address(i) + " N \r\n";
    }
    EXPECT_EQ(ReadFile(out / "big.log"), expected);
    // The shown counts stop at the table limits, not at the number of records read.
    EXPECT_EQ(host.Status(Shown::PlayerCount), "35000");
    EXPECT_EQ(host.Status(Shown::CheaterCount), "1000");
}

} // namespace
} // namespace tovra
