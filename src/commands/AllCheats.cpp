#include "commands/AllCheats.h"

#include "commands/CommandSkeleton.h"
#include "reports/ActorReport.h"
#include "text/Messages.h"

namespace tovra {

FirstStep AllCheatsFirstStep(DataStore& store, Reporter& reporter,
                             const std::string& logDirectory) {
    return RunLogCommand(
        store, reporter, logDirectory, RunStart::ClearAll, kCouldNotOpenZakmLog,
        MarkerSet{kAllCheatsMarker},
        [&] {
            ResetActorTable(store);
            reporter.SetProgressPosition(Progress::Sort, 0);
        },
        [&](std::string_view line) { ParseActorLine(store, line, kAllCheatsMarker); },
        [&](bool) {
            ReportDroppedActors(store, reporter);
            return FirstStep{Outcome::NoOutput,
                             ReportOutput(kSavePackageInfo, kPackageFilter, kPackageExt,
                                          ActorReportContent(store, store.ActorEntryCount()))};
        });
}

CommandResult AllCheats(DataStore& store, Host& host, const std::string& logDirectory) {
    return AskAndWrite(host, AllCheatsFirstStep(store, host, logDirectory));
}

} // namespace tovra
