// A set of distinct byte strings that only grows, each numbered in the order first added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

// The texts lie end to end in one string and are found through an open-addressing table
// of their hashes, so adding one allocates nothing but the room it takes. Each entry of
// the table keeps 32 bits of its text's hash: a lookup compares the texts only where
// the bits agree, and the table grows without hashing a text again. A NUL byte is a byte
// like any other.
class NumberedTexts {
  public:
    // The number of text, which is added unless it is held.
    std::uint32_t Add(std::string_view text);
    // The number of text; false when it was never added.
    bool Find(std::string_view text, std::uint32_t& number) const;
    std::string_view Text(std::uint32_t number) const {
        return std::string_view(bytes_).substr(starts_[number],
                                               starts_[number + 1] - starts_[number]);
    }
    std::uint32_t Count() const { return static_cast<std::uint32_t>(starts_.size() - 1); }

  private:
    struct Slot {
        std::uint32_t number = 0; // + 1; 0 for none
        std::uint32_t bits = 0;   // of the text's hash
    };
    static std::uint32_t Bits(std::string_view text);
    std::size_t SlotOf(std::string_view text, std::uint32_t bits) const;
    std::string bytes_;
    std::vector<std::size_t> starts_{0}; // and the end of the last
    std::vector<Slot> slots_;
};

} // namespace tovra
