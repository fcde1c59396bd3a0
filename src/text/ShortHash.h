// A 64-bit hash of a short text (a name, an address, a key binding).
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace tovra {

// Reads the text 8 bytes at a time (most of these texts are shorter than 16 bytes) and
// mixes every bit of it into every bit of the hash, so that an index may take its high
// bits.
// Inline: it is on the hot path of every table that takes it.
inline std::uint64_t ShortHash(std::string_view text) {
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
    const char* bytes = text.data();
    std::size_t left = text.size();
    std::uint64_t hash = (left + 1) * 0xC2B2AE3D27D4EB4Full;
    const auto mix = [&hash](std::uint64_t word) {
        hash = (hash ^ word) * kMul;
        hash ^= hash >> 32;
    };
    for (; left >= 8; left -= 8, bytes += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes, 8);
        mix(word);
    }
    if (left >= 4) {
        // the last 4 bytes overlap the first 4 when fewer than 8 are left
        std::uint32_t low;
        std::uint32_t high;
        std::memcpy(&low, bytes, 4);
        std::memcpy(&high, bytes + left - 4, 4);
        mix((static_cast<std::uint64_t>(high) << 32) | low);
    } else if (left > 0) {
        const auto byte = [bytes](std::size_t i) {
            return static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i]));
        };
        mix(byte(0) | (byte(left / 2) << 8) | (byte(left - 1) << 16) | (1ull << 24));
    }
    // the finish of MurmurHash3: every bit depends on every byte
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 33;
    hash *= 0xC4CEB9FE1A85EC53ull;
    hash ^= hash >> 33;
    return hash;
}

} // namespace tovra
