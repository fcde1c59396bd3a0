// Cratewise > "Get Players with Unknown Packages": the players of
// the "[Unknown Package Info]" lines, grouped by package.
#pragma once

#include "logs/SavePrompt.h"
#include "platform/Host.h"
#include "store/DataStore.h"

namespace tovra {

CommandResult GetPlayersWithUnknownPackages(DataStore& store, Host& host);

} // namespace tovra
