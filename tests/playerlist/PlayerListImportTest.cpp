/*
 * Drives the player list import end to end, using temporary files and a ScriptedHost that records
 * messages, dialogs and status fields. Import reads a file into a DataStore. Save answers the file
 * dialog and reads back what SaveImportedPlayerListData wrote, and Parse does the same for a
 * ParseLogFiles run over a log directory. The tests first check IsValidIP, NormalizeNameList and
 * MergePlayerNames on their own. Then they cover the whole command: which records a file adds,
 * what a repeat or a bad header leaves unchanged, how imports and parse runs merge in either
 * order, and what is reported when the tables fill.
 */
#include "playerlist/PlayerListImport.h"

#include "commands/Commands.h"
#include "platform/FileServices.h"
#include "playerlist/PlayerListWriter.h"
#include "support/ScriptedHost.h"
#include "support/TempDir.h"
#include "text/Messages.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Joins prefix, each number from first to last inclusive, and after. For example, Words("N", 1, 3,
// " ") gives "N1 N2 N3 ", and first greater than last gives an empty string.
std::string Words(const std::string& prefix, int first, int last, const std::string& after) {
    std::string text;
    for (int i = first; i <= last; ++i) {
        text += prefix + std::to_string(i) + after;
    }
    return text;
}

// Imports the file path through the menu command.
void Import(DataStore& store, ScriptedHost& host, const std::string& path) {
    ImportPlayerListFile(store, host, path);
}

// Queues path as the answer to the next file dialog, so the save writes there. It expects a
// Written outcome and returns the bytes of the file.
std::string Save(DataStore& store, ScriptedHost& host, const std::string& path) {
    host.AnswerDialog(path);
    EXPECT_EQ(SaveImportedPlayerListData(store, host).outcome, Outcome::Written);
    return ReadFile(path);
}

std::string Parse(DataStore& store, ScriptedHost& host, const std::string& logDir,
                  const std::string& path) {
    const std::string logDirectory = logDir;
    // The parse run opens a file dialog for its output list, and path is queued as its answer.
    host.AnswerDialog(path);
    EXPECT_EQ(ParseLogFiles(store, host, logDirectory).outcome, Outcome::Written);
    return ReadFile(path);
}

