// Cratewise > "Get Known Cheat Packages": the players of the
// "[Cheat Package Info]" lines, grouped by package.
#pragma once

#include "commands/CommandResult.h"
#include "platform/Host.h"
#include "store/DataStore.h"

namespace tovra {

// The first step: reads the logs of logDirectory and reports what did not fit.
FirstStep GetKnownCheatPackagesFirstStep(DataStore& store, Reporter& reporter,
                                         const std::string& logDirectory);

// Both steps, asking for the file name in between.
CommandResult GetKnownCheatPackages(DataStore& store, Host& host, const std::string& logDirectory);

} // namespace tovra
