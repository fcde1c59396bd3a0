/*
 * Writes the players the tables already hold as a sorted player list file, without reading any
 * log.
 */
#include "commands/SaveImportedPlayerListData.h"

#include "playerlist/PlayerListWriter.h"

namespace tovra {

FirstStep SaveImportedPlayerListDataFirstStep(DataStore& store, Reporter& reporter) {
    // This is the same sort and content that a parse run produces at its end.
    const std::vector<int> order =
        SortPlayers(store, reporter, store.PlayerCount(), store.NewPlayerCount());
    return FirstStep{Outcome::NoOutput,
                     PlayerListOutput(PlayerListContent(store, reporter, order))};
}

CommandResult SaveImportedPlayerListData(DataStore& store, Host& host) {
    return AskAndWrite(host, SaveImportedPlayerListDataFirstStep(store, host));
}

} // namespace tovra
