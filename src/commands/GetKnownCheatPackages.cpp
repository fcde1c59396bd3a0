/*
 * Reports the players of each package named on the cheat package lines of a log directory, then
 * lets the full command write that report to a file the user names.
 */
#include "commands/GetKnownCheatPackages.h"

#include "commands/ReportCommand.h"
#include "reports/CheatPackageReport.h"

namespace tovra {

FirstStep GetKnownCheatPackagesFirstStep(DataStore& store, Reporter& reporter,
                                         const std::string& logDirectory) {
    // The store starts with all data cleared, so only this run's lines fill the package table.
    return RunReportCommand(store, reporter, logDirectory, kPackageReport, kCheatPackageOpenFailure,
                            kCheatPackageMarker,
                            [&](std::string_view line) { ParseCheatPackageLine(store, line); });
}

CommandResult GetKnownCheatPackages(DataStore& store, Host& host, const std::string& logDirectory) {
    return AskAndWrite(host, GetKnownCheatPackagesFirstStep(store, host, logDirectory));
}

} // namespace tovra
