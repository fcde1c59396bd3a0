// The report commands end to end: log files in a directory, the command, the save
// dialog answered by the test, and the whole report compared byte for byte.
#include "commands/Commands.h"
#include "platform/FileServices.h"
#include "reports/ReportTestHelpers.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

namespace tovra {
namespace {

using testing::CopyFixture;
using testing::ListNames;
using testing::ReadFile;
using testing::ReportCommands;
using testing::RunReport;
using testing::ScriptedHost;
using testing::TempDir;
using testing::WriteFile;

// One worked report: the menu command, the fixture directory it reads, the title its save dialog
// must show, and the report's exact bytes.
struct Example {
    std::string Command;
    std::string Fixture;
    std::string Title;
    std::string Expected;
};

const std::vector<Example>& WorkedExamples() {
    // Package reports give a name line, then "name ip; " for each player on one line, then a blank
    // line. Corrupt reports give one line of six numbers per set. Keybind reports give "ip, name:"
    // and then one binding per line. all-cheats reads the console-timeouts fixture and
    // cheat-keybinds reads the keybinds one, so those rows share a directory with another row.
    static const std::vector<Example> examples = {
        {"unknown-packages", "unknown-packages", "Save Package Info",
         "FooPkg\r\nAlpha 10.0.0.7; Beta 10.0.0.8; \r\n\r\n"
         "BarPkg\r\nAlpha 10.0.0.7; \r\n\r\n"},
        {"corrupt-packages", "corrupt-packages", "Save Package Details",
         "FooPkg\r\n120 15 30 45 2 0\r\n121 15 30 45 2 -1\r\n\r\n"},
        {"cheat-packages", "cheat-packages", "Save Package Info",
         "CheatPkg\r\nAlpha 10.0.0.7; Beta 10.0.0.8; \r\n\r\n"
         "OtherPkg\r\nAlpha 10.0.0.7; \r\n\r\n"},
        // The directory also holds cheats.log, whose "[Cheat" lines this command skips.
        {"console-timeouts", "console-timeouts", "Save Package Info",
         "detail one\r\nAlpha 10.0.0.7; Beta 10.0.0.8; \r\n\r\n"
         "detail two\r\nAlpha 10.0.0.7; \r\n\r\n"},
        // "[Cheat" is a prefix: package, keybind and "[Cheater]" lines all count.
        {"all-cheats", "console-timeouts", "Save Package Info",
         "found on client\r\nDelta 10.0.0.20; Echo 10.0.0.21; \r\n\r\n"
         "hack\r\nFoxtrot 10.0.0.22; \r\n\r\n"},
        {"keybinds", "keybinds", "Save Package Info",
         "10.0.0.7, Alpha:\r\nbind one\r\nbind two\r\n\r\n"
         "10.0.0.9, Gamma:\r\nbind three\r\n\r\n"},
        {"cheat-keybinds", "keybinds", "Save Package Info",
         "10.0.0.8, Delta:\r\nbind four\r\n\r\n"},
    };
    // The list is built once and shared by both tests that walk it, so its order is fixed.
    return examples;
}

TEST(ReportCommands, WorkedExamplesAreWrittenByteForByte) {
    for (const Example& example : WorkedExamples()) {
        SCOPED_TRACE(example.Command);
        TempDir dir;
        CopyFixture(example.Fixture, dir);
        ScriptedHost host;
        DataStore store;
        const CommandResult result = RunReport(example.Command, dir, host, store);

        EXPECT_EQ(result.outcome, Outcome::Written);
        // The dialog was answered with dir / "report", so the command adds the ".pkg" extension
        // itself.
        EXPECT_EQ(result.path, dir / "report.pkg");
        EXPECT_EQ(ReadFile(dir / "report.pkg"), example.Expected);
        // A run with nothing left out and every log opened shows no message.
        EXPECT_TRUE(host.messages.empty());
        ASSERT_EQ(host.dialogsShown.size(), 1u);
        EXPECT_EQ(host.dialogsShown[0].Name, "FileSaveDlg");
        EXPECT_EQ(host.dialogsShown[0].Title, example.Title);
        EXPECT_EQ(host.dialogsShown[0].Filter, "Package Files (*.pkg)|*.PKG");
        EXPECT_TRUE(host.dialogsShown[0].PromptCreate);
        // The sort bar ends back at position 0.
        EXPECT_EQ(host.ProgressOf(Progress::Sort).Position, 0);
        // The first progress bar takes one step per log file the store counted.
        EXPECT_EQ(host.progress1Steps, store.LogFileCount());
    }
}

// Every fixture in one directory: each command finds only its own lines, whatever ran
// before it, and a second run writes the same bytes.
TEST(ReportCommands, EachRunHoldsOnlyItsOwnFindings) {
    TempDir dir;
    // All fixtures share this one directory, so each command sees every other command's logs.
    for (const char* fixture : {"unknown-packages", "corrupt-packages", "cheat-packages",
                                "console-timeouts", "keybinds"}) {
        CopyFixture(fixture, dir);
    }
    // Its cheat-package and cheat-keybind lines would belong to two of the reports.
    std::filesystem::remove(dir / "cheats.log");
    DataStore store; // one store for all runs, as in the window
    const std::vector<Example>& examples = WorkedExamples();
    for (std::size_t i = 0; i < examples.size(); ++i) {
        const Example& example = examples[i];
        if (example.Command == "all-cheats") {
            continue; // takes the cheat-package and cheat-keybind lines of the others too
        }
        SCOPED_TRACE(example.Command);
        // This is the example just before, wrapping round. For i = 0 of seven rows it is (0 + 6) %
        // 7 = 6, the last row. all-cheats still runs as a "before" for keybinds.
        const Example& before = examples[(i + examples.size() - 1) % examples.size()];
        ScriptedHost host;
        // before.pkg is not checked; this run only leaves its tables in the shared store.
        RunReport(before.Command, dir, host, store, "before");
        RunReport(example.Command, dir, host, store, "first");
        // The second run must match the first, so nothing from the first run stays in the store to
        // be added again.
        RunReport(example.Command, dir, host, store, "second");
        EXPECT_EQ(ReadFile(dir / "first.pkg"), example.Expected);
        EXPECT_EQ(ReadFile(dir / "second.pkg"), example.Expected);
        EXPECT_TRUE(host.messages.empty());
    }
}

TEST(ReportCommands, NoMarkedLineGivesAnEmptyReport) {
    for (const testing::NamedCommand& command : ReportCommands()) {
        SCOPED_TRACE(command.Name);
        TempDir dir;
        // "[Other Info]" has the shape of a marked line but carries no marker any command takes.
        WriteFile(dir / "server.log", "ScriptLog: nothing to see\r\n[Other Info] a, b:1, c\r\n");
        ScriptedHost host;
        DataStore store;
        EXPECT_EQ(RunReport(command.Name, dir, host, store).outcome, Outcome::Written);
        EXPECT_TRUE(testing::Exists(dir / "report.pkg"));
        // An empty report is still written, not skipped.
        EXPECT_EQ(ReadFile(dir / "report.pkg"), "");
    }
}

TEST(ReportCommands, ADirectoryThatCannotBeListedEndsTheCommandBeforeItAsksForAFile) {
    TempDir dir;
    // A link that points at itself cannot be resolved, so listing the directory through it fails.
    ASSERT_EQ(symlink((dir / "loop").c_str(), (dir / "loop").c_str()), 0);
    for (const testing::NamedCommand& command : ReportCommands()) {
        SCOPED_TRACE(command.Name);
        ScriptedHost host;
        DataStore store;
        const std::string logDirectory = dir / "loop/";
        // A dialog answer is ready, so an empty dialogsShown shows the dialog was never opened,
        // not merely never answered.
        host.AnswerDialog(dir / "report");
        // The command is run directly, so that it is given the looping path instead of dir.
        EXPECT_EQ(command.Run(store, host, logDirectory).outcome, Outcome::Ended);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].Caption, "File Error");
        EXPECT_TRUE(host.dialogsShown.empty());
        EXPECT_FALSE(testing::Exists(dir / "report.pkg"));
    }
}

