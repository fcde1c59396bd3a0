// A run's evidence goes into the history as a row per address, its names in the order
// of their bytes, so that a later run merges into them: addresses and names that agree
// in their first bytes (past 16 and 8 of them), gathered in any order, each end up once.
#include "history/History.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace tovra {
namespace {

using testing::TempDir;

TEST(HistoryWrite, EveryAddressAndNameIsKeptOnceInOrderAndMergedByALaterRun) {
    std::vector<std::string> addresses = {"10.0.0.1",
                                          "10.0.0.10",
                                          "10.0.0.1x",
                                          "",
                                          "2001:db8:0:0:0:0:0:1",
                                          "2001:db8:0:0:0:0:0:2",
                                          "255.255.255.255"};
    for (int i = 0; i < 300; ++i) {
        addresses.push_back("10." + std::to_string(i % 7) + "." + std::to_string(i) + ".2");
    }
    const std::vector<std::string> names = {"Player",     "Player1", "PlayerOne", "PlayerOnf",
                                            "PlayerOne2", "",        "\xE9l\xE9", "player"};
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& address : addresses) {
        for (const std::string& name : names) {
            pairs.emplace_back(address, name);
        }
    }
    TempDir dir;
    const std::string path = dir / "h.sqlite3";
    std::mt19937 random(24);
    for (int run = 0; run < 2; ++run) {
        // Gathered in another order each time.
        std::shuffle(pairs.begin(), pairs.end(), random);
        RunEvidence evidence;
        const int log = evidence.BeginLog("/logs/" + std::to_string(run) + ".log", 7 + run, 0);
        std::uint64_t line = 0;
        for (const auto& [address, name] : pairs) {
            evidence.Current = {log, ++line, line * 10, 0};
            evidence.Sighting(address, name);
            evidence.Finding(address, name.empty() ? "Aimbot" : "Type " + name, name);
        }
        evidence.EndLog(log, line * 10);
        std::string error;
        auto history = History::Open(path, History::Mode::ReadWrite, &error);
        ASSERT_NE(history, nullptr) << error;
        ASSERT_TRUE(history->Write(evidence, &error)) << error;
    }
    std::string error;
    auto history = History::Open(path, History::Mode::ReadOnly, &error);
    ASSERT_NE(history, nullptr) << error;
    std::vector<std::pair<std::string, std::string>> seen;
    std::vector<std::pair<std::string, std::string>> found;
    ASSERT_TRUE(history->ForEachName(
        [&](std::string_view address, std::string_view name, const History::FirstSeen&) {
            seen.emplace_back(address, name);
        },
        [&](std::string_view address, std::string_view name) { found.emplace_back(address, name); },
        &error))
        << error;
    std::sort(pairs.begin(), pairs.end());
    EXPECT_EQ(seen, pairs) << "each once, by address and name";
    EXPECT_EQ(found.size(), pairs.size());
    EvidenceIndex index;
    ASSERT_TRUE(history->Load(index, &error)) << error;
    for (const auto& [address, name] : pairs) {
        const std::optional<SightingSpan> span = index.Sighting(address, name);
        ASSERT_TRUE(span) << address << " " << name;
        EXPECT_EQ(span->Count, 2u) << address << " " << name;
        EXPECT_EQ(span->First.File, "/logs/0.log");
        EXPECT_EQ(span->Last.File, "/logs/1.log");
    }
    HistoryStats stats;
    ASSERT_TRUE(history->Stats(stats, &error)) << error;
    EXPECT_EQ(stats.Addresses, static_cast<std::int64_t>(addresses.size()));
    EXPECT_EQ(stats.Names, static_cast<std::int64_t>(names.size()));
    EXPECT_EQ(stats.Findings, static_cast<std::int64_t>(pairs.size()));
}

} // namespace
} // namespace tovra
