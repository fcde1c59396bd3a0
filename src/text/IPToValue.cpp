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

} // namespace

std::uint32_t IPToValue(std::string_view text) {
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