TEST(ReportCommands, ALogThatCannotBeOpenedIsReportedWithTheCommandsOwnTextAndSkipped) {
    // Three texts are used across the seven commands; corrupt-packages and cheat-packages each
    // have their own.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"unknown-packages", "Could not open a ZAKM log file. FileName: "},
        {"corrupt-packages", "Could not open a file. FileName: "},
        {"cheat-packages", "Could not open a log file. FileName: "},
        {"console-timeouts", "Could not open a ZAKM log file. FileName: "},
        {"all-cheats", "Could not open a ZAKM log file. FileName: "},
        {"keybinds", "Could not open a ZAKM log file. FileName: "},
        {"cheat-keybinds", "Could not open a ZAKM log file. FileName: "},
    };
    for (const auto& [command, text] : cases) {
        SCOPED_TRACE(command);
        TempDir dir;
        WriteFile(dir / "a.log", "held by the server\r\n");
        // b.log holds one keybind line, which shows whether reading goes on after a.log fails.
        WriteFile(dir / "b.log", "[Keybind Info] Alpha, 10.0.0.7:1, bind\r\n");
        // Another open file description holding the lock stands for the server.
        FileHandle holder(::open((dir / "a.log").c_str(), O_RDONLY));
        // While this exclusive lock is held, the command cannot take its own lock on a.log and
        // reports the file as not opened.
        ASSERT_EQ(flock(holder.Get(), LOCK_EX), 0);
        ScriptedHost host;
        DataStore store;
        // A log that cannot be opened is skipped, not fatal: the report is still written.
        EXPECT_EQ(RunReport(command, dir, host, store).outcome, Outcome::Written);
        ASSERT_EQ(host.messages.size(), 1u);
        // The command's text is followed by the full path of the log.
        EXPECT_EQ(host.messages[0].Text, text + dir / "a.log");
        EXPECT_EQ(host.messages[0].Caption, "File Error");
        if (command == "keybinds") { // the second file was still read
            EXPECT_EQ(ReadFile(dir / "report.pkg"), "10.0.0.7, Alpha:\r\nbind\r\n\r\n");
        }
    }
}

