// "Clear All Data", which is also the start of every report.
#pragma once

#include "platform/Host.h"
#include "store/DataStore.h"

namespace tovra {

// Returns every table and count to the empty state, resets both progress measures and
// the shown texts, shows logDirectory and lists its log files anew. False when the
// directory could not be listed (the message has been shown).
bool ClearAllData(DataStore& store, Reporter& reporter, const std::string& logDirectory);

} // namespace tovra
