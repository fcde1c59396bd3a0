// Misc > "Get Open Connections": asks for one server log, counts its
// "NetComeGo: Open " lines per client address and writes the counts, sorted by address,
// to a storage file.
#pragma once

#include "logs/SavePrompt.h"
#include "platform/Host.h"
#include "store/DataStore.h"

namespace tovra {

CommandResult GetOpenConnections(DataStore& store, Host& host);

} // namespace tovra
