#include "commands/GetCorruptPackages.h"

#include "commands/CommandSkeleton.h"
#include "reports/CorruptPackageReport.h"
#include "reports/PackageTable.h"
#include "reports/ReportCommon.h"
#include <string>

namespace tovra {

CommandResult GetCorruptPackages(DataStore& store, Host& host) {
    std::string badNumber;
    return RunLogCommand(
        store, host, RunStart::ClearAll, kCorruptPackageOpenFailure,
        MarkerSet{kCorruptPackageMarker},
        [&] {
            host.SetProgressPosition(Progress::Sort, 0);
            ResetPackageTable(store);
        },
        [&](std::string_view line) {
            std::string_view bad;
            if (ParseCorruptPackageLine(store, line, bad)) {
                return true;
            }
            badNumber = bad; // copied: the line is gone once the loop has closed its file
            return false;
        },
        [&](bool completed) -> CommandResult {
            if (!completed) {
                host.ShowMessage(NotAnIntegerMessage(badNumber), kErrorCaption, Buttons::Ok);
                return {Outcome::Ended, {}};
            }
            ReportDroppedCorruptPackages(store, host);
            return WriteCorruptPackageReport(store, host, store.PackageEntryCount());
        });
}

} // namespace tovra
