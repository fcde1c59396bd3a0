#include "logs/MarkerSet.h"

#include "text/TimeStamp.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tovra {

namespace {

// Whether the bytes at a line's start and at kTimeTellingAt are those of a stamp line.
bool MayBeTimeLine(char first, char telling) {
    return (first == kTimeFirstBytes[0] && telling == kTimeTellingBytes[0]) ||
           (first == kTimeFirstBytes[1] && telling == kTimeTellingBytes[1]);
}

// The LF bytes before the lines PreviousTimeLine may return lie in [from, end) with end
// at most to - kTimeShortestLine: the bytes up to kTimeTellingAt past each of them, and a
// step's width past those, lie in the range.
static_assert(kTimeTellingAt + 1 < kTimeShortestLine);

const char* PreviousTimeLineScalar(const char* from, const char* end) {
    while (end > from) {
        --end;
        if (*end == '\n' && MayBeTimeLine(end[1], end[1 + kTimeTellingAt])) {
            return end + 1;
        }
    }
    return nullptr;
}

// How common a byte is in server logs, higher is more common. The search anchors each
// text on its two rarest bytes, so that engine lines rarely look like a candidate.
int Commonness(unsigned char c) {
    if (c == ' ') {
        return 255;
    }
    if (c >= 'a' && c <= 'z') {
        static constexpr unsigned char kLower[26] = {
            // a    b    c    d    e    f    g    h    i    j    k    l    m
            240, 200, 220, 220, 250, 200, 200, 215, 240, 120, 180, 225, 210,
            // n    o    p    q    r    s    t    u    v    w    x    y    z
            240, 240, 205, 110, 235, 235, 245, 215, 180, 195, 130, 195, 110};
        return kLower[c - 'a'];
    }
    if (c >= 'A' && c <= 'Z') {
        static constexpr unsigned char kUpper[26] = {
            // A    B    C    D    E    F    G    H    I    J    K    L    M
            150, 140, 150, 145, 140, 135, 130, 120, 140, 90, 105, 150, 140,
            // N    O    P    Q    R    S    T    U    V    W    X    Y    Z
            140, 125, 145, 80, 130, 155, 145, 115, 110, 110, 85, 95, 90};
        return kUpper[c - 'A'];
    }
    if (c >= '0' && c <= '9') {
        return 210;
    }
    switch (c) {
    case '.':
    case '\r':
    case '\n':
        return 205;
    case ':':
        return 190;
    case ',':
        return 170;
    case '-':
        return 150;
    case '/':
    case '=':
        return 135;
    case '_':
    case '[':
    case ']':
    case '(':
    case ')':
    case '\'':
        return 110;
    case '?':
    case '\t':
    case '"':
    case ';':
        return 90;
    case '#':
    case '\\':
    case '+':
    case '!':
        return 60;
    default:
        return c < 32 ? 20 : (c >= 128 ? 40 : 45);
    }
}

bool Contains(std::string_view s, std::string_view t) {
    return s.find(t) != std::string_view::npos;
}

std::size_t CommonPrefix(std::string_view a, std::string_view b) {
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) {
        ++n;
    }
    return n;
}

// Markers that share a long prefix (the detection block lines "#### - Player Name",
// "#### - Method", ...) are searched as that prefix: one anchor instead of many.
constexpr std::size_t kSharedPrefix = 6;

// The texts searched for the markers: a marker that holds another is found through the
// other, and markers with a long shared prefix become that prefix. Sets everyLine when a
// marker holds an LF.
std::vector<std::string> SearchedTexts(const std::vector<std::string_view>& markers,
                                       bool& everyLine) {
    // Lines hold no NUL (the reader drops them), so a marker with one never matches,
    // nor does the empty marker (Pos finds nothing for it).
    std::vector<std::string> texts;
    for (const std::string_view marker : markers) {
        if (marker.empty() || Contains(marker, std::string_view("\0", 1))) {
            continue;
        }
        if (Contains(marker, "\n")) {
            everyLine = true;
            continue;
        }
        texts.emplace_back(marker);
    }
    // A marker that holds another is found through the other.
    std::sort(texts.begin(), texts.end(),
              [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    std::vector<std::string> kept;
    for (const std::string& text : texts) {
        bool covered = false;
        for (const std::string& shorter : kept) {
            covered = covered || Contains(text, shorter);
        }
        if (!covered) {
            kept.push_back(text);
        }
    }
    // Markers with a long shared prefix become that prefix.
    std::sort(kept.begin(), kept.end());
    std::vector<std::string> searched;
    for (const std::string& text : kept) {
        if (!searched.empty()) {
            std::string& last = searched.back();
            const std::size_t common = CommonPrefix(last, text);
            if (common >= kSharedPrefix) {
                last.resize(common);
                continue;
            }
        }
        searched.push_back(text);
    }
    return searched;
}

// The positions, in order, of a text's two rarest bytes: the rarest, then the rarest
// other byte value, or, when the text has a single byte value, another position.
std::pair<std::size_t, std::size_t> RarestTwo(const std::string& text) {
    std::size_t p = 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (Commonness(c) < Commonness(static_cast<unsigned char>(text[p]))) {
            p = i;
        }
    }
    std::size_t q = text.size() > 1 ? (p == 0 ? 1 : 0) : p;
    bool qDistinct = text[q] != text[p];
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == p) {
            continue;
        }
        const bool distinct = text[i] != text[p];
        const auto c = static_cast<unsigned char>(text[i]);
        if ((distinct && !qDistinct) ||
            (distinct == qDistinct &&
             Commonness(c) < Commonness(static_cast<unsigned char>(text[q])))) {
            q = i;
            qDistinct = distinct;
        }
    }
    return {std::min(p, q), std::max(p, q)};
}

} // namespace

