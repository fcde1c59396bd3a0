// The line handlers of the console-timeout/cheat report and of the keybind reports.
#include "logs/PerFileLoop.h"
#include "output/SaveFile.h"
#include "reports/ActorReport.h"
#include "reports/KeybindReport.h"
#include "reports/ReportCommon.h"
#include "reports/ReportTestHelpers.h"
#include "text/Text.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace tovra {
namespace {

using testing::DumpActors;
using testing::DumpKeybinds;

struct Case {
    std::string What;
    std::string_view Marker;
    std::vector<std::string> Lines;
    std::string Expected; // the table after all lines
};

TEST(ActorLines, Table) {
    const std::string_view timeout = kConsoleTimeoutMarker;
    const std::string_view cheat = kAllCheatsMarker;
    const std::vector<Case> cases = {
        {"\"[Cheat\" matches every tag that begins with it, not \"[Console Timeout]\"",
         cheat,
         {"[Cheat Keybind Info] Alpha, 10.0.0.7:1, Keys\\F1 aim bind\r\n",
          "[Cheat Package Info] Beta, 10.0.0.8:1, Sys\\Pkg aim bind\r\n",
          "[Console Timeout] Gamma, 10.0.0.9:1, Dir\\Word aim bind\r\n",
          "[Chea] Delta, 10.0.0.10:1, Dir\\Word aim bind\r\n"},
         "aim bind = Alpha@10.0.0.7, Beta@10.0.0.8"},
        {"a \"]\" before the marker starts the name",
         timeout,
         {"[12:00:01] [Console Timeout] Alpha, 10.0.0.7:1, Dir\\Word detail\r\n"},
         "detail = [Console Timeout] Alpha@10.0.0.7"},
        {"several backslashes: the first one counts, then the first blank",
         timeout,
         {"[Console Timeout] Alpha, 10.0.0.7:1, Dir\\Sub\\Word the detail\r\n"},
         "the detail = Alpha@10.0.0.7"},
        {"no backslash and no blank: the whole third field without its line end",
         timeout,
         {"[Console Timeout] Alpha, 10.0.0.7:1, Detail\r\n"},
         "Detail = Alpha@10.0.0.7"},
        {"LF-only and CR LF lines give the same detail text",
         timeout,
         {"[Console Timeout] Alpha, 10.0.0.7:1, Dir\\Word detail\n",
          "[Console Timeout] Beta, 10.0.0.8:1, Dir\\Word detail\r\n"},
         "detail = Alpha@10.0.0.7, Beta@10.0.0.8"},
        {"detail texts differing in case are two records",
         timeout,
         {"[Console Timeout] Alpha, 10.0.0.7:1, Dir\\Word detail\r\n",
          "[Console Timeout] Alpha, 10.0.0.7:1, Dir\\Word Detail\r\n"},
         "detail = Alpha@10.0.0.7 | Detail = Alpha@10.0.0.7"},
        // A name and its address stay together, whatever is empty: a missing name does
        // not shift later names onto other players' addresses.
        {"empty names and addresses stay in their pairs",
         timeout,
         {"[Console Timeout] , 10.0.0.7:1, Dir\\Word detail\r\n",
          "[Console Timeout] Beta, 10.0.0.8:1, Dir\\Word detail\r\n",
          "[Console Timeout] Gamma, 10.0.0.9, Dir\\Word detail\r\n",
          "[Console Timeout] , 10.0.0.10:1, Dir\\Word detail\r\n",
          "[Console Timeout] Delta, 10.0.0.11, Dir\\Word detail\r\n",
          "[Console Timeout] Echo, 10.0.0.12:1, Dir\\Word detail\r\n"},
         "detail = @10.0.0.7, Beta@10.0.0.8, Gamma@, Echo@10.0.0.12"},
        {"a line without name and address makes its record but no pair",
         timeout,
         {"[Console Timeout] , 10.0.0.7, Dir\\Word detail\r\n",
          "[Console Timeout] , 10.0.0.8, Dir\\Word detail\r\n",
          "[Console Timeout] Beta, 10.0.0.8:1, Dir\\Word detail\r\n"},
         "detail = Beta@10.0.0.8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        DataStore store;
        for (const std::string& line : c.Lines) {
            ParseActorLine(store, line, c.Marker);
        }
        EXPECT_EQ(DumpActors(store), c.Expected);
    }
}

TEST(KeybindLines, Table) {
    const std::string_view all = kKeybindMarker;
    const std::string_view cheat = kCheatKeybindMarker;
    const std::string both = "[Keybind Info] Alpha, 10.0.0.7:1, F1 [Cheat Keybind Info] x\r\n";
    const std::vector<Case> cases = {
        {"\"[Keybind Info]\" is not in a \"[Cheat Keybind Info]\" line",
         all,
         {"[Cheat Keybind Info] Alpha, 10.0.0.7:1, bind\r\n"},
         ""},
        {"a line with both markers is taken by the keybind command",
         all,
         {both},
         "10.0.0.7/Alpha = F1 [Cheat Keybind Info] x\r\n"},
        {"... and by the cheat keybind command",
         cheat,
         {both},
         "10.0.0.7/Alpha = F1 [Cheat Keybind Info] x\r\n"},
        {"a \"]\" before the marker starts the name",
         all,
         {"[12:00:01] [Keybind Info] Alpha, 10.0.0.7:1, bind\r\n"},
         "10.0.0.7/[Keybind Info] Alpha = bind\r\n"},
        {"the first name of an address stays; two ports are one address",
         all,
         {"[Keybind Info] Alpha, 10.0.0.7:1, one\r\n", "[Keybind Info] Beta, 10.0.0.7:2, two\r\n"},
         "10.0.0.7/Alpha = one\r\n+two\r\n"},
        {"the same binding from an LF-only and a CR LF log is one binding, kept with CR LF",
         all,
         {"[Keybind Info] Alpha, 10.0.0.7:1, one\n", "[Keybind Info] Alpha, 10.0.0.7:1, one\r\n",
          "[Keybind Info] Alpha, 10.0.0.7:1, One\n"},
         "10.0.0.7/Alpha = one\r\n+One\r\n"},
        {"no \",\" or \":\": the rules of Sub decide",
         all,
         {"[Keybind Info] junk\r\n", "[Keybind Info] Alpha, 10.0.0.7, bind\r\n"},
         "/ = nk\r\n+bind\r\n"},
        {"nothing after the marker: a record without name and bindings",
         all,
         {"[Keybind Info]\r\n", "[Keybind Info]\n"},
         "/ ="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        DataStore store;
        for (const std::string& line : c.Lines) {
            ParseKeybindLine(store, line, c.Marker);
        }
        EXPECT_EQ(DumpKeybinds(store), c.Expected);
    }
}

// The keybind handler takes its lines apart in one pass of its own; it must find the
// same fields as SplitTaggedLine, which the other reports use, on every shape of line.
TEST(KeybindLines, FieldsAreThoseOfTheTaggedLine) {
    std::vector<std::string> lines = {
        "[Keybind Info] Alpha, 10.0.0.7:1, F1=say hi\r\n",
        "[Keybind Info] Alpha, 10.0.0.7:1, F1=say hi\n",
        "[Keybind Info] Alpha, 10.0.0.7:1, a, b, c:d\r\n",
        "[Keybind Info] Alpha, 10.0.0.7:1,\r\n",
        "[Keybind Info] Alpha, 10.0.0.7:1, \r\n",
        "[Keybind Info] Alpha, 10.0.0.7:1,",
        "[Keybind Info] Alpha, 10.0.0.7:1",
        "[Keybind Info] Alpha, 10.0.0.7, bind\r\n",
        "[Keybind Info] Alpha, 10.0.0.7, F1=a:b\r\n",
        "[Keybind Info] Alpha,10.0.0.7:1,bind\r\n",
        "[Keybind Info] , :, \r\n",
        "[Keybind Info] ,,,\r\n",
        "[Keybind Info] junk\r\n",
        "[Keybind Info]\r\n",
        "[Keybind Info] ",
        "[Keybind Info]",
        "[12:00:01] [Keybind Info] Alpha, 10.0.0.7:1, bind\r\n",
        "x[Keybind Info] A]b, 1.2.3.4:5, k\r\n",
        "[Keybind Info] Al:pha, 10.0.0.7:1:2, bind\r\n",
        std::string("[Keybind Info] A\0lpha, 10.0.\0.7:1, b\0ind\r\n", 42),
    };
    // The fields are searched eight and sixteen bytes at a time, among the first 64
    // bytes first: a "," or ":" at every place of a word, on both sides of byte 64,
    // after bytes next to them in value (with and without the top bit).
    for (std::size_t length = 0; length < 40; ++length) {
        std::string name;
        std::string address;
        for (std::size_t i = 0; i < length; ++i) {
            name += "\xAC\x2B\x2D\xBA\x80\xFF\x01"[i % 7];
            address += "\xBA\x39\x3B\xAC"[i % 4]; // no "," or ":" of its own
        }
        lines.push_back("[Keybind Info] " + name + ", " + address + ":1, F" + name + "\r\n");
        lines.push_back("[Keybind Info] " + name + "," + address.substr(0, 3) + ":" + name);
        lines.push_back("[Keybind Info] " + name + ", " + address + ":1, F1,a,b,c,d,e,f,g,h,i\n");
    }
    // The same lines with the other report's marker, longer and itself holding the
    // first "]" of a line it opens.
    const std::size_t count = lines.size();
    for (std::size_t i = 0; i < count; ++i) {
        std::string line = lines[i];
        line.replace(line.find(kKeybindMarker), kKeybindMarker.size(), kCheatKeybindMarker);
        lines.push_back(line);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        SCOPED_TRACE(line);
        KeybindFields fields;
        ASSERT_TRUE(
            SplitKeybindLine(line, i < count ? kKeybindMarker : kCheatKeybindMarker, fields));
        const TaggedLine tagged = SplitTaggedLine(line);
        EXPECT_EQ(fields.Name, tagged.Name);
        EXPECT_EQ(fields.Address, tagged.Address);
        EXPECT_EQ(fields.HasBinding, !tagged.Rest.empty());
        EXPECT_EQ(fields.Binding, StripLineEnd(tagged.Rest));
        EXPECT_EQ(fields.AddressHash, KeybindTable::KeyHash(tagged.Address));
        EXPECT_EQ(fields.BindingHash, KeybindTable::BindingHash(StripLineEnd(tagged.Rest)));
    }
    KeybindFields fields;
    EXPECT_FALSE(
        SplitKeybindLine("[Keybind Inf] Alpha, 10.0.0.7:1, F1\r\n", kKeybindMarker, fields));
    EXPECT_FALSE(SplitKeybindLine("[Keybind", kKeybindMarker, fields));
    EXPECT_FALSE(SplitKeybindLine("", kKeybindMarker, fields));
}

// The handler that looks its lines up ahead must end with the table the plain handler
// makes of the same lines, however the loop's blocks cut them: bindings repeated a line
// or two later (before the earlier one is handled), the same binding under other
// addresses, lines without the marker, lines shown ahead but never handled in a block;
// on lines of every shape: without a binding, with an empty one, without a comma, with
// the marker further in, LF-only, long.
TEST(KeybindLines, LookingAheadChangesNothing) {
    std::vector<std::string> lines;
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    for (int i = 0; i < 4000; ++i) {
        const std::uint32_t kind = next(30);
        // Built by appending: GCC 12 at -O3 takes "text" + std::to_string(...) for an
        // overlapping copy (-Wrestrict).
        std::string address = "10.0.";
        address.append(std::to_string(next(3))).append(".").append(std::to_string(next(40)));
        std::string binding = "K";
        binding.append(std::to_string(next(30))).append("=say ").append(std::to_string(next(4)));
        std::string line = "[Keybind Info] N";
        line.append(std::to_string(next(5))).append(", ").append(address);
        switch (kind) {
        case 0:
            lines.push_back("[Other Info] Alpha, " + address + ":1, " + binding + "\r\n");
            continue;
        case 1:
            if (!lines.empty()) {
                lines.push_back(lines.back()); // the same line again at once
                continue;
            }
            break;
        case 2:
            line.append(":7777, ").append(binding).append("\n");
            break;
        case 3:
            line.append(next(2) == 0 ? ":7777" : ":7777\r\n"); // no binding's field
            break;
        case 4:
            line.append(next(2) == 0 ? ":7777, \r\n" : ":7777,\n"); // an empty binding
            break;
        case 5:
            line = "[Keybind Info] N" + address + "\r\n"; // no comma
            break;
        case 6:
            line = "[12:00:01] " + line + ":7777, " + binding + "\r\n";
            break;
        case 7:
            line.append(":7777, ").append(std::string(5000 + next(3000), 'x')).append("\r\n");
            break;
        default:
            line.append(":7777, ").append(binding).append("\r\n");
            break;
        }
        lines.push_back(line);
    }
    DataStore plain;
    for (const std::string& line : lines) {
        ParseKeybindLine(plain, line, kKeybindMarker);
    }
    ASSERT_GT(plain.KeybindEntries.size(), 100u);
    DataStore ahead;
    KeybindLines handler(ahead, kKeybindMarker);
    std::size_t blockEnd = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == blockEnd) {
            blockEnd = std::min(lines.size(), i + 1 + next(60));
        }
        for (int stage = 0; stage < static_cast<int>(std::size(kPrepareDistances)); ++stage) {
            const std::size_t at = i + kPrepareDistances[stage];
            if (at < blockEnd) {
                handler.Prepare(lines[at], nullptr, stage);
            }
        }
        handler(lines[i]);
    }
    EXPECT_EQ(DumpKeybinds(ahead), DumpKeybinds(plain));
}

TEST(KeybindLines, AnEmptyRecordIsWrittenAsItsHeadingAlone) {
    testing::TempDir dir;
    testing::WriteFile(dir / "server.log", "[Keybind Info]\r\n");
    testing::ScriptedHost host;
    DataStore store;
    testing::RunReport("keybinds", dir, host, store);
    EXPECT_EQ(testing::ReadFile(dir / "report.pkg"), ", :\r\n\r\n");
}

// A large report is written in pieces, some formatted on a second thread: the file must
// hold every record in the order its address came, each with its bindings in the order
// they came, exactly as a plain walk over the lines finds them. The lines here interleave
// thousands of addresses (so that a record's bindings lie far apart in the table), a few
// of them with the most bindings one may hold.
TEST(KeybindLines, ALargeReportIsWrittenInOrder) {
    std::uint32_t seed = 777;
    const auto next = [&seed](std::uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    constexpr int kAddresses = 6000;
    std::vector<std::uint32_t> order; // addresses as they first came
    std::vector<std::string> addresses(kAddresses);
    std::vector<std::string> names(kAddresses); // each address's first name
    std::vector<std::vector<std::string>> bound(kAddresses);
    std::vector<bool> seen(kAddresses, false);
    DataStore store;
    for (int i = 0; i < 60000; ++i) {
        // a quarter of the lines go to the first ten addresses
        const std::uint32_t a = i < kAddresses ? static_cast<std::uint32_t>(i)
                                : next(4) == 0 ? next(10)
                                               : next(kAddresses);
        std::string address = "10.";
        address.append(std::to_string(a / 256)).append(".").append(std::to_string(a % 256));
        address.append(".1");
        std::string name = "N";
        name.append(std::to_string(next(1000)));
        // every 50th address binds an empty text (kept, as a line of its own); the first
        // ten take many bindings
        std::string binding;
        if (a % 50 != 0) {
            binding = "K";
            binding.append(std::to_string(a < 10 ? next(400) : next(12))).append("=say x");
        }
        std::string line = "[Keybind Info] " + name + ", " + address + ":7777, " + binding;
        line.append(next(2) == 0 ? "\n" : "\r\n");
        ParseKeybindLine(store, line, kKeybindMarker);
        if (!seen[a]) {
            seen[a] = true;
            order.push_back(a);
            addresses[a] = address;
            names[a] = name;
        }
        std::vector<std::string>& list = bound[a];
        const std::string stored = binding + "\r\n";
        if (list.size() < static_cast<std::size_t>(kMaxBindings) &&
            std::find(list.begin(), list.end(), stored) == list.end()) {
            list.push_back(stored);
        }
    }
    std::string expected;
    std::size_t bindings = 0;
    for (const std::uint32_t a : order) {
        expected += addresses[a] + ", " + names[a] + ":\r\n";
        for (const std::string& binding : bound[a]) {
            expected += binding;
        }
        expected += "\r\n";
        bindings += bound[a].size();
    }
    ASSERT_GT(bindings, 20000u); // several pieces
    ASSERT_EQ(bound[1].size(), static_cast<std::size_t>(kMaxBindings));
    testing::TempDir dir;
    testing::ScriptedHost host;
    ASSERT_TRUE(WriteOutputFile(host, dir / "report.pkg",
                                KeybindReportContent(store, store.KeybindEntryCount())));
    EXPECT_TRUE(testing::ReadFile(dir / "report.pkg") == expected);
}

} // namespace
} // namespace tovra
