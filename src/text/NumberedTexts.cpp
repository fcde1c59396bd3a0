#include "text/NumberedTexts.h"

#include <functional>

namespace tovra {

std::size_t NumberedTexts::SlotOf(std::string_view text, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    while (slots_[at] != 0 && Text(slots_[at] - 1) != text) {
        at = (at + 1) & mask;
    }
    return at;
}

std::uint32_t NumberedTexts::Add(std::string_view text) {
    if ((static_cast<std::size_t>(Count()) + 1) * 4 > slots_.size() * 3) {
        std::vector<std::uint32_t> grown(slots_.empty() ? 64 : slots_.size() * 2, 0);
        slots_.swap(grown);
        for (std::uint32_t number = 0; number < Count(); ++number) {
            slots_[SlotOf(Text(number), std::hash<std::string_view>{}(Text(number)))] = number + 1;
        }
    }
    const std::size_t at = SlotOf(text, std::hash<std::string_view>{}(text));
    if (slots_[at] != 0) {
        return slots_[at] - 1;
    }
    const std::uint32_t number = Count();
    bytes_.append(text);
    starts_.push_back(bytes_.size());
    slots_[at] = number + 1;
    return number;
}

bool NumberedTexts::Find(std::string_view text, std::uint32_t& number) const {
    if (slots_.empty()) {
        return false;
    }
    const std::size_t at = SlotOf(text, std::hash<std::string_view>{}(text));
    if (slots_[at] == 0) {
        return false;
    }
    number = slots_[at] - 1;
    return true;
}

} // namespace tovra
