#include "commands/ImportPlayerListFile.h"

#include "playerlist/PlayerListImport.h"
#include "text/Text.h"

namespace tovra {

int ImportPlayerListFile(DataStore& store, Host& host, const std::optional<std::string>& path) {
    host.SetBusyCursor(true);
    const int imported = path ? ImportPlayerList(store, host, *path) : 0;
    host.SetBusyCursor(false);
    host.Show(Shown::CheaterCount, IntToStr(store.ImportedCheaterCount()));
    host.Show(Shown::PlayerCount, IntToStr(store.PlayerCount()));
    return imported;
}

} // namespace tovra
