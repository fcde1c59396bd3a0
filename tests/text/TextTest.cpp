/*
 * Tests the text helpers: one-based Pos and LastPos, Sub's out-of-range handling and line-end
 * stripping. It also runs FindFirstOf over texts of every length and position, checks the decimal
 * and whole-number parsers side by side on one table, and checks IntToStr.
 */
#include "text/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace tovra {
namespace {

TEST(Text, PosAndLastPosAreOneBasedAndZeroWhenMissing) {
    EXPECT_EQ(Pos("abcabc", "bc"), 2u);
    EXPECT_EQ(Pos("abcabc", "x"), 0u);
    // An empty text sought is not found: the result is 0, not 1.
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
    // A count past the end is cut at the end. A start below 1 or past the end, or a count of 0 or
    // less, gives an empty text.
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
    // A lone CR is not a line end and stays.
    EXPECT_EQ(StripLineEnd("ab\r"), "ab\r");
    EXPECT_EQ(StripLineEnd("ab"), "ab");
    EXPECT_EQ(StripLineEnd("\n"), "");
}

// The first of the bytes sought at every place of texts of 0 to 20 bytes, the texts
// otherwise made of the bytes just below and above them in value (where a borrow of
// the word-wide test would go wrong) and of bytes with the top bit set; the second byte
// sought after the first, before it and missing.
TEST(Text, FindFirstOfFindsTheFirstOfItsBytesWherever) {
    // The NUL byte needs the length argument, or the literal would end before it. '+' and '-' are
    // the bytes just below and above ','.
    const std::string fillers[] = {"+-", "\x7f\x80\xff", std::string("\x01\x00", 2)};
    for (const std::string& filler : fillers) {
        for (std::size_t size = 0; size <= 20; ++size) {
            std::string text;
            for (std::size_t i = 0; i < size; ++i) {
                text += filler[i % filler.size()];
            }
            const char* const begin = text.data();
            const char* const end = begin + size;
            // Without the sought byte the result is end itself.
            EXPECT_EQ(FindFirstOf(begin, end, ','), end) << size;
            for (std::size_t at = 0; at < size; ++at) {
                std::string one = text;
                one[at] = ',';
                const char* const b = one.data();
                EXPECT_EQ(FindFirstOf(b, b + size, ',') - b, static_cast<std::ptrdiff_t>(at));
                // With only one of two sought bytes present, the order in which they are given
                // does not matter.
                EXPECT_EQ(FindFirstOf(b, b + size, ':', ',') - b, static_cast<std::ptrdiff_t>(at));
                for (std::size_t other = 0; other < size; ++other) {
                    if (other == at) {
                        continue;
                    }
                    std::string two = one;
                    two[other] = ':';
                    const char* const t = two.data();
                    // With both present the earlier position wins, whichever byte is named first.
                    EXPECT_EQ(FindFirstOf(t, t + size, ',', ':') - t,
                              static_cast<std::ptrdiff_t>(std::min(at, other)))
                        << size << " " << at << " " << other;
                }
                // Bytes past the end are not the text's.
                EXPECT_EQ(FindFirstOf(b, b + at, ','), b + at);
            }
        }
    }
}

TEST(Text, WholeNumberConversions) {
    struct Case {
        std::string_view text;
        bool decimalOk;
        bool wholeOk;
        std::int32_t value;
    };
    // Only the whole-number parser takes the hexadecimal forms ($, 0x, X). Both reject values past
    // the int32 range, trailing characters and a leading tab, and both take leading spaces and a
    // sign.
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
        // The value is compared only on success, so what a failed parse leaves in it is not
        // tested.
        if (c.decimalOk) {
            EXPECT_EQ(value, c.value) << "'" << c.text << "'";
        }
        value = 0;
        // value is set back to 0 so that the second parser's result cannot come from the first.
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
