#include "commands/GetKnownCheatPackages.h"

#include "commands/CommandSkeleton.h"
#include "reports/CheatPackageReport.h"
#include "reports/PackageTable.h"
#include "text/Messages.h"

namespace tovra {

FirstStep GetKnownCheatPackagesFirstStep(DataStore& store, Reporter& reporter,
                                         const std::string& logDirectory) {
    return RunLogCommand(
        store, reporter, logDirectory, RunStart::ClearAll, kCheatPackageOpenFailure,
        MarkerSet{kCheatPackageMarker},
        [&] {
            reporter.SetProgressPosition(Progress::Sort, 0);
            ResetPackageTable(store);
        },
        [&](std::string_view line) { ParseCheatPackageLine(store, line); },
        [&](bool) {
            ReportDroppedPackagePlayers(store, reporter);
            return FirstStep{
                Outcome::NoOutput,
                ReportOutput(kSavePackageInfo, kPackageFilter, kPackageExt,
                             PackagePlayerReportContent(store, store.PackageEntryCount()))};
        });
}

CommandResult GetKnownCheatPackages(DataStore& store, Host& host, const std::string& logDirectory) {
    return AskAndWrite(host, GetKnownCheatPackagesFirstStep(store, host, logDirectory));
}

} // namespace tovra
