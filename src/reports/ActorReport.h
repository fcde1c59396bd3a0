// "Get Console Timeouts" and "All Cheats": the players of the lines that carry a
// marker, grouped by the detail text at the end of each line.
#pragma once

#include "output/SaveFile.h"
#include "platform/Host.h"
#include "reports/ReportCommon.h"
#include "store/DataStore.h"

#include <string_view>

namespace tovra {

inline constexpr std::string_view kConsoleTimeoutMarker = "[Console Timeout]";
// A prefix: it matches "[Cheat Keybind Info]", "[Cheat Package Info]" and every other
// tag that begins with it.
inline constexpr std::string_view kAllCheatsMarker = "[Cheat";

// Handles one line as read (with its line end). A line with marker anywhere in it has
// the form "<tag> <name>, <address>:<port>, <dir>\<word> <detail text>"; the detail
// text is what follows the first blank after the first backslash of the third field
// (the whole third field without a backslash or blank), without the line end. The pair
// (name, address) is added to the record of the detail text (created when new) unless a
// pair of the record already holds the name or the address. A name and its address
// always stay together; a line whose name and address are both empty adds no pair.
// Other lines are ignored.
void ParseActorLine(DataStore& store, std::string_view line, std::string_view marker);

// Empties ActorEntries, its index and the count of what did not fit.
void ResetActorTable(DataStore& store);

// Shows the message about detail texts and players that did not fit, if any.
void ReportDroppedActors(DataStore& store, Reporter& reporter);

// The bytes of the report of records 0 to count - 1 (saved as "Save Package Info"):
// the detail text, one line of "name address; " pairs, then an empty line.
FileContent ActorReportContent(const DataStore& store, int count);

} // namespace tovra
