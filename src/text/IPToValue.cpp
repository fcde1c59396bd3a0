#include "text/IPToValue.h"

#include "text/Text.h"

namespace tovra {

namespace {

std::uint32_t PartValue(std::string_view part) {
    std::int32_t number = 0;
    if (!TryParseDecimal(part, number)) {
        return 0;
    }
    return static_cast<std::uint32_t>(number);
}

// The usual form, four parts of 1 to 9 digits between three dots, read in one pass;
// false for anything else, which the general rules below take.
bool PlainValue(std::string_view text, std::uint32_t& value) {
    static constexpr int kShift[] = {24, 16, 8};
    std::uint32_t sum = 0;
    std::uint32_t part = 0;
    int digits = 0;
    int dots = 0;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            if (++digits > 9) {
                return false;
            }
            part = part * 10 + static_cast<std::uint32_t>(c - '0');
        } else if (c == '.' && digits != 0 && dots < 3) {
            sum += part << kShift[dots];
            ++dots;
            part = 0;
            digits = 0;
        } else {
            return false;
        }
    }
    if (dots != 3 || digits == 0) {
        return false;
    }
    value = sum + part;
    return true;
}

} // namespace

std::uint32_t IPToValue(std::string_view text) {
    if (std::uint32_t value = 0; PlainValue(text, value)) {
        return value;
    }
    if (text.empty()) {
        return 0;
    }
    std::string_view rest = text;
    std::uint32_t value = 0;
    for (const int shift : {24, 16, 8}) {
        const std::size_t dot = Pos(rest, '.');
        const std::string_view part = Sub(rest, 1, static_cast<long long>(dot) - 1);
        value += PartValue(part) << shift;
        if (dot != 0) {
            rest = Sub(rest, static_cast<long long>(dot) + 1, static_cast<long long>(rest.size()));
        }
    }
    value += PartValue(rest);
    return value;
}

} // namespace tovra
