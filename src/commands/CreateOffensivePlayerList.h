// CTFStats > "Create Offensive Player List": the frame of a CTF
// statistics pass. It prepares the window and the counts like the parse run and reads
// every line of every log file, but keeps nothing from them and writes no file.
#pragma once

#include "logs/SavePrompt.h"
#include "platform/Host.h"
#include "store/DataStore.h"

namespace tovra {

inline constexpr std::string_view kCtfOpenFailure = "Could not open a CTF log file. FileName: ";

// Reads the logs of logDirectory.
CommandResult CreateOffensivePlayerList(DataStore& store, Reporter& reporter,
                                        const std::string& logDirectory);

} // namespace tovra
