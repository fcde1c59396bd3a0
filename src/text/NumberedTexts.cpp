/*
 * Numbers are kept in an open-addressing table probed linearly from the high half of ShortHash. A
 * slot stores its number plus one, so zero marks a free slot. The table's size is a power of two
 * (64, then doubled) and it is kept at most three-quarters full, so every probe reaches a free
 * slot.
 */
#include "text/NumberedTexts.h"

#include "text/ShortHash.h"

namespace tovra {

std::uint32_t NumberedTexts::Bits(std::string_view text) {
    return static_cast<std::uint32_t>(ShortHash(text) >> 32);
}

std::size_t NumberedTexts::SlotOf(std::string_view text, std::uint32_t bits) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = bits & mask;
    while (slots_[at].number != 0 &&
           (slots_[at].bits != bits || Text(slots_[at].number - 1) != text)) {
        at = (at + 1) & mask;
    }
    return at;
}

std::uint32_t NumberedTexts::Add(std::string_view text) {
    // The check comes before the lookup, so the table may grow for a text it already holds. With
    // 64 slots, adding the 49th text grows the table to 128: 49 * 4 = 196 > 192.
    if ((static_cast<std::size_t>(Count()) + 1) * 4 > slots_.size() * 3) {
        std::vector<Slot> grown(slots_.empty() ? 64 : slots_.size() * 2);
        slots_.swap(grown);
        // The texts are distinct: each goes to the first free slot from its place.
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : grown) {
            if (slot.number != 0) {
                std::size_t at = slot.bits & mask;
                while (slots_[at].number != 0) {
                    at = (at + 1) & mask;
                }
                slots_[at] = slot;
            }
        }
    }
    const std::uint32_t bits = Bits(text);
    const std::size_t at = SlotOf(text, bits);
    if (slots_[at].number != 0) {
        // A text already held keeps its first number, and nothing is appended.
        return slots_[at].number - 1;
    }
    const std::uint32_t number = Count();
    bytes_.append(text);
    starts_.push_back(bytes_.size());
    slots_[at] = Slot{number + 1, bits};
    return number;
}

bool NumberedTexts::Find(std::string_view text, std::uint32_t& number) const {
    if (slots_.empty()) {
        return false;
    }
    const std::size_t at = SlotOf(text, Bits(text));
    if (slots_[at].number == 0) {
        return false;
    }
    number = slots_[at].number - 1;
    return true;
}

} // namespace tovra
