#include "text/IPToValue.h"

#include <gtest/gtest.h>
#include <string>

namespace tovra {
namespace {

TEST(IPToValue, ConvertsEachPartAtItsBytePosition) {
    struct Case {
        const char* text;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"1.2.3.4", 0x01020304},
        {"192.168.0.1", 0xC0A80001}, // unsigned: no sign trouble
                                     // from 128 up
        {"255.255.255.255", 0xFFFFFFFF},
        {"1.2.3", 0x01020003},     // the third part is empty, the last
                                   // one is 3
        {"1.256.0.0", 0x02000000}, // parts are added: 256 carries into the first byte
        {"1.2.3.4 ", 0x01020300},  // nothing may follow the digits of a part
        {"10.0.0.7:7777", 0x0A000000},
        {" 10.0.0.7", 0x0A000007}, // leading blanks and a sign are
                                   // allowed
        {"-1.0.0.1", 0xFF000001},
        {"1..3.4", 0x01000304},
        {"", 0},
        {"abc", 0},
        // Parts of up to nine digits, and what lies just past that form.
        {"0001.2.3.4", 0x01020304},
        {"999999999.0.0.1", 0xFF000001},
        {"1.2.3.999999999", 0x3C9CCCFF},
        {"1234567890.1.1.1", 0xD2010101},
        {"4294967296.0.0.0", 0},
        {"1.2.3.4.5", 0x01020300},
        {"1.2.3.", 0x01020300},
        {".1.2.3", 0x00010203},
        {"...", 0},
        {"1.2.3.+4", 0x01020304},
        {"1.2.3.4\r", 0x01020300},
        // The shortest and longest addresses of short parts, and just past them.
        {"0.0.0.0", 0},
        {"999.999.999.999", 0xEAEAEAE7}, // each part carries into the one on its left
        {"1.2.3.1000", 0x010206E8},
        {"1000.2.3.4", 0xE8020304},
        {"12.34.56.7.", 0x0C223800},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IPToValue(c.text), c.expected) << '"' << c.text << '"';
    }
}

// Texts of digits and dots, read by the rule: the first three parts each up to the next
// dot (empty when none is left), the last one the rest; a part that is no whole number
// (empty, past the int range, or holding a dot) counts 0.
std::uint32_t ByTheRule(std::string text) {
    const auto number = [](const std::string& part) -> std::uint32_t {
        if (part.empty() || part.find('.') != std::string::npos) {
            return 0;
        }
        const unsigned long long n = std::stoull(part);
        return n > 2147483647ull ? 0 : static_cast<std::uint32_t>(n);
    };
    std::uint32_t value = 0;
    for (const int shift : {24, 16, 8}) {
        const std::size_t dot = text.find('.');
        if (dot != std::string::npos) {
            value += number(text.substr(0, dot)) << shift;
            text.erase(0, dot + 1);
        }
    }
    return value + number(text);
}

// Every arrangement of digits and dots up to 16 bytes, as a random sample: short parts,
// long ones, empty ones and too many of them.
TEST(IPToValue, ReadsEveryTextOfDigitsAndDotsByTheRule) {
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    for (int round = 0; round < 200000; ++round) {
        const std::size_t size = next() % 17;
        std::string text;
        for (std::size_t i = 0; i < size; ++i) {
            const unsigned pick = next() % 8;
            text += pick < 2 ? '.' : static_cast<char>('0' + next() % 10);
        }
        ASSERT_EQ(IPToValue(text), ByTheRule(text)) << '"' << text << '"';
    }
}

} // namespace
} // namespace tovra
