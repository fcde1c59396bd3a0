/*
 * Tests the player list writer through SaveImportedPlayerListData, with records placed straight
 * into a DataStore. Cheater lines are checked for their column layout, with imported cheaters
 * first and then parse-run cheaters at addresses no imported cheater holds. Players must come out
 * in unsigned address order from SortPlayers, and a record with a "Plumo" slot is left out. The
 * file name gains ".log" when it lacks one, and empty tables, a cancelled dialog and an unwritable
 * folder each give their own outcome.
 */
#include "playerlist/PlayerListWriter.h"
#include "commands/Commands.h"

#include "support/ScriptedHost.h"
#include "support/TempDir.h"
#include "text/IPToValue.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>
#include <random>

namespace tovra {
namespace {

using testing::FileDialog;
using testing::ReadFile;
using testing::ScriptedHost;
using testing::TempDir;

std::string Blanks(std::size_t n) {
    return std::string(n, ' ');
}

// The cheat type is stored with its CRLF appended, and the address value is left at 0.
void AddImportedCheater(DataStore& store, std::string ip, std::string name, std::string type) {
    store.ImportedCheaters.Add(
        CheaterRecord{std::move(name), std::move(type) + "\r\n", std::move(ip), 0});
}

// Unlike the imported form, the address value is computed with IPToValue.
void AddCheater(DataStore& store, std::string ip, std::string name, std::string type) {
    const std::uint32_t value = IPToValue(ip);
    store.Cheaters.Add(
        CheaterRecord{std::move(name), std::move(type) + "\r\n", std::move(ip), value});
}

PlayerRecord Player(std::string ip, std::uint32_t value, std::vector<std::string> names) {
    return PlayerRecord{std::move(names), std::move(ip), value};
}

std::string Save(DataStore& store, ScriptedHost& host, const std::string& path) {
    host.AnswerDialog(path);
    const CommandResult result = SaveImportedPlayerListData(store, host);
    EXPECT_EQ(result.outcome, Outcome::Written);
    // Reads result.path, the path the command reports, because a chosen name without ".log" is
    // written under an extended name.
    return ReadFile(result.path);
}

TEST(PlayerListWriter, LaysOutCheaterLinesInColumns) {
    DataStore store;
    AddImportedCheater(store, "10.0.0.7", "Vex", "TYPE-A");
    AddImportedCheater(store, "123.123.123.123", "Bob", "T");           // 15 characters: one blank
    AddImportedCheater(store, "1234.123.123.123", "Bob", "T");          // 16: one blank, no fill
    AddImportedCheater(store, "10.0.0.8", "ABCDEFGHIJKLMNOPQRST", "T"); // fill of four
    AddImportedCheater(store, "10.0.0.9", "ABCDEFGHIJKLMNOPQRSTUV", "T"); // four, not two
    AddCheater(store, "192.168.1.20", "Kilo", "TYPE-B");
    AddCheater(store, "10.0.0.7", "Vex", "OTHER");       // an imported cheater's IP: left out
    AddCheater(store, "192.168.1.20", "Kilo", "TYPE-C"); // the same IP again: written
    AddCheater(store, "10.1.0.1", "ABCDEFGHIJKLMNOPQRSTUV", "T");
    AddCheater(store, "10.1.0.2", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "T");
    TempDir out;
    ScriptedHost host;

    // The CheatType column stays at 46 characters. A 15-character address gets 1 blank, making 16,
    // then "Name: Bob" and 21 blanks. A 16-character address gets 1 blank, making 17, and only 20
    // blanks after the name. A name field of 30 characters or more gets a fixed four blanks.
    EXPECT_EQ(Save(store, host, out / "list.log"),
              "**********Cheaters**********\r\n"
              "10.0.0.7" +
                  Blanks(8) + "Name: Vex" + Blanks(21) +
                  "CheatType: TYPE-A\r\n"
                  "123.123.123.123 Name: Bob" +
                  Blanks(21) +
                  "CheatType: T\r\n"
                  "1234.123.123.123 Name: Bob" +
                  Blanks(20) +
                  "CheatType: T\r\n"
                  "10.0.0.8" +
                  Blanks(8) +
                  "Name: ABCDEFGHIJKLMNOPQRST    CheatType: T\r\n"
                  "10.0.0.9" +
                  Blanks(8) +
                  "Name: ABCDEFGHIJKLMNOPQRSTUV    CheatType: T\r\n"
                  "192.168.1.20    Name: Kilo" +
                  Blanks(20) +
                  "CheatType: TYPE-B\r\n"
                  "192.168.1.20    Name: Kilo" +
                  Blanks(20) +
                  "CheatType: TYPE-C\r\n"
                  "10.1.0.1" +
                  Blanks(8) +
                  "Name: ABCDEFGHIJKLMNOPQRSTUV    CheatType: T\r\n"
                  "10.1.0.2" +
                  Blanks(8) +
                  "Name: ABCDEFGHIJKLMNOPQRSTUVWXYZ0123    CheatType: T\r\n"
                  "\r\n**********Players**********:\r\n");
    // The imported cheaters and the four parse-run cheaters written.
    EXPECT_EQ(host.Status(Shown::CheaterCount), "9");
}

TEST(PlayerListWriter, WritesPlayersInUnsignedAddressOrderWithoutPlumo) {
    DataStore store;
    for (PlayerRecord player : {
             Player("192.168.1.1", 0xC0A80101, {"Vex"}),
             Player("10.0.0.1", 0x0A000001, {}),
             Player("010.0.0.1", 0x0A000001, {"Amy"}), // equal values keep their order
             Player("10.0.0.2", 0x0A000002, {"Bob", "Plumo"}),
             Player("10.0.0.3", 0x0A000003, {"Plumo Joe"}), // a whole slot must be "Plumo"
             Player("255.255.255.255", 0xFFFFFFFF, {"Max"}),
             Player("1.1.1.1", 0x01010101, {"Min", "Minnie"}),
         }) {
        store.Players.Add(std::move(player));
        // After the second record is added, those two move into the imported part. The rest stay
        // parse-run records.
        if (store.Players.size() == 2) {
            store.Players.TakeAddedIntoImported(); // the first two are imported
        }
    }
    TempDir out;
    ScriptedHost host;
    // The Sort progress starts at 40, so a reading of 100 afterwards shows that the save moved it.
    host.SetProgressPosition(Progress::Sort, 40);

    EXPECT_EQ(Save(store, host, out / "list.log"), "**********Cheaters**********\r\n"
                                                   "\r\n**********Players**********:\r\n"
                                                   "1.1.1.1 Min Minnie \r\n"
                                                   "10.0.0.1 \r\n"
                                                   "010.0.0.1 Amy \r\n"
                                                   "10.0.0.3 Plumo Joe \r\n"
                                                   "192.168.1.1 Vex \r\n"
                                                   "255.255.255.255 Max \r\n");
    // The records stay where they are: the imported ones in front.
    EXPECT_EQ(store.Players[0].IP, "192.168.1.1");
    EXPECT_EQ(store.Players[1].IP, "10.0.0.1");
    EXPECT_EQ(host.ProgressOf(Progress::Sort).Position, 100);
    EXPECT_GE(host.progressFocusCount, 1);
}

TEST(PlayerListWriter, SortOrderHoldsAcrossManyRecords) {
    DataStore store;
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        // Few distinct values, so that equal values are common.
        const std::uint32_t value = static_cast<std::uint32_t>(random() % 3000) * 0x01010101u;
        store.Players.Add(Player("x", value, {}));
    }
    std::vector<int> expected(store.Players.size());
    std::iota(expected.begin(), expected.end(), 0);
    std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
        return store.Players[static_cast<std::size_t>(a)].IPValue <
               store.Players[static_cast<std::size_t>(b)].IPValue;
    });
    ScriptedHost host;
    // SortPlayers returns record indices, and these must equal a stable sort of the indices by
    // IPValue, so equal values keep their insertion order.
    EXPECT_EQ(SortPlayers(store, host, 0, 20000), expected);
    EXPECT_EQ(host.ProgressOf(Progress::Sort).Position, 100);
    // Shows that the host's message processing is called during a sort of this size.
    EXPECT_GT(host.processMessagesCount, 0);
}

