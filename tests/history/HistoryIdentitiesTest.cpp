// The identities answered from the part of the history a question needs are the ones
// built from tables that hold the whole history: compared both ways, as text and JSON,
// over a generated history with linked, common, over-full and flagged addresses.
#include "history/HistoryIdentities.h"
#include "history/History.h"
#include "identities/IdentityEvidence.h"
#include "identities/IdentitySearch.h"
#include "identities/IdentityText.h"
#include "store/Capacities.h"
#include "store/DataStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tovra {
namespace {

using testing::TempDir;

std::string AddressText(int i) {
    return "10." + std::to_string(i / 200) + "." + std::to_string((i / 20) % 10) + "." +
           std::to_string(i % 20 + 1);
}

// Writes what run gathered into the history at path.
void WriteRun(const std::string& path, const RunEvidence& run) {
    std::string error;
    auto history = History::Open(path, History::Mode::ReadWrite, &error);
    ASSERT_TRUE(history) << error;
    ASSERT_TRUE(history->Write(run, &error)) << error;
}

// A history of 600 addresses read from three logs: most names are an address's own,
// some are shared by a few neighbours (links, some too few or too wide to link), a
// few are common, two addresses have more names than a player record keeps, and some
// addresses have findings (a few with names of their own, blanks around them; one
// from a line cut short, without an address).
void WriteHistory(const std::string& path) {
    std::mt19937 random(7);
    RunEvidence run;
    const int logs[] = {run.BeginLog("/logs/Server-1.log", 11, 0),
                        run.BeginLog("/logs/Server-2.log", 22, 0),
                        run.BeginLog("/logs/Server-3.log", 33, 0)};
    std::uint64_t line = 0;
    const auto at = [&](int address) {
        ++line;
        run.Current.File = logs[random() % 3];
        run.Current.Line = line;
        run.Current.Offset = line * 80;
        // Some lines come before any time stamp; some times repeat.
        run.Current.Time =
            random() % 8 == 0
                ? 0
                : LocalTime{2006, 1 + static_cast<int>(random() % 12), 1 + address % 28, 20, 0, 0}
                      .Key();
    };
    constexpr int kAddresses = 600;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < kAddresses; ++i) {
            const std::string address = AddressText(i);
            const int names = i == 17 || i == 301 ? 70 : 1 + static_cast<int>(random() % 4);
            for (int k = 0; k < names; ++k) {
                std::string name;
                const unsigned pick = random() % 100;
                if (pick < 4) {
                    name = "Player" + std::to_string(random() % 3); // common
                } else if (pick < 30) {
                    name = "Alt" + std::to_string(i / 5) + "_" + std::to_string(random() % 3);
                } else if (pick < 36) {
                    name = "Wide" + std::to_string(i / 40); // spread over many
                } else {
                    name = "Name" + std::to_string(i) + "_" + std::to_string(k);
                }
                at(i);
                run.Sighting(address, name);
            }
            if (round == 1 && random() % 12 == 0) {
                at(i);
                const std::string name = random() % 2 == 0 ? " Cheat" + std::to_string(i / 3) + " "
                                                           : "Name" + std::to_string(i) + "_0";
                run.Finding(address, "[Cheat Package]Aimbot" + std::to_string(i % 4) + ".u", name);
            }
        }
    }
    // A finding line cut short: no address, no name.
    at(0);
    run.Finding("", "Keybind Inf", "");
    for (const int log : logs) {
        run.EndLog(log, line * 80);
    }
    WriteRun(path, run);
}

// Every identity the query finds, in text with its evidence and as JSON.
std::string Answer(const Identities& identities, const EvidenceIndex& evidence,
                   const std::string& query) {
    const SearchResult result = SearchIdentities(identities, query);
    std::string text;
    for (const int identity : result.Identities) {
        text += DescribeIdentityWithEvidence(identities, identity, evidence);
    }
    return text + IdentitiesJson(identities, result.Identities, evidence);
}

// The addresses of every identity that holds a finding, as the ban list takes them.
std::string FlaggedText(const Identities& identities) {
    std::string text;
    for (int identity = 0; identity < identities.IdentityCount(); ++identity) {
        if (identities.Flagged(identity)) {
            text += DescribeIdentity(identities, identity).substr(0, 20);
            for (const int address : identities.AddressesOfIdentity(identity)) {
                text += " " + identities.AddressText(address);
            }
            text += "\n";
        }
    }
    return text;
}

