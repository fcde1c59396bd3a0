#pragma once

#include <cstdint>
#include <string>

namespace tovra {

// The dotted decimal form of an address value, most significant byte first.
std::string ValueToIP(std::uint32_t value);

} // namespace tovra
