/*
 * Tests ParseLogLine, which sorts one log line by its marker and updates a DataStore. Bracketed
 * findings and "#### -" detection blocks become cheater records unless one with the same address
 * value and description exists. A block gathers in the store's pending cheater record until its
 * Action line. "Client IP " lines add names to one player record per address, and findings that no
 * longer fit go to DroppedRecords. Dump turns the tables into one string per case. The later tests
 * check that PreparedLines, which looks records up ahead of parsing, leaves the tables exactly as
 * plain parsing does.
 */
#include "detect/ParseLogLine.h"
#include "logs/PerFileLoop.h"
#include "text/IPToValue.h"
#include "text/Text.h"

#include "support/ScriptedHost.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace tovra {
namespace {

using testing::ScriptedHost;

std::string Hex(std::uint32_t value) {
    char text[9];
    // Eight upper-case hex digits plus the terminating zero fill the nine bytes, so 0x0A000009
    // prints as 0A000009.
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// The cheaters from the given one on, the players and the pending cheater record, one
// per line.
std::string Dump(const DataStore& store, std::size_t fromCheater = 0) {
    std::string out;
    // Cheaters before fromCheater are skipped, so a test can leave out records it added only to
    // fill the table.
    for (std::size_t i = fromCheater; i < store.Cheaters.size(); ++i) {
        const CheaterRecord& c = store.Cheaters[i];
        out += "C " + c.Name + "|" + c.CheatType + "|" + c.IP + "|" + Hex(c.IPValue) + "\n";
    }
    for (const PlayerRecord& p : store.Players) {
        out += "P " + p.IP + "|" + Hex(p.IPValue) + "|";
        for (std::size_t i = 0; i < p.Names.size(); ++i) {
            out += (i == 0 ? "" : ",") + p.Names[i];
        }
        out += "\n";
    }
    const CheaterRecord& pending = store.PendingCheater;
    // The pending record is printed only when one of its text fields is set; an IPValue alone does
    // not show it, so a store with no pending text prints nothing for it.
    if (!pending.Name.empty() || !pending.CheatType.empty() || !pending.IP.empty()) {
        out += "pending " + pending.Name + "|" + pending.CheatType + "|" + pending.IP + "|" +
               Hex(pending.IPValue) + "\n";
    }
    return out;
}

struct Parsed {
    DataStore store;
    ScriptedHost host;
    DroppedRecords dropped;

    // Each line goes through the call without prepared lines, so these cases test the classifier
    // alone.
    explicit Parsed(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            ParseLogLine(store, host, line, dropped);
        }
    }
};

const char* const kBadCrcLine =
    "[Bad CRC] Zed, 10.0.0.9:7777, [Engine] C:\\UT\\System Engine.u 123456 ABCDEF01\r\n";
// The words after the "[Engine]" tag are labelled in order as path, name, size and checksum.
const char* const kBadCrcType =
    "[Engine] FilePath=C:\\UT\\System FileName=Engine.u FileSize=123456 FileChecksum=ABCDEF01\r\n";

TEST(ParseLogLine, ClassifiesEachMarkerAndRecordsItsEffect) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::string expected;
    };
    const std::string badCrcCheater = std::string("C Zed|") + kBadCrcType + "|10.0.0.9|0A000009\n";
    const std::vector<Case> cases = {
        {"detection block lines before the Action line fill the pending record and count nothing",
         {"#### - Player Name : Vex\r\n", "#### - Player IP   : 10.0.0.7:7777\r\n",
          "#### - Method      : Aimbot (v2)\r\n",
          "#### - Misc        : Illegal Menu Mod is MenuX\r\n"},
         "pending  Vex|Aimbot - MenuX\r\n|10.0.0.7|0A000007\n"},
        {"a counted finding overwrites every field of the pending record",
         {"#### - Player Name : Vex\r\n", "#### - Method      : Aimbot (v2)\r\n",
          "[Cheat Package] Kilo, 192.168.1.20:7777, Pack: CheatPkg.u\r\n"},
         "C Kilo|[Cheat Package]CheatPkg.u\r\n|192.168.1.20|C0A80114\n"},
        {"cheat key binding: the tag with everything before it, then the text after the comma",
         {"ScriptLog: [Cheat Keybind Info] Vex, 10.0.0.7:7777, F1=aimbot on\r\n"},
         "C Vex|ScriptLog: [Cheat Keybind Info] F1=aimbot on\r\n|10.0.0.7|0A000007\n"},
        {"\"[Cheat Keybind Info\" is tested before \"[Cheat \"",
         {"[Cheat Keybind Info] Vex, 10.0.0.7:7777, Pack: X.u bound\r\n"},
         "C Vex|[Cheat Keybind Info] Pack: X.u bound\r\n|10.0.0.7|0A000007\n"},
        {"corrupt package: the text after \"Pack:\" and one blank",
         {"[Corrupt Package] Zed, 10.0.0.9:7777, Pack: Broken.u\r\n"},
         "C Zed|[Corrupt Package]Broken.u\r\n|10.0.0.9|0A000009\n"},
        {"bad package checksum", {kBadCrcLine}, badCrcCheater},
        {"a \"Client IP \" line with \"[Bad CRC]\" is a bad checksum only",
         {"[Bad CRC] Zed, 10.0.0.9:7777, [Engine] Client IP 1.2.3.4:5\r\n"},
         "C Zed|[Engine] FilePath=Client FileName=IP FileSize=FileChecksum=1.2.3.4:5\r\n|"
         "10.0.0.9|0A000009\n"},
        {"duplicates by address value and description; the name takes no part",
         {"[Cheat Package] Kilo, 192.168.1.20:7777, Pack: CheatPkg.u\r\n",
          "[Cheat Package] Other, 192.168.1.20:7000, Pack: CheatPkg.u\r\n",
          "[Cheat Package] Kilo, 192.168.001.20:7777, Pack: CheatPkg.u\r\n",
          "[Cheat Package] Kilo, 192.168.1.21:7777, Pack: CheatPkg.u\r\n",
          "[Cheat Package] Kilo, 192.168.1.20:7777, Pack: Other.u\r\n", kBadCrcLine, kBadCrcLine},
         "C Kilo|[Cheat Package]CheatPkg.u\r\n|192.168.1.20|C0A80114\n"
         "C Kilo|[Cheat Package]CheatPkg.u\r\n|192.168.1.21|C0A80115\n"
         "C Kilo|[Cheat Package]Other.u\r\n|192.168.1.20|C0A80114\n" +
             badCrcCheater},
        {"players: [ZKs] names, repeated names, a second name, an empty name",
         {"[ZKs] Zed] Client IP 10.0.0.7:7777\r\n", "[ZKs] Zed] Client IP 10.0.0.7:7777\r\n",
          "[ZKs] Zedd] Client IP 10.0.0.7:7000\r\n", "Log: Vex] Client IP 192.168.1.20:7777\r\n",
          "Log: ] Client IP 10.0.0.8:7777\r\n", "Log: Amy] Client IP 10.0.0.8:7777\r\n",
          "Log: Amy] Client IP 010.0.0.8:7777\r\n"},
         "P 10.0.0.7|0A000007|Zed,Zedd\nP 192.168.1.20|C0A80114|Vex\nP 10.0.0.8|0A000008|Amy\n"},
        {"LF-only lines lose only their line end; descriptions end with CR LF",
         {"#### - Player Name : Vex\n", "[Cheat Keybind Info] Vex, 10.0.0.7:7777, F1=fire\n",
          "[Cheat Keybind Info] Vex, 10.0.0.7:7777, F1=fire\r\n",
          "[Bad CRC] Zed, 10.0.0.9:7777, [Engine] C:\\UT Engine.u 12 AB\n",
          "Log: Vex] Client IP 10.0.0.7:7777\n"},
         "C Vex|[Cheat Keybind Info] F1=fire\r\n|10.0.0.7|0A000007\n"
         "C Zed|[Engine] FilePath=C:\\UT FileName=Engine.u FileSize=12 FileChecksum=AB\r\n|"
         "10.0.0.9|0A000009\n"
         "P 10.0.0.7|0A000007|Vex\n"},
        {"lines without a marker are ignored",
         {"Log: nothing to see\r\n", "#### - Speed       : 1.0\r\n", "[Info] Vex joined\r\n",
          "Log: Client IP\r\n", "\n"},
         ""},
    };
    for (const Case& c : cases) {
        // A fresh store per case, so no case sees another's records.
        Parsed parsed(c.lines);
        EXPECT_EQ(Dump(parsed.store), c.expected) << c.what;
        // None of these cases fills a table, so nothing is dropped and no message is shown.
        EXPECT_TRUE(parsed.dropped.Empty()) << c.what;
        EXPECT_TRUE(parsed.host.messages.empty()) << c.what;
    }
}

