// The line readers over arbitrary bytes with arbitrary read block sizes: the plain
// reader must return exactly the lines of the byte-by-byte model; the reader that
// searches for markers must return some of those lines, whole, once and in order, and
// never skip a line that holds one of its markers.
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
