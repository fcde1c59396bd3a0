// The player list file: the sort that precedes every write, the writer, and "Save
// Imported Player List Data".
#pragma once

#include "logs/SavePrompt.h"
#include "platform/Host.h"
#include "store/DataStore.h"

namespace tovra {

CommandResult SaveImportedData1Click(DataStore& store, Host& host);

} // namespace tovra
