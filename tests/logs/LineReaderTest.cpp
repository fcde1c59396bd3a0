#include "logs/LineReader.h"
#include "logs/MarkerSet.h"
#include "platform/FileServices.h"
#include "support/TempDir.h"
#include "text/TimeStamp.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace tovra {
namespace {

using testing::TempDir;
using testing::WriteFile;

std::vector<std::string> ReadAll(const std::string& path, std::size_t blockSize) {
    FileHandle file(::open(path.c_str(), O_RDONLY));
    LineReader reader(file.Get(), blockSize);
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.Next(line)) {
        lines.emplace_back(line);
    }
    EXPECT_FALSE(reader.Next(line)) << "the end of the file stays the end";
    return lines;
}

// The lines reading byte by byte would give: up to each LF, NULs dropped, an
// unterminated last line lost.
std::vector<std::string> ByteByByte(const std::string& bytes) {
    std::vector<std::string> lines;
    std::string current;
    for (const char c : bytes) {
        if (c == '\0') {
            continue;
        }
        current.push_back(c);
        if (c == '\n') {
            lines.push_back(current);
            current.clear();
        }
    }
    return lines;
}

TEST(LineReader, ReturnsTheLinesOfByteByByteReading) {
    const std::string longLine = std::string(200000, 'x') + "\r\n";
    std::string utf16;
    for (const char c : std::string("\xFF\xFE"
                                    "ab\r\nc\r\n")) {
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    struct Case {
        std::string name;
        std::string bytes;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"CR LF then an unterminated line", "a\r\nb", {"a\r\n"}},
        {"a lone LF", "\n", {"\n"}},
        {"empty file", "", {}},
        {"NUL bytes inside a line", std::string("a\0b\0\r\n\0", 8), {"ab\r\n"}},
        {"a line of NULs only", std::string("\0\0\n", 3), {"\n"}},
        {"16-bit little-endian text",
         utf16,
         {"\xFF\xFE"
          "ab\r\n",
          "c\r\n"}},
        {"LF-only lines", "one\ntwo\n", {"one\n", "two\n"}},
        {"CR alone is no line end", "a\rb\r", {}},
        {"a line longer than the buffer", longLine + "z\n", {longLine, "z\n"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir / "case.log";
        WriteFile(path, c.bytes);
        EXPECT_EQ(ByteByByte(c.bytes), c.expected) << c.name;
        for (const std::size_t block : {std::size_t{16}, std::size_t{17}, std::size_t{1} << 16}) {
            EXPECT_EQ(ReadAll(path, block), c.expected) << c.name << ", block " << block;
        }
    }
}

TEST(LineReader, LinesSplitAcrossBlockBoundariesMatchByteByByte) {
    // Lines of every length from 1 to 40 with NULs sprinkled in, read with small odd
    // blocks so that every split position occurs.
    std::string bytes;
    for (int length = 1; length <= 40; ++length) {
        for (int i = 0; i < length; ++i) {
            bytes.push_back(i % 7 == 3 ? '\0' : static_cast<char>('a' + i % 26));
        }
        bytes += (length % 2 == 0) ? "\r\n" : "\n";
    }
    bytes += "tail without end";
    TempDir dir;
    const std::string path = dir / "split.log";
    WriteFile(path, bytes);
    for (const std::size_t block : {16, 19, 23, 64, 4096}) {
        EXPECT_EQ(ReadAll(path, block), ByteByByte(bytes)) << "block " << block;
    }
}

// What the reader hands out with a line limit: its lines, and "<long N>" where it
// reported the over-long line N.
std::vector<std::string> ReadLimited(const std::string& path, std::size_t limit,
                                     std::size_t blockSize, const MarkerSet* markers,
                                     bool markedOnly, bool readAhead, SearchPath search,
                                     bool mapped = false) {
    EXPECT_TRUE(SetSearchPath(search));
    LineReader::SetFileMapping(mapped, 0);
    std::vector<std::string> seen;
    FileHandle file(::open(path.c_str(), O_RDONLY));
    LineReader::Options options;
    options.markers = markers;
    options.markedOnly = markedOnly;
    options.onLongLine = [&seen](std::uint64_t number) {
        seen.push_back("<long " + std::to_string(number) + ">");
    };
    options.blockSize = blockSize;
    options.lineLimit = limit;
    options.readAhead = readAhead;
    LineReader reader(file.Get(), std::move(options));
    std::string_view line;
    while (reader.Next(line)) {
        EXPECT_LE(line.size(), limit);
        seen.emplace_back(line);
    }
    SetSearchPath(SupportedSearchPaths().back());
    LineReader::SetFileMapping(true);
    return seen;
}

// The model: the byte-by-byte lines; one over the limit is reported when it may hold a
// marker (every one without markers) and never returned; with markedOnly only the
// lines that may hold a marker are returned.
std::vector<std::string> LimitedModel(const std::string& bytes, std::size_t limit,
                                      const MarkerSet* markers, bool markedOnly) {
    std::vector<std::string> seen;
    const std::vector<std::string> lines = ByteByByte(bytes);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool matters = markers == nullptr || markers->MayHold(lines[i]);
        if (lines[i].size() > limit) {
            if (matters) {
                seen.push_back("<long " + std::to_string(i + 1) + ">");
            }
        } else if (!markedOnly || matters) {
            seen.push_back(lines[i]);
        }
    }
    return seen;
}

// Every way of reading a file gives the model: without markers, with markers and every
// line, with markers and only the marked lines (on this thread and with read-ahead),
// through every search path, for a range of block sizes.
void ExpectLimitedModel(const std::string& path, const std::string& bytes, std::size_t limit,
                        const std::vector<std::string_view>& markerList, const std::string& what) {
    const MarkerSet markers(markerList);
    for (const std::size_t block : {std::size_t{16}, std::size_t{23}, limit}) {
        EXPECT_EQ(ReadLimited(path, limit, block, nullptr, false, false, SearchPath::Scalar),
                  LimitedModel(bytes, limit, nullptr, false))
            << what << ", no markers, block " << block;
        for (const SearchPath search : SupportedSearchPaths()) {
            EXPECT_EQ(ReadLimited(path, limit, block, &markers, false, false, search),
                      LimitedModel(bytes, limit, &markers, false))
                << what << ", every line, block " << block << ", " << SearchPathName(search);
            for (const bool readAhead : {false, true}) {
                for (const bool mapped : {false, true}) {
                    EXPECT_EQ(
                        ReadLimited(path, limit, block, &markers, true, readAhead, search, mapped),
                        LimitedModel(bytes, limit, &markers, true))
                        << what << ", marked lines, block " << block << ", read ahead " << readAhead
                        << ", mapped " << mapped << ", " << SearchPathName(search);
                }
            }
        }
    }
}

TEST(LineReader, ALineOverTheLimitIsNeverHeldAndReportedWhenItMayMatter) {
    using namespace std::string_literals;
    constexpr std::size_t kLimit = 40;
    const std::string x10 = std::string(10, 'x');
    struct Case {
        std::string name;
        std::string bytes;
        std::vector<std::string> expectedMarked; // with markedOnly and the marker [Bad CRC]
    };
    const std::string atLimit = "[Bad CRC]" + std::string(kLimit - 11, 'y') + "\r\n";
    const std::vector<Case> cases = {
        {"a line of exactly the limit is returned, one byte more is not",
         atLimit + "z" + atLimit + "after [Bad CRC]\n",
         {atLimit, "<long 2>", "after [Bad CRC]\n"}},
        {"NUL bytes do not count",
         std::string(30, '\0') + atLimit + "[Bad\0 CRC]\0\0\n"s,
         {atLimit, "[Bad CRC]\n"}},
        {"a marker far past the limit",
         "a\n" + x10 + x10 + x10 + x10 + x10 + x10 + x10 + " [Bad CRC]\nb [Bad CRC]\n",
         {"<long 2>", "b [Bad CRC]\n"}},
        {"a marker split by NUL bytes past the limit",
         x10 + x10 + x10 + x10 + x10 + "[Ba\0\0\0\0\0d CRC]\0\n"s,
         {"<long 1>"}},
        {"an unmarked long line is skipped silently",
         x10 + x10 + x10 + x10 + x10 + "\n[Bad CRC]\n",
         {"[Bad CRC]\n"}},
        {"a marker cut by the limit itself", std::string(35, 'x') + "[Bad CRC]\n", {"<long 1>"}},
        {"a long last line without LF is no line",
         "[Bad CRC]\n" + x10 + x10 + x10 + x10 + x10 + "[Bad CRC]",
         {"[Bad CRC]\n"}},
        {"long lines one after another",
         x10 + x10 + x10 + x10 + "[Bad CRC]\n" + x10 + x10 + x10 + x10 + "\n" + x10 + x10 + x10 +
             x10 + x10 + "[Bad CRC]\r\n" + atLimit,
         {"<long 1>", "<long 3>", atLimit}},
    };
    TempDir dir;
    const std::string path = dir / "long.log";
    const MarkerSet markers{"[Bad CRC]"};
    for (const Case& c : cases) {
        WriteFile(path, c.bytes);
        EXPECT_EQ(LimitedModel(c.bytes, kLimit, &markers, true), c.expectedMarked) << c.name;
        ExpectLimitedModel(path, c.bytes, kLimit, {"[Bad CRC]"}, c.name);
    }
}

// Random text of lines from short to far over the limit, with markers, NUL runs and
// line ends anywhere, against the model.
TEST(LineReader, LongLinesAgreeWithTheModelOnRandomText) {
    const std::vector<std::string> pieces = {"[Cheat ",
                                             "[Bad CRC]",
                                             "Client IP ",
                                             "#### - Player Name",
                                             "#### - ",
                                             "[Ch",
                                             "eat ",
                                             "x",
                                             "xxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
                                             "\n",
                                             "\r\n",
                                             std::string(1, '\0'),
                                             std::string(20, '\0'),
                                             "Client",
                                             " IP "};
    const std::vector<std::vector<std::string_view>> markerSets = {
        {"#### - Player Name", "#### - Method", "[Cheat ", "[Bad CRC]", "Client IP "},
        {"Client IP "},
        {"x\n"}};
    std::mt19937 rng(2024);
    TempDir dir;
    const std::string path = dir / "random.log";
    for (int round = 0; round < 30; ++round) {
        std::string bytes;
        const int count = 20 + static_cast<int>(rng() % 200);
        for (int i = 0; i < count; ++i) {
            // Line ends rarer than the other pieces, so that long lines are common.
            const std::string& piece = pieces[rng() % pieces.size()];
            if (piece.find('\n') != std::string::npos && rng() % 3 != 0) {
                bytes += 'x';
            } else {
                bytes += piece;
            }
        }
        WriteFile(path, bytes);
        const std::size_t limit = 16 + rng() % 100;
        for (const auto& markers : markerSets) {
            ExpectLimitedModel(path, bytes, limit, markers, "round " + std::to_string(round));
        }
    }
}

TEST(LineReader, AReadErrorEndsTheFileAndIsReported) {
    TempDir dir;
    WriteFile(dir / "a.log", "one\n");
    // Reading a directory fails (EISDIR); a file ends without error.
    FileHandle directory(::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY));
    FileHandle file(::open((dir / "a.log").c_str(), O_RDONLY));
    const MarkerSet markers{"one"};
    LineReader::Options markedOnly;
    markedOnly.markers = &markers;
    markedOnly.markedOnly = true;
    std::string_view line;

    LineReader failing(directory.Get());
    EXPECT_FALSE(failing.Next(line));
    EXPECT_EQ(failing.Error(), EISDIR);
    LineReader failingMarked(directory.Get(), markedOnly);
    EXPECT_FALSE(failingMarked.Next(line));
    EXPECT_EQ(failingMarked.Error(), EISDIR);

    LineReader plain(file.Get());
    while (plain.Next(line)) {
    }
    EXPECT_EQ(plain.Error(), 0);
    ASSERT_TRUE(SeekToStart(file.Get()));
    LineReader marked(file.Get(), markedOnly);
    ASSERT_TRUE(marked.Next(line));
    EXPECT_EQ(line, "one\n");
    EXPECT_FALSE(marked.Next(line));
    EXPECT_EQ(marked.Error(), 0);
}

