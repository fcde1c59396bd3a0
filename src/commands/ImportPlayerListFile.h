// Player List > "Import Player List File".: the import under the busy
// cursor, then the imported cheater count and the player count shown. Returns what ImportPlayerList
// returns (-1 when it failed).
#pragma once

#include "logs/SavePrompt.h"
#include "platform/Host.h"
#include "store/DataStore.h"

namespace tovra {

int ImportPlayerListFile(DataStore& store, Host& host);

// The same with the file given, as the command line gives it.
int ImportPlayerListFile(DataStore& store, Host& host, const std::string& path);

} // namespace tovra