// Per these cases, each part may be any whole number that parses ("300", a leading "-2"). A
// negative later part, a hex prefix, a port, an empty part, a fifth part and an overlong number
// are refused.
TEST(PlayerListImport, IsValidIPWantsFourWholeNumbers) {
    struct Case {
        const char* text;
        bool expected;
    };
    const Case cases[] = {
        {"10.0.0.7", true},   {"0.0.0.0", true},
        {"300.1.2.3", true},  {"-2.0.0.0", true},
        {"1.2.3", false},     {"1.2.3.4.5", false},
        {"1.2.-1.4", false},  {"", false},
        {"1..3.4", false},    {"1.2.3.", false},
        {"a.b.c.d", false},   {"1.2.3.4:7777", false},
        {"0x1.2.3.4", false}, {"99999999999.1.1.1", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidIP(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(PlayerListImport, NormalizeNameListDropsRepeats) {
    struct Case {
        std::string list;
        std::string expected;
    };
    // Words("N", 1, 49, " ") ends in a blank, so the list keeps all 49 names and loses only that
    // blank. In the fourth-to-last case, the 147 blanks between "A1 " and the repeats collapse,
    // and all three A1 become one.
    const std::vector<Case> cases = {
        {"Vex Vexy Vex ", "Vex Vexy"},
        {"  Vex   Vexy  ", "Vex Vexy"},
        {"", ""},
        {"   ", ""},
        // A one-character last word with no blank after it is dropped; followed by a
        // blank, as the writer leaves it, it is a name like any other.
        {"Vex X", "Vex"},
        {"Vex X ", "Vex X"},
        {"X", ""},
        {Words("N", 1, 49, " "), Words("N", 1, 48, " ") + "N49"},
        // 50 names as the writer leaves them are complete too.
        {Words("N", 1, 50, " "), Words("N", 1, 49, " ") + "N50"},
        {Words("A", 1, 1, " ") + std::string(49 * 3, ' ') + "A1 A1 ", "A1"},
        // More words than 50 steps take: kept exactly as given.
        {Words("N", 1, 51, " "), Words("N", 1, 51, " ")},
        {Words("A", 0, 0, " ") + Words("A", 0, 0, " ") + Words("N", 1, 49, " ") + "Z",
         Words("A", 0, 0, " ") + Words("A", 0, 0, " ") + Words("N", 1, 49, " ") + "Z"},
    };
    // NormalizeNameList edits its argument in place, so each case works on a copy and c.list stays
    // intact for the failure message.
    for (const Case& c : cases) {
        std::string list = c.list;
        NormalizeNameList(list);
        EXPECT_EQ(list, c.expected) << '"' << c.list << '"';
    }
}

TEST(PlayerListImport, MergePlayerNamesAddsWordsTheRecordLacks) {
    DataStore store;
    store.Players.AddImported(PlayerRecord{{"Vex Vexy"}, "10.0.0.7", 0x0A000007});
    // A slot holding a whole list equals no single word.
    MergePlayerNames(store, "Vex  Zed Zed ", 0);
    // The first slot stays as it was, and the new words follow in the order first met. The
    // repeated Zed is added once and the double blank yields no empty name.
    EXPECT_EQ(store.Players[0].Names, (std::vector<std::string>{"Vex Vexy", "Vex", "Zed"}));

    // Adds N4 to N50, 47 names, to the three already there, so all 50 slots are filled.
    for (int i = 4; i <= 50; ++i) {
        store.Players.MergeName(0, std::string("N").append(std::to_string(i)));
    }
    MergePlayerNames(store, "Late Zed", 0); // all 50 slots hold text: dropped
    // Late finds no free slot, and Zed is already present, so the count and the last slot are
    // unchanged.
    EXPECT_EQ(store.Players[0].Names.size(), 50u);
    EXPECT_EQ(store.Players[0].Names.back(), "N50");
}

TEST(PlayerListImport, ReadsCheatersAndPlayersAndReportsTheNewAddresses) {
    TempDir dir;
    WriteFile(dir / "in.log", "**********Cheaters**********\r\n"
                              "10.0.0.7" +
                                  Blanks(8) + "Name: Vex" + Blanks(21) +
                                  "CheatType: TYPE-A\r\n"
                                  "10.0.0.7" +
                                  Blanks(8) + "Name: Other" + Blanks(19) +
                                  "CheatType: TYPE-A\r\n"
                                  "10.0.0.7" +
                                  Blanks(8) + "Name: Vex" + Blanks(21) +
                                  "CheatType: TYPE-B\n"
                                  "\n"
                                  "\r\n"
                                  "**********Players**********:\r\n"
                                  "10.0.0.7 Vex Vexy Vex \r\n"
                                  "10.0.0.7 Zed \r\n"
                                  "10.0.0.8 \r\n"
                                  "10.0.0.9\r\n"
                                  "1.2.3 Nobody \r\n"
                                  "**********Cheaters**********\r\n"
                                  "192.168.1.20 Kilo\n");
    DataStore store;
    ScriptedHost host;
    Import(store, host, dir / "in.log");

    // The command asks nothing: the front end chose the file.
    EXPECT_TRUE(host.dialogsShown.empty());
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].Text, "3 Player IP's were found.");
    EXPECT_EQ(host.messages[0].Caption, "Information");
    EXPECT_EQ(host.Status(Shown::CheaterCount), "2");
    EXPECT_EQ(host.Status(Shown::PlayerCount), "3");

    EXPECT_EQ(Save(store, host, dir / "out.log"), "**********Cheaters**********\r\n"
                                                  "10.0.0.7" +
                                                      Blanks(8) + "Name: Vex" + Blanks(21) +
                                                      "CheatType: TYPE-A\r\n"
                                                      "10.0.0.7" +
                                                      Blanks(8) + "Name: Vex" + Blanks(21) +
                                                      "CheatType: TYPE-B\r\n"
                                                      "\r\n**********Players**********:\r\n"
                                                      "10.0.0.7 Vex Vexy Zed \r\n"
                                                      "10.0.0.8 \r\n"
                                                      "192.168.1.20 Kilo \r\n");

    // The same file again adds no address.
    Import(store, host, dir / "in.log");
    // Every address in the file is already in the store, so the count of new ones is zero and the
    // total stays at 3.
    EXPECT_EQ(host.messages.back().Text, "0 Player IP's were found.");
    EXPECT_EQ(store.PlayerCount(), 3);
}

TEST(PlayerListImport, CancelMissingFileAndAFileHeldOpen) {
    TempDir dir;
    DataStore store;
    ScriptedHost host;
    // A nullopt path means no file was chosen. Both that and a missing file return 0 and post no
    // message.
    EXPECT_EQ(ImportPlayerListFile(store, host, std::nullopt), 0);
    EXPECT_EQ(ImportPlayerList(store, host, dir / "missing.log"), 0);
    EXPECT_TRUE(host.messages.empty());

    // The status is cleared first, to show that even a cancelled import posts both counts, here
    // still zero.
    host.status.clear();
    ImportPlayerListFile(store, host, std::nullopt);
    EXPECT_EQ(host.Status(Shown::CheaterCount), "0");
    EXPECT_EQ(host.Status(Shown::PlayerCount), "0");

    WriteFile(dir / "held.log", "**********Players**********:\r\n10.0.0.7 Vex \r\n");
    // While another descriptor holds an exclusive flock on the file, the import returns -1 with
    // one File Error message and adds no record.
    FileHandle holder(::open((dir / "held.log").c_str(), O_RDONLY));
    ASSERT_EQ(flock(holder.Get(), LOCK_EX), 0);
    EXPECT_EQ(ImportPlayerList(store, host, dir / "held.log"), -1);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].Text,
              "Can't perform one of the following file operations: Open, Seek, Read, Close.");
    EXPECT_EQ(host.messages[0].Caption, "File Error");
    EXPECT_EQ(store.PlayerCount(), 0);
}

