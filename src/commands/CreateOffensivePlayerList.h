// CTFStats > "Create Offensive Player List": the frame of a CTF statistics pass. It
// prepares the counts and the progress like the parse run and reads every log file,
// but no line reaches its handler (its marker set is empty): it keeps nothing and
// writes no file.
#pragma once

#include "commands/CommandResult.h"
#include "platform/Host.h"
#include "store/DataStore.h"

namespace tovra {

// Passes over the logs of logDirectory.
CommandResult CreateOffensivePlayerList(DataStore& store, Reporter& reporter,
                                        const std::string& logDirectory);

} // namespace tovra
