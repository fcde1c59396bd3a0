// The line handlers of the three package reports, fed lines directly.
#include "reports/CheatPackageReport.h"
#include "reports/CorruptPackageReport.h"
#include "reports/PackageTable.h"
#include "reports/ReportTestHelpers.h"
#include "reports/UnknownPackageReport.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

using testing::DumpDetails;
using testing::DumpPairs;

// One scenario: its lines go in order into a fresh store, and the table's dump afterwards must
// equal Expected.
struct Case {
    std::string What;
    std::vector<std::string> Lines;
    std::string Expected; // the table after all lines
};

TEST(UnknownPackageLines, Table) {
    const std::string tag = "[Unknown Package Info] ";
    const std::vector<Case> cases = {
        {"a line without the marker is ignored",
         {"[Unknown Package] Alpha, 10.0.0.7:1, xyz: FooPkg\r\n"},
         ""},
        {"a \"]\" before the marker starts the name",
         {"[12:00:01] " + tag + "Alpha, 10.0.0.7:1, xyz: FooPkg\r\n"},
         "FooPkg = [Unknown Package Info] Alpha@10.0.0.7"},
        {"an LF-only line keeps the whole package name",
         {tag + "Alpha, 10.0.0.7:1, xyz: FooPkg\n", tag + "Beta, 10.0.0.8:1, xyz: FooPkg\r\n"},
         "FooPkg = Alpha@10.0.0.7, Beta@10.0.0.8"},
        {"package names differing in case are two packages",
         {tag + "Alpha, 10.0.0.7:1, xyz: FooPkg\r\n", tag + "Alpha, 10.0.0.7:1, xyz: foopkg\r\n"},
         "FooPkg = Alpha@10.0.0.7 | foopkg = Alpha@10.0.0.7"},
        {"a name or an address already listed adds nothing; two ports are one address",
         {tag + "Alpha, 10.0.0.7:1, xyz: FooPkg\r\n", tag + "Alpha, 10.0.0.9:1, xyz: FooPkg\r\n",
          tag + "Beta, 10.0.0.7:2, xyz: FooPkg\r\n", tag + "alpha, 10.0.0.8:1, xyz: FooPkg\r\n"},
         "FooPkg = Alpha@10.0.0.7, alpha@10.0.0.8"},
        {"an address without port is empty and stays beside its name",
         {tag + "Alpha, 10.0.0.7, xyz: FooPkg\r\n", tag + "Beta, 10.0.0.8:1, xyz: FooPkg\r\n",
          tag + "Gamma, 10.0.0.9, xyz: FooPkg\r\n"},
         "FooPkg = Alpha@, Beta@10.0.0.8"},
        {"an empty name records the package but no pair, and hides no later pair",
         {tag + ", 10.0.0.7:1, xyz: FooPkg\r\n", tag + "Beta, 10.0.0.8:1, xyz: FooPkg\r\n"},
         "FooPkg = Beta@10.0.0.8"},
        {"no separators at all: the rules of Sub decide", {tag + "garbage\r\n"}, "bage ="},
    };
    // A fresh store for each case keeps one case's packages out of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        DataStore store;
        for (const std::string& line : c.Lines) {
            ParseUnknownPackageLine(store, line);
        }
        EXPECT_EQ(DumpPairs(store), c.Expected);
    }
}

