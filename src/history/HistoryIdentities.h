// The identities a question needs, answered from the history alone without building
// them all: the addresses and names of every sighting are read without their evidence
// (two columns a row), which gives each name's spread and every link a name can make;
// the identities that hold a match are found by building only the addresses those
// links connect to a match (nothing is built twice when nothing matches), and only their
// addresses are read whole. The answer is the one Identities::Build gives over
// tables that hold the whole history (AddEvidenceToTables): the same identities, names,
// roles, findings, numbers and evidence for everything it shows, also where the tables
// are full (the addresses first seen have the records, the findings past the cheater
// table's capacity are kept beyond it, a record keeps its latest names).
#pragma once

#include "evidence/Evidence.h"
#include "history/History.h"
#include "identities/Identities.h"

#include <string>

namespace tovra {

// What the answer must show whole: the identities that hold a match of Query (the
// rules of SearchIdentities), and with Flagged those that hold a finding. With
// IdentitiesOnly the caller shows no evidence: it is let go as soon as the tables are
// filled, before the identities are built, and the answer holds none.
struct HistoryQuestion {
    std::string Query;
    bool Flagged = false;
    bool IdentitiesOnly = false;
};

struct HistoryAnswer {
    // Every address of the history; the identities that answer the question whole,
    // the others with the names that may link only.
    Identities Found;
    // The sightings of the addresses shown whole, and every finding.
    EvidenceIndex Evidence;
};

enum class HistoryAnswerStatus {
    Answered,
    // An address written two ways (its value under two texts): only building all the
    // tables gives the answer that merges them.
    NeedsWhole,
    Failed, // *error says why
};

HistoryAnswerStatus AnswerFromHistory(History& history, const IdentityRules& rules,
                                      const HistoryQuestion& question, HistoryAnswer& answer,
                                      std::string* error);

} // namespace tovra
