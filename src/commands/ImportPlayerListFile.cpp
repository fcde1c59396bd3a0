/*
 * Imports the chosen player list, if there is one, and then always shows the counts, even when no
 * file was given or the import failed.
 */
#include "commands/ImportPlayerListFile.h"

#include "playerlist/PlayerListImport.h"

namespace tovra {

int ImportPlayerListFile(DataStore& store, Reporter& reporter,
                         const std::optional<std::string>& path) {
    const int imported = path ? ImportPlayerList(store, reporter, *path) : 0;
    ShowImportedCounts(store, reporter);
    return imported;
}

} // namespace tovra
