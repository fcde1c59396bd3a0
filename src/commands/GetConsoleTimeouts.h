// Cratewise > "Get Console Timeouts": the players of the "[Console Timeout]" lines,
// grouped by the detail text at the end of each line.
#pragma once

#include "logs/SavePrompt.h"
#include "platform/Host.h"
#include "store/DataStore.h"

namespace tovra {

CommandResult GetConsoleTimeouts(DataStore& store, Host& host);

} // namespace tovra
