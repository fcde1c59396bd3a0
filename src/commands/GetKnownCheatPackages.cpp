#include "commands/GetKnownCheatPackages.h"

#include "commands/CommandSkeleton.h"
#include "reports/CheatPackageReport.h"
#include "reports/PackageTable.h"

namespace tovra {

FirstStep GetKnownCheatPackagesFirstStep(DataStore& store, Host& host,
                                         const std::string& logDirectory) {
    return RunLogCommand(
        store, host, logDirectory, RunStart::ClearAll, kCheatPackageOpenFailure,
        MarkerSet{kCheatPackageMarker},
        [&] {
            host.SetProgressPosition(Progress::Sort, 0);
            ResetPackageTable(store);
        },
        [&](std::string_view line) { ParseCheatPackageLine(store, line); },
        [&](bool) {
            ReportDroppedPackagePlayers(store, host);
            return FirstStep{Outcome::NoOutput,
                             PackagePlayerReportOutput(store, store.PackageEntryCount())};
        });
}

CommandResult GetKnownCheatPackages(DataStore& store, Host& host, const std::string& logDirectory) {
    return AskAndWrite(host, GetKnownCheatPackagesFirstStep(store, host, logDirectory));
}

} // namespace tovra
