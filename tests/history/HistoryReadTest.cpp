// The sightings of chosen addresses: a few are looked up one by one, many are read in
// one pass over the history. Both give the same evidence, and a damaged row among the
// chosen is named either way.
#include "history/History.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace tovra {
namespace {

using testing::TempDir;

std::string AddressText(int i) {
    return "10." + std::to_string(i / 65536) + "." + std::to_string((i / 256) % 256) + "." +
           std::to_string(i % 256);
}

// 3000 addresses, each seen under its own name and one shared with its neighbour, in
// two logs, some lines without a time; findings for every tenth.
void WriteHistory(const std::string& path) {
    RunEvidence run;
    const int logs[] = {run.BeginLog("/logs/a.log", 1, 0), run.BeginLog("/logs/b.log", 2, 0)};
    std::uint64_t line = 0;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 3000; ++i) {
            ++line;
            // Line numbers keep rising across both rounds up to 6000. The log alternates with i +
            // round, so each address appears in both logs. Round 0 falls in January and round 1 in
            // February, and every seventh address has no time.
            run.Current = {logs[(i + round) % 2], line, line * 40,
                           i % 7 == 0 ? 0 : LocalTime{2006, 1 + round, 1 + i % 28, 8, 0, 0}.Key()};
            run.Sighting(AddressText(i), "Own" + std::to_string(i));
            // Addresses 2k and 2k+1 share the name "Pair k".
            run.Sighting(AddressText(i), "Pair" + std::to_string(i / 2));
            if (i % 10 == 0) {
                // One finding for every i divisible by 10 gives 300 in all.
                run.Finding(AddressText(i), "Aimbot", "Own" + std::to_string(i));
            }
        }
    }
    for (const int log : logs) {
        // Both logs are marked read to the last offset written.
        run.EndLog(log, line * 40);
    }
    std::string error;
    auto history = History::Open(path, History::Mode::ReadWrite, &error);
    ASSERT_TRUE(history) << error;
    ASSERT_TRUE(history->Write(run, &error)) << error;
}

std::string Shown(const std::optional<SightingSpan>& span) {
    if (!span) {
        return "none";
    }
    const auto place = [](const Evidence& e) {
        return e.File + ":" + std::to_string(e.Line) + "@" + std::to_string(e.Offset) + " " +
               (e.Time ? FormatIsoTime(*e.Time) : "-");
    };
    return std::to_string(span->Count) + " " + place(span->First) + " / " + place(span->Last);
}

TEST(HistoryRead, ManyAddressesReadInOnePassAreTheOnesLookedUpOneByOne) {
    TempDir dir;
    const std::string path = dir / "h.sqlite3";
    WriteHistory(path);
    std::string error;
    auto history = History::Open(path, History::Mode::ReadOnly, &error);
    ASSERT_TRUE(history) << error;

    // 2600 of the 3000 in no order, and one the history does not hold.
    std::vector<std::string> chosen;
    for (int i = 0; i < 3000; ++i) {
        // This skips the 200 values with i % 15 == 3, which leaves 2800 held addresses to choose.
        if (i % 15 != 3) {
            chosen.push_back(AddressText(i));
        }
    }
    chosen.push_back("10.9.9.9");
    // The fixed seed makes the shuffle the same on every run.
    std::shuffle(chosen.begin(), chosen.end(), std::mt19937(5));
    ASSERT_GT(chosen.size(), 2600u);

    EvidenceIndex atOnce;
    // With false as the last argument, findings are not loaded; FindingCount must stay 0.
    ASSERT_TRUE(history->LoadAddresses(chosen, atOnce, &error, false)) << error;
    EvidenceIndex inTurn;
    // Batches of 100 accumulate in one index, the last batch holding a single address.
    for (std::size_t from = 0; from < chosen.size(); from += 100) {
        const std::vector<std::string> some(
            chosen.begin() + static_cast<std::ptrdiff_t>(from),
            chosen.begin() + static_cast<std::ptrdiff_t>(std::min(chosen.size(), from + 100)));
        ASSERT_TRUE(history->LoadAddresses(some, inTurn, &error, false)) << error;
    }
    EXPECT_EQ(atOnce.SightingCount(), 2 * (chosen.size() - 1));
    EXPECT_EQ(inTurn.SightingCount(), atOnce.SightingCount());
    EXPECT_EQ(atOnce.FindingCount(), 0u);
    for (int i = 0; i < 3000; ++i) {
        for (const std::string& name :
             {"Own" + std::to_string(i), "Pair" + std::to_string(i / 2)}) {
            const std::string shown = Shown(atOnce.Sighting(AddressText(i), name));
            EXPECT_EQ(shown, Shown(inTurn.Sighting(AddressText(i), name)))
                << AddressText(i) << " " << name;
            // An address yields "none" exactly when it was left out of chosen.
            EXPECT_EQ(shown == "none", i % 15 == 3) << AddressText(i) << " " << name << shown;
        }
    }
    // With the findings: every one, whatever addresses were chosen.
    EvidenceIndex withFindings;
    ASSERT_TRUE(history->LoadAddresses(chosen, withFindings, &error)) << error;
    EXPECT_EQ(withFindings.FindingCount(), 300u);
    EXPECT_EQ(withFindings.SightingCount(), atOnce.SightingCount());
}

TEST(HistoryRead, ADamagedRowAmongTheChosenIsNamedReadEitherWay) {
    TempDir dir;
    const std::string path = dir / "h.sqlite3";
    WriteHistory(path);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "UPDATE seen SET names=substr(names, 1, length(names) - 1) "
                               "WHERE address='10.0.5.7'",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    std::string error;
    auto history = History::Open(path, History::Mode::ReadOnly, &error);
    ASSERT_TRUE(history) << error;
    std::vector<std::string> all;
    for (int i = 0; i < 3000; ++i) {
        all.push_back(AddressText(i));
    }
    // The damaged address is asked for both among all 3000 and among just three, so the failure
    // shows up whichever way LoadAddresses reads.
    const std::vector<std::vector<std::string>> asked = {all, {"10.0.0.1", "10.0.5.7", "10.0.9.9"}};
    for (const std::vector<std::string>& addresses : asked) {
        EvidenceIndex index;
        // error is cleared so each check sees only this call's message.
        error.clear();
        EXPECT_FALSE(history->LoadAddresses(addresses, index, &error, false)) << addresses.size();
        EXPECT_EQ(error,
                  "Could not read the history " + path + ": database disk image is malformed.")
            << addresses.size();
    }
    // Not chosen, the damaged row is not read.
    all.erase(std::find(all.begin(), all.end(), "10.0.5.7"));
    EvidenceIndex index;
    EXPECT_TRUE(history->LoadAddresses(all, index, &error, false)) << error;
    // This is 2 × 2999 sightings once the damaged address is dropped.
    EXPECT_EQ(index.SightingCount(), 2 * all.size());
}

} // namespace
} // namespace tovra
