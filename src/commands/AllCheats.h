// Cratewise > "All Cheats": the players of the "[Cheat..." lines,
// grouped by the detail text at the end of each line.
#pragma once

#include "logs/SavePrompt.h"
#include "platform/Host.h"
#include "store/DataStore.h"

namespace tovra {

CommandResult AllCheats(DataStore& store, Host& host);

} // namespace tovra
