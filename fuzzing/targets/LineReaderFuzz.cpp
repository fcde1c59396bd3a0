// The line reader over arbitrary bytes with arbitrary read block sizes: reading every
// line must return exactly the lines of the byte-by-byte model; reading the marked lines
// must return some of those lines, whole, once and in order, and never skip a line that
// holds one of its markers. With a small line limit, every way of reading returns the
// model's lines within it and reports exactly the longer ones that may matter.
#include "FuzzSupport.h"
#include "FuzzTargets.h"

#include "logs/LineReader.h"
#include "logs/MarkerSet.h"

#include <string>
#include <unistd.h>

namespace tovra::fuzz {

namespace {

// Marker sets of the commands, and a few that stress the search: one byte, texts
// that overlap, a line end, and none at all.
const std::vector<std::vector<std::string_view>>& FixedMarkerSets() {
    static const std::vector<std::vector<std::string_view>> sets = {
        {"#### - Player Name", "#### - Player IP", "#### - Method",
         "#### - Misc        : Illegal Menu Mod is", "#### - Action      :", "[Cheat Keybind Info",
         "[Cheat ", "[Corrupt ", "[Bad CRC]", "Client IP "},
        {"[Keybind Info]"},
        {"[Cheat"},
        {"[Unknown Package Info]", "[Corrupt Package Info]", "[Cheat Package Info]"},
        {"NetComeGo: Open "},
        {"a"},
        {"ab", "ba", "abc", "b"},
        {"\r\n"},
        {},
    };
    return sets;
}

bool HoldsAny(std::string_view line, const std::vector<std::string_view>& markers) {
    for (const std::string_view marker : markers) {
        if (!marker.empty() && line.find(marker) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> PlainLines(std::string_view bytes, std::size_t blockSize) {
    const int fd = MemoryFile(bytes);
    LineReader reader(fd, blockSize);
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.Next(line)) {
        FUZZ_CHECK(!line.empty() && line.back() == '\n');
        FUZZ_CHECK(line.find('\0') == std::string_view::npos);
        lines.emplace_back(line);
    }
    FUZZ_CHECK(line.empty());
    FUZZ_CHECK(!reader.Next(line)); // the end stays the end
    ::close(fd);
    return lines;
}

std::vector<std::string> MarkedLines(std::string_view bytes, const MarkerSet& markers,
                                     std::size_t blockSize) {
    const int fd = MemoryFile(bytes);
    LineReader::Options options;
    options.markers = &markers;
    options.markedOnly = true;
    options.blockSize = blockSize;
    options.readAhead = true;
    LineReader reader(fd, std::move(options));
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.Next(line)) {
        FUZZ_CHECK(!line.empty() && line.back() == '\n');
        lines.emplace_back(line);
    }
    FUZZ_CHECK(line.empty());
    FUZZ_CHECK(!reader.Next(line));
    ::close(fd);
    return lines;
}

// Every item a reader with a line limit hands out: its lines and "<long N>" for each
// report.
std::vector<std::string> LimitedLines(std::string_view bytes, std::size_t blockSize,
                                      std::size_t limit, const MarkerSet* markers,
                                      bool markedOnly) {
    const int fd = MemoryFile(bytes);
    std::vector<std::string> items;
    LineReader::Options options;
    options.markers = markers;
    options.markedOnly = markedOnly;
    options.onLongLine = [&items](std::uint64_t number) {
        items.push_back("<long " + std::to_string(number) + ">");
    };
    options.blockSize = blockSize;
    options.lineLimit = limit;
    options.readAhead = true;
    LineReader reader(fd, std::move(options));
    std::string_view line;
    while (reader.Next(line)) {
        FUZZ_CHECK(line.size() <= limit);
        items.emplace_back(line);
    }
    ::close(fd);
    return items;
}

// What LimitedLines must give for the model's lines.
std::vector<std::string> LimitedModel(const std::vector<std::string>& lines, std::size_t limit,
                                      const MarkerSet* markers, bool markedOnly) {
    std::vector<std::string> items;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool matters = markers == nullptr || markers->MayHold(lines[i]);
        if (lines[i].size() > limit) {
            if (matters) {
                items.push_back("<long " + std::to_string(i + 1) + ">");
            }
        } else if (!markedOnly || matters) {
            items.push_back(lines[i]);
        }
    }
    return items;
}

void CheckSame(const std::vector<std::string>& got, const std::vector<std::string>& expected) {
    FUZZ_CHECK_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        FUZZ_CHECK_EQ(got[i], expected[i]);
    }
}

} // namespace

int FuzzLineReader(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    InputCursor input(data, size);
    const std::uint16_t sizeWord = input.Word();
    const std::uint8_t markerChoice = input.Byte();
    const std::string ownMarker(input.Take(input.Byte() % 8));
    // Any block size (the readers take at least 16 bytes); the default now and then, so
    // that large inputs also run the way the commands read them.
    const std::size_t blockSize = sizeWord == 0xFFFF
                                      ? LineReader::kDefaultBlockSize
                                      : 1 + static_cast<std::size_t>(sizeWord % 4096);
    const std::string_view bytes = input.Rest();
    const std::vector<std::string> expected = ReferenceLines(bytes);

    const std::vector<std::string> plain = PlainLines(bytes, blockSize);
    FUZZ_CHECK_EQ(plain.size(), expected.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        FUZZ_CHECK_EQ(plain[i], expected[i]);
    }

    // The marker search, with one of the fixed sets or a marker taken from the input.
    const auto& sets = FixedMarkerSets();
    const std::vector<std::string_view> literal = (markerChoice & 0x80) != 0
                                                      ? std::vector<std::string_view>{ownMarker}
                                                      : sets[markerChoice % sets.size()];
    const MarkerSet markers(literal);
    const std::vector<std::string> marked = MarkedLines(bytes, markers, blockSize);

    // Each line returned is a line of the model, in order, each at most once...
    std::size_t at = 0;
    for (const std::string& line : marked) {
        while (at < expected.size() && expected[at] != line) {
            // ...and a line passed over holds none of the markers.
            FUZZ_CHECK(!HoldsAny(expected[at], literal));
            ++at;
        }
        FUZZ_CHECK(at < expected.size());
        ++at;
    }
    for (; at < expected.size(); ++at) {
        FUZZ_CHECK(!HoldsAny(expected[at], literal));
    }
    if (markers.MatchesEveryLine()) {
        FUZZ_CHECK_EQ(marked.size(), expected.size());
    }

    // A small line limit now and then, from the block size's otherwise unused top bits.
    if (const std::size_t limitStep = sizeWord >> 12; limitStep != 0 && sizeWord != 0xFFFF) {
        const std::size_t limit = 8 + 8 * limitStep;
        CheckSame(LimitedLines(bytes, blockSize, limit, nullptr, false),
                  LimitedModel(expected, limit, nullptr, false));
        CheckSame(LimitedLines(bytes, blockSize, limit, &markers, false),
                  LimitedModel(expected, limit, &markers, false));
        CheckSame(LimitedLines(bytes, blockSize, limit, &markers, true),
                  LimitedModel(expected, limit, &markers, true));
    }
    // The one-line test agrees with the search: it holds for every line that holds a
    // marker.
    for (const std::string& line : expected) {
        if (HoldsAny(line, literal)) {
            FUZZ_CHECK(markers.MayHold(line));
        }
    }
    return 0;
}

} // namespace tovra::fuzz
