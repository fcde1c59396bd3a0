// Misc > "Get Open Connections": asks for one server log, counts its
// "NetComeGo: Open " lines per client address and writes the counts, sorted by address,
// to a storage file.
#pragma once

#include "commands/CommandResult.h"
#include "platform/Host.h"
#include "store/DataStore.h"

#include <string>

namespace tovra {

// How the command asks for the server log.
inline const FileRequest kServerLogRequest{FileUse::ServerLogToRead,
                                           "Select the Server Log File to parse",
                                           "Log files (*.log)|*.LOG", false};

// Both steps, asking for the server log first and the storage file in between.
CommandResult GetOpenConnections(DataStore& store, Host& host);

// The first step with the server log given: its "NetComeGo: Open " lines counted.
FirstStep CountOpenConnections(Reporter& reporter, const std::string& serverLog);

} // namespace tovra
