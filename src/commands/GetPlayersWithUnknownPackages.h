// Cratewise > "Get Players with Unknown Packages": the players of
// the "[Unknown Package Info]" lines, grouped by package.
#pragma once

#include "commands/CommandResult.h"
#include "platform/Host.h"
#include "store/DataStore.h"

namespace tovra {

// The first step: reads the logs of logDirectory and reports what did not fit.
FirstStep GetPlayersWithUnknownPackagesFirstStep(DataStore& store, Reporter& reporter,
                                                 const std::string& logDirectory);

// Both steps, asking for the file name in between.
CommandResult GetPlayersWithUnknownPackages(DataStore& store, Host& host,
                                            const std::string& logDirectory);

} // namespace tovra
