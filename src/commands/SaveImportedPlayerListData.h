// Player List > "Save Imported Player List Data": sorts and writes the
// tables as they stand.
#pragma once

#include "logs/SavePrompt.h"
#include "platform/Host.h"
#include "store/DataStore.h"

namespace tovra {

CommandResult SaveImportedPlayerListData(DataStore& store, Host& host);

} // namespace tovra
