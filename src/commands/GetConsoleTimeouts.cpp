/*
 * Runs the shared report command with the detail-text report and the console-timeout marker. Each
 * kept line goes to ParseActorLine with that marker, and GetConsoleTimeouts then asks for a file
 * and writes it.
 */
#include "commands/GetConsoleTimeouts.h"

#include "commands/ReportCommand.h"

namespace tovra {

FirstStep GetConsoleTimeoutsFirstStep(DataStore& store, Reporter& reporter,
                                      const std::string& logDirectory) {
    return RunReportCommand(
        store, reporter, logDirectory, kDetailTextReport, kCouldNotOpenZakmLog, kConsoleTimeoutMarker,
        [&](std::string_view line) { ParseActorLine(store, line, kConsoleTimeoutMarker); });
}

CommandResult GetConsoleTimeouts(DataStore& store, Host& host, const std::string& logDirectory) {
    return AskAndWrite(host, GetConsoleTimeoutsFirstStep(store, host, logDirectory));
}

} // namespace tovra