TEST(ParseLogLine, ADetectionBlockIsAFindingAtItsActionLine) {
    const std::string name = "#### - Player Name  : Kilo\r\n";
    const std::string address = "#### - Player IP    : 192.168.1.20:7777\r\n";
    const std::string method = "#### - Method       : Aimbot (ZAKM v2)\r\n";
    const std::string menuMod = "#### - Misc        : Illegal Menu Mod is UTPureMenu\r\n";
    const std::string action = "#### - Action      : kicked\r\n";
    const std::string bracket = "[Cheat Package] Zed, 10.0.0.9:7777, Pack: X.u\r\n";
    const std::string kilo = "C Kilo|Aimbot - UTPureMenu\r\n|192.168.1.20|C0A80114\n";
    const std::string zed = "C Zed|[Cheat Package]X.u\r\n|10.0.0.9|0A000009\n";
    // Removes the CR just before the final LF, turning a CR LF line into an LF-only one; the line
    // must end with CR LF.
    const auto lfOnly = [](std::string line) {
        line.erase(line.size() - 2, 1);
        return line;
    };
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::string expected;
        // Set to 1000 in the last case, which fills the cheater table before the block's own lines
        // are parsed.
        int filled = 0; // distinct findings counted before the lines
        std::size_t dropped = 0;
    };
    // Leading blanks leave the name only when the finding is counted. An Action line completes a
    // block only when an address line came after the previous Action line. A counted bracket
    // finding clears the pending name and address, so the block it interrupts adds nothing. A
    // duplicate bracket finding leaves the pending record untouched.
    const std::vector<Case> cases = {
        {"a complete block with the menu-mod line", {name, address, method, menuMod, action}, kilo},
        {"a complete block without it; every leading blank of the name goes",
         {"#### - Player Name  :   Kilo\r\n", address, method, action},
         "C Kilo|Aimbot (ZAKM v2)\r\n|192.168.1.20|C0A80114\n"},
        {"the menu-mod line alone is the method",
         {name, address, menuMod, action},
         "C Kilo|- UTPureMenu\r\n|192.168.1.20|C0A80114\n"},
        {"the same block for the same address under another name adds nothing; another "
         "address adds one",
         {name, address, method, menuMod, action, "#### - Player Name  : Kilo2\r\n",
          "#### - Player IP    : 192.168.1.20:7000\r\n", method, menuMod, action, name,
          "#### - Player IP    : 192.168.1.21:7777\r\n", method, menuMod, action},
         kilo + "C Kilo|Aimbot - UTPureMenu\r\n|192.168.1.21|C0A80115\n"},
        {"a block without an address adds nothing",
         {name, method, action},
         "pending  Kilo|Aimbot (ZAKM v2)\r\n||00000000\n"},
        {"an address written before the last block end does not complete a later block",
         {name, address, action, "#### - Player Name  : Kilo2\r\n", method, action},
         "pending  Kilo2|Aimbot (ZAKM v2)\r\n|192.168.1.20|C0A80114\n"},
        {"a counted bracket finding in the middle moves the pending record on",
         {name, address, bracket, method, menuMod, action},
         zed + "pending |Aimbot - UTPureMenu\r\n||00000000\n"},
        {"a bracket finding that is a duplicate leaves the block whole",
         {bracket, name, address, bracket, method, menuMod, action},
         zed + kilo},
        {"LF-only lines",
         {lfOnly(name), lfOnly(address), lfOnly(method), lfOnly(menuMod), lfOnly(action)},
         kilo},
        {"a full cheater table drops the finding, counted once",
         {name, address, method, menuMod, action, name, address, method, menuMod, action},
         "pending  Kilo|Aimbot - UTPureMenu\r\n|192.168.1.20|C0A80114\n",
         1000,
         1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        for (int i = 0; i < c.filled; ++i) {
            lines.push_back("[Cheat Package] P, 10.0." + std::to_string(i / 256) + "." +
                            std::to_string(i % 256) + ":1, Pack: X.u\r\n");
        }
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        Parsed parsed(lines);
        // Checks that every prefilled finding was counted, so the dump from index filled shows
        // only what the case's own lines added.
        ASSERT_GE(parsed.store.CheaterCount(), c.filled) << c.what;
        EXPECT_EQ(Dump(parsed.store, static_cast<std::size_t>(c.filled)), c.expected) << c.what;
        // In the full-table case both blocks are the same finding, yet only one dropped record is
        // kept.
        EXPECT_EQ(parsed.dropped.Cheaters.size(), c.dropped) << c.what;
        EXPECT_TRUE(parsed.host.messages.empty()) << c.what;
    }
}

