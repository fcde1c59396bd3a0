#include "commands/SaveImportedPlayerListData.h"

#include "playerlist/PlayerListWriter.h"

namespace tovra {

CommandResult SaveImportedPlayerListData(DataStore& store, Host& host) {
    const std::vector<int> order =
        SortPlayers(store, host, store.PlayerCount, store.NewPlayerCount());
    return WritePlayerList(store, host, order);
}

} // namespace tovra
