// The ".log" files of the log directory.
#pragma once

#include "platform/Host.h"
#include "store/DataStore.h"

#include <string>
#include <string_view>

namespace tovra {

// Lists the files of store.LogDirectory whose names end in exactly ".log" or ".LOG"
// into store.LogFiles (full paths), sorted by name compared after ASCII upper-casing
// (ties in plain byte order), shows their number in M_FileCount and returns it. At most
// kMaxLogFiles are listed; when more match, one message says how many were left out.
int CountLogFiles(DataStore& store, Host& host);

// The start of a run over the log files that adds to the imported data (the parse run
// and the CTF pass): both progress bars to 0, M_FileCount emptied, the last run's
// players and cheaters dropped (ResetParseRunCounts), the log files listed anew.
// Returns their number.
int StartRunOverImportedData(DataStore& store, Host& host);

// True when name ends in exactly ".log" or ".LOG".
bool HasLogExtension(std::string_view name);

// The order in which log files are processed.
bool LogFileNameLess(std::string_view a, std::string_view b);

} // namespace tovra
