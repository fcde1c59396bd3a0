// The server-tool reports of the "Cratewise" menu.
#pragma once

#include "logs/SavePrompt.h"
#include "platform/Host.h"
#include "store/DataStore.h"

#include <string_view>

namespace tovra {

CommandResult GetAllPackageInfo1Click(DataStore& store, Host& host); // unknown packages
CommandResult CorruptPackages1Click(DataStore& store, Host& host);
CommandResult GetKnownCheatPackages(DataStore& store, Host& host);
CommandResult GetKebindInfo1Click(DataStore& store, Host& host);     // all keybinds
CommandResult GetBadKeyBindInfo1Click(DataStore& store, Host& host); // cheat keybinds
// "Get Console Timeouts" and "All Cheats"; sender is the menu item's component name,
// "GetConsoleTimeouts1" or "AllCheats1".
CommandResult GetActorInfo1Click(DataStore& store, Host& host, std::string_view sender);

} // namespace tovra
