#include "commands/SaveImportedPlayerListData.h"

#include "playerlist/PlayerListWriter.h"

namespace tovra {

FirstStep SaveImportedPlayerListDataFirstStep(DataStore& store, Host& host) {
    const std::vector<int> order =
        SortPlayers(store, host, store.PlayerCount(), store.NewPlayerCount());
    return FirstStep{Outcome::NoOutput, PlayerListOutput(store, host, order)};
}

CommandResult SaveImportedPlayerListData(DataStore& store, Host& host) {
    return AskAndWrite(host, SaveImportedPlayerListDataFirstStep(store, host));
}

} // namespace tovra
