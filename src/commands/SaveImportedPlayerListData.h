// Player List > "Save Imported Player List Data": sorts and writes the
// tables as they stand.
#pragma once

#include "logs/SavePrompt.h"
#include "platform/Host.h"
#include "store/DataStore.h"

namespace tovra {

// The first step: reads the logs and reports what did not fit.
FirstStep SaveImportedPlayerListDataFirstStep(DataStore& store, Reporter& reporter);

// Both steps, asking for the file name in between.
CommandResult SaveImportedPlayerListData(DataStore& store, Host& host);

} // namespace tovra
