// What the generated servers are made of: a random number source that gives the same
// numbers on every platform, and the players' names drawn from it. The log generator
// and the identity-truth generator share them, so that both make the same kind of
// names.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace tovra::bench {

// splitmix64: tiny, fast and the same on every platform (the standard distributions
// are not).
class Rng {
  public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n-1
    std::uint32_t Below(std::uint32_t n) {
        return n == 0 ? 0 : static_cast<std::uint32_t>((Next() >> 32) * n >> 32);
    }
    double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
    bool Chance(double p) { return Unit() < p; }
    // Skewed towards 0: a few items are very common, most are rare.
    std::uint32_t Skewed(std::uint32_t n) {
        const double u = Unit();
        return std::min<std::uint32_t>(n - 1, static_cast<std::uint32_t>(u * u * u * n));
    }

  private:
    std::uint64_t state_;
};

inline constexpr std::string_view kSyllables[] = {
    "ka",  "zo", "ri", "vex", "mor", "tan", "li",  "qu", "dra", "xen", "po", "ul",  "shi", "ne",
    "gor", "ba", "fi", "yo",  "tek", "ra",  "sul", "om", "ix",  "ve",  "lo", "dax", "wu"};

// parts syllables, the first letter a capital.
inline std::string SyllableName(Rng& rng, int parts) {
    std::string name;
    for (int i = 0; i < parts; ++i) {
        name += kSyllables[rng.Below(std::size(kSyllables))];
    }
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
}

// A name of the kind many players pick alike: two or three syllables, sometimes a
// number, bars or "_x".
inline std::string PoolName(Rng& rng) {
    std::string name = SyllableName(rng, 2 + static_cast<int>(rng.Below(2)));
    switch (rng.Below(8)) {
    case 0:
        name += std::to_string(rng.Below(100));
        break;
    case 1:
        // Built by append: GCC 12 sees a false overlap in "|" + string.
        name = std::string("|").append(name).append("|");
        break;
    case 2:
        name += "_x";
        break;
    default:
        break;
    }
    return name;
}

} // namespace tovra::bench
