/*
 * Checks the DroppedKeys set through insert, contains, size and empty. Insert reports whether a
 * key was new. Keys built by CheaterKey and ImportedCheaterKey must stay distinct from each other
 * and from raw strings of NUL bytes and the empty string, and this must hold after the set has
 * grown to twenty thousand entries.
 */
#include "playerlist/DroppedRecords.h"

#include "store/PlayerTables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovra {
namespace {

using namespace std::string_literals;

TEST(DroppedKeys, KeysThatShareBytesStayApart) {
    // Cheater keys begin with the 4 bytes of an address value, often NUL bytes; a key
    // may be a prefix of another, or empty.
    const std::vector<std::string> keys = {
        CheaterKey(0, "Aimbot\r\n"),
        CheaterKey(1, "Aimbot\r\n"),
        CheaterKey(0, "Aimbot"),
        CheaterKey(0, {}),
        ""s,
        "\0"s,
        "\0\0"s,
        "10.0.0.1"s,
        ImportedCheaterKey("10.0.0.1", ""),
    };
    // Each of the nine keys is expected to be new on its first insert, so the set must compare
    // whole byte strings, lengths included.
    DroppedKeys set;
    for (const std::string& key : keys) {
        EXPECT_TRUE(set.insert(key)) << testing::PrintToString(key);
    }
    for (const std::string& key : keys) {
        EXPECT_FALSE(set.insert(key)) << testing::PrintToString(key);
        EXPECT_TRUE(set.contains(key)) << testing::PrintToString(key);
    }
    EXPECT_EQ(set.size(), keys.size());
    // Three NUL bytes begin the same way as "\0" and "\0\0" but were never inserted, so contains
    // must answer false.
    EXPECT_FALSE(set.contains("\0\0\0"s));
}

TEST(DroppedKeys, EveryKeyIsCountedOnceAcrossGrowth) {
    DroppedKeys set;
    EXPECT_TRUE(set.empty());
    EXPECT_FALSE(set.contains(""));
    constexpr std::uint32_t kKeys = 20000;
    for (int round = 0; round < 2; ++round) {
        for (std::uint32_t i = 0; i < kKeys; ++i) {
            // In round 0 every insert is new and returns true; round 1 repeats the same 20000 keys
            // and each must return false.
            EXPECT_EQ(set.insert(CheaterKey(i, "Pack: X.u\r\n")), round == 0) << i;
        }
    }
    EXPECT_EQ(set.size(), kKeys);
    for (std::uint32_t i = 0; i < kKeys; ++i) {
        ASSERT_TRUE(set.contains(CheaterKey(i, "Pack: X.u\r\n"))) << i;
    }
    EXPECT_FALSE(set.contains(CheaterKey(kKeys, "Pack: X.u\r\n")));
}

} // namespace
} // namespace tovra
