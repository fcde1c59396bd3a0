#include "commands/AllCheats.h"

#include "commands/CommandSkeleton.h"
#include "reports/ActorReport.h"

namespace tovra {

FirstStep AllCheatsFirstStep(DataStore& store, Host& host, const std::string& logDirectory) {
    return RunLogCommand(
        store, host, logDirectory, RunStart::ClearAll, kZakmOpenFailure,
        MarkerSet{kAllCheatsMarker},
        [&] {
            ResetActorTable(store);
            host.SetProgressPosition(Progress::Sort, 0);
        },
        [&](std::string_view line) { ParseActorLine(store, line, kAllCheatsMarker); },
        [&](bool) {
            ReportDroppedActors(store, host);
            return FirstStep{Outcome::NoOutput, ActorReportOutput(store, store.ActorEntryCount())};
        });
}

CommandResult AllCheats(DataStore& store, Host& host, const std::string& logDirectory) {
    return AskAndWrite(host, AllCheatsFirstStep(store, host, logDirectory));
}

} // namespace tovra
