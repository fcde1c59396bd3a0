#include "commands/GetConsoleTimeouts.h"

#include "commands/CommandSkeleton.h"
#include "reports/ActorReport.h"

namespace tovra {

CommandResult GetConsoleTimeouts(DataStore& store, Host& host) {
    return RunLogCommand(
        store, host, RunStart::ClearAll, kZakmOpenFailure, MarkerSet{kConsoleTimeoutMarker},
        [&] {
            ResetActorTable(store);
            host.SetProgressPosition(Progress::Sort, 0);
        },
        [&](std::string_view line) { ParseActorLine(store, line, kConsoleTimeoutMarker); },
        [&](bool) {
            ReportDroppedActors(store, host);
            return WriteActorReport(store, host, store.ActorEntryCount());
        });
}

} // namespace tovra
