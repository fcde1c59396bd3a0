/*
 * Tests the command that reads a server log chosen in a first dialog, counts the "NetComeGo: Open"
 * lines per client address and writes one "address:count" line per address, sorted by address
 * value, to a storage file chosen in a second dialog. ScriptedHost answers the dialogs in the
 * order they were queued and records each dialog shown and each message, and the tests check those
 * records. Address extraction, the limit on distinct addresses and the value-to-text conversion
 * are also tested directly.
 */
#include "connections/OpenConnections.h"
#include "commands/Commands.h"
#include "connections/ValueToIP.h"
#include "support/ScriptedHost.h"
#include "support/TempDir.h"
#include "text/IPToValue.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

using testing::ListNames;
using testing::ReadFile;
using testing::ScriptedHost;
using testing::TempDir;
using testing::WriteFile;

// Runs "Get Open Connections" on a log with the given content, answering the input
// dialog with the log and the storage dialog with dir / "conns".
CommandResult RunOn(const TempDir& dir, const std::string& log, ScriptedHost& host) {
    // The input answer is queued before the storage answer because the input dialog opens first.
    // When the log has no "NetComeGo" line, the second answer is never used.
    WriteFile(dir / "server.log", log);
    DataStore store;
    host.AnswerDialog(dir / "server.log");
    host.AnswerDialog(dir / "conns");
    return GetOpenConnections(store, host);
}

TEST(OpenConnections, WorkedExample) {
    TempDir dir;
    ScriptedHost host;
    const CommandResult result = RunOn(dir,
                                       "NetComeGo: Open Alpha 2005 10.0.0.9:123\r\n"
                                       "NetComeGo: Open Alpha 2005 10.0.0.7:124\r\n"
                                       "Alpha 2005 10.0.0.8:123\r\n"
                                       "NetComeGo: Open Beta 2005 10.0.0.9:125\r\n",
                                       host);
    EXPECT_EQ(result.outcome, Outcome::Written);
    EXPECT_EQ(result.path, dir / "conns.log");
    EXPECT_EQ(ReadFile(dir / "conns.log"), "10.0.0.7:1\r\n10.0.0.9:2\r\n");
    EXPECT_TRUE(host.messages.empty());
    ASSERT_EQ(host.dialogsShown.size(), 2u);
    EXPECT_EQ(host.dialogsShown[0].Name, "FileSelectorDlg");
    EXPECT_EQ(host.dialogsShown[0].Title, "Select the Server Log File to parse");
    EXPECT_EQ(host.dialogsShown[0].Filter, "Log files (*.log)|*.LOG");
    EXPECT_EQ(host.dialogsShown[0].DefaultExt, "log");
    EXPECT_FALSE(host.dialogsShown[0].PromptCreate);
    EXPECT_EQ(host.dialogsShown[1].Name, "FileSaveDlg");
    EXPECT_EQ(host.dialogsShown[1].Title, "Select the Storage file");
    EXPECT_TRUE(host.dialogsShown[1].PromptCreate);
}

TEST(OpenConnections, AddressIsTheLastWordWhateverTheTimeStamp) {
    struct Case {
        std::string_view line;
        std::string_view address;
    };
    // The address is the last blank-separated word with its port cut off, and trailing blanks are
    // ignored. When no word follows the marker, the marker word itself is returned.
    const Case cases[] = {
        {"NetComeGo: Open MyLevel 10/11/05 22:51:47 1.2.3.4:7777\r\n", "1.2.3.4"},
        {"NetComeGo: Open MyLevel 11/03/2024 22:51:47 1.2.3.4:7777\n", "1.2.3.4"},
        {"NetComeGo: Open Alpha 2005 10.0.0.9:123\r\n", "10.0.0.9"},
        {"NetComeGo: Open lvl 1.2.3.4\r\n", "1.2.3.4"},
        {"NetComeGo: Open lvl 1.2.3.4:80   \r\n", "1.2.3.4"},
        {"NetComeGo: Open \r\n", "Open"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConnectionAddress(c.line), c.address) << c.line;
    }
}