TEST(PlayerListImport, AFileWithNeitherHeaderIsRefusedAndChangesNothing) {
    TempDir dir;
    DataStore store;
    ScriptedHost host;
    // A valid list first puts one player in the store, so each refused file below can be shown to
    // leave it untouched.
    WriteFile(dir / "list.log", "**********Players**********:\r\n10.0.0.7 Vex \r\n");
    Import(store, host, dir / "list.log");
    ASSERT_EQ(store.PlayerCount(), 1);
    host.messages.clear();

    struct Case {
        const char* name;
        std::string bytes;
    };
    // A header cut short has nine stars after "Cheaters" where a real one has ten. In the last
    // case the header is the final text with no line end after it.
    const Case cases[] = {
        {"a server log", "[ZK] Ann] Client IP 10.0.0.1:7777\r\n10.0.0.2 Name: Bob\r\n"},
        {"an empty file", ""},
        {"a header cut short", "**********Cheaters*********\r\n10.0.0.3 Cid \r\n"},
        {"a header without its line end", "10.0.0.3 Cid \r\n**********Players**********:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "other.log", c.bytes);
        // Each refusal returns -1 and posts one Error message made of kNotAPlayerList followed by
        // the path. Players and imported cheaters stay as they were.
        EXPECT_EQ(ImportPlayerListFile(store, host, dir / "other.log"), -1);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].Text, std::string(kNotAPlayerList) + dir / "other.log");
        EXPECT_EQ(host.messages[0].Caption, "Error");
        EXPECT_EQ(store.PlayerCount(), 1);
        EXPECT_EQ(store.Players.size(), 1u);
        EXPECT_TRUE(store.ImportedCheaters.empty());
        host.messages.clear();
    }
    // Either header alone makes a list, wherever it stands.
    WriteFile(dir / "other.log", "10.0.0.2 Name: Bob    CheatType: Aimbot\r\n"
                                 "**********Cheaters**********\r\n");
    // The only header is the file's last line, yet the cheater line before it is read, which gives
    // one imported cheater.
    Import(store, host, dir / "other.log");
    EXPECT_EQ(store.ImportedCheaterCount(), 1);
}