MarkerSet::MarkerSet(std::initializer_list<std::string_view> markers) {
    Build(std::vector<std::string_view>(markers));
}

MarkerSet::MarkerSet(const std::vector<std::string_view>& markers) {
    Build(markers);
}

void MarkerSet::Build(const std::vector<std::string_view>& markers) {
    for (const std::string& text : SearchedTexts(markers, everyLine_)) {
        AddText(text);
    }
    for (std::size_t k = 0; k < probes_.size(); ++k) {
        ChooseThirdByte(k);
        const Probe& probe = probes_[k];
        maxDistance_ = std::max({maxDistance_, probe.distance, probe.distance3});
    }
}

// The text's probe: its two rarest bytes, shared with the texts before that have the
// same two at the same distance.
void MarkerSet::AddText(const std::string& text) {
    const auto [lo, hi] = RarestTwo(text);
    const Probe probe{static_cast<unsigned char>(text[lo]), static_cast<unsigned char>(text[hi]),
                      static_cast<unsigned char>(text[lo]), static_cast<std::uint32_t>(hi - lo), 0};
    std::size_t index = 0;
    while (index < probes_.size() &&
           (probes_[index].first != probe.first || probes_[index].second != probe.second ||
            probes_[index].distance != probe.distance)) {
        ++index;
    }
    if (index == probes_.size()) {
        probes_.push_back(probe);
    }
    texts_.push_back(Text{text, static_cast<std::uint32_t>(lo), index});
    longestText_ = std::max(longestText_, text.size());
}