TEST(ParseLogLine, ANewAddressShowsThePlayerTotal) {
    Parsed parsed({"Log: Vex] Client IP 10.0.0.7:7777\r\n", "Log: Amy] Client IP 10.0.0.8:7777\r\n",
                   "Log: Amy] Client IP 10.0.0.7:7777\r\n"});
    EXPECT_EQ(parsed.host.Status(Shown::PlayerCount), "2");
    EXPECT_EQ(parsed.store.NewPlayerCount(), 2);
}

TEST(ParseLogLine, The51stNameDropsThe25Oldest) {
    std::vector<std::string> lines;
    // All 52 names use one address, so they all land in one record's name list.
    for (int i = 1; i <= 52; ++i) {
        lines.push_back("Log: N" + std::to_string(i) + "] Client IP 10.0.0.7:7777\r\n");
    }
    Parsed parsed(lines);
    ASSERT_EQ(parsed.store.Players.size(), 1u);
    std::vector<std::string> expected;
    for (int i = 26; i <= 52; ++i) {
        expected.push_back(std::string("N").append(std::to_string(i)));
    }
    // N26..N50 moved to slots 0-24, N51 in slot 25, N52 in the next free slot.
    EXPECT_EQ(parsed.store.Players[0].Names, expected);
}

// Lines prepared ahead change nothing: two blocks of lines in one reused buffer (the
// second at the same places, the same lengths, other text), each line handed over in
// order and prepared the way the loop does, all at once (more than the ring holds), or
// not at all, give the tables that parsing them one by one gives.
TEST(ParseLogLine, PreparedLinesGiveTheSameTablesAsLinesParsedOneByOne) {
    std::vector<std::string> first;
    std::vector<std::string> second;
    // Sixty lines over seven addresses, n from 10 to 16, so addresses repeat every seven lines and
    // records are found again, not only added.
    for (int i = 0; i < 60; ++i) {
        const std::string n = std::to_string(10 + i % 7);
        first.push_back("[ZK] P" + n + "] Client IP 10.0.0." + n + ":7777\r\n");
        second.push_back("[ZK] Q" + n + "] Client IP 10.0.1." + n + ":7777\r\n");
        if (i % 9 == 4) {
            // A finding that holds "Client IP " is no connection line.
            first.back() = "[Cheat Aim] Q" + n + ", 10.0.1." + n + ":77, Client IP 7\r\n";
            second.back() = "#### - Player IP    : 10.0.0." + n + ":7777   Client IP \r\n";
        }
        // The same length: padded before the line end.
        std::string& shorter =
            first.back().size() < second.back().size() ? first.back() : second.back();
        // The blanks go before the two-byte CR LF, so the line end stays intact.
        shorter.insert(shorter.size() - 2,
                       std::max(first.back().size(), second.back().size()) - shorter.size(), ' ');
    }
    // The reference result: both blocks parsed line by line without PreparedLines.
    const auto plain = [&] {
        Parsed parsed(first);
        for (const std::string& line : second) {
            ParseLogLine(parsed.store, parsed.host, line, parsed.dropped);
        }
        return Dump(parsed.store);
    }();
    ASSERT_NE(plain.find("P 10.0.1.16|"), std::string::npos);
    // Noted: the lines taken apart beforehand, as the reading thread does.
    enum class Way { AsTheLoop, Noted, AllAtOnce, None };
    // None never prepares, so its lines are looked up only while they are parsed.
    for (const Way way : {Way::AsTheLoop, Way::Noted, Way::AllAtOnce, Way::None}) {
        // A fresh store, host and PreparedLines per way, each reused across both blocks.
        DataStore store;
        ScriptedHost host;
        DroppedRecords dropped;
        PreparedLines prepared;
        std::string buffer;
        for (const auto* block : {&first, &second}) {
            // The same string is cleared and refilled, so the second block's views point into the
            // storage the first block used.
            buffer.clear();
            for (const std::string& line : *block) {
                buffer += line;
            }
            std::vector<std::string_view> lines;
            for (std::size_t at = 0; at < buffer.size();) {
                // Each view runs through its '\n', so the line end stays part of the line
                // ParseLogLine receives.
                const std::size_t next = buffer.find('\n', at) + 1;
                lines.push_back(std::string_view(buffer).substr(at, next - at));
                at = next;
            }
            if (way == Way::AllAtOnce) {
                for (const std::string_view line : lines) {
                    // AllAtOnce prepares every line of the block at every stage before any is
                    // parsed, which is more than the ring holds. The tables must still match.
                    for (int stage = 0; stage < static_cast<int>(std::size(kPrepareDistances));
                         ++stage) {
                        prepared.Prepare(store, line, nullptr, stage);
                    }
                }
            }
            std::vector<LineNote> notes(lines.size());
            for (std::size_t i = 0; i < lines.size(); ++i) {
                // Notes are made for every way but passed on only in the Noted way.
                PreparedLines::Note(lines[i], notes[i]);
            }
            // Only AsTheLoop and Noted prepare during the parse; AllAtOnce relies on its earlier
            // pass, and None on nothing.
            const bool ahead = way == Way::AsTheLoop || way == Way::Noted;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                for (int stage = 0; ahead && stage < static_cast<int>(std::size(kPrepareDistances));
                     ++stage) {
                    // Each stage prepares the line kPrepareDistances[stage] ahead of the one about
                    // to be parsed, skipping positions past the block's end.
                    const std::size_t at = i + kPrepareDistances[stage];
                    if (at < lines.size()) {
                        prepared.Prepare(store, lines[at], way == Way::Noted ? &notes[at] : nullptr,
                                         stage);
                    }
                }
                // Whatever was prepared, parsing must give the reference tables.
                ParseLogLine(store, host, lines[i], dropped, prepared);
            }
        }
        EXPECT_EQ(Dump(store), plain) << static_cast<int>(way);
    }
}

