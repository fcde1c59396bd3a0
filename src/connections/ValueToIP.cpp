#include "connections/ValueToIP.h"

#include "text/Text.h"

namespace tovra {

std::string ValueToIP(std::uint32_t value) {
    std::string text;
    for (const int shift : {24, 16, 8, 0}) {
        if (shift != 24) {
            text.push_back('.');
        }
        AppendInt(text, (value >> shift) & 0xFF);
    }
    return text;
}

} // namespace tovra
