/*
 * Runs the tovra binary through RunTovra and checks its command-line contract. That covers help
 * and version text, the exit codes (0 on success, 1 when a command ends with its own error or file
 * message, 2 for usage errors), refusal of repeated options and mistyped paths before any file is
 * touched, the handling of "--", and the wording of file errors. Each test builds its input in a
 * fresh TempDir. Tests whose runs could write end by listing that folder, to show that no output
 * or temporary file appeared where none should.
 */
#include "support/Process.h"
#include "support/TempDir.h"

#include <TovraVersion.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

namespace tovra {
namespace {

using testing::ListNames;
using testing::ReadFile;
using testing::RunTovra;
using testing::TempDir;
using testing::WriteFile;

// Each command name and menu caption only has to appear somewhere in stdout; their pairing is not
// checked here.
TEST(Cli, HelpListsEveryCommandWithItsMenuItem) {
    const auto result = RunTovra({"--help"});
    EXPECT_EQ(result.exitCode, 0);
    for (const char* expected : {"parse",
                                 "Parse Log Files",
                                 "save-imported",
                                 "Save Imported Player List Data",
                                 "unknown-packages",
                                 "Get Players with Unknown Packages",
                                 "corrupt-packages",
                                 "Get Corrupt Packages",
                                 "cheat-packages",
                                 "Get Known Cheat Packages",
                                 "keybinds",
                                 "Get All Keybind Info",
                                 "cheat-keybinds",
                                 "Get Cheat Keybind Info",
                                 "console-timeouts",
                                 "Get Console Timeouts",
                                 "all-cheats",
                                 "All Cheats",
                                 "open-connections",
                                 "Get Open Connections",
                                 "ctf-offensive",
                                 "Create Offensive Player List"}) {
        EXPECT_NE(result.out.find(expected), std::string::npos) << expected;
    }
}

// The cases are: no command, an unknown command, a missing --output, a missing --dir, --output
// without a value, a --log given to keybinds, open-connections without --log, an empty --dir= and
// output paths ending in a slash. Each must exit 2 and show the usage.
TEST(Cli, UsageErrorsExitWithTwoAndShowTheUsage) {
    TempDir dir;
    const std::vector<std::vector<std::string>> calls = {
        {},
        {"frobnicate"},
        {"parse", "--dir", dir.Path()},
        {"parse", "--output", dir / "x"},
        {"unknown-packages", "--dir", dir.Path(), "--output"},
        {"keybinds", "--dir", dir.Path(), "--output", dir / "x", "--log", dir / "y"},
        {"open-connections", "--output", dir / "x"},
        {"parse", "--dir=", "--output", dir / "x"},
        {"parse", "--dir", dir.Path(), "--output", dir.Path() + "/"},
        {"identities", "--output", dir.Path() + "/"},
    };
    for (const auto& call : calls) {
        const auto result = RunTovra(call);
        std::string joined;
        for (const auto& arg : call) {
            joined += arg + " ";
        }
        EXPECT_EQ(result.exitCode, 2) << joined;
        EXPECT_NE(result.err.find("Usage: tovra"), std::string::npos) << joined;
    }
    // The TempDir stays empty, so no failing call wrote anything before refusing.
    EXPECT_EQ(ListNames(dir.Path()), "");
}

// The printed version must be exactly the kVersion compiled in from TovraVersion.h, with nothing
// on stderr.
TEST(Cli, VersionIsTheProjectsVersion) {
    const auto result = RunTovra({"--version"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, std::string("tovra ") + kVersion + "\n");
    EXPECT_EQ(result.err, "");
}

// Per-command help is reached three ways here: --help, -h after other options, and "help COMMAND".
// Each prints its synopsis first, names its menu path and omits the general command list.
TEST(Cli, EachCommandHasItsOwnHelp) {
    struct Case {
        std::vector<std::string> call;
        const char* synopsis;
        const char* menuItem;
    };
    const std::vector<Case> cases = {
        {{"parse", "--help"},
         "Usage: tovra parse --dir DIR [--import FILE]... [--history FILE | --no-history] "
         "--output FILE\n",
         "Player List > Parse Log Files"},
        {{"open-connections", "--log", "x", "-h"},
         "Usage: tovra open-connections --log FILE --output FILE\n",
         "Misc > Get Open Connections"},
        {{"help", "ctf-offensive"},
         "Usage: tovra ctf-offensive --dir DIR\n",
         "CTFStats > Create Offensive Player List"},
    };
    for (const Case& c : cases) {
        const auto result = RunTovra(c.call);
        EXPECT_EQ(result.exitCode, 0) << c.call[0];
        // rfind with start position 0 can only match at position 0, so this checks that stdout
        // begins with the synopsis.
        EXPECT_EQ(result.out.rfind(c.synopsis, 0), 0u) << result.out;
        EXPECT_NE(result.out.find(c.menuItem), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("Commands"), std::string::npos) << result.out;
    }
}

// An option that takes one value is refused when it is repeated, even when both values are the
// same, with exit 2 and nothing on stdout.
TEST(Cli, ASecondSingleOptionIsRefusedAndNothingIsWritten) {
    TempDir dir;
    WriteFile(dir / "a.log", "");
    WriteFile(dir / "server.log", "NetComeGo: Open Alpha 2005 10.0.0.9:123\r\n");
    struct Case {
        std::vector<std::string> call;
        const char* message;
    };
    // "--dir=PATH" and "--dir PATH" count as the same option, so this mix is a repeat too.
    const std::vector<Case> cases = {
        {{"parse", "--dir", dir.Path(), "--output", dir / "x", "--output", dir / "y"},
         "tovra: --output given more than once\n"},
        {{"keybinds", "--dir=" + dir.Path(), "--dir", dir.Path(), "--output", dir / "x"},
         "tovra: --dir given more than once\n"},
        {{"open-connections", "--log", dir / "server.log", "--output", dir / "x", "--log",
          dir / "server.log"},
         "tovra: --log given more than once\n"},
    };
    for (const Case& c : cases) {
        const auto result = RunTovra(c.call);
        EXPECT_EQ(result.exitCode, 2) << c.message;
        EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << result.err;
        EXPECT_EQ(result.out, "");
        // Only the two input files remain after every case, so no output was created before the
        // refusal.
        EXPECT_EQ(ListNames(dir.Path()), "a.log\nserver.log\n");
    }
}

TEST(Cli, DoubleDashEndsTheOptions) {
    TempDir dir;
    WriteFile(dir / "a.log", "");
    // A trailing "--" with nothing after it is accepted and the command runs normally.
    const auto ended = RunTovra({"ctf-offensive", "--dir", dir.Path(), "--"});
    EXPECT_EQ(ended.exitCode, 0) << ended.err;
    // After "--" an option is an argument, and no command takes one.
    const auto after = RunTovra({"parse", "--dir", dir.Path(), "--", "--output", dir / "x"});
    EXPECT_EQ(after.exitCode, 2);
    EXPECT_EQ(after.err.rfind("tovra: unexpected argument '--output' for parse\n", 0), 0u)
        << after.err;
    // A who QUERY may start with "-" after it: nothing matches, which is not a usage error.
    const auto query = RunTovra({"who", "--dir", dir.Path(), "--", "-=Clan=-"});
    EXPECT_EQ(query.exitCode, 1) << query.err;
    EXPECT_EQ(ListNames(dir.Path()), "a.log\n");
}

// Each call names a path that is wrong in one way: a missing folder, a file given as the folder, a
// missing import list or log, or a folder given as the log. Every one exits 2 before anything
// runs.
TEST(Cli, AMistypedPathIsRefusedBeforeAnythingRuns) {
    TempDir dir;
    WriteFile(dir / "list.log", "kept\r\n");
    WriteFile(dir / "a.log", "");
    const std::vector<std::vector<std::string>> calls = {
        {"parse", "--dir", dir / "missing", "--output", dir / "list.log"},
        {"parse", "--dir", dir / "a.log", "--output", dir / "list.log"},
        {"parse", "--dir", dir.Path(), "--import", dir / "nolist.log", "--output",
         dir / "list.log"},
        {"save-imported", "--import", dir / "nolist.log", "--output", dir / "list.log"},
        {"all-cheats", "--dir", dir / "missing", "--output", dir / "list.log"},
        {"open-connections", "--log", dir / "missing.log", "--output", dir / "list.log"},
        {"open-connections", "--log", dir.Path(), "--output", dir / "list.log"},
        {"ctf-offensive", "--dir", dir / "missing"},
    };
    for (const auto& call : calls) {
        const auto result = RunTovra(call);
        // call[2] is the first path in every case, so the message shows which path was refused.
        EXPECT_EQ(result.exitCode, 2) << call[0] << " " << call[2];
        EXPECT_FALSE(result.err.empty());
        // list.log still holds its old text, so the output was not overwritten before the path
        // check failed.
        EXPECT_EQ(ReadFile(dir / "list.log"), "kept\r\n");
        EXPECT_EQ(ListNames(dir.Path()), "a.log\nlist.log\n");
    }
}

TEST(Cli, OpenConnectionsWritesTheStorageFileAndSummarises) {
    TempDir dir;
    WriteFile(dir / "server.log", "NetComeGo: Open Alpha 2005 10.0.0.9:123\r\n"
                                  "NetComeGo: Open Alpha 2005 10.0.0.7:124\r\n"
                                  "Alpha 2005 10.0.0.8:123\r\n"
                                  "NetComeGo: Open Beta 2005 10.0.0.9:125\r\n");
    const auto result =
        RunTovra({"open-connections", "--log", dir / "server.log", "--output", dir / "conns"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadFile(dir / "conns.log"), "10.0.0.7:1\r\n10.0.0.9:2\r\n");
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find(dir / "conns.log"), std::string::npos) << result.out;
    // Exactly one line of summary goes to stdout, and it names the written file.
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1);
}

// A log without NetComeGo lines ends the command with its own "Error Message:" and exit 1, and no
// storage file is created.
TEST(Cli, ACommandEndedByItsOwnMessageExitsWithOne) {
    TempDir dir;
    WriteFile(dir / "server.log", "nothing\r\n");
    const auto result =
        RunTovra({"open-connections", "--log", dir / "server.log", "--output", dir / "conns"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("Error Message: No NetComeGo lines were found", 0), 0u)
        << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(ListNames(dir.Path()), "server.log\n");
}

// The output path is an existing folder. The run exits 1 with the system's reason and writes
// nothing inside it. No conns.log.log appears either, so a name already ending in .log gets no
// second extension.
TEST(Cli, AnOutputThatCannotBeWrittenExitsWithOneAndKeepsTheOldFile) {
    TempDir dir;
    WriteFile(dir / "server.log", "NetComeGo: Open L 01/01/06 00:00:00 10.0.0.9:123\r\n");
    ASSERT_EQ(mkdir((dir / "conns.log").c_str(), 0755), 0);
    const auto result =
        RunTovra({"open-connections", "--log", dir / "server.log", "--output", dir / "conns.log"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "File Error: Can't perform one of the following file operations: "
                          "Open, Seek, Read, Close. (Is a directory)\n");
    EXPECT_EQ(ListNames(dir.Path()), "conns.log\nserver.log\n");
    EXPECT_EQ(ListNames(dir / "conns.log"), "");
}

// The test holds an exclusive flock on a.log while the command runs. The reported reason is the
// one a non-blocking lock attempt gets, so the command reports that file and goes on: it still
// exits 0 and its summary still mentions 2 log files.
TEST(Cli, CtfOffensiveReadsTheLogsAndReportsEachFileItCannotOpen) {
    TempDir dir;
    WriteFile(dir / "a.log", "line\r\n");
    WriteFile(dir / "b.log", "line\r\n");
    const int holder = ::open((dir / "a.log").c_str(), O_RDONLY);
    // The lock is held until RunTovra returns, so it covers the whole run.
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    const auto result = RunTovra({"ctf-offensive", "--dir", dir.Path()});
    ::close(holder);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "File Error: Could not open a CTF log file. FileName: " + dir / "a.log" +
                              " (Resource temporarily unavailable)\n");
    EXPECT_NE(result.out.find("2 log files"), std::string::npos) << result.out;
    EXPECT_EQ(ListNames(dir.Path()), "a.log\nb.log\n");
}

// dir.Path() ends with a slash, and pop_back removes it. The error still names dir/a.log, so the
// separator is inserted when the folder is given without one.
TEST(Cli, ADirectoryWithoutTrailingSlashNamesFilesBelowIt) {
    TempDir dir;
    WriteFile(dir / "a.log", "");
    std::string withoutSlash = dir.Path();
    withoutSlash.pop_back();
    const int holder = ::open((dir / "a.log").c_str(), O_RDONLY);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    const auto result = RunTovra({"ctf-offensive", "--dir=" + withoutSlash});
    ::close(holder);
    EXPECT_EQ(result.err, "File Error: Could not open a CTF log file. FileName: " + dir / "a.log" +
                              " (Resource temporarily unavailable)\n");
}

} // namespace
} // namespace tovra