TEST(CheatPackageLines, Table) {
    const std::string tag = "[Cheat Package Info] ";
    // In the several-backslash case, "abc\def\CheatPkg xyz" loses "abc\" and ends at the blank,
    // which gives "def\CheatPkg". In the no-blank case both names come out empty, the LF-only line
    // included, so both pairs fall under one package with an empty name.
    const std::vector<Case> cases = {
        {"a \"]\" before the marker starts the name",
         {"[12:00:01] " + tag + "Alpha, 10.0.0.7:1, abc\\CheatPkg xyz\r\n"},
         "CheatPkg = [Cheat Package Info] Alpha@10.0.0.7"},
        {"several backslashes: everything after the first, up to the next blank",
         {tag + "Alpha, 10.0.0.7:1, abc\\def\\CheatPkg xyz\r\n"},
         "def\\CheatPkg = Alpha@10.0.0.7"},
        {"no backslash: the third field up to its first blank",
         {tag + "Alpha, 10.0.0.7:1, CheatPkg xyz\r\n"},
         "CheatPkg = Alpha@10.0.0.7"},
        {"no blank after the package: the name comes out empty and such lines are grouped",
         {tag + "Alpha, 10.0.0.7:1, abc\\CheatPkg\r\n", tag + "Beta, 10.0.0.8:1, abc\\Other\n"},
         " = Alpha@10.0.0.7, Beta@10.0.0.8"},
        {"package names differing in case are two packages",
         {tag + "Alpha, 10.0.0.7:1, a\\CheatPkg x\r\n",
          tag + "Alpha, 10.0.0.7:1, a\\CHEATPKG x\r\n"},
         "CheatPkg = Alpha@10.0.0.7 | CHEATPKG = Alpha@10.0.0.7"},
        {"a line without the marker is ignored",
         {"[Unknown Package Info] Alpha, 10.0.0.7:1, abc\\CheatPkg xyz\r\n"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        DataStore store;
        for (const std::string& line : c.Lines) {
            ParseCheatPackageLine(store, line);
        }
        EXPECT_EQ(DumpPairs(store), c.Expected);
    }
}

// Builds a corrupt-package line for the fixed player Alpha; end lets a case drop the CR.
std::string CorruptLine(std::string_view numbers, std::string_view package = "FooPkg",
                        std::string_view end = "\r\n") {
    return "[Corrupt Package Info] Alpha, 10.0.0.7:7777, (Package " + std::string(package) + ") " +
           std::string(numbers) + std::string(end);
}

TEST(CorruptPackageLines, Table) {
    // Worked numbers: "$1F" and "0x10" are read as hexadecimal, 31 and 16; "+4" is 4 and "x2" is
    // 2. Lazy's text "6 extra" is no number and is stored as -1. In the Names 0 case, the two
    // leading sets and the set with Lazy 7 are not kept, so only the Names 1 set shows.
    const std::vector<Case> cases = {
        {"a repeated set adds nothing; any one number differing makes a new set",
         {CorruptLine("Names=1 /2K Imports=3 Exports=4 Gen=5 Lazy=6"),
          CorruptLine("Names=1 /2K Imports=3 Exports=4 Gen=5 Lazy=6"),
          CorruptLine("Names=1 /2K Imports=3 Exports=4 Gen=9 Lazy=6")},
         "FooPkg = 1 2 3 4 5 6, 1 2 3 4 9 6"},
        {"negative and hexadecimal numbers; a Lazy text that is no number is -1",
         {CorruptLine("Names=-7 /$1FK Imports=0x10 Exports=+4 Gen=x2 Lazy=6 extra")},
         "FooPkg = -7 31 16 4 2 -1"},
        {"an LF-only line keeps a one-digit Lazy number",
         {CorruptLine("Names=1 /2K Imports=3 Exports=4 Gen=5 Lazy=6", "FooPkg", "\n")},
         "FooPkg = 1 2 3 4 5 6"},
        {"a set whose Names is 0 never shows: its slot stays free for the next set",
         {CorruptLine("Names=0 /2K Imports=3 Exports=4 Gen=5 Lazy=6"),
          CorruptLine("Names=0 /2K Imports=3 Exports=4 Gen=5 Lazy=6"),
          CorruptLine("Names=1 /2K Imports=3 Exports=4 Gen=5 Lazy=6"),
          CorruptLine("Names=0 /2K Imports=3 Exports=4 Gen=5 Lazy=7")},
         "FooPkg = 1 2 3 4 5 6"},
        {"a package whose only set has Names 0 is listed without sets",
         {CorruptLine("Names=0 /2K Imports=3 Exports=4 Gen=5 Lazy=6", "BarPkg")},
         "BarPkg ="},
        {"package names differing in case are two packages; the player is not kept",
         {CorruptLine("Names=1 /2K Imports=3 Exports=4 Gen=5 Lazy=6"),
          CorruptLine("Names=1 /2K Imports=3 Exports=4 Gen=5 Lazy=6", "foopkg")},
         "FooPkg = 1 2 3 4 5 6 | foopkg = 1 2 3 4 5 6"},
        {"texts between the labels are skipped",
         {CorruptLine("size Names=1 of /2K; Imports=3 and Exports=4 at Gen=5 so Lazy=6")},
         "FooPkg = 1 2 3 4 5 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        DataStore store;
        for (const std::string& line : c.Lines) {
            std::string_view bad;
            // Every line here is valid, so each call must report success.
            EXPECT_TRUE(ParseCorruptPackageLine(store, line, bad));
        }
        // Corrupt-package records keep no player names, whichever packages were seen.
        EXPECT_TRUE(store.PackageEntries.empty() || store.PackageEntries[0].PlayerNames.empty());
        EXPECT_EQ(DumpDetails(store), c.Expected);
    }
}

TEST(CorruptPackageLines, ANumberThatIsNotWholeEndsTheRunAndLeavesTheTableAlone) {
    // Trace: "Names=12/3K" has no blank before the slash, so the Names text is "12/3K". "/2.5K"
    // yields "2.5", without the slash or the K. "99999999999" is rejected even though it has only
    // digits.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Names=12/3K Imports=3 Exports=4 Gen=5 Lazy=6", "12/3K"},
        {"Names= /2K Imports=3 Exports=4 Gen=5 Lazy=6", ""},
        {"Names=1 /2.5K Imports=3 Exports=4 Gen=5 Lazy=6", "2.5"},
        {"Names=99999999999 /2K Imports=3 Exports=4 Gen=5 Lazy=6", "99999999999"},
        // Without its label the rest only loses the label's length less one.
        {"Names=1 /15K Exports=4 Gen=5 Lazy=6", "orts=4"},
        {"Names=1 /2K Imports=3 Exports=4 Gen=5", ""},
    };
    for (const auto& [numbers, badText] : cases) {
        SCOPED_TRACE(numbers);
        DataStore store;
        const std::string line = CorruptLine(numbers); // bad points into it
        // Starting from "unset" lets the empty expectations show that bad was written, not just
        // left alone.
        std::string_view bad = "unset";
        // A rejected number makes the handler return false.
        EXPECT_FALSE(ParseCorruptPackageLine(store, line, bad));
        EXPECT_EQ(bad, badText);
        // A rejected line adds nothing, not even its package.
        EXPECT_EQ(store.PackageEntryCount(), 0);
    }
    // The message quotes the bad text as given.
    EXPECT_EQ(NotAnIntegerMessage("12/3K"), "'12/3K' is not a valid integer value");
}

} // namespace
} // namespace tovra