// A log cut short while it is mapped and searched, by another program truncating it
// (real file, real truncate): the reader never touches a page the file no longer holds
// outside its guard, and ends where reading the file would have ended: every line it
// returns whole and in place, a cut to 0 after the lines already read, a cut in the
// middle of a line after the last whole line before it.
TEST(LineReader, AFileTruncatedUnderTheMappingEndsAsReadingWould) {
    TempDir dir;
    const std::string path = dir / "cut.log";
    constexpr int kLines = 120000; // 3.6 MB: far more than the reader holds ahead
    std::string bytes;
    std::vector<std::size_t> ends;
    for (int i = 0; i < kLines; ++i) {
        char line[40];
        std::snprintf(line, sizeof line, "%06d [Bad CRC] padding.......\r\n", i);
        bytes += line;
        ends.push_back(bytes.size());
    }
    ASSERT_GE(bytes.size(), LineReader::kMinimumMapped);
    const std::size_t middle = ends[kLines / 2] + 7; // inside the line after ends[kLines / 2]
    const MarkerSet markers{"[Bad CRC]"};
    struct Case {
        std::size_t cutTo;
        bool readAhead;
    };
    for (const Case c : {Case{0, false}, Case{0, true}, Case{middle, false}, Case{middle, true}}) {
        WriteFile(path, bytes);
        FileHandle file(::open(path.c_str(), O_RDONLY));
        LineReader::Options options;
        options.markers = &markers;
        options.markedOnly = true;
        options.readAhead = c.readAhead;
        options.countLines = true;
        options.blockSize = 4096;
        LineReader reader(file.Get(), std::move(options));
        std::string_view line;
        std::size_t count = 0;
        bool intact = true;
        while (reader.Next(line)) {
            const std::size_t start = count == 0 ? 0 : ends[count - 1];
            intact = intact && line == std::string_view(bytes).substr(start, ends[count] - start) &&
                     reader.LineNumber() == count + 1 && reader.LineOffset() == start;
            if (++count == 10) {
                if (c.readAhead) {
                    // Time for the second thread to read as far ahead as it may.
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.cutTo)), 0);
            }
        }
        EXPECT_TRUE(intact) << "cut to " << c.cutTo << ", read ahead " << c.readAhead;
        EXPECT_EQ(reader.Error(), 0);
        if (c.cutTo == 0) {
            EXPECT_GE(count, 10u);
            // The lines cut from the blocks the second thread handed over, read before
            // the file was cut, and no more: every line is marked, so every block is
            // full, and the reader holds no more of them than its bound on full blocks
            // (and the one in hand and the one being made), far fewer than it shares.
            const std::size_t perBlock = 4096 / (bytes.size() / kLines) + 1;
            static_assert(LineReader::kWeightBlocks + 2 < LineReader::kSharedMappedBlocks);
            EXPECT_LT(count, 10 + (LineReader::kWeightBlocks + 2) * perBlock)
                << "the reader holds a few full blocks ahead at most";
        } else {
            EXPECT_EQ(count, static_cast<std::size_t>(kLines / 2 + 1)) << c.readAhead;
            EXPECT_EQ(reader.EndOfLines(), ends[kLines / 2]);
        }
    }
}