// A third byte for probe k: the rarest one that every text of the probe holds at the
// same place from its first byte, preferably a byte value of neither of the two.
void MarkerSet::ChooseThirdByte(std::size_t k) {
    Probe& probe = probes_[k];
    long long from = 0;
    long long to = std::numeric_limits<long long>::max();
    const Text* some = nullptr;
    for (const Text& text : texts_) {
        if (text.probe == k) {
            from = std::min(from, -static_cast<long long>(text.offset));
            to = std::min(to, static_cast<long long>(text.bytes.size() - text.offset));
            some = &text;
        }
    }
    bool found = false;
    bool foundDistinct = false;
    long long best = 0;
    for (long long r = from; r < to; ++r) {
        if (r == 0 || r == static_cast<long long>(probe.distance)) {
            continue;
        }
        const char c =
            some->bytes[static_cast<std::size_t>(static_cast<long long>(some->offset) + r)];
        bool shared = true;
        for (const Text& text : texts_) {
            shared =
                shared &&
                (text.probe != k ||
                 text.bytes[static_cast<std::size_t>(static_cast<long long>(text.offset) + r)] ==
                     c);
        }
        if (!shared) {
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        const bool distinct = byte != probe.first && byte != probe.second;
        const auto bestByte = static_cast<unsigned char>(
            some->bytes[static_cast<std::size_t>(static_cast<long long>(some->offset) + best)]);
        if (!found || (distinct && !foundDistinct) ||
            (distinct == foundDistinct && Commonness(byte) < Commonness(bestByte))) {
            found = true;
            foundDistinct = distinct;
            best = r;
        }
    }
    if (found) {
        const auto byte = static_cast<unsigned char>(
            some->bytes[static_cast<std::size_t>(static_cast<long long>(some->offset) + best)]);
        if (best > 0) {
            probe.third = byte;
            probe.distance3 = static_cast<std::uint32_t>(best);
        } else {
            // The third byte comes first: it becomes the probe's first byte.
            const auto shift = static_cast<std::uint32_t>(-best);
            probe.third = probe.first;
            probe.distance3 = shift;
            probe.first = byte;
            probe.distance += shift;
            for (Text& text : texts_) {
                if (text.probe == k) {
                    text.offset -= shift;
                }
            }
        }
    }
}

const char* MarkerSet::Verify(const char* at, const char* begin, const char* end) const {
    const auto first = static_cast<unsigned char>(*at);
    for (const Text& text : texts_) {
        const Probe& probe = probes_[text.probe];
        if (probe.first != first ||
            static_cast<std::size_t>(end - at) <= std::max(probe.distance, probe.distance3) ||
            static_cast<unsigned char>(at[probe.distance]) != probe.second ||
            static_cast<unsigned char>(at[probe.distance3]) != probe.third ||
            static_cast<std::size_t>(at - begin) < text.offset) {
            continue;
        }
        const char* start = at - text.offset;
        if (static_cast<std::size_t>(end - start) >= text.bytes.size() &&
            std::memcmp(start, text.bytes.data(), text.bytes.size()) == 0) {
            return start;
        }
    }
    return nullptr;
}

// Turns verified candidates into the lines around them, each line once.
class MarkerSet::Collector {
  public:
    // With before, the collector also notes for each line the LF bytes of [begin, its
    // start), from the counts a counting search hands it (Counted, Step) and its own
    // count of the bytes it is not told of.
    Collector(const MarkerSet& set, const char* begin, const char* end,
              std::vector<LineSpan>& lines, std::vector<std::uint64_t>* before = nullptr,
              LineWatcher* watcher = nullptr)
        : set_(set), begin_(begin), end_(end), lineStart_(begin), lines_(lines), before_(before),
          watcher_(watcher), countedTo_(begin) {}

    // Called with candidate positions in order. Returns null when the candidate is no
    // marker, else where the search goes on: the start of the line after the hit (the
    // end when the line holds a NUL byte, which stops the search).
    const char* OnCandidate(const char* at) {
        if (set_.Verify(at, begin_, end_) == nullptr) {
            return nullptr;
        }
        const char* before =
            FindLastByte(lineStart_, static_cast<std::size_t>(at - lineStart_), '\n');
        const char* start = before == nullptr ? lineStart_ : before + 1;
        const void* lf = std::memchr(at, '\n', static_cast<std::size_t>(end_ - at));
        const char* next = lf == nullptr ? end_ : static_cast<const char*>(lf) + 1;
        if (std::memchr(start, 0, static_cast<std::size_t>(next - start)) != nullptr) {
            MetNul();
            return end_;
        }
        if (before_ != nullptr) {
            // The line's start follows the last LF before the candidate.
            Note(counted_ + static_cast<std::uint64_t>(CountByte(
                                countedTo_, static_cast<std::size_t>(at - countedTo_), '\n')),
                 next);
        }
        AddLine(start, next);
        lineStart_ = next;
        return next;
    }

    // What a vector search knows of the step a candidate lies in: its bytes [begin,
    // begin + width) hold no NUL byte (a counting search tests them after its steps, and
    // its lines do not count when it finds one), and lineEnds has bit i set when
    // begin[i] is LF. A counting search also tells the LF bytes of the range before the
    // step.
    struct Step {
        const char* begin;
        std::size_t width; // at most 64
        std::uint64_t lineEnds;
        std::uint64_t lineEndsBefore; // a counting search's
    };

    // OnCandidate for a candidate of step: the line around it is found from the step's
    // line ends where they tell it, and only its bytes past the step are tested for NUL
    // (those before were tested by the steps before, or lie in a reported line). A
    // counting search's step (kCount) also numbers the line.
    template <bool kCount>
    [[gnu::always_inline]] const char* OnCandidate(const char* at, const Step& step) {
        if (set_.Verify(at, begin_, end_) == nullptr) {
            return nullptr;
        }
        const auto position = static_cast<unsigned>(at - step.begin);
        const std::uint64_t before = step.lineEnds & ((std::uint64_t{1} << position) - 1);
        const char* start = lineStart_;
        if (before != 0) {
            start = step.begin + (63 - __builtin_clzll(before)) + 1;
        } else if (step.begin > lineStart_) {
            const char* lf =
                FindLastByte(lineStart_, static_cast<std::size_t>(step.begin - lineStart_), '\n');
            start = lf == nullptr ? lineStart_ : lf + 1;
        }
        const char* const stepEnd = step.begin + step.width;
        const std::uint64_t after = step.lineEnds >> position;
        const char* next = nullptr;
        if (after != 0) {
            next = at + __builtin_ctzll(after) + 1;
        } else {
            const void* lf = std::memchr(stepEnd, '\n', static_cast<std::size_t>(end_ - stepEnd));
            next = lf == nullptr ? end_ : static_cast<const char*>(lf) + 1;
            if (std::memchr(stepEnd, 0, static_cast<std::size_t>(next - stepEnd)) != nullptr) {
                MetNul();
                return end_;
            }
        }
        if constexpr (kCount) {
            Note(step.lineEndsBefore + static_cast<std::uint64_t>(std::popcount(before)), next);
        }
        AddLine(start, next);
        lineStart_ = next;
        return next;
    }

    // A counting search tells that [begin, to) holds count LF bytes, to at or past the
    // last line reported.
    void Counted(const char* to, std::uint64_t count) {
        countedTo_ = to;
        counted_ = count;
    }
    // The LF bytes of [begin, next) for a search that went on at next after the line it
    // reported last.
    std::uint64_t CountedAfterLine() const { return counted_; }
    // The LF bytes of the whole range.
    std::uint64_t CountAll() const {
        return counted_ + static_cast<std::uint64_t>(CountByte(
                              countedTo_, static_cast<std::size_t>(end_ - countedTo_), '\n'));
    }

    // The search met a NUL byte: its result does not count.
    void MetNul() { metNul_ = true; }
    bool SawNul() const { return metNul_; }

  private:
    const MarkerSet& set_;
    const char* begin_;
    const char* end_;
    const char* lineStart_; // the search never looks back before this line start
    std::vector<LineSpan>& lines_;
    bool metNul_ = false;
    std::vector<std::uint64_t>* before_;
    LineWatcher* watcher_;
    const char* countedTo_; // [begin_, countedTo_) holds counted_ LF bytes
    std::uint64_t counted_ = 0;

    // The line [start, next), its fields stored one by one: a span made whole first is
    // stored in two halves and read back whole where the vector's growth is called out of
    // line, a read that must wait for both stores.
    void AddLine(const char* start, const char* next) {
        lines_.emplace_back(static_cast<std::size_t>(start - begin_),
                            static_cast<std::size_t>(next - start));
        if (watcher_ != nullptr) {
            watcher_->OnLine(start, next);
        }
    }

    // A line with count LF bytes before it, ending just before next.
    void Note(std::uint64_t count, const char* next) {
        before_->push_back(count);
        counted_ = count + 1;
        countedTo_ = next;
    }
};

namespace {

using Probe = MarkerSet::Probe;

bool Matches(const Probe& probe, const char* at, const char* end) {
    return probe.first == static_cast<unsigned char>(*at) &&
           static_cast<std::size_t>(end - at) > std::max(probe.distance, probe.distance3) &&
           static_cast<unsigned char>(at[probe.distance]) == probe.second &&
           static_cast<unsigned char>(at[probe.distance3]) == probe.third;
}

// The search without vectors: every position, every probe. Every search stops at the
// first NUL byte it meets (MetNul): every byte of the range is either tested or part of
// a reported line, which the collector tests.
template <class Collector>
void ScanScalar(const Probe* probes, std::size_t count, const char* at, const char* end,
                Collector& collector) {
    while (at < end) {
        if (*at == '\0') {
            collector.MetNul();
            return;
        }
        bool candidate = false;
        for (std::size_t k = 0; k < count && !candidate; ++k) {
            candidate = Matches(probes[k], at, end);
        }
        const char* next = candidate ? collector.OnCandidate(at) : nullptr;
        at = next != nullptr ? next : at + 1;
    }
}

#if defined(__x86_64__)

// The vector searches test 32 or 64 positions per step for every probe: a position is
// a candidate when its byte is the probe's first byte and the byte `distance` further
// on its second. N, the number of probes, is fixed at compile time so that their bytes
// stay in registers. Positions too close to the end for a full step are left to the
// scalar search.

// Checks the candidates of one step, [at, at + width), lowest first: a failed check
// goes on with the next candidate bit, a hit with the first candidate after its line.
// Returns where the next step starts.
// The bytes a search step reads come from the page cache, one page at a time: the
// processor's own prefetching stops at every page's end, and the search would wait for
// each new page. A hint (it never faults, not even past the end of a mapping) fetches
// them some steps ahead (half a page: as fast as farther on the corpora, and less
// fetched in vain past a block's end).
constexpr std::size_t kPrefetchAhead = 2048;
inline void Prefetch(const char* at) {
    // An address, not a pointer into the range: it may lie past its end.
    __builtin_prefetch(
        reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(at) + kPrefetchAhead), 0, 3);
}

template <bool kCount = false, class Collector>
[[gnu::always_inline]] inline const char*
WalkCandidates(std::uint64_t mask, const char* at, std::size_t width, std::uint64_t lineEnds,
               Collector& collector, std::uint64_t lineEndsBefore = 0) {
    const typename Collector::Step step{at, width, lineEnds, lineEndsBefore};
    while (mask != 0) {
        const char* next = collector.template OnCandidate<kCount>(at + __builtin_ctzll(mask), step);
        if (next == nullptr) {
            mask &= mask - 1;
            continue;
        }
        const auto skip = static_cast<std::size_t>(next - at);
        if (skip >= width) {
            return next;
        }
        mask &= ~std::uint64_t{0} << skip;
    }
    return at + width;
}

template <int N, class Collector>
void ScanSse2(const Probe* probes, const char* from, const char* end, std::uint32_t maxDistance,
              Collector& collector) {
    const char* at = from;
    const std::size_t span = maxDistance + 32;
    if (static_cast<std::size_t>(end - from) >= span) {
        __m128i first[N];
        __m128i second[N];
        __m128i third[N];
        std::size_t distance[N];
        std::size_t distance3[N];
        for (int k = 0; k < N; ++k) {
            first[k] = _mm_set1_epi8(static_cast<char>(probes[k].first));
            second[k] = _mm_set1_epi8(static_cast<char>(probes[k].second));
            third[k] = _mm_set1_epi8(static_cast<char>(probes[k].third));
            distance[k] = probes[k].distance;
            distance3[k] = probes[k].distance3;
        }
        const char* last = end - span;
        while (at <= last) {
            Prefetch(at);
            const __m128i h0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            const __m128i h1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(h0, h1), _mm_setzero_si128())) != 0) {
                collector.MetNul();
                return;
            }
            __m128i any0 = _mm_setzero_si128();
            __m128i any1 = _mm_setzero_si128();
            for (int k = 0; k < N; ++k) {
                const char* there = at + distance[k];
                const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(there));
                const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(there + 16));
                const char* there3 = at + distance3[k];
                const __m128i u0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(there3));
                const __m128i u1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(there3 + 16));
                any0 =
                    _mm_or_si128(any0, _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(h0, first[k]),
                                                                   _mm_cmpeq_epi8(t0, second[k])),
                                                     _mm_cmpeq_epi8(u0, third[k])));
                any1 =
                    _mm_or_si128(any1, _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(h1, first[k]),
                                                                   _mm_cmpeq_epi8(t1, second[k])),
                                                     _mm_cmpeq_epi8(u1, third[k])));
            }
            const std::uint64_t mask = static_cast<unsigned>(_mm_movemask_epi8(any0)) |
                                       static_cast<unsigned>(_mm_movemask_epi8(any1)) << 16;
            if (mask == 0) {
                at += 32;
                continue;
            }
            const __m128i lf = _mm_set1_epi8('\n');
            const std::uint64_t lineEnds =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(h0, lf))) |
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(h1, lf))) << 16;
            at = WalkCandidates(mask, at, 32, lineEnds, collector);
        }
    }
    ScanScalar(probes, N, at, end, collector);
}

