#include "commands/ImportPlayerListFile.h"

#include "playerlist/PlayerListImport.h"
#include "text/Text.h"

namespace tovra {

int ImportPlayerListFile1Click(DataStore& store, Host& host) {
    host.SetBusyCursor(true);
    const int imported = ImportPlayerList(store, host);
    host.SetBusyCursor(false);
    host.SetStatusText(StatusBox::M_CheaterCount, IntToStr(store.ImportedCheaterCount()));
    host.SetStatusText(StatusBox::M_Total_IPAddresses, IntToStr(store.PlayerCount));
    return imported;
}

} // namespace tovra