// A line prepared ahead (its record looked up) and handled after the table dropped the
// records the run added, while other addresses took their positions, adds its name
// where a line parsed then adds it.
TEST(ParseLogLine, APreparedLineFollowsTheRecordsWhenTheTableDroppedThem) {
    std::vector<std::string> lines;
    constexpr int kDropAt = 16;
    for (int i = 0; i < 28; ++i) {
        // addresses 1 2 3 4 1 2 3 4 ..., then 4 3 2 1 4 3 2 1 ...
        const int address = i < kDropAt ? 1 + i % 4 : 4 - (i - kDropAt) % 4;
        lines.push_back("[ZK] N" + std::to_string(i) + "] Client IP 10.0.0." +
                        std::to_string(address) + ":7777\r\n");
    }
    std::string expected;
    // The first pass, without preparing, gives the expected dump that the prepared pass must
    // match.
    for (const bool prepare : {false, true}) {
        DataStore store;
        ScriptedHost host;
        DroppedRecords dropped;
        PreparedLines prepared;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i == static_cast<std::size_t>(kDropAt)) {
                // Removes every record the run added. Lines from 16 on that were prepared before
                // this point had looked up records that are re-added at other positions.
                store.Players.DropAdded();
            }
            for (int stage = 0; prepare && stage < static_cast<int>(std::size(kPrepareDistances));
                 ++stage) {
                const std::size_t at = i + kPrepareDistances[stage];
                if (at < lines.size()) {
                    prepared.Prepare(store, lines[at], nullptr, stage);
                }
            }
            ParseLogLine(store, host, lines[i], dropped, prepared);
        }
        if (!prepare) {
            expected = Dump(store);
            ASSERT_NE(expected.find("P 10.0.0.2|0A000002|N18,N22"), std::string::npos) << expected;
        } else {
            EXPECT_EQ(Dump(store), expected);
        }
    }
}

