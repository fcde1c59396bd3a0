// Cratewise > "Get Cheat Keybind Info": the key bindings of the "[Cheat Keybind Info]"
// lines, grouped by client address.
#pragma once

#include "commands/CommandResult.h"
#include "platform/Host.h"
#include "store/DataStore.h"

namespace tovra {

// The first step: reads the logs of logDirectory and reports what did not fit.
FirstStep GetCheatKeybindInfoFirstStep(DataStore& store, Reporter& reporter,
                                       const std::string& logDirectory);

// Both steps, asking for the file name in between.
CommandResult GetCheatKeybindInfo(DataStore& store, Host& host, const std::string& logDirectory);

} // namespace tovra
