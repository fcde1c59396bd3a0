#include "commands/GetPlayersWithUnknownPackages.h"

#include "commands/CommandSkeleton.h"
#include "reports/PackageTable.h"
#include "reports/UnknownPackageReport.h"

namespace tovra {

CommandResult GetPlayersWithUnknownPackages(DataStore& store, Host& host) {
    return RunLogCommand(
        store, host, RunStart::ClearAll, kZakmOpenFailure, MarkerSet{kUnknownPackageMarker},
        [&] {
            host.SetProgressPosition(Progress::Sort, 0);
            ResetPackageTable(store);
        },
        [&](std::string_view line) { ParseUnknownPackageLine(store, line); },
        [&](bool) {
            ReportDroppedPackagePlayers(store, host);
            return WritePackagePlayerReport(store, host, store.PackageEntryCount());
        });
}

} // namespace tovra
