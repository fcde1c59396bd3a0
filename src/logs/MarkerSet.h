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
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

// The last c in [data, data + size), or null when there is none (memrchr where the C
// library has it).
inline const char* FindLastByte(const char* data, std::size_t size, char c) {
#if defined(__GLIBC__)
    return size == 0 ? nullptr : static_cast<const char*>(::memrchr(data, c, size));
#else
    for (const char* at = data + size; at != data;) {
        if (*--at == c) {
            return at;
        }
    }
    return nullptr;
#endif
}

// The number of bytes c in [data, data + size) (std::count, on the vector instructions of
// the search path below).
std::size_t CountByte(const char* data, std::size_t size, char c);

// Searching back for the lines that may set a time: the start of the last line that
// follows an LF in [from, before), begins as a stamp line does (its first byte and the
// byte at kTimeTellingAt) and has the shortest stamp line's length before to; nullptr
// when none does. Every line MayCarryTime accepts is found (LineTimeStamp reads no
// other); a few others are too. On the vector instructions of the search path below.
const char* PreviousTimeLine(const char* from, const char* before, const char* to);

// The instructions the marker search runs on. Every path finds the same lines; the
// fastest one the processor has runs unless a test, a benchmark or the environment
// variable TOVRA_MARKER_SEARCH (scalar, sse2, avx2 or avx512) asks for another.
enum class SearchPath { Scalar, Sse2, Avx2, Avx512 };

// The paths this processor runs, slowest first (the scalar one always).
std::vector<SearchPath> SupportedSearchPaths();
// Makes every marker search of the process take path; false (and nothing changed) when
// the processor lacks it.
bool SetSearchPath(SearchPath path);
SearchPath CurrentSearchPath();
// "scalar", "sse2", "avx2" or "avx512".
std::string_view SearchPathName(SearchPath path);

class MarkerSet {
  public:
    // No markers: no line is reported.
    MarkerSet() = default;
    MarkerSet(std::initializer_list<std::string_view> markers);
    explicit MarkerSet(const std::vector<std::string_view>& markers);

    // A line of a buffer: its offset from the buffer's start and its length.
    struct LineSpan {
        // A constructor of the two fields, so that emplace_back builds a span in place with
        // every compiler (the search stores its spans field by field).
        LineSpan() = default;
        LineSpan(std::size_t offset, std::size_t length) : offset(offset), length(length) {}

        std::size_t offset;
        std::size_t length;
    };

    // Told of each line a search appends, [start, end), as it appends it: the bytes
    // before the line, back to the line appended before it, were searched just before
    // and are still in the processor's cache.
    class LineWatcher {
      public:
        virtual void OnLine(const char* start, const char* end) = 0;

      protected:
        ~LineWatcher() = default;
    };

    // Appends to lines, in order and each once, the lines of [begin, end) that may hold
    // a marker; the range holds whole lines (each ends with LF). Returns false, with
    // lines incomplete, when the search meets a NUL byte: the caller drops the NUL bytes
    // and searches again. (The search then tests every byte; a file without NULs costs
    // no pass of its own for them.) watcher, when given, is told of each line appended
    // (of a search that returns false, of some).
    bool FindLines(const char* begin, const char* end, std::vector<LineSpan>& lines,
                   LineWatcher* watcher = nullptr) const;
    // FindLines that also counts the range's LF bytes: appends to before, for each line
    // appended to lines, the LF bytes of [begin, its start), and sets lineEnds to those of
    // the whole range (when it returns true).
    bool FindLines(const char* begin, const char* end, std::vector<LineSpan>& lines,
                   std::vector<std::uint64_t>& before, std::uint64_t& lineEnds,
                   LineWatcher* watcher = nullptr) const;

    // True when line may hold a marker: when FindLines would report it.
    bool MayHold(std::string_view line) const;

    // The length of the longest searched text: a text found across two pieces of a line
    // lies within this many bytes less one on either side of their seam.
    std::size_t LongestText() const { return longestText_; }

    // True when every line is reported (a marker with an LF cannot be searched line by
    // line).
    bool MatchesEveryLine() const { return everyLine_; }

    // Three bytes of a searched text and their distances: a position x is a candidate
    // when buffer[x] == first, buffer[x + distance] == second and buffer[x + distance3]
    // == third. The third byte weeds out the engine lines that hold the other two (a
    // probe without one of its own repeats its first byte: distance3 0).
    struct Probe {
        unsigned char first;
        unsigned char second;
        unsigned char third;
        std::uint32_t distance;
        std::uint32_t distance3;
    };
    class Collector;
    using ScanFn = void (*)(const Probe* probes, const char* from, const char* end,
                            std::uint32_t maxDistance, Collector& collector);

  private:
    // A searched text (a marker, or the prefix that several markers share) and its probe.
    struct Text {
        std::string bytes;
        std::uint32_t offset; // of the probe's first byte in the text
        std::size_t probe;
    };

    void Build(const std::vector<std::string_view>& markers);
    void AddText(const std::string& text);
    void ChooseThirdByte(std::size_t k);
    // The start of a searched text whose probe matches at `at`, or null.
    const char* Verify(const char* at, const char* begin, const char* end) const;
    // The vector search of path for that many probes; null for the scalar path and
    // where the vectors have no room for the probes (the scalar search runs then).
    // With count, the search that also counts the LF bytes for the collector; null
    // where the path has none.
    static ScanFn ChooseScan(std::size_t probes, SearchPath path, bool count);
    bool Find(const char* begin, const char* end, std::vector<LineSpan>& lines,
              std::vector<std::uint64_t>* before, std::uint64_t* lineEnds,
              LineWatcher* watcher) const;

    std::vector<Probe> probes_;
    std::vector<Text> texts_;
    std::uint32_t maxDistance_ = 0;
    std::size_t longestText_ = 0;
    bool everyLine_ = false;
};

} // namespace tovra