TEST(ReportCommands, CorruptPackagesEndsAtANumberThatIsNotWhole) {
    TempDir dir;
    // The second line's Names text is "12/3K"; the third line and all of b.log come after it and
    // must never be read.
    WriteFile(dir / "a.log",
              "[Corrupt Package Info] Alpha, 10.0.0.7:7777, (Package FooPkg) Names=120 /15K "
              "Imports=30 Exports=45 Gen=2 Lazy=0\r\n"
              "[Corrupt Package Info] Beta, 10.0.0.8:7777, (Package BadPkg) Names=12/3K "
              "Imports=30 Exports=45 Gen=2 Lazy=0\r\n"
              "[Corrupt Package Info] Gamma, 10.0.0.9:7777, (Package LaterPkg) Names=1 /1K "
              "Imports=1 Exports=1 Gen=1 Lazy=1\r\n");
    WriteFile(dir / "b.log",
              "[Corrupt Package Info] Delta, 10.0.0.10:7777, (Package OtherPkg) Names=1 /1K "
              "Imports=1 Exports=1 Gen=1 Lazy=1\r\n");
    // This is an earlier report at the name the dialog will be answered with; it must come through
    // unchanged.
    WriteFile(dir / "old.pkg", "an earlier report\r\n");
    ScriptedHost host;
    DataStore store;
    const CommandResult result = RunReport("corrupt-packages", dir, host, store, "old.pkg");

    // A bad number ends the command before the save dialog, so nothing is written.
    EXPECT_EQ(result.outcome, Outcome::Ended);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].Text, "'12/3K' is not a valid integer value");
    EXPECT_EQ(host.messages[0].Caption, "Error");
    EXPECT_TRUE(host.dialogsShown.empty());
    EXPECT_EQ(ListNames(dir.Path()), "a.log\nb.log\nold.pkg\n"); // no temporary file left
    EXPECT_EQ(ReadFile(dir / "old.pkg"), "an earlier report\r\n");
    EXPECT_EQ(testing::DumpDetails(store), "FooPkg = 120 15 30 45 2 0"); // kept; no later line
    // The log being read was closed before the message: an exclusive lock can be taken
    // (logs are opened with a shared lock, so only an exclusive one shows a handle left
    // open).
    const FileHandle probe(::open((dir / "a.log").c_str(), O_RDONLY | O_CLOEXEC));
    // LOCK_NB makes a lock that is still held fail at once instead of blocking the test.
    EXPECT_EQ(flock(probe.Get(), LOCK_EX | LOCK_NB), 0);
}