// What the reading thread makes of a line (PreparedLines::Note) is what the classifier
// makes of it: whether it is a connection line, its address and value, its name and the
// name's hash. Each line also comes behind 1 to 40 bytes of padding, so that every
// marker and field lies across the 16-byte steps of the search somewhere, and cut
// short at every length.
TEST(ParseLogLine, ANoteTakesALineApartAsTheClassifierDoes) {
    const std::vector<std::string> lines = {
        "[ZKs] Quveul] Client IP 163.0.0.1:7786\r\n",
        "Log: Vex] Client IP 192.168.1.20:7777\r\n",
        "[ZKs] |A]b|] Client IP 97.158.55.122:7785\n",
        "Log: ] Client IP 10.0.0.8:7777\r\n",
        "Log: Client IP 10.0.0.8\r\n",                 // no ":" and no "]"
        "x] Client IP 1.2.3.4:5\r\n",                  // "]" before the name's start
        "Log: CC Client IPClient IP 1.2.3.4:5:6]\r\n", // the first "Client IP " counts
        "Log: A] [ZKs Client IP 1.2.3.4:5 [ZKs]\r\n",  // "[ZKs]" after the address
        "Log: [Cheat Aim] Client IP 1.2.3.4:5]\r\n",   // a finding's marker anywhere
        "Log: A] Client IP 1.2.3.4:5 [Corrupt X]\r\n",
        "Log: A] Client IP 1.2.3.4:5 [Bad CRC]\r\n",
        "Log: A] Client IP 1.2.3.4:5 #### - Action      :\r\n",
        "#### - Player IP   : Client IP 1.2.3.4:5\r\n",
        "#### - Other] Client IP 1.2.3.4:5 #### - Method\r\n",
        "[Chea] [Corrupt] #### -  Client IP 001.002.003.004:5 ]\r\n",
        "Log: A very long name of many bytes]]] Client IP 123.123.123.123:7777 and more]\r\n",
        "Client IP ",
        "",
    };
    // Each line is tried behind 0 to 40 bytes of padding, made of 'C' when the length is a
    // multiple of 3 and of '.' otherwise. It is also cut to every shorter length.
    std::vector<std::string> shapes;
    for (const std::string& line : lines) {
        for (std::size_t pad = 0; pad <= 40; ++pad) {
            shapes.push_back(std::string(pad, pad % 3 == 0 ? 'C' : '.') + line);
        }
        for (std::size_t size = 0; size < line.size(); ++size) {
            shapes.push_back(line.substr(0, size));
        }
    }
    int connections = 0;
    for (const std::string& shape : shapes) {
        const std::string_view line(shape);
        // A line counts as a connection line when it holds "Client IP " and none of the
        // detection-block, finding or "[Bad CRC]" markers, wherever they appear.
        const bool classified = !Contains(line, "#### - Player Name") &&
                                !Contains(line, "#### - Player IP") &&
                                !Contains(line, "#### - Method") &&
                                !Contains(line, "#### - Misc        : Illegal Menu Mod is") &&
                                !Contains(line, "#### - Action      :") &&
                                !Contains(line, "[Cheat ") && !Contains(line, "[Corrupt ") &&
                                !Contains(line, "[Bad CRC]") && Contains(line, "Client IP ");
        LineNote note;
        // A non-zero starting Kind shows that Note itself sets Kind to 0 for a line that is no
        // connection line.
        note.Kind = 7;
        PreparedLines::Note(line, note);
        ASSERT_EQ(note.Kind != 0, classified) << shape;
        // IsConnectionLine must follow the same rule, so the note and the classifier agree with
        // each other.
        ASSERT_EQ(IsConnectionLine(line), classified) << shape;
        if (!classified) {
            continue;
        }
        ++connections;
        const std::string_view ip = ExtractClientIP(line);
        const std::string_view name = ExtractPlayerName(line);
        // Field 0 of the note must be the address and field 1 the name, the same text the
        // classifier extracts from the line.
        EXPECT_EQ(note.Get(0, line), ip) << shape;
        EXPECT_EQ(note.Get(1, line), name) << shape;
        EXPECT_EQ(note.Value, IPToValue(ip)) << shape;
        EXPECT_EQ(note.Hashes[0], PlayerTable::NameHash(name)) << shape;
    }
    // Makes sure enough shapes were connection lines for the field checks above to mean something.
    EXPECT_GT(connections, 300);
}

} // namespace
} // namespace tovra
