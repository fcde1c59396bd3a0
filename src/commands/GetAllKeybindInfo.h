// Cratewise > "Get All Keybind Info": the key bindings of the "[Keybind Info]"
// lines, grouped by client address.
#pragma once

#include "commands/CommandResult.h"
#include "platform/Host.h"
#include "store/DataStore.h"

namespace tovra {

// The first step: reads the logs of logDirectory and reports what did not fit.
FirstStep GetAllKeybindInfoFirstStep(DataStore& store, Reporter& reporter,
                                     const std::string& logDirectory);

// Both steps, asking for the file name in between.
CommandResult GetAllKeybindInfo(DataStore& store, Host& host, const std::string& logDirectory);

} // namespace tovra
