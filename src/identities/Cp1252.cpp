/*
 * Converts between Windows-1252 bytes and UTF-8. Each byte becomes a code point, through kHigh for
 * 0x80 to 0x9F and unchanged otherwise, and that code point is written as one to three UTF-8
 * bytes. The reverse direction decodes each UTF-8 sequence, rejects malformed ones, and maps the
 * code point back through ByteOf.
 */
#include "identities/Cp1252.h"

#include <cstdint>

namespace tovra {

namespace {

// Code points of the bytes 0x80 to 0x9F; the rest of the upper half is Latin-1.
constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t CodePoint(unsigned char byte) {
    // For example, byte 0x80 gives kHigh[0] = 0x20AC, while 0xE9 stays 0xE9. Every result is below
    // 0x10000, so AppendUtf8 never needs four bytes.
    return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        // For example, 0x20AC becomes 0xE2, 0x82, 0xAC.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::optional<unsigned char> ByteOf(char32_t c) {
    // The other bytes map to themselves. The linear search also finds the five undefined bytes,
    // because kHigh holds their own values.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        return static_cast<unsigned char>(c);
    }
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == c) {
            return static_cast<unsigned char>(0x80 + i);
        }
    }
    return std::nullopt;
}

} // namespace

std::string Cp1252ToUtf8(std::string_view text) {
    std::string out;
    // Bytes from 0x80 up grow to two or three bytes, so a quarter more is only an estimate for
    // mostly ASCII text.
    out.reserve(text.size() + text.size() / 4);
    for (const char byte : text) {
        AppendUtf8(out, CodePoint(static_cast<unsigned char>(byte)));
    }
    return out;
}

std::optional<std::string> Utf8ToCp1252(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int length = 0;
        char32_t c = 0;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            c = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            c = lead & 0x0F;
        } else {
            return std::nullopt; // four-byte characters are beyond the code page too
        }
        // A sequence cut short by the end of the text fails instead of reading past it.
        if (i + static_cast<std::size_t>(length) > text.size()) {
            return std::nullopt;
        }
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) {
                return std::nullopt;
            }
            // Six bits are added per continuation byte: E2 82 AC gives 0x2, then 0x82, then
            // 0x20AC.
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms and surrogates are not valid UTF-8.
        if ((length == 2 && c < 0x80) ||
            (length == 3 && (c < 0x800 || (c >= 0xD800 && c < 0xE000)))) {
            return std::nullopt;
        }
        const std::optional<unsigned char> byte = ByteOf(c);
        // One character the code page cannot write makes the whole conversion fail; nothing is
        // substituted.
        if (!byte) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(*byte));
        i += static_cast<std::size_t>(length);
    }
    return out;
}

} // namespace tovra
