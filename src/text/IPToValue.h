// Dotted IPv4 address text to its 32-bit value, first octet most significant.
#pragma once

#include <cstdint>
#include <string_view>

namespace tovra {

// Each of the four dot-separated parts is read as a decimal whole number (0 when it
// does not read as one) and added in at its byte position, modulo 2^32: a part above
// 255 carries into the part on its left. Malformed text is never rejected.
std::uint32_t IPToValue(std::string_view text);

} // namespace tovra
