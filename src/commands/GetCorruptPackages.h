// Cratewise > "Get Corrupt Packages": the detail sets of the
// "[Corrupt Package Info]" runs, grouped by package. A count that is not a whole number
// ends the command with its message.
#pragma once

#include "logs/SavePrompt.h"
#include "platform/Host.h"
#include "store/DataStore.h"

namespace tovra {

CommandResult GetCorruptPackages(DataStore& store, Host& host);

} // namespace tovra
