#include "commands/ParseLogFiles.h"

#include "commands/CommandSkeleton.h"
#include "detect/ParseLogLine.h"
#include "playerlist/DroppedRecords.h"
#include "playerlist/PlayerListWriter.h"

namespace tovra {

FirstStep ParseLogFilesFirstStep(DataStore& store, Host& host, const std::string& logDirectory) {
    DroppedRecords dropped;
    return RunLogCommand(
        store, host, logDirectory, RunStart::KeepImported, kZakmOpenFailure, ClassifierMarkers(),
        [] {}, [&](std::string_view line) { ParseLogLine(store, host, line, dropped); },
        [&](bool) {
            ReportDroppedRecords(host, dropped);
            const std::vector<int> order =
                SortPlayers(store, host, store.PlayerCount(), store.NewPlayerCount());
            return FirstStep{Outcome::NoOutput, PlayerListOutput(store, host, order)};
        });
}

CommandResult ParseLogFiles(DataStore& store, Host& host, const std::string& logDirectory) {
    return AskAndWrite(host, ParseLogFilesFirstStep(store, host, logDirectory));
}

} // namespace tovra