TEST(PlayerListImport, AReadOnlyListOfAnotherOwnerIsRead) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the file to another user";
    }
    TempDir dir;
    WriteFile(dir / "list.log", "**********Players**********:\r\n10.0.0.7 Vex \r\n");
    ASSERT_EQ(chmod((dir / "list.log").c_str(), 0444), 0);
    // Owner and group change to another user while the mode stays 0444, so the test process no
    // longer owns the file it imports.
    ASSERT_EQ(chown((dir / "list.log").c_str(), 65534, 65534), 0);
    DataStore store;
    ScriptedHost host;
    Import(store, host, dir / "list.log");
    EXPECT_EQ(store.PlayerCount(), 1);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].Text, "1 Player IP's were found.");
}

TEST(PlayerListImport, AWrittenListReadsBackToTheSameBytes) {
    // A parse run writes the list: short, 22- and 30-character names, a record of 50
    // names, an address with two cheat types.
    std::string log = "[Cheat Package] Vex, 10.0.0.1:7777, Pack: CheatPkg.u\r\n";
    log += "[Cheat Package] ABCDEFGHIJKLMNOPQRSTUV, 10.0.0.2:7777, Pack: CheatPkg.u\r\n";
    log += "[Cheat Package] ABCDEFGHIJKLMNOPQRSTUVWXYZ0123, 10.0.0.3:7777, Pack: CheatPkg.u\r\n";
    log += "[Cheat Package] Vex, 10.0.0.1:7777, Pack: Other.u\r\n";
    log += Words("Log: N", 1, 50, "] Client IP 192.168.1.20:7777\r\n");
    log += "Log: Zed] Client IP 10.0.0.7:7777\r\nLog: Amy] Client IP 10.0.0.7:7777\r\n";
    log += "Log: ] Client IP 10.0.0.8:7777\r\n";
    TempDir logs;
    WriteFile(logs / "a.log", log);
    TempDir dir;
    DataStore parsed;
    ScriptedHost host;
    const std::string written = Parse(parsed, host, logs.Path(), dir / "first.log");

    DataStore imported;
    Import(imported, host, dir / "first.log");
    EXPECT_EQ(host.messages.back().Text, "3 Player IP's were found.");
    const std::string again = Save(imported, host, dir / "second.log");
    // The imported list saved again must match the parse run's output byte for byte, padding and
    // CRLF included.
    EXPECT_EQ(again, written);
    // And once more, now from imported cheaters only.
    DataStore third;
    Import(third, host, dir / "second.log");
    EXPECT_EQ(Save(third, host, dir / "third.log"), written);
}

TEST(PlayerListImport, AParseRunAfterAnImportMergesIntoIt) {
    TempDir dir;
    WriteFile(dir / "in.log", "**********Cheaters**********\r\n"
                              "10.0.0.7" +
                                  Blanks(8) + "Name: Vex" + Blanks(21) +
                                  "CheatType: TYPE-A\r\n"
                                  "\r\n**********Players**********:\r\n"
                                  "10.0.0.7 Vex Vexy \r\n"
                                  "010.0.0.7 Amy \r\n");
    TempDir logs;
    WriteFile(logs / "a.log", "[Cheat Package] Vex, 10.0.0.7:7777, Pack: New.u\r\n"
                              "[Cheat Package] Kilo, 10.0.0.8:7777, Pack: New.u\r\n"
                              "Log: Zed] Client IP 10.0.0.7:7777\r\n"
                              "Log: Kilo] Client IP 10.0.0.8:7777\r\n");
    DataStore store;
    ScriptedHost host;
    Import(store, host, dir / "in.log");
    EXPECT_EQ(host.Status(Shown::CheaterCount), "1");

    EXPECT_EQ(Parse(store, host, logs.Path(), dir / "out.log"),
              "**********Cheaters**********\r\n"
              "10.0.0.7" +
                  Blanks(8) + "Name: Vex" + Blanks(21) +
                  "CheatType: TYPE-A\r\n"
                  "10.0.0.8" +
                  Blanks(8) + "Name: Kilo" + Blanks(20) +
                  "CheatType: [Cheat Package]New.u\r\n"
                  "\r\n**********Players**********:\r\n"
                  "10.0.0.7 Vex Vexy Zed \r\n"
                  "010.0.0.7 Amy Zed \r\n"
                  "10.0.0.8 Kilo \r\n");
    // The parse cheater at the imported cheater's IP is not counted.
    EXPECT_EQ(host.Status(Shown::CheaterCount), "2");
    EXPECT_EQ(host.Status(Shown::PlayerCount), "3");
}

