// A run's evidence goes into the history as a row per address, its names in the order
// of their bytes, so that a later run merges into them: addresses and names that agree
// in their first bytes (past 16 and 8 of them), gathered in any order, each end up once.
#include "history/History.h"
#include "history/HistoryRun.h"
#include "platform/FileServices.h"
#include "support/ScriptedHost.h"
#include "support/TempDir.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace tovra {
namespace {

using testing::ScriptedHost;
using testing::TempDir;

// The names in dir that begin with prefix.
std::vector<std::string> NamesStartingWith(const std::string& dir, const std::string& prefix) {
    std::vector<DirEntry> entries;
    ListDirectory(dir, entries);
    std::vector<std::string> names;
    for (const DirEntry& entry : entries) {
        if (entry.Name.compare(0, prefix.size(), prefix) == 0) {
            names.push_back(entry.Name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A run's evidence: each name seen once from address in a log of its own.
void Gather(RunEvidence& evidence, const std::string& log, const std::string& address,
            const std::vector<std::string>& names) {
    const int file = evidence.BeginLog(log, RunEvidence::HashFirstLine(log), 0);
    std::uint64_t line = 0;
    for (const std::string& name : names) {
        evidence.Current = {file, ++line, line * 10, 0};
        evidence.Sighting(address, name);
    }
    evidence.EndLog(file, line * 10);
}

// The names the history at path holds, as address/name.
std::vector<std::string> Held(const std::string& path) {
    std::string error;
    auto history = History::Open(path, History::Mode::ReadOnly, &error);
    std::vector<std::string> held;
    if (history == nullptr) {
        held.push_back(error);
        return held;
    }
    history->ForEachName(
        [&](std::string_view address, std::string_view name, const History::FirstSeen&) {
            held.push_back(std::string(address) + "/" + std::string(name));
        },
        [](std::string_view, std::string_view) {}, &error);
    return held;
}

// The value of PRAGMA name in the history at path, as text; empty when it cannot be read.
std::string PragmaText(const std::string& path, const char* name) {
    sqlite3* db = nullptr;
    std::string value;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_exec(
            db, (std::string("PRAGMA ") + name).c_str(),
            [](void* out, int, char** values, char**) {
                *static_cast<std::string*>(out) = values[0] != nullptr ? values[0] : "";
                return 0;
            },
            &value, nullptr);
    }
    sqlite3_close(db);
    return value;
}

std::string JournalMode(const std::string& path) {
    return PragmaText(path, "journal_mode");
}

TEST(HistoryWrite, ANewHistoryIsBuiltBesideItsPlaceAndPutThereOnlyWhenWhole) {
    TempDir dir;
    const std::string path = dir / "h.sqlite3";
    // What a run killed while it built the history left.
    std::FILE* stale = std::fopen((path + ".building-Ab12Cd").c_str(), "wb");
    ASSERT_NE(stale, nullptr);
    std::fputs("half a database", stale);
    std::fclose(stale);
    auto history = History::OpenNew(path);
    ASSERT_NE(history, nullptr);
    const std::vector<std::string> building = NamesStartingWith(dir.Path(), "h.sqlite3");
    ASSERT_EQ(building.size(), 1u) << "the stale file went, the new one is beside";
    EXPECT_EQ(building[0].rfind("h.sqlite3.building-", 0), 0u) << building[0];
    EXPECT_NE(building[0], "h.sqlite3.building-Ab12Cd");
    RunEvidence run;
    Gather(run, "/logs/a.log", "10.0.0.1", {"Kilo", "Lima"});
    std::string error;
    ASSERT_TRUE(history->Write(run, &error)) << error;
    EXPECT_FALSE(FileExists(path)) << "not in place before it is whole";
    ASSERT_TRUE(history->PutInPlace());
    history.reset();
    EXPECT_EQ(NamesStartingWith(dir.Path(), "h.sqlite3"),
              (std::vector<std::string>{"h.sqlite3", "h.sqlite3-shm", "h.sqlite3-wal"}))
        << "nothing built is left; the WAL files stay for readers that may not make them";
    EXPECT_EQ(JournalMode(path), "wal");
    EXPECT_EQ(Held(path), (std::vector<std::string>{"10.0.0.1/Kilo", "10.0.0.1/Lima"}));
    EXPECT_EQ(History::OpenNew(path), nullptr) << "a history is there now";
    {
        // A run stopped before its end puts nothing in place and leaves nothing beside.
        auto stopped = History::OpenNew(dir / "stopped.sqlite3");
        ASSERT_NE(stopped, nullptr);
    }
    EXPECT_EQ(NamesStartingWith(dir.Path(), "stopped"), std::vector<std::string>{});
}

// A number the history's header holds (PRAGMA name), or -1.
long long Pragma(const std::string& path, const char* name) {
    const std::string value = PragmaText(path, name);
    return value.empty() ? -1 : std::stoll(value);
}

TEST(HistoryWrite, ALargeNewHistoryHasLargerPagesAndIsWholeAndSound) {
    // A few names keep SQLite's own pages, thousands get pages four times as large.
    for (const auto& [addresses, pageSize] :
         std::vector<std::pair<int, long long>>{{1, 4096}, {1000, 16384}}) {
        TempDir dir;
        const std::string path = dir / "h.sqlite3";
        auto history = History::OpenNew(path);
        ASSERT_NE(history, nullptr);
        RunEvidence run;
        std::vector<std::string> expected;
        for (int i = 0; i < addresses; ++i) {
            const std::string address =
                "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250);
            Gather(run, "/logs/" + std::to_string(i) + ".log", address,
                   {"Kilo", "Lima", "Mike", "November", "Oscar"});
            for (const char* name : {"Kilo", "Lima", "Mike", "November", "Oscar"}) {
                expected.push_back(address + "/" + name);
            }
        }
        std::sort(expected.begin(), expected.end());
        std::string error;
        ASSERT_TRUE(history->Write(run, &error)) << error;
        ASSERT_TRUE(history->PutInPlace());
        history.reset();
        EXPECT_EQ(Pragma(path, "page_size"), pageSize) << addresses;
        EXPECT_EQ(Pragma(path, "user_version"), 2) << addresses;
        EXPECT_EQ(JournalMode(path), "wal");
        EXPECT_EQ(Held(path), expected) << addresses;
        // A later run merges into it as into any other.
        RunEvidence later;
        Gather(later, "/logs/later.log", "10.0.0.0", {"Papa"});
        auto again = History::Open(path, History::Mode::ReadWrite, &error);
        ASSERT_NE(again, nullptr) << error;
        ASSERT_TRUE(again->Write(later, &error)) << error;
        again.reset();
        expected.push_back("10.0.0.0/Papa");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Held(path), expected) << addresses;
    }
}

TEST(HistoryWrite, ANewHistoryThatAppearsWhileTheRunReadsTakesTheRunInAsAnyOther) {
    TempDir dir;
    const std::string path = dir / "h.sqlite3";
    ScriptedHost host;
    DataStore store;
    store.HistoryPath = path;
    {
        HistoryRun mine(store, host);
        ASSERT_NE(store.Evidence, nullptr);
        Gather(*store.Evidence, "/logs/mine.log", "10.0.0.1", {"Kilo"});
        // Another program makes the history meanwhile.
        RunEvidence theirs;
        Gather(theirs, "/logs/theirs.log", "10.0.0.2", {"Lima"});
        std::string error;
        auto other = History::Open(path, History::Mode::ReadWrite, &error);
        ASSERT_NE(other, nullptr) << error;
        ASSERT_TRUE(other->Write(theirs, &error)) << error;
        other.reset();
        mine.Finish(true);
        EXPECT_TRUE(mine.Wait());
    }
    EXPECT_TRUE(host.messages.empty());
    EXPECT_FALSE(store.HistoryFailed);
    EXPECT_EQ(Held(path), (std::vector<std::string>{"10.0.0.1/Kilo", "10.0.0.2/Lima"}));
    EXPECT_EQ(NamesStartingWith(dir.Path(), "h.sqlite3.building"), std::vector<std::string>{});
}

// Runs of a few addresses (written as they are packed), of a few hundred and of
// thousands (packed beside the writes, in several blocks of rows, each address's row
// with others in one statement but for the last few).
void KeepsEveryAddressAndNameOnceInOrderAndMergesALaterRun(int more) {
    std::vector<std::string> addresses = {"10.0.0.1",
                                          "10.0.0.10",
                                          "10.0.0.1x",
                                          "",
                                          "2001:db8:0:0:0:0:0:1",
                                          "2001:db8:0:0:0:0:0:2",
                                          "255.255.255.255"};
    for (int i = 0; i < more; ++i) {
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

TEST(HistoryWrite, EveryAddressAndNameIsKeptOnceInOrderAndMergedByALaterRun) {
    for (const int more : {0, 300, 3000}) {
        SCOPED_TRACE(more);
        KeepsEveryAddressAndNameOnceInOrderAndMergesALaterRun(more);
    }
}

} // namespace
} // namespace tovra
