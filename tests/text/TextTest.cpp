#include "text/Text.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

TEST(Text, PosAndLastPosAreOneBasedAndZeroWhenMissing) {
    EXPECT_EQ(Pos("abcabc", "bc"), 2u);
    EXPECT_EQ(Pos("abcabc", "x"), 0u);
    EXPECT_EQ(Pos("abc", ""), 0u);
    EXPECT_EQ(Pos("ab", "abc"), 0u);
    EXPECT_EQ(Pos("a]b]", ']'), 2u);
    EXPECT_EQ(LastPos("a]b]", ']'), 4u);
    EXPECT_EQ(LastPos("ab", ']'), 0u);
}

TEST(Text, SubFollowsTheOutOfRangeRules) {
    struct Case {
        long long start;
        long long count;
        std::string_view expected;
    };
    const Case cases[] = {
        {1, 3, "abc"}, {2, 100, "bcde"}, {5, 1, "e"}, {6, 1, ""},
        {0, 3, ""},    {-1, 3, ""},      {2, -1, ""}, {2, 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sub("abcde", c.start, c.count), c.expected) << c.start << "," << c.count;
    }
}

TEST(Text, StripLineEndRemovesCrLfOrLoneLfOnly) {
    EXPECT_EQ(StripLineEnd("ab\r\n"), "ab");
    EXPECT_EQ(StripLineEnd("ab\n"), "ab");
    EXPECT_EQ(StripLineEnd("ab\r"), "ab\r");
    EXPECT_EQ(StripLineEnd("ab"), "ab");
    EXPECT_EQ(StripLineEnd("\n"), "");
}

TEST(Text, WholeNumberConversions) {
    struct Case {
        std::string_view text;
        bool decimalOk;
        bool wholeOk;
        std::int32_t value;
    };
    const Case cases[] = {
        {"12", true, true, 12},
        {"  -7", true, true, -7},
        {"+5", true, true, 5},
        {"2147483647", true, true, 2147483647},
        {"-2147483648", true, true, -2147483647 - 1},
        {"2147483648", false, false, 0},
        {"99999999999999999999", false, false, 0},
        {"$1F", false, true, 31},
        {"0x10", false, true, 16},
        {"X10", false, true, 16},
        {"", false, false, 0},
        {" ", false, false, 0},
        {"-", false, false, 0},
        {"12 ", false, false, 0},
        {"1x", false, false, 0},
        {"\t3", false, false, 0},
    };
    for (const Case& c : cases) {
        std::int32_t value = 0;
        EXPECT_EQ(TryParseDecimal(c.text, value), c.decimalOk) << "'" << c.text << "'";
        if (c.decimalOk) {
            EXPECT_EQ(value, c.value) << "'" << c.text << "'";
        }
        value = 0;
        EXPECT_EQ(TryParseWholeNumber(c.text, value), c.wholeOk) << "'" << c.text << "'";
        if (c.wholeOk) {
            EXPECT_EQ(value, c.value) << "'" << c.text << "'";
        }
    }
}

TEST(Text, IntToStr) {
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(-15), "-15");
    EXPECT_EQ(IntToStr(35000), "35000");
}

} // namespace
} // namespace tovra
