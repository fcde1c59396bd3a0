// Cratewise > "Get Console Timeouts": the players of the "[Console Timeout]" lines,
// grouped by the detail text at the end of each line.
#pragma once

#include "commands/CommandResult.h"
#include "platform/Host.h"
#include "store/DataStore.h"

namespace tovra {

// The first step: reads the logs of logDirectory and reports what did not fit.
FirstStep GetConsoleTimeoutsFirstStep(DataStore& store, Reporter& reporter,
                                      const std::string& logDirectory);

// Both steps, asking for the file name in between.
CommandResult GetConsoleTimeouts(DataStore& store, Host& host, const std::string& logDirectory);

} // namespace tovra