// The LF bytes of a 64-byte step, bit i for byte i.
__attribute__((target("avx2"))) inline std::uint64_t LineEndsAvx2(__m256i h0, __m256i h1) {
    const __m256i lf = _mm256_set1_epi8('\n');
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(h0, lf))) |
           static_cast<std::uint64_t>(
               static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(h1, lf))))
               << 32;
}

template <int N, bool kCount, class Collector>
__attribute__((target("avx2,popcnt"))) void ScanAvx2(const Probe* probes, const char* from,
                                                     const char* end, std::uint32_t maxDistance,
                                                     Collector& collector) {
    const char* at = from;
    std::uint64_t lineEndsBefore = 0; // of [from, at), with kCount
    const std::size_t span = maxDistance + 64;
    if (static_cast<std::size_t>(end - from) >= span) {
        __m256i first[N];
        __m256i second[N];
        __m256i third[N];
        std::size_t distance[N];
        std::size_t distance3[N];
        for (int k = 0; k < N; ++k) {
            first[k] = _mm256_set1_epi8(static_cast<char>(probes[k].first));
            second[k] = _mm256_set1_epi8(static_cast<char>(probes[k].second));
            third[k] = _mm256_set1_epi8(static_cast<char>(probes[k].third));
            distance[k] = probes[k].distance;
            distance3[k] = probes[k].distance3;
        }
        const char* last = end - span;
        __m256i least = _mm256_set1_epi8(-1); // of the bytes of the steps, with kCount
        while (at <= last) {
            Prefetch(at);
            const __m256i h0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
            const __m256i h1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
            if constexpr (kCount) {
                least = _mm256_min_epu8(least, _mm256_min_epu8(h0, h1));
            } else if (const __m256i nul =
                           _mm256_cmpeq_epi8(_mm256_min_epu8(h0, h1), _mm256_setzero_si256());
                       !_mm256_testz_si256(nul, nul)) {
                collector.MetNul();
                return;
            }
            __m256i any0 = _mm256_setzero_si256();
            __m256i any1 = _mm256_setzero_si256();
            for (int k = 0; k < N; ++k) {
                const char* there = at + distance[k];
                const __m256i t0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(there));
                const __m256i t1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(there + 32));
                const char* there3 = at + distance3[k];
                const __m256i u0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(there3));
                const __m256i u1 =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(there3 + 32));
                any0 = _mm256_or_si256(
                    any0, _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(h0, first[k]),
                                                            _mm256_cmpeq_epi8(t0, second[k])),
                                           _mm256_cmpeq_epi8(u0, third[k])));
                any1 = _mm256_or_si256(
                    any1, _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(h1, first[k]),
                                                            _mm256_cmpeq_epi8(t1, second[k])),
                                           _mm256_cmpeq_epi8(u1, third[k])));
            }
            const __m256i any = _mm256_or_si256(any0, any1);
            std::uint64_t lineEnds = 0;
            if constexpr (kCount) {
                lineEnds = LineEndsAvx2(h0, h1);
            }
            if (_mm256_testz_si256(any, any)) {
                if constexpr (kCount) {
                    lineEndsBefore += static_cast<std::uint64_t>(_mm_popcnt_u64(lineEnds));
                }
                at += 64;
                continue;
            }
            const std::uint64_t mask =
                static_cast<std::uint32_t>(_mm256_movemask_epi8(any0)) |
                static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(any1)))
                    << 32;
            if constexpr (kCount) {
                const char* next =
                    WalkCandidates<true>(mask, at, 64, lineEnds, collector, lineEndsBefore);
                lineEndsBefore =
                    next == at + 64
                        ? lineEndsBefore + static_cast<std::uint64_t>(_mm_popcnt_u64(lineEnds))
                        : collector.CountedAfterLine();
                at = next;
            } else {
                at = WalkCandidates(mask, at, 64, LineEndsAvx2(h0, h1), collector);
            }
        }
        if constexpr (kCount) {
            if (const __m256i nul = _mm256_cmpeq_epi8(least, _mm256_setzero_si256());
                !_mm256_testz_si256(nul, nul)) {
                collector.MetNul();
                return;
            }
        }
    }
    if constexpr (kCount) {
        collector.Counted(at, lineEndsBefore);
    }
    ScanScalar(probes, N, at, end, collector);
}

