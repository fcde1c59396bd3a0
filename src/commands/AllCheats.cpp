#include "commands/AllCheats.h"

#include "commands/CommandSkeleton.h"
#include "reports/ActorReport.h"

namespace tovra {

CommandResult AllCheats(DataStore& store, Host& host) {
    return RunLogCommand(
        store, host, RunStart::ClearAll, kZakmOpenFailure, MarkerSet{kAllCheatsMarker},
        [&] {
            ResetActorTable(store);
            host.SetProgressPosition(Progress::Sort, 0);
        },
        [&](std::string_view line) { ParseActorLine(store, line, kAllCheatsMarker); },
        [&](bool) {
            ReportDroppedActors(store, host);
            return WriteActorReport(store, host, store.ActorEntryCount());
        });
}

} // namespace tovra
