// "Get All Keybind Info" and "Get Cheat Keybind Info": the key bindings of the lines
// that carry a marker, grouped by client address.
#pragma once

#include "logs/SaveFile.h"
#include "platform/Host.h"
#include "reports/ReportCommon.h"
#include "store/DataStore.h"

#include <string_view>

namespace tovra {

inline constexpr std::string_view kKeybindMarker = "[Keybind Info]";
inline constexpr std::string_view kCheatKeybindMarker = "[Cheat Keybind Info]";

// Handles one line as read (with its line end). A line with marker anywhere in it has
// the form "<tag> <name>, <address>:<port>, <binding>"; the record of the address is
// created when new (with the name of this line, which later lines never change), and
// the binding (the rest of the line, stored with CR LF as its line end whatever the log
// used) is added unless the record holds it already or holds kMaxBindings bindings.
// An empty binding is never added. Other lines are ignored.
void ParseKeybindLine(DataStore& store, std::string_view line, std::string_view marker);

// Empties KeybindEntries, its index and the count of what did not fit.
void ResetKeybindTable(DataStore& store);

// Shows the message about addresses that did not fit, if any.
void ReportDroppedKeybinds(DataStore& store, Reporter& reporter);

// The bytes of the report of records 0 to count - 1 (saved as "Save Package Info"):
// "<address>, <name>:", the bindings one per line, then an empty line.
FileContent KeybindReportContent(const DataStore& store, int count);

} // namespace tovra
