/*
 * Positions come out 1-based, with 0 for none. Sub turns a start below 1 or a negative count into
 * the empty text, so a caller can pass a found position minus one without testing it. Both number
 * parsers share one routine that reads into a 64-bit magnitude and checks the 32-bit range itself.
 */
#include "text/Text.h"

#include <charconv>
#include <cstring>

namespace tovra {

std::size_t Pos(std::string_view s, std::string_view t) {
    // This is tested first because find of an empty t gives 0, which would read as position 1.
    if (t.empty() || t.size() > s.size()) {
        return 0;
    }
    const std::size_t at = s.find(t);
    return at == std::string_view::npos ? 0 : at + 1;
}

std::size_t Pos(std::string_view s, char c) {
    if (s.empty()) {
        return 0;
    }
    const void* hit = std::memchr(s.data(), static_cast<unsigned char>(c), s.size());
    return hit == nullptr ? 0 : static_cast<const char*>(hit) - s.data() + 1;
}

std::size_t LastPos(std::string_view s, char c) {
    const std::size_t at = s.rfind(c);
    return at == std::string_view::npos ? 0 : at + 1;
}

std::string_view Sub(std::string_view s, long long start, long long count) {
    const long long length = static_cast<long long>(s.size());
    // A missing dot makes Pos 0, so a count of -1 arrives here and gives the empty text.
    if (start < 1 || start > length || count < 0) {
        return {};
    }
    // With a 7-byte s, start 5 and count 10: available is 3, and the last three bytes are
    // returned.
    const long long available = length - start + 1;
    return s.substr(static_cast<std::size_t>(start - 1),
                    static_cast<std::size_t>(count < available ? count : available));
}

std::string_view StripLeadingBlanks(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') {
        ++i;
    }
    return s.substr(i);
}

std::string_view StripBlanks(std::string_view s) {
    s = StripLeadingBlanks(s);
    while (!s.empty() && s.back() == ' ') {
        s.remove_suffix(1);
    }
    return s;
}

namespace {

// Only leading blanks are skipped, so "12 " fails.
bool ParseNumber(std::string_view s, std::int32_t& value, bool allowHex) {
    s = StripLeadingBlanks(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (allowHex && !s.empty()) {
        // A sign goes before the prefix: "-$10" reads as -16.
        if (s.front() == '$' || s.front() == 'x' || s.front() == 'X') {
            base = 16;
            s.remove_prefix(1);
        } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
            base = 16;
            s.remove_prefix(2);
        }
    }
    if (s.empty()) {
        return false;
    }
    // Every remaining byte must be a digit of the base (a second sign is not one).
    std::uint64_t magnitude = 0;
    for (const char c : s) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return false;
        }
        magnitude =
            magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        // The bound admits 2147483648 for a negative number and keeps the magnitude far from
        // overflowing 64 bits.
        if (magnitude > 0x80000000ULL) {
            return false;
        }
    }
    if (negative) {
        // The negation is done in 64 bits: a magnitude of 2147483648 gives the lowest int32, and
        // "-0" gives 0.
        value = static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
        return true;
    }
    if (magnitude > 0x7FFFFFFFULL) {
        return false;
    }
    value = static_cast<std::int32_t>(magnitude);
    return true;
}

} // namespace

bool TryParseDecimal(std::string_view s, std::int32_t& value) {
    return ParseNumber(s, value, false);
}

bool TryParseWholeNumber(std::string_view s, std::int32_t& value) {
    return ParseNumber(s, value, true);
}

void AppendInt(std::string& out, long long value) {
    char buffer[24];
    // 24 bytes hold the 19 digits and sign of any long long, so to_chars does not fail here.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

std::string IntToStr(long long value) {
    std::string text;
    AppendInt(text, value);
    return text;
}

} // namespace tovra
