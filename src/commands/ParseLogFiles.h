// Player List > "Parse Log Files": every line of every log file through the
// classifier, added to the imported data, then the player list file.
#pragma once

#include "commands/CommandResult.h"
#include "platform/Host.h"
#include "store/DataStore.h"

namespace tovra {

// The first step: reads the logs of logDirectory and reports what did not fit.
FirstStep ParseLogFilesFirstStep(DataStore& store, Reporter& reporter,
                                 const std::string& logDirectory);

// Both steps, asking for the file name in between.
CommandResult ParseLogFiles(DataStore& store, Host& host, const std::string& logDirectory);

} // namespace tovra
