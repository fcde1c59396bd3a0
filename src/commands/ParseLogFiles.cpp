#include "commands/ParseLogFiles.h"

#include "commands/CommandSkeleton.h"
#include "detect/ParseLogLine.h"
#include "playerlist/DroppedRecords.h"
#include "playerlist/PlayerListWriter.h"

namespace tovra {

FirstStep ParseLogFilesFirstStep(DataStore& store, Reporter& reporter,
                                 const std::string& logDirectory) {
    DroppedRecords dropped;
    return RunLogCommand(
        store, reporter, logDirectory, RunStart::KeepImported, kZakmOpenFailure,
        ClassifierMarkers(), [] {},
        [&](std::string_view line) { ParseLogLine(store, reporter, line, dropped); },
        [&](bool) {
            ReportDroppedRecords(reporter, dropped);
            const std::vector<int> order =
                SortPlayers(store, reporter, store.PlayerCount(), store.NewPlayerCount());
            return FirstStep{Outcome::NoOutput,
                             PlayerListOutput(PlayerListContent(store, reporter, order))};
        });
}

CommandResult ParseLogFiles(DataStore& store, Host& host, const std::string& logDirectory) {
    return AskAndWrite(host, ParseLogFilesFirstStep(store, host, logDirectory));
}

} // namespace tovra
