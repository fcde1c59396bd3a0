// The game writes its logs in Windows-1252. Names stay bytes everywhere in the core;
// these conversions are for showing them and for files meant for spreadsheets.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovra {

// The UTF-8 form of Windows-1252 text. The five bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the control characters of the same number, so
// every byte converts and nothing is lost.
std::string Cp1252ToUtf8(std::string_view text);

// The Windows-1252 bytes of UTF-8 text, for a search typed in Unicode: nothing when the
// text is not valid UTF-8 or holds a character the code page cannot write.
std::optional<std::string> Utf8ToCp1252(std::string_view text);

} // namespace tovra
