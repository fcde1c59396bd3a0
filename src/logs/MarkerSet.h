// The markers a command looks for, and a fast search for them in a buffer of lines.
//
// A command whose line handler ignores every line that holds none of its markers can
// hand its markers to the per-file loop; the loop then searches whole blocks of the
// file for them and calls the handler only for lines around a hit. The search may
// report more lines than strictly hold a marker (it looks for shared prefixes of
// markers), never fewer: the handler still decides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

class MarkerSet {
  public:
    // No markers: no line is reported.
    MarkerSet() = default;
    MarkerSet(std::initializer_list<std::string_view> markers);
    explicit MarkerSet(const std::vector<std::string_view>& markers);

    // A pointer into the first line of [begin, end) that may hold a marker, or end.
    // The range holds whole lines with their NUL bytes already dropped. A pointer
    // into line n is always found before any pointer into a later line.
    const char* Find(const char* begin, const char* end) const;

    // True when line may hold a marker (what Find reports for a single line).
    bool MayHold(std::string_view line) const;

    // True when every line must be handed on (a marker with an LF cannot be searched
    // line by line).
    bool MatchesEveryLine() const { return everyLine_; }

  private:
    // Two bytes of a searched text and their distance: a position x is a candidate
    // when buffer[x] == first and buffer[x + distance] == second.
    struct Anchor {
        unsigned char first = 0;
        unsigned char second = 0;
        std::uint32_t distance = 0;
        // The texts with this anchor and the offset of its first byte in each.
        std::vector<std::pair<std::string, std::uint32_t>> texts;
    };

    void Build(const std::vector<std::string_view>& markers);
    const char* Verify(const char* at, const char* begin, const char* end) const;
    const char* FindScalar(const char* from, const char* begin, const char* end) const;
#if defined(__x86_64__)
    const char* FindSse2(const char* begin, const char* end) const;
    const char* FindAvx2(const char* begin, const char* end) const;
#endif

    std::vector<Anchor> anchors_;
    std::uint32_t maxDistance_ = 0;
    bool everyLine_ = false;
    bool avx2_ = false;
};

} // namespace tovra
