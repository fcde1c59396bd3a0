#include "commands/ImportPlayerListFile.h"

#include "playerlist/PlayerListImport.h"
#include "text/Text.h"

namespace tovra {

int ImportPlayerListFile(DataStore& store, Host& host) {
    host.SetBusyCursor(true);
    const int imported = ImportPlayerList(store, host);
    host.SetBusyCursor(false);
    host.Show(Shown::CheaterCount, IntToStr(store.ImportedCheaterCount()));
    host.Show(Shown::PlayerCount, IntToStr(store.PlayerCount()));
    return imported;
}

int ImportPlayerListFile(DataStore& store, Host& host, const std::string& path) {
    host.SetBusyCursor(true);
    const int imported = ImportPlayerList(store, host, path);
    host.SetBusyCursor(false);
    host.Show(Shown::CheaterCount, IntToStr(store.ImportedCheaterCount()));
    host.Show(Shown::PlayerCount, IntToStr(store.PlayerCount()));
    return imported;
}

} // namespace tovra
