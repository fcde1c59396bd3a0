/*
 * Turns web admin page bodies into UTF-8 and shortens server text for messages. DeclaredCharset
 * takes the Content-Type header's charset, else one from a <meta> tag in the first 64 KiB before
 * the head's end or the body. DecodePage chooses by that lower-cased name. UTF-8 is checked one
 * character at a time, with bad bytes replaced. Latin-1, ASCII and Windows-1252 names, or no name
 * at all, go through Cp1252ToUtf8. Any other name is an error.
 */
#include "server/WebAdminText.h"

#include "identities/Cp1252.h"

#include <algorithm>

namespace tovra {

namespace {

// Only ASCII letters change, so bytes from 0x80 up stay as they are and the locale plays no part.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lowered(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), Lower);
    return lowered;
}

// The value after "charset=" in text, up to a quote, ";", blank or ">".
std::string CharsetIn(std::string_view text) {
    const std::string lowered = Lowered(text);
    const std::size_t at = lowered.find("charset=");
    if (at == std::string::npos) {
        return {};
    }
    std::string_view value = std::string_view(lowered).substr(at + 8);
    // Leading quotes are skipped: `charset="UTF-8"`, once lower-cased, gives utf-8.
    while (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
        value.remove_prefix(1);
    }
    return std::string(value.substr(0, value.find_first_of("\"'; \t>/")));
}

// The length of the UTF-8 character at the start of text, 0 when it does not form one.
std::size_t Utf8Length(std::string_view text) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Reads the first byte without a size check, so text must not be empty; DecodePage calls it
    // only while body has bytes left.
    const unsigned char first = byte(0);
    std::size_t length = 0;
    unsigned min = 0;
    unsigned code = 0;
    if (first < 0x80) {
        return 1;
    } else if (first >= 0xC2 && first <= 0xDF) {
        length = 2, code = first & 0x1F, min = 0x80;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3, code = first & 0x0F, min = 0x800;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4, code = first & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text does not form a character.
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // Rejects overlong forms, values past U+10FFFF and surrogates: E0 80 80 decodes to 0, which is
    // below 0x800, so it gives 0.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

} // namespace

std::string ShownText(std::string_view text, std::size_t maxBytes) {
    std::string shown(text.substr(0, maxBytes));
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = '?';
        }
    }
    // "..." is added only when the text was longer than maxBytes.
    return text.size() > maxBytes ? shown + "..." : shown;
}

std::string DeclaredCharset(std::string_view contentType, std::string_view body) {
    std::string charset = CharsetIn(contentType);
    if (!charset.empty()) {
        return charset;
    }
    // The head only: a player's name further down may hold anything.
    const std::string lowered = Lowered(body.substr(0, 64 * 1024));
    // The search stops at "</head" or "<body", whichever comes first, or at the end of the 64 KiB
    // window when neither appears.
    std::size_t end = std::min(lowered.find("</head"), lowered.find("<body"));
    end = std::min(end, lowered.size());
    std::size_t at = 0;
    while ((at = lowered.find("<meta", at)) < end) {
        // A <meta> tag cut off by the head's end is read only up to that end.
        const std::size_t close = std::min(lowered.find('>', at), end);
        charset = CharsetIn(std::string_view(lowered).substr(at, close - at));
        if (!charset.empty()) {
            return charset;
        }
        at = close;
    }
    return {};
}

std::optional<std::string> DecodePage(std::string_view contentType, std::string_view body,
                                      std::string& error) {
    const std::string charset = DeclaredCharset(contentType, body);
    if (charset == "utf-8" || charset == "utf8") {
        std::string text;
        text.reserve(body.size());
        while (!body.empty()) {
            const std::size_t length = Utf8Length(body);
            if (length == 0) {
                // Each bad byte becomes one U+FFFD: E2 82 41 gives two U+FFFD, then "A", because
                // 41 is not a continuation byte.
                text += "\xEF\xBF\xBD";
                body.remove_prefix(1);
            } else {
                text += body.substr(0, length);
                body.remove_prefix(length);
            }
        }
        return text;
    }
    // The empty charset also lands here, so a page that declares nothing is read as Windows-1252.
    if (charset.empty() || charset == "iso-8859-1" || charset == "iso8859-1" ||
        charset == "latin1" || charset == "windows-1252" || charset == "cp1252" ||
        charset == "us-ascii" || charset == "ascii") {
        return Cp1252ToUtf8(body);
    }
    error = "the page declares the charset \"" + ShownText(charset, 40) +
            "\", which the game's web admin never sends";
    return std::nullopt;
}

} // namespace tovra
