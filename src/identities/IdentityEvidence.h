// The identities with their evidence: the history's sightings and findings as table
// records for building them, and the forms that show where and when each address,
// name and finding was read (text for people, the JSON document for programs).
#pragma once

#include "evidence/Evidence.h"
#include "identities/Identities.h"
#include "store/DataStore.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

// Adds every sighting and finding of index that the tables lack to store, as a parse
// run would have read them: a name to each record of its address (a new record for an
// address not held), a finding unless the same address and cheat type is held. In the
// order first seen. The tables' capacities hold: the findings past the cheater
// table's are kept beyond it (ExtraCheaters), as a run keeps them.
// With takeAddress, only the sightings of the addresses it takes.
void AddEvidenceToTables(DataStore& store, const EvidenceIndex& index,
                         const std::function<bool(std::string_view address)>& takeAddress = {});

// DescribeIdentity with the evidence: under each address its first and last sighting
// and each name's count, first and last; under each finding its first and last
// evidence ("imported" for one without):
//   Identity 1: 1 address, flagged
//     192.168.1.20      Kilo
//       first seen Server-2006-01-14.log:3, 2006-01-14 20:12:40
//       last seen Server-2006-01-14.log:9, 2006-01-14 20:20:00
//       Kilo: seen 2 times, first Server-2006-01-14.log:3, 2006-01-14 20:12:40, last ...
//     finding 192.168.1.20    Kilo: Aimbot (found)
//       first Server-2006-01-14.log:24, 2006-01-14 20:13:05
//       last Server-2006-01-14.log:24, 2006-01-14 20:13:05
std::string DescribeIdentityWithEvidence(const Identities& identities, int identity,
                                         const EvidenceIndex& evidence);

// The JSON document of the given identities (UTF-8, one line, LF at its end):
// {"identities":[{"id":N,"flagged":bool,"addresses":[...],"findings":[...],"links":[...]}]}
std::string IdentitiesJson(const Identities& identities, const std::vector<int>& which,
                           const EvidenceIndex& evidence);

// The first and last sighting of each address as CSV fields (ShownEvidence; empty when
// none), for the columns first_seen and last_seen.
std::string SightingField(const Evidence* evidence);

} // namespace tovra
