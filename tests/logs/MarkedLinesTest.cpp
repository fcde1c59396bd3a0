#include "logs/LineReader.h"
#include "logs/MarkerSet.h"
#include "platform/FileServices.h"
#include "support/TempDir.h"
#include "text/TimeStamp.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tovra {
namespace {

using testing::TempDir;
using testing::WriteFile;

// Where a line stands: "number@offset".
std::string Position(const LineReader& reader) {
    return std::to_string(reader.LineNumber()) + "@" + std::to_string(reader.LineOffset());
}

// Every line, and with positions, where each stands.
std::vector<std::string> PlainLines(const std::string& path,
                                    std::vector<std::string>* positions = nullptr) {
    FileHandle file(::open(path.c_str(), O_RDONLY));
    LineReader::Options options;
    options.countLines = true;
    LineReader reader(file.Get(), std::move(options));
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.Next(line)) {
        lines.emplace_back(line);
        if (positions != nullptr) {
            positions->push_back(Position(reader));
        }
    }
    return lines;
}

// How the reader reads: on the caller's thread or with a second one, from the file's
// mapping or with reads, and with which instructions the marker search runs (every
// path this processor has).
struct Way {
    bool readAhead;
    SearchPath path;
    bool mapped = false;
};

std::vector<Way> Ways() {
    std::vector<Way> ways;
    for (const SearchPath path : SupportedSearchPaths()) {
        for (const bool mapped : {false, true}) {
            ways.push_back({false, path, mapped});
            ways.push_back({true, path, mapped});
        }
    }
    return ways;
}

// Back to the fastest search, and mapping as the program has it, whatever a test does.
struct RestorePath {
    ~RestorePath() {
        SetSearchPath(SupportedSearchPaths().back());
        LineReader::SetFileMapping(true);
    }
};

// The marked lines of the file read in that way; with positions, where each stands
// (counting lines).
std::vector<std::string> MarkedLines(const std::string& path, const MarkerSet& markers,
                                     std::size_t blockSize, Way way = {false, CurrentSearchPath()},
                                     int* blocks = nullptr,
                                     std::vector<std::string>* positions = nullptr) {
    RestorePath restore;
    EXPECT_TRUE(SetSearchPath(way.path));
    // Mapped: every file, however small.
    LineReader::SetFileMapping(way.mapped, 0);
    FileHandle file(::open(path.c_str(), O_RDONLY));
    const std::thread::id caller = std::this_thread::get_id();
    LineReader::Options options;
    options.markers = &markers;
    options.markedOnly = true;
    options.onBlock = [blocks, caller] {
        EXPECT_EQ(std::this_thread::get_id(), caller) << "the pump runs on the caller's thread";
        if (blocks != nullptr) {
            ++*blocks;
        }
    };
    options.blockSize = blockSize;
    options.readAhead = way.readAhead;
    options.countLines = positions != nullptr;
    // Every line handed over carries its own note, the ones ahead too, seam lines as
    // well.
    const auto noteOf = [](std::string_view text, LineNote& note) {
        note.Kind = 1;
        note.Set(0, text, text.substr(1));
        note.Value = static_cast<std::uint32_t>(text.size());
        note.Hashes[0] = std::hash<std::string_view>{}(text);
    };
    options.note = noteOf;
    options.noteEvery = true;
    const auto expectNoted = [&](std::string_view text, const LineNote* note) {
        ASSERT_NE(note, nullptr);
        LineNote expected;
        noteOf(text, expected);
        EXPECT_EQ(note->Kind, 1u);
        EXPECT_EQ(note->Get(0, text), text.substr(1));
        EXPECT_EQ(note->Value, expected.Value);
        EXPECT_EQ(note->Hashes[0], expected.Hashes[0]) << text;
    };
    LineReader reader(file.Get(), std::move(options));
    std::vector<std::string> lines;
    // Each line seen ahead, at the place in lines it must come to; past the block in
    // hand too, where the next block is ready (a block holds few lines when small).
    std::vector<std::pair<std::size_t, std::string>> peeked;
    std::string_view line;
    while (reader.Next(line)) {
        expectNoted(line, reader.Note());
        for (const std::size_t distance : {1, 4, 12}) {
            std::string_view ahead;
            const LineNote* note = nullptr;
            if (reader.PeekAhead(distance, ahead, &note)) {
                expectNoted(ahead, note);
                peeked.emplace_back(lines.size() + distance, ahead);
            }
        }
        lines.emplace_back(line);
        if (positions != nullptr) {
            positions->push_back(Position(reader));
        }
    }
    EXPECT_FALSE(reader.Next(line)) << "the end of the file stays the end";
    for (const auto& [at, ahead] : peeked) {
        if (at >= lines.size()) {
            ADD_FAILURE() << "a line seen ahead never came: " << ahead;
            break;
        }
        EXPECT_EQ(lines[at], ahead) << "line " << at;
    }
    return lines;
}

