// Cratewise > "Get Known Cheat Packages": the players of the
// "[Cheat Package Info]" lines, grouped by package.
#pragma once

#include "logs/SavePrompt.h"
#include "platform/Host.h"
#include "store/DataStore.h"

namespace tovra {

CommandResult GetKnownCheatPackages(DataStore& store, Host& host);

} // namespace tovra
