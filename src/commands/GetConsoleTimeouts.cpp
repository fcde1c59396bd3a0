#include "commands/GetConsoleTimeouts.h"

#include "commands/CommandSkeleton.h"
#include "reports/ActorReport.h"
#include "text/Messages.h"

namespace tovra {

FirstStep GetConsoleTimeoutsFirstStep(DataStore& store, Reporter& reporter,
                                      const std::string& logDirectory) {
    return RunLogCommand(
        store, reporter, logDirectory, RunStart::ClearAll, kCouldNotOpenZakmLog,
        MarkerSet{kConsoleTimeoutMarker},
        [&] {
            ResetActorTable(store);
            reporter.SetProgressPosition(Progress::Sort, 0);
        },
        [&](std::string_view line) { ParseActorLine(store, line, kConsoleTimeoutMarker); },
        [&](bool) {
            ReportDroppedActors(store, reporter);
            return FirstStep{Outcome::NoOutput,
                             ReportOutput(kSavePackageInfo, kPackageFilter, kPackageExt,
                                          ActorReportContent(store, store.ActorEntryCount()))};
        });
}

CommandResult GetConsoleTimeouts(DataStore& store, Host& host, const std::string& logDirectory) {
    return AskAndWrite(host, GetConsoleTimeoutsFirstStep(store, host, logDirectory));
}

} // namespace tovra
