// What happens when a table or a record's list is full: nothing is stored past it,
// each distinct finding left out is counted, and the command says so once and still
// writes its report.
#include "reports/ActorReport.h"
#include "reports/CorruptPackageReport.h"
#include "reports/KeybindReport.h"
#include "reports/ReportTestHelpers.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

using testing::ScriptedHost;
using testing::TempDir;

// A distinct address for each i.
std::string Address(int i) {
    return "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
           std::to_string(i % 256);
}

std::string TimeoutLine(int player, int detail) {
    // The player number sets both the name and the address, so no two players share either; the
    // detail number changes only the detail text.
    return "[Console Timeout] P" + std::to_string(player) + ", " + Address(player) +
           ":1, Dir\\Word detail " + std::to_string(detail) + "\r\n";
}

std::string CorruptLine(int names, int package) {
    // Only the Names number and the package vary; the player, the address and the other five
    // numbers stay fixed.
    return "[Corrupt Package Info] Alpha, 10.0.0.7:1, (Package Pkg" + std::to_string(package) +
           ") Names=" + std::to_string(names) + " /1K Imports=1 Exports=1 Gen=1 Lazy=1\r\n";
}

std::string KeybindLine(int address, int binding) {
    return "[Keybind Info] P, " + Address(address) + ":1, bind " + std::to_string(binding) + "\r\n";
}

// 501 detail texts (the last seen twice) and 501 players under the first.
std::string ActorOverflow() {
    std::string log;
    // Detail texts 0 to 500 under player 0 are one more than the 500 that fit, and the repeat of
    // detail 500 must not be counted a second time.
    for (int d = 0; d <= 500; ++d) {
        log += TimeoutLine(0, d);
    }
    log += TimeoutLine(0, 500);
    // Detail 0 already holds player 0, so players 1 to 500 bring it to 501 players.
    for (int p = 1; p <= 500; ++p) {
        log += TimeoutLine(p, 0);
    }
    return log;
}

// 501 detail sets under one package, the last seen twice.
std::string CorruptOverflow() {
    std::string log;
    for (int n = 1; n <= 501; ++n) {
        log += CorruptLine(n, 0);
    }
    log += CorruptLine(501, 0);
    return log;
}

// 35002 addresses, and 201 bindings for the first (the 201st dropped without a word).
std::string KeybindOverflow() {
    std::string log;
    // This gives two addresses past the limit, which matches the "2 addresses" of the keybinds
    // message.
    for (int a = 0; a < kMaxKeybindEntries + 2; ++a) {
        log += KeybindLine(a, 0);
    }
    // Binding 0 came with the first address, so this adds one binding more than the record keeps;
    // the keybinds message names only addresses.
    for (int b = 1; b <= kMaxBindings; ++b) {
        log += KeybindLine(0, b);
    }
    return log;
}

TEST(Capacity, HandlersStoreNothingPastALimit) {
    {
        DataStore store;
        const std::string log = ActorOverflow();
        std::string_view rest = log;
        // Each line is passed with its "\r\n", as the handlers receive it from a log.
        for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos;) {
            ParseActorLine(store, rest.substr(0, end + 1), kConsoleTimeoutMarker);
            rest.remove_prefix(end + 1);
        }
        EXPECT_EQ(store.ActorEntryCount(), 500);
        EXPECT_EQ(store.ActorEntries[0].PlayerNames.size(), 500u);
        // P0 plus P1 to P499 fill the list; P500 is the one left out.
        EXPECT_EQ(store.ActorEntries[0].PlayerNames.back(), "P499");
        // One record is left out (detail 500, seen twice) and one entry is left out (player P500).
        EXPECT_EQ(store.ReportDropped.Records.size(), 1u);
        EXPECT_EQ(store.ReportDropped.Entries.size(), 1u);
    }
    {
        DataStore store;
        std::string_view bad;
        for (int n = 1; n <= 501; ++n) {
            ParseCorruptPackageLine(store, CorruptLine(n, 0), bad);
        }
        for (int p = 1; p <= 500; ++p) {
            // Pkg1 to Pkg500 join Pkg0, which is one package past the table. Pkg500 is the record
            // left out, and the set with Names 501 is the entry left out.
            ParseCorruptPackageLine(store, CorruptLine(1, p), bad);
        }
        EXPECT_EQ(store.PackageEntryCount(), 500);
        EXPECT_EQ(store.PackageEntries[0].Details.size(), 500u);
        EXPECT_EQ(store.PackageEntries[0].Details.back()[0], 500);
        EXPECT_EQ(store.ReportDropped.Records.size(), 1u);
        EXPECT_EQ(store.ReportDropped.Entries.size(), 1u);
    }
    {
        DataStore store;
        for (int a = 0; a <= kMaxKeybindEntries; ++a) {
            ParseKeybindLine(store, KeybindLine(a, 0), kKeybindMarker);
        }
        for (int b = 1; b <= kMaxBindings; ++b) {
            ParseKeybindLine(store, KeybindLine(0, b), kKeybindMarker);
        }
        EXPECT_EQ(store.KeybindEntryCount(), kMaxKeybindEntries);
        EXPECT_EQ(store.KeybindEntries.BindingCount(0), 200u);
        EXPECT_EQ(store.KeybindEntries.Bindings(0).back(), "bind 199\r\n");
        EXPECT_EQ(store.ReportDropped.Records.size(), 1u);
        // The binding left out of address 0 is not counted; only the address past the table is.
        EXPECT_TRUE(store.ReportDropped.Entries.empty());
    }
}

TEST(Capacity, EachCommandSaysOnceWhatWasLeftOutAndStillWritesItsReport) {
    const std::string tail = " left out for lack of room. Everything else is in the report.";
    // The corrupt log has one package, so only the detail set is counted. The keybinds log loses
    // two addresses and a binding, and only the addresses are named.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"console-timeouts", ActorOverflow(),
         "This report is incomplete: 1 detail text (at most 500 fit in one report) and 1 "
         "player (at most 500 fit under one detail text) were" +
             tail},
        {"corrupt-packages", CorruptOverflow(),
         "This report is incomplete: 1 detail set (at most 500 fit under one package) was" + tail},
        {"keybinds", KeybindOverflow(),
         "This report is incomplete: 2 addresses (at most 35000 fit in one report) were" + tail},
    };
    for (const auto& [command, log, message] : cases) {
        SCOPED_TRACE(command);
        TempDir dir;
        testing::WriteFile(dir / "server.log", log);
        ScriptedHost host;
        DataStore store;
        EXPECT_EQ(testing::RunReport(command, dir, host, store).outcome, Outcome::Written);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].Text, message);
        EXPECT_EQ(host.messages[0].Caption, "Error");
        EXPECT_TRUE(testing::Exists(dir / "report.pkg"));
    }
}

} // namespace
} // namespace tovra
