/*
 * Tests that MarkedLineReader hands back exactly those lines of the plain LineReader that a
 * MarkerSet reports, and that MarkerSet::MayHold reports the right lines. PlainLines gives the
 * reference lines. MarkedLines reads the same file through the reader under test, in one of four
 * ways, and checks two things: the block callback runs on the calling thread, and Next stays false
 * once the file has ended. ExpectSameAsPlain builds the expected list from the reference and
 * compares all four ways against it. The fixed cases, the seeded random text and the block count
 * test are all built on these helpers.
 */
#include "logs/MarkedLineReader.h"
#include "logs/LineReader.h"
#include "logs/MarkerSet.h"
#include "platform/FileServices.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tovra {
namespace {

using testing::TempDir;
using testing::WriteFile;

// The reference: every line LineReader yields from the file, read with no marker set involved.
std::vector<std::string> PlainLines(const std::string& path) {
    FileHandle file(::open(path.c_str(), O_RDONLY));
    LineReader reader(file.Get());
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.Next(line)) {
        lines.emplace_back(line);
    }
    return lines;
}

// How the reader reads: on the caller's thread or with a second one, and with the
// processor's fastest search or the baseline one.
struct Way {
    bool readAhead;
    bool baseline;
};
// All four combinations of the two flags, so each comparison loop covers every way of reading.
const Way kWays[] = {{false, false}, {true, false}, {false, true}, {true, true}};

// The markers are taken by value, so UseBaselineSearch switches only this copy and leaves the
// caller's set on its own search.
std::vector<std::string> MarkedLines(const std::string& path, MarkerSet markers,
                                     std::size_t blockSize, Way way = {false, false},
                                     int* blocks = nullptr) {
    if (way.baseline) {
        markers.UseBaselineSearch();
    }
    FileHandle file(::open(path.c_str(), O_RDONLY));
    // Captured so the callback can compare the thread it runs on with the one that built the
    // reader, even when readAhead adds a second thread.
    const std::thread::id caller = std::this_thread::get_id();
    MarkedLineReader reader(
        file.Get(), markers,
        [blocks, caller] {
            EXPECT_EQ(std::this_thread::get_id(), caller) << "the pump runs on the caller's thread";
            if (blocks != nullptr) {
                ++*blocks;
            }
        },
        blockSize, way.readAhead);
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.Next(line)) {
        lines.emplace_back(line);
    }
    // One call past the end: a reader that restarted or returned a stale line here would fail.
    EXPECT_FALSE(reader.Next(line)) << "the end of the file stays the end";
    return lines;
}