// The mappings of path the process holds now.
int MappingsOf(const std::string& path) {
    FileHandle maps(::open("/proc/self/maps", O_RDONLY));
    std::string text;
    char buffer[1 << 16];
    for (long got = 0; (got = ::read(maps.Get(), buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    int count = 0;
    for (std::size_t at = text.find(path); at != std::string::npos; at = text.find(path, at + 1)) {
        ++count;
    }
    return count;
}

// A large log read ahead on the second thread: the windows it is done with are let go of
// as the reading goes on (on whichever thread), never gathered up to the end, and none
// is left once the reader is gone.
TEST(LineReader, TheWindowsOfAMappedLogAreLetGoOfAsTheReadingGoesOn) {
    TempDir dir;
    const std::string path = dir / "big.log";
    std::string bytes;
    std::size_t marked = 0;
    for (int i = 0; bytes.size() < 5 * LineReader::kMapWindow; ++i) {
        char line[64];
        if (i % 8 == 0) {
            std::snprintf(line, sizeof line, "%07d Client IP 1.2.3.4:7777\r\n", i);
        } else {
            std::snprintf(line, sizeof line, "%07d Log: an engine line\r\n", i);
        }
        bytes += line;
        marked += i % 8 == 0 ? 1 : 0;
    }
    WriteFile(path, bytes);
    const MarkerSet markers{"Client IP "};
    int most = 0;
    std::size_t count = 0;
    {
        FileHandle file(::open(path.c_str(), O_RDONLY));
        LineReader::Options options;
        options.markers = &markers;
        options.markedOnly = true;
        options.readAhead = true;
        LineReader reader(file.Get(), std::move(options));
        std::string_view line;
        while (reader.Next(line)) {
            if (++count % 512 == 0) {
                most = std::max(most, MappingsOf(path));
            }
        }
        EXPECT_LE(MappingsOf(path), 3);
    }
    EXPECT_EQ(count, marked);
    EXPECT_GE(most, 1) << "the log was read through its mapping";
    EXPECT_LE(most, 3) << "at most the window in hand and those let go of since the last block";
    EXPECT_EQ(MappingsOf(path), 0);
}

} // namespace
} // namespace tovra

namespace tovra {
namespace {

using testing::TempDir;
using testing::WriteFile;

// A marked line with its time and its number.
using Timed = std::tuple<std::string, std::int64_t, std::uint64_t>;

// The marked lines of bytes with the time each one has when read line by line (that of
// the last line at or before it that sets one, 0 before any) and its number.
std::vector<Timed> TimedModel(const std::string& bytes, std::string_view marker) {
    std::vector<Timed> marked;
    std::int64_t time = 0;
    std::uint64_t number = 0;
    std::string line;
    for (const char c : bytes) {
        if (c == '\0') {
            continue;
        }
        line.push_back(c);
        if (c != '\n') {
            continue;
        }
        ++number;
        if (const auto stamp = LineTimeStamp(line)) {
            time = stamp->Key();
        }
        if (line.find(marker) != std::string::npos) {
            marked.emplace_back(line, time, number);
        }
        line.clear();
    }
    return marked;
}

struct TimedRead {
    std::size_t blockSize;
    bool mapped;
    bool readAhead;
};

std::vector<Timed> ReadTimed(const std::string& path, const MarkerSet& markers,
                             const TimedRead& how) {
    LineReader::SetFileMapping(how.mapped, 1);
    FileHandle file(::open(path.c_str(), O_RDONLY));
    LineReader::Options options;
    options.markers = &markers;
    options.markedOnly = true;
    options.stampTimes = true;
    options.countLines = true;
    options.blockSize = how.blockSize;
    options.readAhead = how.readAhead;
    LineReader reader(file.Get(), std::move(options));
    std::vector<Timed> lines;
    std::string_view line;
    while (reader.Next(line)) {
        lines.emplace_back(std::string(line), reader.LineTag(), reader.LineNumber());
    }
    LineReader::SetFileMapping(true);
    return lines;
}

const TimedRead kTimedReads[] = {
    {1 << 18, false, false}, {1 << 18, true, false}, {200, false, false},
    {200, true, false},      {64, false, false},     {64, true, false},
    {23, false, true},       {23, true, true},       {16, true, false},
};

std::int64_t Key(int year, int month, int day, int hour, int minute, int second) {
    return LocalTime{year, month, day, hour, minute, second}.Key();
}

// Each marked line gets the time of the nearest line at or before it that sets one,
// found by searching back from it, wherever that line lies: far back, in an earlier
// block, across a block seam, on the marked line itself, behind a garbled stamp, or
// nowhere. Read in blocks of every size, mapped and read, with and without the second
// thread.
TEST(LineReader, EachMarkedLineHasTheTimeOfTheNearestStampBeforeIt) {
    const std::string filler(50, 'x');
    std::string farBack = "Log: Log file open, 01/14/06 20:11:02\n";
    for (int i = 0; i < 400; ++i) {
        farBack += filler + "\n";
    }
    farBack += "MARK far back\n";
    // A stamp at each place in the 16, 32 or 64 bytes searched at once, behind lines that
    // begin as stamp lines do but set no time.
    std::string everyPlace;
    std::vector<std::int64_t> everyPlaceTimes;
    for (int place = 0; place < 70; ++place) {
        everyPlace += std::string(static_cast<std::size_t>(place), 'x') + "\n";
        everyPlace += "NetComeGo: Open DM-Deck16][ 01/14/06 20:" + std::to_string(10 + place / 50) +
                      ":" + std::to_string(10 + place % 50) + " 1.2.3.4:7777\n";
        everyPlace += "Log: Game engine tick: 18.0 ms\nNetComeGo: Closing\nLog: Log file open\n";
        everyPlace += std::string(static_cast<std::size_t>(place % 5), 'y') + "\nMARK\n";
        everyPlaceTimes.push_back(Key(2006, 1, 14, 20, 10 + place / 50, 10 + place % 50));
    }
    struct Case {
        std::string name;
        std::string bytes;
        std::vector<std::int64_t> times; // of the marked lines, in order
    };
    const Case cases[] = {
        {"no stamp at all", "MARK one\n" + filler + "\nMARK two\r\n", {0, 0}},
        {"a line before any stamp has none",
         "MARK first\nNetComeGo: Open DM-Deck16][ 01/14/06 20:12:40 1.2.3.4:7777\nMARK then\n",
         {0, Key(2006, 1, 14, 20, 12, 40)}},
        {"far back, many blocks before", farBack, {Key(2006, 1, 14, 20, 11, 2)}},
        {"the nearest of several, CR LF",
         "Log: Log file open, 01/14/06 20:11:02\r\nNetComeGo: Close CTF-Face 01/14/06 "
         "20:13:05 1.2.3.4:7777\r\n" +
             filler + "\r\nMARK\r\n",
         {Key(2006, 1, 14, 20, 13, 5)}},
        {"a garbled stamp sets nothing: the one before it holds",
         filler +
             "\nNetComeGo: Open DM-Deck16][ 01/14/06 20:12:40 1.2.3.4:7777\nNetComeGo: Open "
             "DM-Deck16][ 13/45/06 25:99:00 1.2.3.4:7777\n" +
             filler + "\nMARK\n",
         {Key(2006, 1, 14, 20, 12, 40)}},
        {"a marked line that sets a time has its own",
         "Log: Log file open, 01/14/06 20:11:02\nNetComeGo: Open MARK 02/01/2006 08:48:57 "
         "1.2.3.4:7777\nMARK after\n",
         {Key(2006, 2, 1, 8, 48, 57), Key(2006, 2, 1, 8, 48, 57)}},
        {"stamps between marked lines, none searched twice",
         "MARK a\nLog: Log file open, Wed Feb  1 08:48:57 2006\nMARK b\nMARK c\n" + filler +
             "\nNetComeGo: Close DM-Agony 01/01/05 18:35:01 1.2.3.4:7777\n" + filler + "\nMARK d\n",
         {0, Key(2006, 2, 1, 8, 48, 57), Key(2006, 2, 1, 8, 48, 57), Key(2005, 1, 1, 18, 35, 1)}},
        {"NUL bytes inside a stamp line and the marked line",
         "NetComeGo: Open DM-Deck16][ 01/14/06 2" + std::string(2, '\0') +
             "0:12:40 1.2.3.4:7777\nMA" + std::string(1, '\0') + "RK\n",
         {Key(2006, 1, 14, 20, 12, 40)}},
        {"a stamp at every place of a step of the search, behind lines that begin as stamps do",
         everyPlace, everyPlaceTimes},
        {"a stamp on the first line searched back to",
         "MARK a\nNetComeGo: Close DM-Agony 01/01/05 18:35:01 1.2.3.4:7777\nLog: x\nMARK b\n",
         {0, Key(2005, 1, 1, 18, 35, 1)}},
        {"a stamp at the end of a block goes on to the next blocks",
         filler + "\nNetComeGo: Open DM-Deck16][ 01/14/06 20:12:40 1.2.3.4:7777\n" + filler + "\n" +
             filler + "\n" + filler + "\nMARK\n",
         {Key(2006, 1, 14, 20, 12, 40)}},
    };
    const MarkerSet markers{"MARK"};
    TempDir dir;
    const std::string path = dir / "timed.log";
    for (const Case& c : cases) {
        WriteFile(path, c.bytes);
        const auto model = TimedModel(c.bytes, "MARK");
        ASSERT_EQ(model.size(), c.times.size()) << c.name;
        for (std::size_t i = 0; i < model.size(); ++i) {
            EXPECT_EQ(std::get<1>(model[i]), c.times[i]) << c.name << ": the model, line " << i;
        }
        for (const SearchPath way : SupportedSearchPaths()) {
            ASSERT_TRUE(SetSearchPath(way));
            for (const TimedRead& how : kTimedReads) {
                EXPECT_EQ(ReadTimed(path, markers, how), model)
                    << c.name << ", blocks of " << how.blockSize << (how.mapped ? ", mapped" : "")
                    << (how.readAhead ? ", read ahead" : "") << ", " << SearchPathName(way);
            }
        }
    }
    SetSearchPath(SupportedSearchPaths().back());
}

// Random logs of stamp lines (good and garbled, CR LF and LF), marked lines and filler,
// with NUL bytes here and there: every marked line has the time reading line by line
// gives it, however the blocks fall.
TEST(LineReader, TimesAgreeWithReadingLineByLineOnRandomLogs) {
    std::mt19937 random(20060114);
    const std::vector<std::string> pieces = {
        "Log: Log file open, 01/14/06 20:11:02",
        "Log: Log file open, Wed Feb  1 08:48:57 2006",
        "Log: Log file open, 02/30/06 10:00:00", // no such day
        "NetComeGo: Open DM-Deck16][ 01/14/06 20:12:40 82.113.5.20:7778",
        "NetComeGo: Close CTF-Face 12/31/99 23:59:59 1.2.3.4:7777",
        "NetComeGo: Close CTF-Face garbled 1.2.3.4:7777",
        "NetComeGo: Open MARK 03/04/2007 05:06:07 1.2.3.4:7777",
        "Log: Kilo] Client IP 192.168.1.20:7777 MARK",
        "MARK",
        "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
        "",
        // Lines that begin as stamp lines do and set no time.
        "Log: Log file closed",
        "Log: Level DM-Deck16][ loaded in 0.2 seconds",
        "NetComeGo: Open ",
        "NetComeGo:",
    };
    const MarkerSet markers{"MARK"};
    TempDir dir;
    const std::string path = dir / "random.log";
    for (int round = 0; round < 10; ++round) {
        std::string bytes;
        for (int i = 0; i < 2000; ++i) {
            // Filler of every length, so the lines fall at every place of a step.
            std::string line = random() % 4 == 0 ? std::string(random() % 90, 'x')
                                                 : pieces[random() % pieces.size()];
            if (random() % 50 == 0 && !line.empty()) {
                line.insert(random() % line.size(), std::string(1 + random() % 3, '\0'));
            }
            bytes += line + (random() % 2 == 0 ? "\r\n" : "\n");
        }
        WriteFile(path, bytes);
        const auto model = TimedModel(bytes, "MARK");
        for (const SearchPath way : SupportedSearchPaths()) {
            ASSERT_TRUE(SetSearchPath(way));
            for (const TimedRead& how : kTimedReads) {
                ASSERT_EQ(ReadTimed(path, markers, how), model)
                    << "round " << round << ", blocks of " << how.blockSize
                    << (how.mapped ? ", mapped" : "") << (how.readAhead ? ", read ahead" : "")
                    << ", " << SearchPathName(way);
            }
        }
    }
    SetSearchPath(SupportedSearchPaths().back());
}

} // namespace
} // namespace tovra
