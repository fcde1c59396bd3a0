// The shape of the report commands: a table emptied at the start, every marked line of
// every log handed to the report's line handler, what did not fit reported, the table
// written as the report. A report command names its table, its marker, its handler and
// the text of a log that cannot be opened; RunReportCommand does the rest.
#pragma once

#include "commands/CommandSkeleton.h"
#include "reports/ActorReport.h"
#include "reports/KeybindReport.h"
#include "reports/PackageTable.h"
#include "reports/ReportCommon.h"

#include <string>
#include <string_view>
#include <utility>

namespace tovra {

// A report's table as the report commands use it.
struct ReportTable {
    void (*Reset)(DataStore& store);                             // empties it
    void (*ReportDropped)(DataStore& store, Reporter& reporter); // says what did not fit
    FileContent (*Content)(const DataStore& store, int count);   // the report's bytes
    int (DataStore::*Count)() const;                             // its records
    std::string_view SaveTitle = kSavePackageInfo;               // the save dialog's title
};

// The players of each package.
inline constexpr ReportTable kPackageReport{ResetPackageTable, ReportDroppedPackagePlayers,
                                            PackagePlayerReportContent,
                                            &DataStore::PackageEntryCount};
// The players of each detail text (a console timeout, a cheat).
inline constexpr ReportTable kDetailTextReport{ResetActorTable, ReportDroppedActors,
                                               ActorReportContent, &DataStore::ActorEntryCount};
// The key bindings of each address.
inline constexpr ReportTable kKeybindReport{ResetKeybindTable, ReportDroppedKeybinds,
                                            KeybindReportContent, &DataStore::KeybindEntryCount};

// The first step of a report over the log files of logDirectory (RunLogCommand, starting
// with all data cleared): every line that holds marker goes to onLine; the output step
// writes table.
template <class OnLine>
FirstStep RunReportCommand(DataStore& store, Reporter& reporter, const std::string& logDirectory,
                           const ReportTable& table, std::string_view openFailureText,
                           std::string_view marker, OnLine&& onLine) {
    return RunLogCommand(
        store, reporter, logDirectory, RunStart::ClearAll, openFailureText, MarkerSet{marker},
        [&] {
            reporter.SetProgressPosition(Progress::Sort, 0);
            table.Reset(store);
        },
        std::forward<OnLine>(onLine),
        [&](bool) {
            table.ReportDropped(store, reporter);
            return FirstStep{Outcome::NoOutput,
                             ReportOutput(table.SaveTitle, kPackageFilter, kPackageExt,
                                          table.Content(store, (store.*table.Count)()))};
        });
}

} // namespace tovra