// With kCount, a search also counts the LF bytes of every step (those of the steps
// with a hit are compared anyway), so that the collector numbers the lines it reports
// without a pass of its own over the bytes between them.
template <int N, bool kCount, class Collector>
__attribute__((target("avx512f,avx512bw,popcnt"))) void
ScanAvx512(const Probe* probes, const char* from, const char* end, std::uint32_t maxDistance,
           Collector& collector) {
    const char* at = from;
    std::uint64_t lineEndsBefore = 0; // of [from, at), with kCount
    const std::size_t span = maxDistance + 64;
    if (static_cast<std::size_t>(end - from) >= span) {
        __m512i first[N];
        __m512i second[N];
        __m512i third[N];
        std::size_t distance[N];
        std::size_t distance3[N];
        for (int k = 0; k < N; ++k) {
            first[k] = _mm512_set1_epi8(static_cast<char>(probes[k].first));
            second[k] = _mm512_set1_epi8(static_cast<char>(probes[k].second));
            third[k] = _mm512_set1_epi8(static_cast<char>(probes[k].third));
            distance[k] = probes[k].distance;
            distance3[k] = probes[k].distance3;
        }
        const char* last = end - span;
        __m512i least = _mm512_set1_epi8(-1); // of the bytes of the steps, with kCount
        while (at <= last) {
            Prefetch(at);
            const __m512i here = _mm512_loadu_si512(at);
            if constexpr (kCount) {
                least = _mm512_min_epu8(least, here);
            } else if (_mm512_testn_epi8_mask(here, here) != 0) {
                collector.MetNul();
                return;
            }
            __mmask64 any = 0;
            for (int k = 0; k < N; ++k) {
                const __mmask64 firsts = _mm512_cmpeq_epi8_mask(here, first[k]);
                const __mmask64 seconds = _mm512_mask_cmpeq_epi8_mask(
                    firsts, _mm512_loadu_si512(at + distance[k]), second[k]);
                any |= _mm512_mask_cmpeq_epi8_mask(seconds, _mm512_loadu_si512(at + distance3[k]),
                                                   third[k]);
            }
            if constexpr (kCount) {
                const std::uint64_t lineEnds = _mm512_cmpeq_epi8_mask(here, _mm512_set1_epi8('\n'));
                const auto stepCount = static_cast<std::uint64_t>(_mm_popcnt_u64(lineEnds));
                if (any == 0) {
                    lineEndsBefore += stepCount;
                    at += 64;
                    continue;
                }
                const char* next =
                    WalkCandidates<true>(any, at, 64, lineEnds, collector, lineEndsBefore);
                lineEndsBefore =
                    next == at + 64 ? lineEndsBefore + stepCount : collector.CountedAfterLine();
                at = next;
            } else {
                if (any == 0) {
                    at += 64;
                    continue;
                }
                const std::uint64_t lineEnds = _mm512_cmpeq_epi8_mask(here, _mm512_set1_epi8('\n'));
                at = WalkCandidates(any, at, 64, lineEnds, collector);
            }
        }
        if constexpr (kCount) {
            if (_mm512_testn_epi8_mask(least, least) != 0) {
                collector.MetNul();
                return;
            }
        }
    }
    if constexpr (kCount) {
        collector.Counted(at, lineEndsBefore);
    }
    ScanScalar(probes, N, at, end, collector);
}