TEST(ReportCommands, WhatDoesNotFitIsCountedInOneMessageAndTheRestIsWritten) {
    TempDir dir;
    std::string log;
    std::string expected;
    // 501 packages; the last one twice, so that it is counted once.
    for (int i = 0; i < 501; ++i) {
        const std::string package = "Pkg" + std::to_string(i);
        log += "[Unknown Package Info] Alpha, 10.0.0.7:7777, xyz: " + package + "\r\n";
        // Pkg0 to Pkg499 fill the table. Pkg500 is the package left out, and its repeat must not
        // be counted twice.
        if (i < 500) {
            // Pkg0's other players are filled in later at the placeholder, after Alpha.
            expected += package + "\r\nAlpha 10.0.0.7; " + (i == 0 ? "@PAIRS@" : "") + "\r\n\r\n";
        }
    }
    log += "[Unknown Package Info] Alpha, 10.0.0.7:7777, xyz: Pkg500\r\n";
    // 501 players for Pkg0 (Alpha is the first).
    std::string pairs;
    for (int i = 1; i <= 500; ++i) {
        const std::string ip = "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        log += "[Unknown Package Info] P" + std::to_string(i) + ", " + ip + ":1, xyz: Pkg0\r\n";
        // P500 is the 501st player under Pkg0 and is left out.
        if (i < 500) {
            pairs.append("P").append(std::to_string(i)).append(" " + ip + "; ");
        }
    }
    // 7 is the length of "@PAIRS@".
    expected.replace(expected.find("@PAIRS@"), 7, pairs);
    WriteFile(dir / "server.log", log);

    ScriptedHost host;
    DataStore store;
    EXPECT_EQ(RunReport("unknown-packages", dir, host, store).outcome, Outcome::Written);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].Text,
              "This report is incomplete: 1 package (at most 500 fit in one report) and 1 player "
              "(at most 500 fit under one package) were left out for lack of room. Everything "
              "else is in the report.");
    EXPECT_EQ(host.messages[0].Caption, "Error");
    EXPECT_EQ(host.dialogsShown.size(), 1u); // the report is still asked for and written
    // Everything that fit is in the report, in the order it was first seen.
    EXPECT_EQ(ReadFile(dir / "report.pkg"), expected);
}

// Both functions are called directly on one store, each with its own dialog answer.
TEST(ReportCommands, ConsoleTimeoutsAndAllCheatsPickTheirMarkerFromTheMenuItem) {
    TempDir dir;
    CopyFixture("console-timeouts", dir);
    ScriptedHost host;
    DataStore store;
    const std::string logDirectory = dir.Path();
    host.AnswerDialog(dir / "x");
    EXPECT_EQ(GetConsoleTimeouts(store, host, logDirectory).outcome, Outcome::Written);
    EXPECT_EQ(testing::DumpActors(store),
              "detail one = Alpha@10.0.0.7, Beta@10.0.0.8 | detail two = Alpha@10.0.0.7");
    host.AnswerDialog(dir / "y");
    EXPECT_EQ(AllCheats(store, host, logDirectory).outcome, Outcome::Written);
    // The second dump holds only all-cheats findings, so the console-timeouts table did not carry
    // over.
    EXPECT_EQ(testing::DumpActors(store),
              "found on client = Delta@10.0.0.20, Echo@10.0.0.21 | hack = Foxtrot@10.0.0.22");
}

} // namespace
} // namespace tovra
