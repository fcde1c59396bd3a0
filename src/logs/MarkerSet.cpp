#include "logs/MarkerSet.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tovra {

namespace {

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

} // namespace

MarkerSet::MarkerSet(std::initializer_list<std::string_view> markers) {
    Build(std::vector<std::string_view>(markers));
}

MarkerSet::MarkerSet(const std::vector<std::string_view>& markers) {
    Build(markers);
}

void MarkerSet::Build(const std::vector<std::string_view>& markers) {
    // Lines hold no NUL (the reader drops them), so a marker with one never matches,
    // nor does the empty marker (Pos finds nothing for it).
    std::vector<std::string> texts;
    for (const std::string_view marker : markers) {
        if (marker.empty() || Contains(marker, std::string_view("\0", 1))) {
            continue;
        }
        if (Contains(marker, "\n")) {
            everyLine_ = true;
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

    for (const std::string& text : searched) {
        // The rarest byte, then the rarest other byte value (or, when the text has a
        // single byte value, another position).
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
        const std::size_t lo = std::min(p, q);
        const std::size_t hi = std::max(p, q);
        Anchor anchor;
        anchor.first = static_cast<unsigned char>(text[lo]);
        anchor.second = static_cast<unsigned char>(text[hi]);
        anchor.distance = static_cast<std::uint32_t>(hi - lo);
        const auto same = std::find_if(anchors_.begin(), anchors_.end(), [&](const Anchor& a) {
            return a.first == anchor.first && a.second == anchor.second &&
                   a.distance == anchor.distance;
        });
        Anchor& target = same != anchors_.end() ? *same : anchors_.emplace_back(anchor);
        target.texts.emplace_back(text, static_cast<std::uint32_t>(lo));
        maxDistance_ = std::max(maxDistance_, anchor.distance);
    }
#if defined(__x86_64__)
    avx2_ = __builtin_cpu_supports("avx2");
#endif
}

const char* MarkerSet::Verify(const char* at, const char* begin, const char* end) const {
    const auto first = static_cast<unsigned char>(*at);
    for (const Anchor& anchor : anchors_) {
        if (anchor.first != first || static_cast<std::size_t>(end - at) <= anchor.distance ||
            static_cast<unsigned char>(at[anchor.distance]) != anchor.second) {
            continue;
        }
        for (const auto& [text, offset] : anchor.texts) {
            if (static_cast<std::size_t>(at - begin) < offset) {
                continue;
            }
            const char* start = at - offset;
            if (static_cast<std::size_t>(end - start) >= text.size() &&
                std::memcmp(start, text.data(), text.size()) == 0) {
                return start;
            }
        }
    }
    return nullptr;
}

const char* MarkerSet::FindScalar(const char* from, const char* begin, const char* end) const {
    for (const char* at = from; at < end; ++at) {
        const auto c = static_cast<unsigned char>(*at);
        for (const Anchor& anchor : anchors_) {
            if (anchor.first == c) {
                if (const char* hit = Verify(at, begin, end)) {
                    return hit;
                }
                break;
            }
        }
    }
    return end;
}

#if defined(__x86_64__)

// Both vector searches test 16 or 32 positions at once for every anchor: a position
// is a candidate when its byte is the anchor's first byte and the byte `distance`
// further on its second. Candidates are verified in order, so the first hit is in the
// first line that holds a searched text.

const char* MarkerSet::FindSse2(const char* begin, const char* end) const {
    const char* at = begin;
    const std::size_t span = maxDistance_ + 16;
    if (static_cast<std::size_t>(end - begin) >= span) {
        const char* last = end - span;
        for (; at <= last; at += 16) {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            __m128i any = _mm_setzero_si128();
            for (const Anchor& anchor : anchors_) {
                const __m128i there =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + anchor.distance));
                const __m128i a =
                    _mm_cmpeq_epi8(here, _mm_set1_epi8(static_cast<char>(anchor.first)));
                const __m128i b =
                    _mm_cmpeq_epi8(there, _mm_set1_epi8(static_cast<char>(anchor.second)));
                any = _mm_or_si128(any, _mm_and_si128(a, b));
            }
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(any));
            while (mask != 0) {
                if (const char* hit = Verify(at + __builtin_ctz(mask), begin, end)) {
                    return hit;
                }
                mask &= mask - 1;
            }
        }
    }
    return FindScalar(at, begin, end);
}

__attribute__((target("avx2"))) const char* MarkerSet::FindAvx2(const char* begin,
                                                                const char* end) const {
    const char* at = begin;
    const std::size_t span = maxDistance_ + 32;
    if (static_cast<std::size_t>(end - begin) >= span) {
        // The anchors' bytes, broadcast once per call (at most eight kept in registers;
        // more are broadcast as they are used).
        constexpr std::size_t kKept = 8;
        const std::size_t kept = std::min(anchors_.size(), kKept);
        __m256i firsts[kKept];
        __m256i seconds[kKept];
        for (std::size_t i = 0; i < kept; ++i) {
            firsts[i] = _mm256_set1_epi8(static_cast<char>(anchors_[i].first));
            seconds[i] = _mm256_set1_epi8(static_cast<char>(anchors_[i].second));
        }
        const char* last = end - span;
        for (; at <= last; at += 32) {
            const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
            __m256i any = _mm256_setzero_si256();
            for (std::size_t i = 0; i < anchors_.size(); ++i) {
                const Anchor& anchor = anchors_[i];
                const __m256i there =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + anchor.distance));
                const __m256i first =
                    i < kept ? firsts[i] : _mm256_set1_epi8(static_cast<char>(anchor.first));
                const __m256i second =
                    i < kept ? seconds[i] : _mm256_set1_epi8(static_cast<char>(anchor.second));
                any = _mm256_or_si256(any, _mm256_and_si256(_mm256_cmpeq_epi8(here, first),
                                                            _mm256_cmpeq_epi8(there, second)));
            }
            unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(any));
            while (mask != 0) {
                if (const char* hit = Verify(at + __builtin_ctz(mask), begin, end)) {
                    return hit;
                }
                mask &= mask - 1;
            }
        }
    }
    return FindScalar(at, begin, end);
}

#endif

const char* MarkerSet::Find(const char* begin, const char* end) const {
    if (everyLine_) {
        return begin < end ? begin : end;
    }
    if (anchors_.empty() || begin >= end) {
        return end;
    }
#if defined(__x86_64__)
    return avx2_ ? FindAvx2(begin, end) : FindSse2(begin, end);
#else
    return FindScalar(begin, begin, end);
#endif
}

bool MarkerSet::MayHold(std::string_view line) const {
    const char* end = line.data() + line.size();
    return Find(line.data(), end) != end;
}

} // namespace tovra
