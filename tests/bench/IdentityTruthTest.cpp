// The identities on generated servers whose truth is known (bench/truth): bounded,
// the same whatever the order of the tables, planted alts linked and flagged, and
// people found on a server of personal names.
#include "truth/IdentityTruth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace tovra {
namespace {

using bench::MakeTruthServer;
using bench::ServerKind;
using bench::TruthOptions;
using bench::TruthServer;

// The identities as sets of address values, so that two builds can be compared
// whatever their numbering.
std::set<std::vector<std::uint32_t>> Partition(const Identities& ids) {
    std::set<std::vector<std::uint32_t>> sets;
    for (int identity = 0; identity < ids.IdentityCount(); ++identity) {
        std::vector<std::uint32_t> values;
        for (const int address : ids.AddressesOfIdentity(identity)) {
            values.push_back(ids.AddressValue(address));
        }
        sets.insert(values);
    }
    return sets;
}

// The same records in the opposite order.
DataStore Reversed(const DataStore& store) {
    DataStore reversed;
    for (std::size_t i = store.Players.size(); i-- > 0;) {
        PlayerRecord record = store.Players[i];
        std::reverse(record.Names.begin(), record.Names.end());
        reversed.Players.Add(std::move(record));
    }
    for (std::size_t i = store.Cheaters.size(); i-- > 0;) {
        reversed.Cheaters.Add(store.Cheaters[i]);
    }
    return reversed;
}

TEST(IdentityTruth, ASharedPoolServerStaysBoundedWithItsAltsLinkedAndFlagged) {
    TruthOptions options;
    options.kind = ServerKind::SharedPool;
    options.addresses = 6000;
    const TruthServer server = MakeTruthServer(options);
    // The bound alone (every name seen from enough of what it joins), and with the
    // default rules.
    for (const IdentityRules rules :
         {IdentityRules{.MaxIdentity = 50, .MinNameShare = 0},
          IdentityRules{.MaxIdentity = 8, .MinNameShare = 0}, IdentityRules{}}) {
        const int bound = rules.MaxIdentity;
        const Identities ids = Identities::Build(server.store, rules);
        const bench::TruthScore score = bench::Score(server, ids);
        EXPECT_LE(score.largestIdentity, bound);
        EXPECT_EQ(score.altsLinked, options.plantedAlts) << bound;
        EXPECT_EQ(score.altsFlagged, options.plantedAlts) << bound;
        // Names that would have overgrown an identity say so.
        int tooWidespread = 0;
        for (int name = 0; name < ids.NameCount(); ++name) {
            tooWidespread += ids.Role(name) == NameRole::TooWidespread ? 1 : 0;
        }
        if (rules.MinNameShare == 0) {
            EXPECT_GT(tooWidespread, 0) << bound;
        }
    }
    // Without the rules the names chain thousands of strangers together.
    const Identities unbounded =
        Identities::Build(server.store, {.MaxIdentity = 1 << 30, .MinNameShare = 0});
    EXPECT_GT(bench::Score(server, unbounded).largestIdentity, 1000);
}

TEST(IdentityTruth, TheSameIdentitiesWhateverTheOrderOfTheTables) {
    for (const ServerKind kind : {ServerKind::SharedPool, ServerKind::PersonalNames}) {
        TruthOptions options;
        options.kind = kind;
        options.addresses = 4000;
        const TruthServer server = MakeTruthServer(options);
        EXPECT_EQ(Partition(Identities::Build(server.store)),
                  Partition(Identities::Build(Reversed(server.store))));
    }
}

TEST(IdentityTruth, APersonalNamesServerIsToldApartIntoItsPlayers) {
    TruthOptions options;
    options.kind = ServerKind::PersonalNames;
    options.addresses = 20000;
    const TruthServer server = MakeTruthServer(options);
    const bench::TruthScore score = bench::Score(server, Identities::Build(server.store));
    EXPECT_GE(score.precision, 0.97);
    EXPECT_GE(score.recall, 0.75);
    EXPECT_EQ(score.altsLinked, options.plantedAlts);
    EXPECT_EQ(score.altsFlagged, options.plantedAlts);
}

} // namespace
} // namespace tovra
