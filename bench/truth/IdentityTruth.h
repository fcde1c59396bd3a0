// Generated servers whose truth is known: who is behind each address. They measure how
// well the identities find people: the share of linked address pairs that are one
// person (precision), the share of one person's address pairs that are linked
// (recall), and the largest identity.
//
// Two kinds of server:
//  - personal names: most players keep names of their own, a few popular names and
//    "Player" are shared by strangers, some players come from several addresses, and
//    some of those rename once;
//  - a small shared pool: every address is seen under 1 to 2N - 1 names drawn from a
//    small pool of syllable names (like bench/make-corpus --names N), so strangers
//    share names all the time.
// Both plant alts: pairs of addresses of one player that share a name no one else
// uses, one address of each pair with a finding of its own.
#pragma once

#include "identities/Identities.h"
#include "store/DataStore.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tovra::bench {

enum class ServerKind { PersonalNames, SharedPool };

struct TruthOptions {
    ServerKind kind = ServerKind::PersonalNames;
    int addresses = 20000;
    int namesPerAddress = 15;  // shared pool: N
    int plantedAlts = 20;      // pairs of one player's addresses sharing a unique name
    int popularNames = 30;     // personal names: how many popular names strangers share (1-30)
    double renameShare = 0.25; // personal names: players on 3+ addresses who rename once
    std::uint64_t seed = 1;
};

struct TruthServer {
    DataStore store; // as a parse run leaves it
    // By address value: the player behind it.
    std::vector<std::pair<std::uint32_t, int>> personOf; // sorted by value
    // The planted pairs, by address value; the first of each has a finding.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> alts;
};

TruthServer MakeTruthServer(const TruthOptions& options);

struct TruthScore {
    double precision = 1; // linked pairs that are one person
    double recall = 1;    // one person's pairs that are linked
    long long linkedPairs = 0;
    long long truePairs = 0;
    int largestIdentity = 0;
    int identities = 0;
    int altsLinked = 0;  // planted pairs in one identity
    int altsFlagged = 0; // planted pairs whose second address is flagged through the first
};

TruthScore Score(const TruthServer& server, const Identities& identities);

} // namespace tovra::bench
