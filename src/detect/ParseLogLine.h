// The log-line classifier of "Parse Log Files": anti-cheat detection blocks and
// bracket-tagged findings become cheater records, "Client IP " lines player records
// with the names seen for each address.
#pragma once

#include "logs/MarkerSet.h"
#include "platform/Host.h"
#include "playerlist/DroppedRecords.h"
#include "store/DataStore.h"

#include <string_view>

namespace tovra {

// Classifies one log line (with its line end) by the first of the ten markers it holds,
// in a fixed order (the "#### - " detection block lines, the bracket-tagged findings,
// "Client IP "), and records what it finds. A line without a marker costs three byte
// scans and allocates nothing. Findings and addresses that no longer fit are noted in dropped.
void ParseLogLine(DataStore& store, Reporter& reporter, std::string_view line,
                  DroppedRecords& dropped);

// True when ParseLogLine takes the line as a connection (a "Client IP " line that
// holds none of the markers tested before it): the line that adds a name to a player.
bool IsConnectionLine(std::string_view line);

// The ten markers of the classifier: ParseLogLine ignores every line without one.
const MarkerSet& ClassifierMarkers();
// The same with the lines that carry a time stamp, for a run that gathers evidence.
const MarkerSet& ClassifierMarkersWithTimes();

// The address of a "Client IP " line: the text after "Client IP " up to the first ":".
std::string_view ExtractClientIP(std::string_view line);

// The player name of a "Client IP " line: the line from its 6th character (7th when
// it holds "[ZKs]") up to its last "]".
std::string_view ExtractPlayerName(std::string_view line);

} // namespace tovra
