#include "commands/GetPlayersWithUnknownPackages.h"

#include "commands/CommandSkeleton.h"
#include "reports/PackageTable.h"
#include "reports/UnknownPackageReport.h"
#include "text/Messages.h"

namespace tovra {

FirstStep GetPlayersWithUnknownPackagesFirstStep(DataStore& store, Reporter& reporter,
                                                 const std::string& logDirectory) {
    return RunLogCommand(
        store, reporter, logDirectory, RunStart::ClearAll, kCouldNotOpenZakmLog,
        MarkerSet{kUnknownPackageMarker},
        [&] {
            reporter.SetProgressPosition(Progress::Sort, 0);
            ResetPackageTable(store);
        },
        [&](std::string_view line) { ParseUnknownPackageLine(store, line); },
        [&](bool) {
            ReportDroppedPackagePlayers(store, reporter);
            return FirstStep{
                Outcome::NoOutput,
                ReportOutput(kSavePackageInfo, kPackageFilter, kPackageExt,
                             PackagePlayerReportContent(store, store.PackageEntryCount()))};
        });
}

CommandResult GetPlayersWithUnknownPackages(DataStore& store, Host& host,
                                            const std::string& logDirectory) {
    return AskAndWrite(host, GetPlayersWithUnknownPackagesFirstStep(store, host, logDirectory));
}

} // namespace tovra
