// Player List > "Save Imported Player List Data": sorts and writes the
// tables as they stand.
#pragma once

#include "commands/CommandResult.h"
#include "platform/Host.h"
#include "store/DataStore.h"

namespace tovra {

// The first step: sorts the players as the tables hold them (no log is read) and
// returns the output step of the player list file.
FirstStep SaveImportedPlayerListDataFirstStep(DataStore& store, Reporter& reporter);

// Both steps, asking for the file name in between.
CommandResult SaveImportedPlayerListData(DataStore& store, Host& host);

} // namespace tovra
