// Cratewise > "Get Corrupt Packages": the detail sets of the
// "[Corrupt Package Info]" runs, grouped by package. A count that is not a whole number
// ends the command with its message.
#pragma once

#include "commands/CommandResult.h"
#include "platform/Host.h"
#include "store/DataStore.h"

namespace tovra {

// The first step: reads the logs of logDirectory and reports what did not fit.
FirstStep GetCorruptPackagesFirstStep(DataStore& store, Reporter& reporter,
                                      const std::string& logDirectory);

// Both steps, asking for the file name in between.
CommandResult GetCorruptPackages(DataStore& store, Host& host, const std::string& logDirectory);

} // namespace tovra