TEST(PlayerListWriter, AppendsLogUnlessTheNameHoldsIt) {
    struct Case {
        const char* chosen;
        const char* expected;
    };
    // Per these cases, ".log" or ".LOG" anywhere in the file name leaves it as chosen, and ".Log"
    // does not. A ".log" in a folder name is ignored.
    const Case cases[] = {
        {"list", "list.log"},
        {"list.log", "list.log"},
        {"list.LOG.txt", "list.LOG.txt"},
        {"list.Log", "list.Log.log"},
        {"/srv/server.logs/list", "/srv/server.logs/list.log"}, // the folder does not count
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlayerListFileName(c.chosen), c.expected) << c.chosen;
    }
}

TEST(PlayerListWriter, EmptyTablesCancelAndAFailedWrite) {
    TempDir out;
    DataStore store;
    ScriptedHost host;
    // Empty tables still write both headers. The dialog fields checked below are those of the
    // first dialog shown.
    EXPECT_EQ(Save(store, host, out / "empty"),
              "**********Cheaters**********\r\n\r\n**********Players**********:\r\n");
    const FileDialog& dialog = host.dialogsShown.at(0);
    EXPECT_EQ(dialog.Name, "FileSelectorDlg");
    EXPECT_EQ(dialog.Title, "Select the New Player List File file");
    EXPECT_EQ(dialog.Filter, "Log files (*.log)|*.LOG");
    EXPECT_TRUE(dialog.PromptCreate);
    EXPECT_EQ(dialog.FileName, "");

    // A nullopt answer stands for a cancelled dialog, which gives Cancelled and posts no message.
    host.AnswerDialog(std::nullopt);
    EXPECT_EQ(SaveImportedPlayerListData(store, host).outcome, Outcome::Cancelled);
    EXPECT_TRUE(host.messages.empty());

    // The folder does not exist, so the write fails with WriteFailed and one File Error message.
    host.AnswerDialog(out / "missing/list.log");
    const Outcome outcome = SaveImportedPlayerListData(store, host).outcome;
    EXPECT_EQ(outcome, Outcome::WriteFailed);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].Text,
              "Can't perform one of the following file operations: Open, Seek, Read, Close.");
    EXPECT_EQ(host.messages[0].Caption, "File Error");
}

} // namespace
} // namespace tovra
