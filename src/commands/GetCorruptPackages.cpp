/*
 * Reads corrupt-package lines from the logs into the package table, starting from cleared data,
 * and returns the corrupt-package report as its output step. A line that ParseCorruptPackageLine
 * rejects stops the loop, and the command ends with a not-an-integer message instead of a report.
 */
#include "commands/GetCorruptPackages.h"

#include "commands/CommandSkeleton.h"
#include "reports/CorruptPackageReport.h"
#include "reports/PackageTable.h"
#include "reports/ReportCommon.h"
#include "text/Messages.h"
#include <string>

namespace tovra {

FirstStep GetCorruptPackagesFirstStep(DataStore& store, Reporter& reporter,
                                      const std::string& logDirectory) {
    // Outlives the loop so that finish can name the text that stopped it.
    std::string badNumber;
    return RunLogCommand(
        store, reporter, logDirectory, RunStart::ClearAll, kCorruptPackageOpenFailure,
        MarkerSet{kCorruptPackageMarker},
        [&] {
            // Runs once before any line, and again after a stop, because this command starts with
            // ClearAll.
            reporter.SetProgressPosition(Progress::Sort, 0);
            ResetPackageTable(store);
        },
        [&](std::string_view line) {
            std::string_view bad;
            if (ParseCorruptPackageLine(store, line, bad)) {
                // true keeps the loop going to the next line.
                return true;
            }
            badNumber = bad; // copied: the line is gone once the loop has closed its file
            // false ends ForEachLogLine early, and the finish step receives completed as false.
            return false;
        },
        [&](bool completed) -> FirstStep {
            if (!completed) {
                // No output step follows, so AskAndWrite passes Ended on without asking for a
                // file.
                reporter.ShowMessage(NotAnIntegerMessage(badNumber), kErrorCaption, Buttons::Ok);
                return {Outcome::Ended, std::nullopt};
            }
            ReportDroppedCorruptPackages(store, reporter);
            // The outcome stays NoOutput because the output step is present; the package count is
            // taken now, after every line was read.
            return FirstStep{
                Outcome::NoOutput,
                ReportOutput(kSavePackageDetails, kPackageFilter, kPackageExt,
                             CorruptPackageReportContent(store, store.PackageEntryCount()))};
        });
}

CommandResult GetCorruptPackages(DataStore& store, Host& host, const std::string& logDirectory) {
    return AskAndWrite(host, GetCorruptPackagesFirstStep(store, host, logDirectory));
}

} // namespace tovra
