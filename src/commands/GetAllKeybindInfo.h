// Cratewise > "Get All Keybind Info": the key bindings of the "[Keybind Info]"
// lines, grouped by client address.
#pragma once

#include "logs/SavePrompt.h"
#include "platform/Host.h"
#include "store/DataStore.h"

namespace tovra {

CommandResult GetAllKeybindInfo(DataStore& store, Host& host);

} // namespace tovra