// Counting a byte: 16, 32 or 64 bytes compared per step. The SSE2 and AVX2 counts add
// the compare results (0 or -1 per byte) into byte counters, summed before they can
// overflow.
std::size_t CountByteSse2(const char* data, std::size_t size, char c) {
    const __m128i wanted = _mm_set1_epi8(c);
    std::size_t count = 0;
    std::size_t at = 0;
    while (size - at >= 16) {
        __m128i counters = _mm_setzero_si128();
        for (int round = 0; round < 255 && size - at >= 16; ++round, at += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
            counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(bytes, wanted));
        }
        const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
        count += static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
                 static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
    return count + static_cast<std::size_t>(std::count(data + at, data + size, c));
}

__attribute__((target("avx2"))) std::size_t CountByteAvx2(const char* data, std::size_t size,
                                                          char c) {
    const __m256i wanted = _mm256_set1_epi8(c);
    std::size_t count = 0;
    std::size_t at = 0;
    while (size - at >= 32) {
        __m256i counters = _mm256_setzero_si256();
        for (int round = 0; round < 255 && size - at >= 32; ++round, at += 32) {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
            counters = _mm256_sub_epi8(counters, _mm256_cmpeq_epi8(bytes, wanted));
        }
        const __m256i sums = _mm256_sad_epu8(counters, _mm256_setzero_si256());
        count += static_cast<std::size_t>(_mm256_extract_epi64(sums, 0)) +
                 static_cast<std::size_t>(_mm256_extract_epi64(sums, 1)) +
                 static_cast<std::size_t>(_mm256_extract_epi64(sums, 2)) +
                 static_cast<std::size_t>(_mm256_extract_epi64(sums, 3));
    }
    return count + static_cast<std::size_t>(std::count(data + at, data + size, c));
}

__attribute__((target("avx512f,avx512bw,popcnt"))) std::size_t
CountByteAvx512(const char* data, std::size_t size, char c) {
    const __m512i wanted = _mm512_set1_epi8(c);
    std::size_t count = 0;
    std::size_t at = 0;
    for (; size - at >= 64; at += 64) {
        count += static_cast<std::size_t>(
            _mm_popcnt_u64(_mm512_cmpeq_epi8_mask(_mm512_loadu_si512(data + at), wanted)));
    }
    if (at < size) {
        const __mmask64 tail = (~std::uint64_t{0}) >> (64 - (size - at));
        count += static_cast<std::size_t>(_mm_popcnt_u64(
            _mm512_mask_cmpeq_epi8_mask(tail, _mm512_maskz_loadu_epi8(tail, data + at), wanted)));
    }
    return count;
}

// The search back for time lines: 16, 32 or 64 LF bytes tested per step, each with the
// two bytes of the line it ends. What a step leaves at the range's start goes by the
// scalar search.
const char* PreviousTimeLineSse2(const char* from, const char* end) {
    const __m128i lineEnd = _mm_set1_epi8('\n');
    const __m128i first0 = _mm_set1_epi8(kTimeFirstBytes[0]);
    const __m128i first1 = _mm_set1_epi8(kTimeFirstBytes[1]);
    const __m128i telling0 = _mm_set1_epi8(kTimeTellingBytes[0]);
    const __m128i telling1 = _mm_set1_epi8(kTimeTellingBytes[1]);
    while (end - from >= 16) {
        end -= 16;
        const auto load = [end](std::size_t offset) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(end + offset));
        };
        const __m128i first = load(1);
        const __m128i telling = load(1 + kTimeTellingAt);
        const __m128i kind = _mm_or_si128(
            _mm_and_si128(_mm_cmpeq_epi8(first, first0), _mm_cmpeq_epi8(telling, telling0)),
            _mm_and_si128(_mm_cmpeq_epi8(first, first1), _mm_cmpeq_epi8(telling, telling1)));
        const auto found = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(load(0), lineEnd), kind)));
        if (found != 0) {
            return end + std::bit_width(found);
        }
    }
    return PreviousTimeLineScalar(from, end);
}

