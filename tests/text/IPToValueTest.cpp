#include "text/IPToValue.h"

#include <gtest/gtest.h>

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
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IPToValue(c.text), c.expected) << '"' << c.text << '"';
    }
}

} // namespace
} // namespace tovra
