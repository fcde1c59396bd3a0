// Player List > "Parse Log Files": every line of every log file through the
// classifier, added to the imported data, then the player list file.
#pragma once

#include "logs/SavePrompt.h"
#include "platform/Host.h"
#include "store/DataStore.h"

namespace tovra {

CommandResult ParseLogFiles(DataStore& store, Host& host);

} // namespace tovra
