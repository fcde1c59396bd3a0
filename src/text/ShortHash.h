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

// A lighter hash of the same texts for an index that takes its high bits and compares
// what they match (the keybind table): the text read as whole 8-byte words, the last
// one overlapping the one before it when the size is not a multiple of 8, one multiply
// a word and one to finish. The high bits of a product depend on every bit of what was
// multiplied, and each word's mix brings the high bits down into the next one.
inline std::uint64_t ShortWordHash(std::string_view text) {
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
    const char* bytes = text.data();
    const std::size_t size = text.size();
    std::uint64_t hash = (size + 1) * 0xC2B2AE3D27D4EB4Full;
    const auto mix = [&hash](std::uint64_t word) {
        hash = (hash ^ word) * kMul;
        hash ^= hash >> 32;
    };
    const auto word = [](const char* at) {
        std::uint64_t value;
        std::memcpy(&value, at, 8);
        return value;
    };
    if (size >= 8) {
        const char* const last = bytes + size - 8;
        for (; bytes < last; bytes += 8) {
            mix(word(bytes));
        }
        mix(word(last));
    } else if (size >= 4) {
        // the last 4 bytes overlap the first 4 when fewer than 8 are held
        std::uint32_t low;
        std::uint32_t high;
        std::memcpy(&low, bytes, 4);
        std::memcpy(&high, bytes + size - 4, 4);
        mix((static_cast<std::uint64_t>(high) << 32) | low);
    } else if (size > 0) {
        const auto byte = [bytes](std::size_t i) {
            return static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i]));
        };
        mix(byte(0) | (byte(size / 2) << 8) | (byte(size - 1) << 16) | (1ull << 24));
    }
    return hash * 0xFF51AFD7ED558CCDull;
}

// Whether a and b hold the same bytes: the comparison of the short texts ShortHash is
// for, a few loads instead of a call (up to 32 bytes; longer ones go to memcmp).
inline bool SameShortText(std::string_view a, std::string_view b) {
    const std::size_t size = a.size();
    if (size != b.size()) {
        return false;
    }
    const char* x = a.data();
    const char* y = b.data();
    const auto same8 = [](const char* p, const char* q) {
        std::uint64_t u;
        std::uint64_t v;
        std::memcpy(&u, p, 8);
        std::memcpy(&v, q, 8);
        return u == v;
    };
    if (size >= 8) {
        if (size > 32) {
            return std::memcmp(x, y, size) == 0;
        }
        // the last words overlap the first ones when fewer than 16 or 32 bytes are held
        if (size > 16 && !(same8(x + 8, y + 8) && same8(x + size - 16, y + size - 16))) {
            return false;
        }
        return same8(x, y) && same8(x + size - 8, y + size - 8);
    }
    if (size >= 4) {
        std::uint32_t u[2];
        std::uint32_t v[2];
        std::memcpy(&u[0], x, 4);
        std::memcpy(&u[1], x + size - 4, 4);
        std::memcpy(&v[0], y, 4);
        std::memcpy(&v[1], y + size - 4, 4);
        return u[0] == v[0] && u[1] == v[1];
    }
    for (std::size_t i = 0; i < size; ++i) {
        if (x[i] != y[i]) {
            return false;
        }
    }
    return true;
}

} // namespace tovra
