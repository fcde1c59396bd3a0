// Byte-string helpers with the 1-based position rules that every line handler is
// written against. A text is a run of 8-bit bytes; nothing here decodes, lowercases
// or trims unless its name says so.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tovra {

// Position (1-based) of the first occurrence of t in s; 0 when there is none or t is
// empty.
std::size_t Pos(std::string_view s, std::string_view t);
std::size_t Pos(std::string_view s, char c);

// Position (1-based) of the last occurrence of c in s; 0 when there is none.
std::size_t LastPos(std::string_view s, char c);

// Signed forms of Len and Pos, so that "position - 1" of a missing text is -1 and Sub
// then gives the empty text, as the line rules expect.
inline long long Len(std::string_view s) {
    return static_cast<long long>(s.size());
}
inline long long At(std::string_view s, std::string_view t) {
    return static_cast<long long>(Pos(s, t));
}
inline long long At(std::string_view s, char c) {
    return static_cast<long long>(Pos(s, c));
}

// True when t occurs in s.
inline bool Contains(std::string_view s, std::string_view t) {
    return s.find(t) != std::string_view::npos;
}

// The count bytes of s from the 1-based position start on, cut at the end of s; empty
// when start is below 1 or beyond the end of s, or when count is negative.
std::string_view Sub(std::string_view s, long long start, long long count);

// The line without its line end: a trailing CR LF or a lone trailing LF is removed.
// Inline: the handlers call it once a line.
inline std::string_view StripLineEnd(std::string_view line) {
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
    }
    return line;
}

// The top bit of each byte of word that equals c, and perhaps of bytes above such a one
// (a borrow runs up from it): the lowest bit set is that of the first c.
inline std::uint64_t MarkBytes(std::uint64_t word, char c) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    const std::uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));
    return (x - kOnes) & ~x & (kOnes * 0x80);
}

// The first byte of [at, to) that is one of bytes; to when there is none. The texts
// searched are short and many: eight bytes are tested at a time in a register, with no
// call.
template <class... Bytes>
inline const char* FindFirstOf(const char* at, const char* to, Bytes... bytes) {
    if constexpr (std::endian::native == std::endian::little) {
        for (; to - at >= 8; at += 8) {
            std::uint64_t word;
            std::memcpy(&word, at, 8);
            // Each byte's false marks lie above a true one of its own: the lowest mark of
            // them all is a true one.
            const std::uint64_t marks = (MarkBytes(word, bytes) | ...);
            if (marks != 0) {
                return at + std::countr_zero(marks) / 8;
            }
        }
    }
    while (at < to && ((*at != bytes) && ...)) {
        ++at;
    }
    return at;
}

// The text without its leading blanks (byte 32 only).
std::string_view StripLeadingBlanks(std::string_view s);
// The text without its leading and trailing blanks (byte 32 only).
std::string_view StripBlanks(std::string_view s);

// Whole-number conversions. Both accept leading blanks, an optional sign and then
// digits with nothing after them, and fail when the value does not fit a signed
// 32-bit integer or the text is empty.
// Decimal digits only.
bool TryParseDecimal(std::string_view s, std::int32_t& value);
// Decimal digits, or a hexadecimal number introduced by "$", "x" or "0x" (either case).
bool TryParseWholeNumber(std::string_view s, std::int32_t& value);

// Decimal text of a number, with a leading "-" when negative.
std::string IntToStr(long long value);

// Appends the decimal text of value to out without allocating a temporary.
void AppendInt(std::string& out, long long value);

} // namespace tovra