bool HoldsAny(std::string_view line, const std::vector<std::string_view>& markers) {
    for (const std::string_view marker : markers) {
        // Empty markers are skipped because find with an empty view matches at offset 0 of any
        // line, which would count every line as marked.
        if (!marker.empty() && line.find(marker) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// What the reader must return: the line reader's lines that the set reports, and the
// set must report every line that holds a marker.
void ExpectSameAsPlain(const std::string& path, const std::vector<std::string_view>& markerList,
                       std::size_t blockSize, const std::string& what) {
    const MarkerSet markers(markerList);
    std::vector<std::string> expected;
    // HoldsAny only checks that no truly marked line is missed; the expected list follows MayHold,
    // which may also report lines that only share a prefix, since the reader returns what the set
    // reports.
    for (const std::string& line : PlainLines(path)) {
        if (HoldsAny(line, markerList)) {
            EXPECT_TRUE(markers.MayHold(line)) << what << ": a marked line is missed: " << line;
        }
        if (markers.MayHold(line)) {
            expected.push_back(line);
        }
    }
    for (const Way way : kWays) {
        EXPECT_EQ(MarkedLines(path, markers, blockSize, way), expected)
            << what << ", block " << blockSize << ", read ahead " << way.readAhead << ", baseline "
            << way.baseline;
    }
}

// Several markers share the prefix "#### - ", and "[Cheat Keybind Info" begins with "[Cheat ", so
// one line can match more than one marker.
const std::vector<std::string_view> kParseMarkers = {"#### - Player Name",
                                                     "#### - Player IP",
                                                     "#### - Method",
                                                     "#### - Misc        : Illegal Menu Mod is",
                                                     "#### - Action      :",
                                                     "[Cheat Keybind Info",
                                                     "[Cheat ",
                                                     "[Corrupt ",
                                                     "[Bad CRC]",
                                                     "Client IP "};

TEST(MarkedLineReader, ReturnsTheMarkedLinesOfTheLineReader) {
    struct Case {
        std::string name;
        std::string bytes;
        std::vector<std::string_view> markers;
        std::vector<std::string> expected;
    };
    // At 100013 bytes this line spans many of the 16- and 23-byte blocks used below.
    const std::string longLine = std::string(100000, 'x') + "[Bad CRC] z\r\n";
    // Cases with NUL bytes pass an explicit length, because a literal with embedded NULs would
    // otherwise end at the first one; the 22-byte 16-bit case yields "[Bad CRC]\r\n" once its NULs
    // are dropped.
    const std::vector<Case> cases = {
        {"marked lines only",
         "a\r\n[Bad CRC] x\r\nb\r\n[Keybind Info] y\r\n",
         {"[Bad CRC]"},
         {"[Bad CRC] x\r\n"}},
        {"a marker at the very start and end of the file",
         "Client IP \nmid\nClient IP \n",
         {"Client IP "},
         {"Client IP \n", "Client IP \n"}},
        {"two markers in one line: the line once",
         "x [Cheat a [Bad CRC] b\n",
         kParseMarkers,
         {"x [Cheat a [Bad CRC] b\n"}},
        {"NUL bytes inside a marker are dropped first",
         std::string("[Bad\0 CRC]\0 q\r\n", 15),
         {"[Bad CRC]"},
         {"[Bad CRC] q\r\n"}},
        {"16-bit text",
         std::string("[\0B\0a\0d\0 \0C\0R\0C\0]\0\r\0\n\0", 22),
         {"[Bad CRC]"},
         {"[Bad CRC]\r\n"}},
        {"a marker split by a line end is no marker", "[Bad \nCRC]\n", {"[Bad CRC]"}, {}},
        {"a marked last line without LF is never returned",
         "[Bad CRC] a\n[Bad CRC] b",
         {"[Bad CRC]"},
         {"[Bad CRC] a\n"}},
        {"a CR does not end a line", "x\r[Bad CRC]\ry\n", {"[Bad CRC]"}, {"x\r[Bad CRC]\ry\n"}},
        {"a line longer than the buffer", "a\n" + longLine + "b\n", {"[Bad CRC]"}, {longLine}},
        {"no markers: nothing", "a\nb\n", {}, {}},
        {"an empty marker matches nothing", "a\nb\n", {""}, {}},
        {"a marker with LF: every line", "a\nb\n", {"x\n"}, {"a\n", "b\n"}},
        {"a marker of one byte", "ab\ncd\n", {"d"}, {"cd\n"}},
        {"a marker of one repeated byte", "###\n#\n##\n", {"##"}, {"###\n", "##\n"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir / "case.log";
        WriteFile(path, c.bytes);
        // The odd sizes 16 and 23 make markers and line ends fall across block seams; 1 << 18
        // exceeds every case, so each file fits in one block.
        for (const std::size_t block : {std::size_t{16}, std::size_t{23}, std::size_t{1} << 18}) {
            for (const Way way : kWays) {
                EXPECT_EQ(MarkedLines(path, MarkerSet(c.markers), block, way), c.expected)
                    << c.name << ", block " << block << ", read ahead " << way.readAhead
                    << ", baseline " << way.baseline;
            }
            // Checks each case against the plain reader as well, independent of the hand-written
            // expected list.
            ExpectSameAsPlain(path, c.markers, block, c.name);
        }
    }
}

// Random lines built from marker pieces, NULs, CRs and LFs, so that markers straddle
// block boundaries, NULs and line ends in every way; read with many block sizes.
TEST(MarkedLineReader, AgreesWithTheLineReaderOnRandomText) {
    // Split pieces such as "[Ch" + "eat " and "Client" + " IP " join into markers only when drawn
    // next to each other, and the lone NUL piece can land inside a marker.
    const std::vector<std::string> pieces = {"#### - ",
                                             "Player ",
                                             "Name",
                                             "IP",
                                             "Method",
                                             "Misc        : Illegal Menu Mod is",
                                             "Action      :",
                                             "[Cheat ",
                                             "Keybind Info",
                                             "[Corrupt ",
                                             "[Bad CRC]",
                                             "Client IP ",
                                             "[Unknown Package Info]",
                                             "NetComeGo: Open ",
                                             "[",
                                             "#",
                                             "C",
                                             " ",
                                             "x",
                                             "\n",
                                             "\r\n",
                                             std::string(1, '\0'),
                                             "[Ch",
                                             "eat ",
                                             "Client",
                                             " IP "};
    const std::vector<std::vector<std::string_view>> markerSets = {
        kParseMarkers,
        {"[Unknown Package Info]"},
        {"[Cheat"},
        {"NetComeGo: Open "},
        {"[Keybind Info]", "[Cheat Keybind Info]"},
        // More anchors than the vector search keeps in registers: the scalar search.
        {"Name", "IP", "Method", "Action", "[Corrupt ", "[Bad CRC]", "Client", "NetComeGo",
         "Keybind", "x x"}};
    // A fixed seed makes each round's text the same on every run, so a failing round number can be
    // reproduced.
    std::mt19937 rng(12345);
    TempDir dir;
    for (int round = 0; round < 40; ++round) {
        std::string bytes;
        // Each round strings together 50 to 449 pieces.
        const int count = 50 + static_cast<int>(rng() % 400);
        for (int i = 0; i < count; ++i) {
            bytes += pieces[rng() % pieces.size()];
        }
        const std::string path = dir / "random.log";
        WriteFile(path, bytes);
        for (const auto& markers : markerSets) {
            for (const std::size_t block : {16, 17, 31, 64, 100, 4096}) {
                ExpectSameAsPlain(path, markers, block, "round " + std::to_string(round));
            }
        }
    }
}

TEST(MarkedLineReader, ReportsEveryBlockReadOnTheCallersThread) {
    TempDir dir;
    const std::string path = dir / "blocks.log";
    std::string bytes;
    // 40 lines of 24 bytes plus LF make 1000 bytes, so a block size of 100 means at least 10
    // blocks, which is what the count below expects.
    for (int i = 0; i < 40; ++i) {
        bytes += std::string(24, 'a') + "\n";
    }
    WriteFile(path, bytes);
    int blocks = 0;
    // Read ahead is on, so blocks are fetched by a second thread while the callback must still run
    // on this one; no line holds the marker, so the result is empty.
    EXPECT_TRUE(MarkedLines(path, MarkerSet{"[Bad CRC]"}, 100, {true, false}, &blocks).empty());
    EXPECT_GE(blocks, 10);
}

TEST(MarkerSet, ReportsLinesWithAnyMarkerOrSharedPrefix) {
    const MarkerSet parse(kParseMarkers);
    struct Case {
        std::string_view line;
        bool expected;
    };
    // The false cases miss by one character: "Client IP" lacks the trailing blank, "[Cheat]" lacks
    // the blank after "[Cheat", "[Bad CRC ]" has an extra one, and the row of '#' never reaches "
    // - ".
    const std::vector<Case> cases = {
        {"[ZK] Vex] Client IP 1.2.3.4:7777\r\n", true},
        {"#### - Player IP    : 1.2.3.4:7777\r\n", true},
        // Detection block lines share the prefix "#### - ": reported, the handler decides.
        {"#### - Player Hash  : 12\r\n", true},
        {"[Cheat Keybind Info] a\r\n", true},
        {"[Corrupt Cache] a\r\n", true},
        {"Log: Client IP\r\n", false},
        {"##########\r\n", false},
        {"[Cheat] no blank after\r\n", false},
        {"[Bad CRC ] no\r\n", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse.MayHold(c.line), c.expected) << c.line;
    }
}

} // namespace
} // namespace tovra
