/*
 * Reports the players of each unknown package found on the marked lines of a log directory, then
 * writes that report to a file the user names.
 */
#include "commands/GetPlayersWithUnknownPackages.h"

#include "commands/ReportCommand.h"
#include "reports/UnknownPackageReport.h"

namespace tovra {

FirstStep GetPlayersWithUnknownPackagesFirstStep(DataStore& store, Reporter& reporter,
                                                 const std::string& logDirectory) {
    // Uses the same package table and save dialog as the cheat package command; only the marker,
    // the line handler and the open failure text differ.
    return RunReportCommand(store, reporter, logDirectory, kPackageReport, kCouldNotOpenZakmLog,
                            kUnknownPackageMarker,
                            [&](std::string_view line) { ParseUnknownPackageLine(store, line); });
}

CommandResult GetPlayersWithUnknownPackages(DataStore& store, Host& host,
                                            const std::string& logDirectory) {
    return AskAndWrite(host, GetPlayersWithUnknownPackagesFirstStep(store, host, logDirectory));
}

} // namespace tovra