__attribute__((target("avx2"))) const char* PreviousTimeLineAvx2(const char* from,
                                                                 const char* end) {
    const __m256i lineEnd = _mm256_set1_epi8('\n');
    const __m256i first0 = _mm256_set1_epi8(kTimeFirstBytes[0]);
    const __m256i first1 = _mm256_set1_epi8(kTimeFirstBytes[1]);
    const __m256i telling0 = _mm256_set1_epi8(kTimeTellingBytes[0]);
    const __m256i telling1 = _mm256_set1_epi8(kTimeTellingBytes[1]);
    while (end - from >= 32) {
        end -= 32;
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(end + 1));
        const __m256i telling =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(end + 1 + kTimeTellingAt));
        const __m256i kind =
            _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi8(first, first0),
                                             _mm256_cmpeq_epi8(telling, telling0)),
                            _mm256_and_si256(_mm256_cmpeq_epi8(first, first1),
                                             _mm256_cmpeq_epi8(telling, telling1)));
        const __m256i ends =
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(end)), lineEnd);
        const auto found =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(ends, kind)));
        if (found != 0) {
            return end + std::bit_width(found);
        }
    }
    return PreviousTimeLineScalar(from, end);
}

// The step that leaves bytes at the range's start loads only those (the bytes past a
// mask are neither read nor can fault).
__attribute__((target("avx512f,avx512bw"))) const char* PreviousTimeLineAvx512(const char* from,
                                                                               const char* end) {
    const __m512i lineEnd = _mm512_set1_epi8('\n');
    const __m512i first0 = _mm512_set1_epi8(kTimeFirstBytes[0]);
    const __m512i first1 = _mm512_set1_epi8(kTimeFirstBytes[1]);
    const __m512i telling0 = _mm512_set1_epi8(kTimeTellingBytes[0]);
    const __m512i telling1 = _mm512_set1_epi8(kTimeTellingBytes[1]);
    while (end > from) {
        __mmask64 part = ~__mmask64{0};
        if (end - from >= 64) {
            end -= 64;
        } else {
            part = part >> (64 - (end - from));
            end = from;
        }
        const __m512i first = _mm512_maskz_loadu_epi8(part, end + 1);
        const __m512i telling = _mm512_maskz_loadu_epi8(part, end + 1 + kTimeTellingAt);
        const __mmask64 ends =
            _mm512_mask_cmpeq_epi8_mask(part, _mm512_maskz_loadu_epi8(part, end), lineEnd);
        const __mmask64 kind0 = _mm512_mask_cmpeq_epi8_mask(
            _mm512_mask_cmpeq_epi8_mask(ends, first, first0), telling, telling0);
        const __mmask64 kind1 = _mm512_mask_cmpeq_epi8_mask(
            _mm512_mask_cmpeq_epi8_mask(ends, first, first1), telling, telling1);
        const auto found = static_cast<std::uint64_t>(kind0 | kind1);
        if (found != 0) {
            return end + std::bit_width(found);
        }
    }
    return nullptr;
}

// With count, the search that also counts the LF bytes: null where the path has none
// (FindLines counts them after the search then).
template <int N> MarkerSet::ScanFn PickScan(SearchPath path, bool count) {
    switch (path) {
    case SearchPath::Avx512:
        return count ? &ScanAvx512<N, true, MarkerSet::Collector>
                     : &ScanAvx512<N, false, MarkerSet::Collector>;
    case SearchPath::Avx2:
        return count ? &ScanAvx2<N, true, MarkerSet::Collector>
                     : &ScanAvx2<N, false, MarkerSet::Collector>;
    case SearchPath::Sse2:
        return count ? nullptr : &ScanSse2<N, MarkerSet::Collector>;
    case SearchPath::Scalar:
        break;
    }
    return nullptr;
}

#endif

bool Supports(SearchPath path) {
#if defined(__x86_64__)
    switch (path) {
    case SearchPath::Avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    case SearchPath::Avx2:
        return __builtin_cpu_supports("avx2");
    case SearchPath::Sse2:
    case SearchPath::Scalar:
        return true;
    }
    return false;
#else
    return path == SearchPath::Scalar;
#endif
}

constexpr SearchPath kPaths[] = {SearchPath::Scalar, SearchPath::Sse2, SearchPath::Avx2,
                                 SearchPath::Avx512};

// The fastest path, or the one TOVRA_MARKER_SEARCH names if the processor has it.
SearchPath StartPath() {
    const char* wanted = std::getenv("TOVRA_MARKER_SEARCH");
    SearchPath best = SearchPath::Scalar;
    for (const SearchPath path : kPaths) {
        if (!Supports(path)) {
            continue;
        }
        if (wanted != nullptr && SearchPathName(path) == wanted) {
            return path;
        }
        best = path;
    }
    return best;
}

std::atomic<SearchPath>& ActivePath() {
    static std::atomic<SearchPath> path{StartPath()};
    return path;
}

} // namespace

std::size_t CountByte(const char* data, std::size_t size, char c) {
#if defined(__x86_64__)
    switch (ActivePath().load(std::memory_order_relaxed)) {
    case SearchPath::Avx512:
        return CountByteAvx512(data, size, c);
    case SearchPath::Avx2:
        return CountByteAvx2(data, size, c);
    case SearchPath::Sse2:
        return CountByteSse2(data, size, c);
    case SearchPath::Scalar:
        break;
    }
#endif
    return static_cast<std::size_t>(std::count(data, data + size, c));
}