bool HoldsAny(std::string_view line, const std::vector<std::string_view>& markers) {
    for (const std::string_view marker : markers) {
        if (!marker.empty() && line.find(marker) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// What the reader must return: the line reader's lines that the set reports, and the
// set must report every line that holds a marker; every way of reading gives each line
// the same number and offset. (The offset of a line that begins with NUL bytes is that
// of its first NUL byte where a block seam cuts it, else of its first other byte.)
void ExpectSameAsPlain(const std::string& path, const std::vector<std::string_view>& markerList,
                       std::size_t blockSize, const std::string& what) {
    const MarkerSet markers(markerList);
    std::vector<std::string> expected;
    std::vector<std::string> plainPositions;
    const std::vector<std::string> plain = PlainLines(path, &plainPositions);
    std::vector<std::string> expectedPositions;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const std::string& line = plain[i];
        if (HoldsAny(line, markerList)) {
            EXPECT_TRUE(markers.MayHold(line)) << what << ": a marked line is missed: " << line;
        }
        if (markers.MayHold(line)) {
            expected.push_back(line);
            const std::size_t at = plainPositions[i].find('@');
            expectedPositions.push_back(plainPositions[i].substr(0, at));
        }
    }
    // The numbers are those of the plain reader; the offsets those of one reading way.
    std::vector<std::string> firstPositions;
    MarkedLines(path, markers, blockSize, Ways().front(), nullptr, &firstPositions);
    for (std::size_t i = 0; i < firstPositions.size() && i < expectedPositions.size(); ++i) {
        EXPECT_EQ(firstPositions[i].substr(0, firstPositions[i].find('@')), expectedPositions[i])
            << what << ", block " << blockSize;
    }
    expectedPositions = firstPositions;
    for (const Way way : Ways()) {
        std::vector<std::string> positions;
        EXPECT_EQ(MarkedLines(path, markers, blockSize, way, nullptr, &positions), expected)
            << what << ", block " << blockSize << ", read ahead " << way.readAhead << ", mapped "
            << way.mapped << ", " << SearchPathName(way.path);
        EXPECT_EQ(positions, expectedPositions)
            << what << ", block " << blockSize << ", read ahead " << way.readAhead << ", mapped "
            << way.mapped << ", " << SearchPathName(way.path);
    }
}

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

TEST(MarkedLines, ReturnsTheMarkedLinesOfTheLineReader) {
    struct Case {
        std::string name;
        std::string bytes;
        std::vector<std::string_view> markers;
        std::vector<std::string> expected;
    };
    const std::string longLine = std::string(100000, 'x') + "[Bad CRC] z\r\n";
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
        for (const std::size_t block : {std::size_t{16}, std::size_t{23}, std::size_t{1} << 18}) {
            for (const Way way : Ways()) {
                EXPECT_EQ(MarkedLines(path, MarkerSet(c.markers), block, way), c.expected)
                    << c.name << ", block " << block << ", read ahead " << way.readAhead
                    << ", mapped " << way.mapped << ", " << SearchPathName(way.path);
            }
            ExpectSameAsPlain(path, c.markers, block, c.name);
        }
    }
}

// Random lines built from marker pieces, NULs, CRs and LFs, so that markers straddle
// block boundaries, NULs and line ends in every way; read with many block sizes.
TEST(MarkedLines, AgreesWithTheLineReaderOnRandomText) {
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
    std::mt19937 rng(12345);
    TempDir dir;
    for (int round = 0; round < 40; ++round) {
        std::string bytes;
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

TEST(MarkedLines, ReportsEveryBlockReadOnTheCallersThread) {
    TempDir dir;
    const std::string path = dir / "blocks.log";
    std::string bytes;
    for (int i = 0; i < 40; ++i) {
        bytes += std::string(24, 'a') + "\n";
    }
    WriteFile(path, bytes);
    int blocks = 0;
    EXPECT_TRUE(MarkedLines(path, MarkerSet{"[Bad CRC]"}, 100, {true, CurrentSearchPath()}, &blocks)
                    .empty());
    EXPECT_GE(blocks, 10);
}

TEST(MarkerSet, ReportsLinesWithAnyMarkerOrSharedPrefix) {
    const MarkerSet parse(kParseMarkers);
    struct Case {
        std::string_view line;
        bool expected;
    };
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

// The search itself through every path the processor has: near misses ahead of a hit
// in one step of the vector search (also ones that hold some of the bytes a text is
// searched by), several marked lines in one step, hits at the end of the range, at
// every alignment of the text against the steps.
TEST(MarkerSet, EverySearchPathFindsTheLinesOfTheOneLineTest) {
    const std::string text = "[Bad CRX [Bad CRY [Bad CR [Bad CRC] z\n"
                             "[Cheat a\n[Cheat b\nq\n[Cheat c\n"
                             "Client I Client IP Client IP \n"
                             "#### - #### - Player Name\n"
                             "[Chea [Cheat\n[Cheat \n"
                             // Two bytes of a text's probe without the third.
                             "[UTStats] [Bad CRC[ Chat: IP ban Cxxxxxx IP Clientx IP \n"
                             "Client IP \n";
    const std::vector<std::vector<std::string_view>> markerSets = {
        kParseMarkers,
        {"[Cheat "},
        {"Name", "IP", "Method", "Action", "[Corrupt ", "[Bad CRC]", "Client", "NetComeGo",
         "Keybind", "x x"}};
    RestorePath restore;
    for (const auto& markerList : markerSets) {
        const MarkerSet markers(markerList);
        for (std::size_t shift = 0; shift < 140; ++shift) {
            // From 70 on, a marked line at the very start of the range as well.
            const std::string bytes =
                (shift < 70 ? "" : "Client IP \n") + std::string(shift % 70, 'q') + "\n" + text;
            std::vector<std::string> expected;
            for (std::size_t at = 0; at < bytes.size();) {
                const std::size_t next = bytes.find('\n', at) + 1;
                if (markers.MayHold(std::string_view(bytes).substr(at, next - at))) {
                    expected.push_back(bytes.substr(at, next - at));
                }
                at = next;
            }
            ASSERT_FALSE(expected.empty());
            for (const SearchPath path : SupportedSearchPaths()) {
                ASSERT_TRUE(SetSearchPath(path));
                std::vector<MarkerSet::LineSpan> spans;
                EXPECT_TRUE(markers.FindLines(bytes.data(), bytes.data() + bytes.size(), spans));
                std::vector<std::string> found;
                for (const MarkerSet::LineSpan& span : spans) {
                    found.push_back(bytes.substr(span.offset, span.length));
                }
                EXPECT_EQ(found, expected) << SearchPathName(path) << ", shift " << shift;
            }
        }
    }
}

// Marked lines longer than a step of the vector search, the marker at any place in them:
// each is reported whole, from its start in an earlier step to its end in a later one,
// and a NUL byte anywhere in a marked line (before the marker's step, in it, or after
// it) makes the search report that it met one, on every path.
TEST(MarkerSet, EverySearchPathReportsLongMarkedLinesWholeAndMeetsTheirNulBytes) {
    const MarkerSet markers(kParseMarkers);
    RestorePath restore;
    const std::string filler = "engine line of no interest\n";
    for (std::size_t place = 0; place < 200; place += 7) {
        std::string marked(200, 'x');
        marked.replace(place, 7, "[Cheat ");
        marked += "\n";
        const std::string bytes = filler + filler + marked + filler + marked + filler;
        const std::size_t first = 2 * filler.size();
        const std::size_t second = first + marked.size() + filler.size();
        for (const SearchPath path : SupportedSearchPaths()) {
            ASSERT_TRUE(SetSearchPath(path));
            std::vector<MarkerSet::LineSpan> spans;
            EXPECT_TRUE(markers.FindLines(bytes.data(), bytes.data() + bytes.size(), spans));
            ASSERT_EQ(spans.size(), 2u) << SearchPathName(path) << ", marker at " << place;
            EXPECT_EQ(spans[0].offset, first);
            EXPECT_EQ(spans[1].offset, second);
            EXPECT_EQ(spans[0].length, marked.size());
            EXPECT_EQ(spans[1].length, marked.size());
            for (const std::size_t nul :
                 {std::size_t{0}, place / 2, place + 3, place + 90, std::size_t{199}}) {
                if (nul >= 200 || (nul >= place && nul < place + 7)) {
                    continue;
                }
                std::string withNul = bytes;
                withNul[second + nul] = '\0';
                spans.clear();
                EXPECT_FALSE(
                    markers.FindLines(withNul.data(), withNul.data() + withNul.size(), spans))
                    << SearchPathName(path) << ", marker at " << place << ", NUL at " << nul;
            }
        }
    }
}

// The byte count behind the line numbers, on every path: every length around the
// steps, every alignment, the byte at the ends and nowhere.
TEST(MarkerSet, CountByteCountsLikeStdCountOnEveryPath) {
    RestorePath restore;
    std::mt19937 random(7);
    std::string bytes(9000, 'a');
    for (char& c : bytes) {
        c = (random() % 5 == 0) ? '\n' : static_cast<char>('a' + random() % 20);
    }
    bytes[0] = '\n';
    bytes.back() = '\n';
    const std::string none(300, 'q');
    for (const SearchPath path : SupportedSearchPaths()) {
        ASSERT_TRUE(SetSearchPath(path));
        for (std::size_t from = 0; from < 70; ++from) {
            for (const std::size_t size :
                 {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{31},
                  std::size_t{63}, std::size_t{64}, std::size_t{65}, std::size_t{129},
                  std::size_t{8191}, bytes.size() - from}) {
                const auto expected = static_cast<std::size_t>(
                    std::count(bytes.data() + from, bytes.data() + from + size, '\n'));
                EXPECT_EQ(CountByte(bytes.data() + from, size, '\n'), expected)
                    << SearchPathName(path) << ", from " << from << ", size " << size;
            }
        }
        EXPECT_EQ(CountByte(none.data(), none.size(), '\n'), 0u) << SearchPathName(path);
        // More than 255 steps of equal bytes: the byte counters of a step never overflow.
        const std::string all(70000, '\n');
        EXPECT_EQ(CountByte(all.data(), all.size(), '\n'), all.size()) << SearchPathName(path);
    }
}

// The search that counts the LF bytes as it goes numbers its lines as the count of the
// bytes before them does, on every path, for marker sets the vector searches take and
// one they leave to the scalar search: lines longer than a step and runs of empty lines
// (a step of LF bytes alone), CR LF, marked lines at the range's start and in its last
// bytes (past the last full step), every alignment. A NUL byte still fails the search.
TEST(MarkerSet, TheCountingSearchNumbersItsLinesLikeACountOfTheBytesOnEveryPath) {
    RestorePath restore;
    std::mt19937 random(11);
    const std::vector<std::string> pieces = {
        "ScriptLog: engine line of no interest\n",
        "[Cheat Aimbot] by Someone\n",
        "Client IP 1.2.3.4 the address\r\n",
        "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n",
        std::string(150, 'w') + "\n",
        std::string(90, 'v') + " #### - Player Name: x" + std::string(300, 'v') + "\n",
        "x x Name IP a1 j0\n",
        "[Chea [Cheat\n",
    };
    std::string text;
    while (text.size() < 6000) {
        text += pieces[random() % pieces.size()];
    }
    const std::vector<std::vector<std::string_view>> markerSets = {
        kParseMarkers,
        {"[Cheat "},
        {"a1", "b2", "c3", "d4", "e5", "f6", "g7", "h8", "i9", "j0"}, // more probes than a
                                                                      // vector holds
        {"Name", "IP", "Method", "Action", "[Corrupt ", "[Bad CRC]", "Client", "NetComeGo",
         "Keybind", "x x"}};
    for (const auto& markerList : markerSets) {
        const MarkerSet markers(markerList);
        for (std::size_t shift = 0; shift < 70; ++shift) {
            const std::string bytes = (shift % 2 == 0 ? "[Cheat first\n" : "") +
                                      std::string(shift, 'q') + "\n" + text +
                                      "the last one: [Cheat x\n";
            std::vector<MarkerSet::LineSpan> expectedLines;
            ASSERT_TRUE(
                markers.FindLines(bytes.data(), bytes.data() + bytes.size(), expectedLines));
            std::vector<std::uint64_t> expectedBefore;
            for (const MarkerSet::LineSpan& span : expectedLines) {
                expectedBefore.push_back(static_cast<std::uint64_t>(
                    std::count(bytes.begin(), bytes.begin() + span.offset, '\n')));
            }
            const auto expectedEnds =
                static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
            for (const SearchPath path : SupportedSearchPaths()) {
                ASSERT_TRUE(SetSearchPath(path));
                std::vector<MarkerSet::LineSpan> lines;
                std::vector<std::uint64_t> before;
                std::uint64_t lineEnds = 0;
                ASSERT_TRUE(markers.FindLines(bytes.data(), bytes.data() + bytes.size(), lines,
                                              before, lineEnds));
                ASSERT_EQ(lines.size(), expectedLines.size())
                    << SearchPathName(path) << ", shift " << shift;
                for (std::size_t i = 0; i < lines.size(); ++i) {
                    EXPECT_EQ(lines[i].offset, expectedLines[i].offset);
                    EXPECT_EQ(lines[i].length, expectedLines[i].length);
                }
                EXPECT_EQ(before, expectedBefore) << SearchPathName(path) << ", shift " << shift;
                EXPECT_EQ(lineEnds, expectedEnds) << SearchPathName(path) << ", shift " << shift;
            }
        }
    }
    // The NUL byte in the first step, one in the middle, and one past the last full step.
    const MarkerSet markers(kParseMarkers);
    for (const std::size_t nul : {std::size_t{3}, text.size() / 2, text.size() - 2}) {
        std::string withNul = text;
        withNul[nul] = '\0';
        for (const SearchPath path : SupportedSearchPaths()) {
            ASSERT_TRUE(SetSearchPath(path));
            std::vector<MarkerSet::LineSpan> lines;
            std::vector<std::uint64_t> before;
            std::uint64_t lineEnds = 0;
            EXPECT_FALSE(markers.FindLines(withNul.data(), withNul.data() + withNul.size(), lines,
                                           before, lineEnds))
                << SearchPathName(path) << ", NUL at " << nul;
        }
    }
}

// Every line start PreviousTimeLine finds in [from, to), searching back from the end.
std::vector<std::size_t> TimeLineStarts(const char* from, const char* to) {
    std::vector<std::size_t> starts;
    const char* before = to - (to > from ? 1 : 0);
    while (const char* const start = PreviousTimeLine(from, before, to)) {
        starts.push_back(static_cast<std::size_t>(start - from));
        before = start - 1;
    }
    return starts;
}

// The search back for the lines that may set a time finds, on every path, the lines the
// scalar path finds, and those hold every line after an LF that MayCarryTime accepts,
// however the range falls: stamp lines at its start, end and every place of a step,
// lines that begin as stamps do, CR LF, the shortest stamp line ending the range, and
// ranges shorter than a line. Each range is copied to a buffer of its own size, so that
// a read past either end shows under the address sanitizer.
TEST(MarkerSet, TheSearchBackForTimeLinesFindsTheSameLinesOnEveryPath) {
    RestorePath restore;
    std::string text = "NetComeGo: Open DM-Deck16][ 01/14/06 20:12:40 1.2.3.4:7777\n";
    for (int place = 0; place < 70; place += 7) {
        text += std::string(static_cast<std::size_t>(place), 'x') + "\n";
        text += "Log: Log file open, 01/14/06 20:11:02\r\n";
        text += "Log: Game engine tick\nLogin: LLLLLLLLLLLLLLLL\nNetCoxeGo: mmmm\nNxxxxm "
                "mmmmmmmmmmmmmmm\nLog: Logging on\nNetComeGo: Closing\nNetComeGo:\nLog: L\n";
        text += "NetComeGo: Close CTF-Face 12/31/99 23:59:59 1.2.3.4:7777\n";
    }
    text += "NetComeGo: Open \n";
    const std::vector<SearchPath> paths = SupportedSearchPaths();
    for (std::size_t from = 0; from < text.size(); from += 3) {
        for (std::size_t to = from; to <= text.size(); to += (to - from < 140 ? 1 : 11)) {
            const std::size_t size = to - from;
            const auto range = std::make_unique<char[]>(size);
            std::memcpy(range.get(), text.data() + from, size);
            const char* const begin = range.get();
            const char* const end = begin + size;
            ASSERT_TRUE(SetSearchPath(SearchPath::Scalar));
            const std::vector<std::size_t> scalar = TimeLineStarts(begin, end);
            std::vector<std::size_t> wanted;
            for (std::size_t at = 1; at < size; ++at) {
                const std::string_view line(begin + at, size - at);
                if (begin[at - 1] == '\n' && MayCarryTime(line)) {
                    wanted.insert(wanted.begin(), at);
                }
                // The lines that go by their first byte and the sixth ("Log: Game engine
                // tick", "Login: ", "NetCoxeGo") are never returned.
                const bool alike = line.size() > 5 && ((line[0] == 'L' && line[5] == 'L') ||
                                                       (line[0] == 'N' && line[5] == 'm'));
                if (begin[at - 1] == '\n' && !alike) {
                    EXPECT_EQ(std::count(scalar.begin(), scalar.end(), at), 0)
                        << "a line that cannot set a time, from " << from << ", to " << to
                        << ", at " << at;
                }
            }
            EXPECT_TRUE(
                std::includes(scalar.rbegin(), scalar.rend(), wanted.rbegin(), wanted.rend()))
                << "from " << from << ", to " << to;
            for (const SearchPath path : paths) {
                ASSERT_TRUE(SetSearchPath(path));
                ASSERT_EQ(TimeLineStarts(begin, end), scalar)
                    << SearchPathName(path) << ", from " << from << ", to " << to;
            }
        }
    }
}

TEST(MarkerSet, TheScalarAndSse2PathsAlwaysRun) {
    const std::vector<SearchPath> paths = SupportedSearchPaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), SearchPath::Scalar);
#if defined(__x86_64__)
    ASSERT_GE(paths.size(), 2u);
    EXPECT_EQ(paths[1], SearchPath::Sse2);
#endif
    EXPECT_EQ(CurrentSearchPath(), paths.back()) << "the fastest path runs by default";
}

} // namespace
} // namespace tovra