TEST(PlayerListImport, AnImportAfterAParseRunLosesNothing) {
    TempDir logs;
    WriteFile(logs / "a.log", "Log: Vex] Client IP 10.0.0.9:7777\r\n"
                              "Log: Amy] Client IP 10.0.0.2:7777\r\n");
    TempDir dir;
    WriteFile(dir / "in.log", "**********Players**********:\r\n"
                              "10.0.0.2 Bob \r\n"
                              "10.0.0.1 Cid \r\n");
    DataStore store;
    ScriptedHost host;
    Parse(store, host, logs.Path(), dir / "parsed.log");
    Import(store, host, dir / "in.log");
    EXPECT_EQ(host.messages.back().Text, "1 Player IP's were found.");
    // After the import, NewPlayerCount reads 0 while the player total shows 3.
    EXPECT_EQ(store.NewPlayerCount(), 0);
    EXPECT_EQ(host.Status(Shown::PlayerCount), "3");

    const std::string expected = "**********Cheaters**********\r\n"
                                 "\r\n**********Players**********:\r\n"
                                 "10.0.0.1 Cid \r\n"
                                 "10.0.0.2 Amy Bob \r\n"
                                 "10.0.0.9 Vex \r\n";
    EXPECT_EQ(Save(store, host, dir / "saved.log"), expected);
    // A second run keeps the imported records, the first run's included.
    EXPECT_EQ(Parse(store, host, logs.Path(), dir / "again.log"), expected);
    EXPECT_EQ(store.NewPlayerCount(), 0);
}

TEST(PlayerListImport, RecordsBeyondTheTablesAreDroppedWithOneMessage) {
    std::string list = "**********Cheaters**********\r\n";
    // The loop runs 1001 times against a limit of 1000 cheaters, so one line is dropped.
    for (int i = 0; i <= 1000; ++i) {
        list += "10.0.0.1 Name: P    CheatType: T" + std::to_string(i) + "\r\n";
    }
    list += "\r\n**********Players**********:\r\n";
    // There are 35002 lines against a limit of 35000. Each i gives its own address; for example, i
    // = 35001 gives 10.0.136.185.
    for (int i = 0; i <= 35001; ++i) {
        list += "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
                std::to_string(i % 256) + " N \r\n";
    }
    TempDir dir;
    WriteFile(dir / "big.log", list);
    DataStore store;
    ScriptedHost host;
    Import(store, host, dir / "big.log");

    // Two messages are posted. The Error message counts the cheaters and addresses that were
    // dropped, and comes before the found-count message.
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[0].Text,
              "The tables are full. These records were dropped and are missing from the player "
              "list: 1 cheater (at most 1000 are kept) and 2 player IP addresses (at most 35000 "
              "are kept). Everything else was kept.");
    EXPECT_EQ(host.messages[0].Caption, "Error");
    EXPECT_EQ(host.messages[1].Text, "35000 Player IP's were found.");
    EXPECT_EQ(store.ImportedCheaterCount(), 1000);
    EXPECT_EQ(store.PlayerCount(), 35000);
}

} // namespace
} // namespace tovra