TEST(OpenConnections, SortsUnsignedMergesSpellingsAndIgnoresOtherLines) {
    TempDir dir;
    ScriptedHost host;
    RunOn(dir,
          "x NetComeGo: Open L 01/01/06 00:00:00 192.168.0.1:1\n"
          "NetComeGo: Open L 01/01/06 00:00:00 10.0.0.07:1\n"
          "NetComeGo: Opened L 01/01/06 00:00:00 10.0.0.8:1\n"
          "NetComeGo: Open L 01/01/06 00:00:00 10.0.0.7:2\n"
          "NetComeGo: Open L 01/01/06 00:00:00 255.255.255.255:3\n"
          "NetComeGo: Open L 01/01/06 00:00:00 1.2.3.4:5",
          host);
    EXPECT_EQ(ReadFile(dir / "conns.log"), "10.0.0.7:2\r\n192.168.0.1:1\r\n255.255.255.255:1\r\n");
}

TEST(OpenConnections, NoLinesGivesTheMessageAndNoDialog) {
    TempDir dir;
    ScriptedHost host;
    const CommandResult result = RunOn(dir, "nothing here\r\n", host);
    EXPECT_EQ(result.outcome, Outcome::Ended);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].Text,
              "No NetComeGo lines were found in the log file you selected. If you have the line "
              "Suppress=NetComeGo in the Core.System section of your Unrealtournament.ini file, "
              "then your log file will not contain any DoS info.");
    EXPECT_EQ(host.messages[0].Caption, "Error Message");
    // Only the input dialog was shown, and no storage file was created.
    EXPECT_EQ(host.dialogsShown.size(), 1u);
    EXPECT_EQ(ListNames(dir.Path()), "server.log\n");
}

TEST(OpenConnections, InputThatCannotBeOpenedOrCancelled) {
    TempDir dir;
    {
        DataStore store;
        ScriptedHost host;
        host.AnswerDialog(dir / "missing.log");
        EXPECT_EQ(GetOpenConnections(store, host).outcome, Outcome::Ended);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].Text, "Could not open log file.");
        EXPECT_EQ(host.messages[0].Caption, "File Error");
    }
    {
        DataStore store;
        ScriptedHost host;
        // Dismissing the input dialog cancels quietly, with no message.
        host.AnswerDialog(std::nullopt);
        EXPECT_EQ(GetOpenConnections(store, host).outcome, Outcome::Cancelled);
        EXPECT_TRUE(host.messages.empty());
    }
}

TEST(OpenConnections, The35001stAddressEndsTheReadingAndTheRestIsWritten) {
    TempDir dir;
    std::string log;
    for (std::uint32_t i = 0; i <= kMaxConnections; ++i) {
        log += "NetComeGo: Open L 01/01/06 00:00:00 " + ValueToIP(0x0A000000u + i) + ":1\n";
    }
    log += "NetComeGo: Open L 01/01/06 00:00:00 10.0.0.0:1\n"; // after the stop: not counted
    ScriptedHost host;
    EXPECT_EQ(RunOn(dir, log, host).outcome, Outcome::Written);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].Text, "Too many Users, ending parse routine");
    EXPECT_EQ(host.messages[0].Caption, "Error");
    EXPECT_EQ(host.messages[0].Kind, Buttons::Ok);
    const std::string written = ReadFile(dir / "conns.log");
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), kMaxConnections);
    EXPECT_EQ(written.substr(0, 12), "10.0.0.0:1\r\n");
    EXPECT_TRUE(written.ends_with("\r\n10.0.136.183:1\r\n"));
}

TEST(ValueToIP, WritesFourUnsignedBytes) {
    // Each byte is written as an unsigned decimal, highest byte first, so 0xFFFFFFFF gives 255 in
    // every place rather than a negative number.
    EXPECT_EQ(ValueToIP(0x0A000009u), "10.0.0.9");
    EXPECT_EQ(ValueToIP(0xFFFFFFFFu), "255.255.255.255");
    EXPECT_EQ(ValueToIP(0), "0.0.0.0");
    EXPECT_EQ(ValueToIP(IPToValue("192.168.0.1")), "192.168.0.1");
}

} // namespace
} // namespace tovra