const char* PreviousTimeLine(const char* from, const char* before, const char* to) {
    if (to - from <= static_cast<std::ptrdiff_t>(kTimeShortestLine)) {
        return nullptr; // no LF in range has a line of that length after it
    }
    const char* const end = std::min(before, to - kTimeShortestLine);
#if defined(__x86_64__)
    switch (ActivePath().load(std::memory_order_relaxed)) {
    case SearchPath::Avx512:
        return PreviousTimeLineAvx512(from, end);
    case SearchPath::Avx2:
        return PreviousTimeLineAvx2(from, end);
    case SearchPath::Sse2:
        return PreviousTimeLineSse2(from, end);
    case SearchPath::Scalar:
        break;
    }
#endif
    return PreviousTimeLineScalar(from, end);
}

std::vector<SearchPath> SupportedSearchPaths() {
    std::vector<SearchPath> paths;
    for (const SearchPath path : kPaths) {
        if (Supports(path)) {
            paths.push_back(path);
        }
    }
    return paths;
}

bool SetSearchPath(SearchPath path) {
    if (!Supports(path)) {
        return false;
    }
    ActivePath() = path;
    return true;
}

SearchPath CurrentSearchPath() {
    return ActivePath();
}

std::string_view SearchPathName(SearchPath path) {
    switch (path) {
    case SearchPath::Scalar:
        return "scalar";
    case SearchPath::Sse2:
        return "sse2";
    case SearchPath::Avx2:
        return "avx2";
    case SearchPath::Avx512:
        return "avx512";
    }
    return "";
}

MarkerSet::ScanFn MarkerSet::ChooseScan(std::size_t probes, SearchPath path, bool count) {
#if defined(__x86_64__)
    switch (probes) {
    case 1:
        return PickScan<1>(path, count);
    case 2:
        return PickScan<2>(path, count);
    case 3:
        return PickScan<3>(path, count);
    case 4:
        return PickScan<4>(path, count);
    case 5:
        return PickScan<5>(path, count);
    case 6:
        return PickScan<6>(path, count);
    case 7:
        return PickScan<7>(path, count);
    case 8:
        return PickScan<8>(path, count);
    default:
        break;
    }
#else
    (void)probes;
    (void)path;
    (void)count;
#endif
    return nullptr;
}

bool MarkerSet::FindLines(const char* begin, const char* end, std::vector<LineSpan>& lines,
                          LineWatcher* watcher) const {
    return Find(begin, end, lines, nullptr, nullptr, watcher);
}

bool MarkerSet::FindLines(const char* begin, const char* end, std::vector<LineSpan>& lines,
                          std::vector<std::uint64_t>& before, std::uint64_t& lineEnds,
                          LineWatcher* watcher) const {
    return Find(begin, end, lines, &before, &lineEnds, watcher);
}

bool MarkerSet::Find(const char* begin, const char* end, std::vector<LineSpan>& lines,
                     std::vector<std::uint64_t>* before, std::uint64_t* lineEnds,
                     LineWatcher* watcher) const {
    const std::size_t first = lines.size();
    if (begin >= end) {
        if (before != nullptr) {
            *lineEnds = 0;
        }
        return true;
    }
    if (everyLine_) {
        if (std::memchr(begin, 0, static_cast<std::size_t>(end - begin)) != nullptr) {
            return false;
        }
        for (const char* at = begin; at < end;) {
            const void* lf = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
            const char* next = lf == nullptr ? end : static_cast<const char*>(lf) + 1;
            lines.push_back(LineSpan{static_cast<std::size_t>(at - begin),
                                     static_cast<std::size_t>(next - at)});
            if (watcher != nullptr) {
                watcher->OnLine(at, next);
            }
            at = next;
        }
    } else if (!probes_.empty()) {
        const SearchPath path = ActivePath().load(std::memory_order_relaxed);
        if (before != nullptr) {
            if (const ScanFn scan = ChooseScan(probes_.size(), path, true); scan != nullptr) {
                Collector collector(*this, begin, end, lines, before, watcher);
                scan(probes_.data(), begin, end, maxDistance_, collector);
                if (collector.SawNul()) {
                    return false;
                }
                *lineEnds = collector.CountAll();
                return true;
            }
        }
        Collector collector(*this, begin, end, lines, nullptr, watcher);
        if (const ScanFn scan = ChooseScan(probes_.size(), path, false); scan != nullptr) {
            scan(probes_.data(), begin, end, maxDistance_, collector);
        } else {
            ScanScalar(probes_.data(), probes_.size(), begin, end, collector);
        }
        if (collector.SawNul()) {
            return false;
        }
    }
    if (before != nullptr) {
        // A search that does not count: the bytes between the lines are counted after it.
        std::uint64_t count = 0;
        std::size_t at = 0;
        for (std::size_t i = first; i < lines.size(); ++i) {
            count += static_cast<std::uint64_t>(CountByte(begin + at, lines[i].offset - at, '\n'));
            before->push_back(count);
            ++count;
            at = lines[i].offset + lines[i].length;
        }
        count += static_cast<std::uint64_t>(
            CountByte(begin + at, static_cast<std::size_t>(end - begin) - at, '\n'));
        *lineEnds = count;
    }
    return true;
}

bool MarkerSet::MayHold(std::string_view line) const {
    if (everyLine_) {
        return true;
    }
    for (const Text& text : texts_) {
        if (line.find(text.bytes) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

} // namespace tovra