TEST(HistoryIdentities, AnswerTheSameAsIdentitiesBuiltFromTheWholeHistory) {
    TempDir dir;
    const std::string path = dir / "history.sqlite3";
    WriteHistory(path);
    std::string error;
    auto history = History::Open(path, History::Mode::ReadOnly, &error);
    ASSERT_TRUE(history) << error;
    EvidenceIndex all;
    ASSERT_TRUE(history->Load(all, &error)) << error;
    DataStore store;
    AddEvidenceToTables(store, all);

    const std::vector<IdentityRules> rules = {
        {}, {3, 50, 0.5}, {10, 4, 0.5}, {10, 50, 0.9}, {0, 50, 0.5}, {6, 12, 0.2}};
    // Those that find most identities are asked under the default rules only: the text
    // of every identity takes long to make.
    const std::vector<std::string> queries = {
        "10.0.0.1",  "10.1.3.",   "10.2",   "alt12_",    "ALT4?_1",  "player1", "wide3",   "cheat1",
        "name17_69", "name301_3", "nobody", "name599_0", "10.9.9.9", "",        "0.0.0.0",
    };
    const std::vector<std::string> wideQueries = {"aimbot", "*", "10.", "name1*_2", "W?de"};
    for (const IdentityRules& rule : rules) {
        const std::string what = "spread " + std::to_string(rule.MaxNameSpread) + ", identity " +
                                 std::to_string(rule.MaxIdentity) + ", share " +
                                 std::to_string(rule.MinNameShare);
        const Identities whole = Identities::Build(store, rule);
        ASSERT_GT(whole.IdentityCount(), 100) << what;
        std::vector<std::string> asked = queries;
        if (&rule == &rules.front()) {
            asked.insert(asked.end(), wideQueries.begin(), wideQueries.end());
        }
        for (const std::string& query : asked) {
            HistoryAnswer part;
            ASSERT_EQ(AnswerFromHistory(*history, rule, {query, false}, part, &error),
                      HistoryAnswerStatus::Answered)
                << error;
            EXPECT_EQ(part.Found.IdentityCount(), whole.IdentityCount()) << what << ", " << query;
            EXPECT_EQ(Answer(part.Found, part.Evidence, query), Answer(whole, all, query))
                << what << ", " << query;
        }
        HistoryAnswer flagged;
        ASSERT_EQ(AnswerFromHistory(*history, rule, {"", true}, flagged, &error),
                  HistoryAnswerStatus::Answered);
        EXPECT_EQ(FlaggedText(flagged.Found), FlaggedText(whole)) << what;
        EXPECT_NE(FlaggedText(whole), "") << what;
        // The ban list's question: the same identities, none of the evidence kept.
        HistoryAnswer bare;
        ASSERT_EQ(AnswerFromHistory(*history, rule, {"", true, true}, bare, &error),
                  HistoryAnswerStatus::Answered);
        EXPECT_EQ(FlaggedText(bare.Found), FlaggedText(whole)) << what;
        EXPECT_EQ(bare.Evidence.SightingCount() + bare.Evidence.FindingCount(), 0u) << what;
    }
}

// A history past the tables' capacities: more addresses than the records (the ones
// first seen keep theirs; one seen last has a finding), more findings than the cheater
// table holds. Every address has its own name; pairs of them share one.
TEST(HistoryIdentities, PastTheTablesCapacitiesTheAnswerIsStillTheSame) {
    TempDir dir;
    const std::string path = dir / "history.sqlite3";
    constexpr int kAddresses = kMaxPlayers + 40;
    {
        RunEvidence run;
        const int log = run.BeginLog("/logs/Server-1.log", 11, 0);
        for (int i = 0; i < kAddresses; ++i) {
            // Seen in the reverse order of their texts, some at one time.
            const int when = kAddresses - i;
            run.Current = {log, static_cast<std::uint64_t>(when), static_cast<std::uint64_t>(when),
                           LocalTime{2006, 1, 1 + when / 2000, 10, 0, 0}.Key()};
            const std::string address = "10." + std::to_string(i / 65536) + "." +
                                        std::to_string((i / 256) % 256) + "." +
                                        std::to_string(i % 256);
            run.Sighting(address, "Own" + std::to_string(i));
            run.Sighting(address, "Pair" + std::to_string(i / 2));
            if (i % 30 == 0 || i == 0) {
                run.Finding(address, "Aimbot", "Own" + std::to_string(i));
            }
        }
        run.EndLog(log, 1000000);
        WriteRun(path, run);
    }
    std::string error;
    auto history = History::Open(path, History::Mode::ReadOnly, &error);
    ASSERT_TRUE(history) << error;
    EvidenceIndex all;
    ASSERT_TRUE(history->Load(all, &error)) << error;
    DataStore store;
    AddEvidenceToTables(store, all);
    ASSERT_GT(all.FindingCount(), static_cast<std::size_t>(kMaxCheaters));
    const Identities whole = Identities::Build(store, {});
    // The first address was seen last: past the records, its finding is still answered.
    for (const std::string query : {"10.0.0.0", "own0", "pair0", "10.0.136.1", "pair17000"}) {
        HistoryAnswer part;
        ASSERT_EQ(AnswerFromHistory(*history, {}, {query, false}, part, &error),
                  HistoryAnswerStatus::Answered)
            << error;
        EXPECT_EQ(Answer(part.Found, part.Evidence, query), Answer(whole, all, query)) << query;
    }
    EXPECT_NE(Answer(whole, all, "10.0.0.0").find("Own0: Aimbot (found)"), std::string::npos);
    HistoryAnswer flagged;
    ASSERT_EQ(AnswerFromHistory(*history, {}, {"", true}, flagged, &error),
              HistoryAnswerStatus::Answered);
    EXPECT_EQ(FlaggedText(flagged.Found), FlaggedText(whole));
}

