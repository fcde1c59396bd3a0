// Player List > "Import Player List File": the import of the file the front end chose,
// under the busy cursor, then the imported cheater count and the player count shown.
#pragma once

#include "platform/Host.h"
#include "store/DataStore.h"

#include <optional>
#include <string>

namespace tovra {

// Imports the player list at path (nothing is read when the user gave no file) and shows
// the counts. Returns what ImportPlayerList returns (-1 when it failed), 0 without a file.
int ImportPlayerListFile(DataStore& store, Reporter& reporter,
                         const std::optional<std::string>& path);

} // namespace tovra
