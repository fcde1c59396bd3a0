// The text of the web admin's pages: decoded by the charset the page declares, and what
// a server sent made safe to show in a message.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovra {

// At most maxBytes of text for a message, every control byte shown as "?", "..." after
// it when cut.
std::string ShownText(std::string_view text, std::size_t maxBytes);

// The charset a page declares: its Content-Type header's, else its <meta> one's (in the
// head), lower-cased; empty when none.
std::string DeclaredCharset(std::string_view contentType, std::string_view body);

// The page as UTF-8: UTF-8 as sent (a byte that does not form a character becomes
// U+FFFD), or Windows-1252 (also for iso-8859-1, as the game means it, and for a page
// that declares nothing) converted. Nothing for a charset the game never sends; error
// says which.
std::optional<std::string> DecodePage(std::string_view contentType, std::string_view body,
                                      std::string& error);

} // namespace tovra
