#include "commands/ImportPlayerListFile.h"

#include "playerlist/PlayerListImport.h"
#include "text/Text.h"

namespace tovra {

int ImportPlayerListFile(DataStore& store, Reporter& reporter,
                         const std::optional<std::string>& path) {
    const int imported = path ? ImportPlayerList(store, reporter, *path) : 0;
    reporter.Show(Shown::CheaterCount, IntToStr(store.ImportedCheaterCount()));
    reporter.Show(Shown::PlayerCount, IntToStr(store.PlayerCount()));
    return imported;
}

} // namespace tovra
