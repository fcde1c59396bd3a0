// Identities as text for people and for spreadsheets, in UTF-8.
#pragma once

#include "evidence/Evidence.h"
#include "identities/Identities.h"

#include <string>
#include <vector>

namespace tovra {

// A name as shown: its UTF-8 form, and for a name that links nothing although it was
// seen from several addresses, why and from how many ("Player (common name: 14
// addresses)", "Vexy (too widespread to link here: 37 addresses)").
std::string ShownName(const Identities& identities, int name);

// The names of an address as shown, joined by ", ".
std::string ShownNamesOf(const Identities& identities, int address);

// A finding as shown: "NAME: CHEAT TYPE (imported)" or "(found)".
std::string ShownFinding(const Identities& identities, int finding);

// The whole identity, numbered from 1, on lines ending in LF:
//   Identity 2: 2 addresses, flagged
//     10.0.0.7          Vex, Vexy
//     10.0.0.9          Vexy, Player (common name: 12 addresses)
//     finding 10.0.0.7        Vex: Aimbot (imported)
//     linked by Vexy (2 addresses): 10.0.0.7, 10.0.0.9
std::string DescribeIdentity(const Identities& identities, int identity);

// RFC 4180 CSV of the given identities, one row per address under a header row:
// identity (numbered from 1), address, names (joined by "; "), findings (joined by
// "; "). Lines end in CR LF. With evidence, two more columns: first_seen and last_seen,
// the address's first and last sighting ("Server-2006-01-14.log:24, 2006-01-14
// 20:13:05"; empty when none is known).
std::string IdentitiesCsv(const Identities& identities, const std::vector<int>& which,
                          const EvidenceIndex* evidence = nullptr);

// A field quoted when it holds a comma, a quote, CR or LF, quotes doubled.
std::string CsvField(std::string_view text);

} // namespace tovra
