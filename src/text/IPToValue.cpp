#include "text/IPToValue.h"

#include "text/Text.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovra {

namespace {

std::uint32_t PartValue(std::string_view part) {
    std::int32_t number = 0;
    if (!TryParseDecimal(part, number)) {
        return 0;
    }
    return static_cast<std::uint32_t>(number);
}

// The usual form, four parts of 1 to 9 digits between three dots, read in one pass;
// false for anything else, which the general rules below take.
bool PlainValue(std::string_view text, std::uint32_t& value) {
    static constexpr int kShift[] = {24, 16, 8};
    std::uint32_t sum = 0;
    std::uint32_t part = 0;
    int digits = 0;
    int dots = 0;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            if (++digits > 9) {
                return false;
            }
            part = part * 10 + static_cast<std::uint32_t>(c - '0');
        } else if (c == '.' && digits != 0 && dots < 3) {
            sum += part << kShift[dots];
            ++dots;
            part = 0;
            digits = 0;
        } else {
            return false;
        }
    }
    if (dots != 3 || digits == 0) {
        return false;
    }
    value = sum + part;
    return true;
}

#if defined(__SSE2__)
// The usual form with parts of one to three digits (7 to 15 bytes), as PlainValue reads
// it, without a branch per byte: the dots and digits are found in one compare of the
// 16 bytes, each part read from its place and length. False for anything else.
bool IPv4ValueSse2(std::string_view text, std::uint32_t& value) {
    const std::size_t size = text.size();
    if (size < 7 || size > 15) {
        return false;
    }
    // The text in the low bytes of two words, zero after it (no dot and no digit),
    // taken from loads within the text: written to memory with stores of other sizes
    // and read back at once, the bytes would wait for the stores.
    const char* const data = text.data();
    const auto word = [data](std::size_t at) {
        std::uint64_t value;
        std::memcpy(&value, data + at, 8);
        return value;
    };
    std::uint64_t low;
    std::uint64_t high = 0;
    if (size >= 8) {
        low = word(0);
        if (size > 8) {
            high = word(size - 8) >> (8 * (16 - size));
        }
    } else {
        std::uint32_t first;
        std::uint32_t last;
        std::memcpy(&first, data, 4);
        std::memcpy(&last, data + 3, 4);
        low = first | (std::uint64_t{last} << 24);
    }
    const __m128i v = _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
    // Room to read three bytes from the start of the last part.
    alignas(16) unsigned char bytes[32] = {};
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), v);
    const auto dots =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('.'))));
    const __m128i fromZero = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    const auto digits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(fromZero, _mm_set1_epi8(9)), fromZero)));
    const unsigned inText = (1u << size) - 1;
    if (((dots | digits) & inText) != inText) {
        return false;
    }
    // Exactly three dots.
    const unsigned secondOn = dots & (dots - 1);
    const unsigned thirdOn = secondOn & (secondOn - 1);
    if (thirdOn == 0 || (thirdOn & (thirdOn - 1)) != 0) {
        return false;
    }
    const auto first = static_cast<unsigned>(__builtin_ctz(dots));
    const auto second = static_cast<unsigned>(__builtin_ctz(secondOn));
    const auto third = static_cast<unsigned>(__builtin_ctz(thirdOn));
    const unsigned starts[4] = {0, first + 1, second + 1, third + 1};
    const unsigned lengths[4] = {first, second - first - 1, third - second - 1,
                                 static_cast<unsigned>(size) - third - 1};
    // The weights of the three bytes from a part's start by its length; the bytes past
    // its digits weigh nothing.
    static constexpr unsigned kWeight[3][4] = {{0, 1, 10, 100}, {0, 0, 1, 10}, {0, 0, 0, 1}};
    std::uint32_t sum = 0;
    for (int part = 0; part < 4; ++part) {
        const unsigned length = lengths[part];
        if (length - 1 > 2) {
            return false; // empty, or more than three digits
        }
        const unsigned char* at = bytes + starts[part];
        const unsigned number = (at[0] - unsigned{'0'}) * kWeight[0][length] +
                                (at[1] - unsigned{'0'}) * kWeight[1][length] +
                                (at[2] - unsigned{'0'}) * kWeight[2][length];
        sum += number << (24 - 8 * part);
    }
    value = sum;
    return true;
}
#endif

} // namespace

std::uint32_t IPToValue(std::string_view text) {
#if defined(__SSE2__)
    if (std::uint32_t value = 0; IPv4ValueSse2(text, value)) {
        return value;
    }
#endif
    if (std::uint32_t value = 0; PlainValue(text, value)) {
        return value;
    }
    if (text.empty()) {
        return 0;
    }
    std::string_view rest = text;
    std::uint32_t value = 0;
    for (const int shift : {24, 16, 8}) {
        const std::size_t dot = Pos(rest, '.');
        const std::string_view part = Sub(rest, 1, static_cast<long long>(dot) - 1);
        value += PartValue(part) << shift;
        if (dot != 0) {
            rest = Sub(rest, static_cast<long long>(dot) + 1, static_cast<long long>(rest.size()));
        }
    }
    value += PartValue(rest);
    return value;
}

} // namespace tovra
