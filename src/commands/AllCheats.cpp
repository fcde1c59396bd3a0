/*
 * Runs the "All Cheats" report: RunReportCommand reads the log directory and hands each line to
 * ParseActorLine with the All Cheats marker. AllCheats passes the resulting first step to
 * AskAndWrite.
 */
#include "commands/AllCheats.h"

#include "commands/ReportCommand.h"

namespace tovra {

FirstStep AllCheatsFirstStep(DataStore& store, Reporter& reporter,
                             const std::string& logDirectory) {
    return RunReportCommand(
        store, reporter, logDirectory, kDetailTextReport, kCouldNotOpenZakmLog, kAllCheatsMarker,
        [&](std::string_view line) { ParseActorLine(store, line, kAllCheatsMarker); });
}

CommandResult AllCheats(DataStore& store, Host& host, const std::string& logDirectory) {
    return AskAndWrite(host, AllCheatsFirstStep(store, host, logDirectory));
}

} // namespace tovra
