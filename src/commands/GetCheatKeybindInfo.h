// Cratewise > "Get Cheat Keybind Info": the key bindings of the "[Cheat Keybind Info]"
// lines, grouped by client address.
#pragma once

#include "logs/SavePrompt.h"
#include "platform/Host.h"
#include "store/DataStore.h"

namespace tovra {

CommandResult GetCheatKeybindInfo(DataStore& store, Host& host);

} // namespace tovra
