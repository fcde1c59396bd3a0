/*
 * Runs one parse over the logs: the last run's findings are cleared while imported players and
 * cheaters stay, and each line ForEachLogLine passes with the classifier's markers goes to
 * ParseLogLine. Then the records that found no room are reported once, and the players are sorted
 * and written.
 */
#include "detect/ParseRun.h"

#include "detect/ParseLogLine.h"
#include "logs/LogFileList.h"
#include "logs/PerFileLoop.h"
#include "playerlist/DroppedRecords.h"
#include "playerlist/PlayerListWriter.h"

namespace tovra {

CommandResult ParseCratewiseLogs1Click(DataStore& store, Host& host) {
    // The imported players and cheaters stay; the last run's findings go.
    if (StartRunOverImportedData(store, host) < 0) {
        return {Outcome::Ended, {}};
    }

    DroppedRecords dropped;
    ForEachLogLine(store, host, kZakmOpenFailure, ClassifierMarkers(),
                   [&](std::string_view line) { ParseLogLine(store, host, line, dropped); });
    ReportDroppedRecords(host, dropped);

    const std::vector<int> order =
        SortPlayers(store, host, store.PlayerCount(), store.NewPlayerCount());
    return WritePlayerList(store, host, order);
}

} // namespace tovra