// More findings than the cheater table and those kept beyond it hold: the answer builds
// the tables twice, the second time with the evidence of the addresses shown. The ban
// list's answer, which lets the evidence go, must keep it for that second time.
TEST(HistoryIdentities, PastEveryLimitOfTheFindingsTheBanListsAnswerHoldsThemAll) {
    TempDir dir;
    const std::string path = dir / "history.sqlite3";
    constexpr int kFindings = kMaxCheaters + kMaxExtraFindings + 20;
    {
        RunEvidence run;
        const int log = run.BeginLog("/logs/Server-1.log", 11, 0);
        for (int i = 0; i < kFindings; ++i) {
            const auto line = static_cast<std::uint64_t>(i) + 1;
            run.Current = {log, line, line * 80, LocalTime{2006, 1, 1, 10, 0, 0}.Key()};
            std::string address = "10.";
            address += std::to_string(i / 65536) + "." + std::to_string((i / 256) % 256) + ".";
            address += std::to_string(i % 256);
            std::string pair = "Pair";
            pair += std::to_string(i / 2);
            run.Sighting(address, pair);
            run.Finding(address, "Aimbot", pair);
        }
        run.EndLog(log, static_cast<std::uint64_t>(kFindings) * 80 + 80);
        WriteRun(path, run);
    }
    std::string error;
    auto history = History::Open(path, History::Mode::ReadOnly, &error);
    ASSERT_TRUE(history) << error;
    HistoryAnswer shown;
    ASSERT_EQ(AnswerFromHistory(*history, {}, {"", true}, shown, &error),
              HistoryAnswerStatus::Answered)
        << error;
    HistoryAnswer bare;
    ASSERT_EQ(AnswerFromHistory(*history, {}, {"", true, true}, bare, &error),
              HistoryAnswerStatus::Answered)
        << error;
    ASSERT_GT(shown.Found.MissedFindings(), 0);
    EXPECT_EQ(bare.Found.MissedFindings(), shown.Found.MissedFindings());
    EXPECT_EQ(bare.Found.Findings().size(), shown.Found.Findings().size());
    EXPECT_EQ(FlaggedText(bare.Found), FlaggedText(shown.Found));
    EXPECT_EQ(bare.Evidence.FindingCount(), 0u);
}

TEST(HistoryIdentities, ReadOnlyWhatTheQuestionNeeds) {
    TempDir dir;
    const std::string path = dir / "history.sqlite3";
    WriteHistory(path);
    std::string error;
    auto history = History::Open(path, History::Mode::ReadOnly, &error);
    ASSERT_TRUE(history) << error;
    HistoryAnswer answer;
    ASSERT_EQ(AnswerFromHistory(*history, {}, {"name599_0", false}, answer, &error),
              HistoryAnswerStatus::Answered);
    // One address's own name: its identity's sightings, not the whole history's.
    EXPECT_GT(answer.Evidence.SightingCount(), 0u);
    EXPECT_LT(answer.Evidence.SightingCount(), 100u);
    EXPECT_EQ(answer.Found.AddressCount(), 601) << "600 and the one without an address";
}

TEST(HistoryIdentities, AnEmptyHistoryAnswersNothing) {
    TempDir dir;
    const std::string path = dir / "history.sqlite3";
    std::string error;
    ASSERT_TRUE(History::Open(path, History::Mode::ReadWrite, &error)) << error;
    auto history = History::Open(path, History::Mode::ReadOnly, &error);
    ASSERT_TRUE(history) << error;
    HistoryAnswer answer;
    ASSERT_EQ(AnswerFromHistory(*history, {}, {"10.", false}, answer, &error),
              HistoryAnswerStatus::Answered);
    EXPECT_EQ(answer.Found.IdentityCount(), 0);
}

} // namespace
} // namespace tovra
