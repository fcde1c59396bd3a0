/*
 * Same as the all-keybind command but with kCheatKeybindMarker. That marker both picks the lines
 * read and is passed to KeybindLines, while the report layout, kKeybindReport, stays shared.
 */
#include "commands/GetCheatKeybindInfo.h"

#include "commands/ReportCommand.h"

namespace tovra {

FirstStep GetCheatKeybindInfoFirstStep(DataStore& store, Reporter& reporter,
                                       const std::string& logDirectory) {
    return RunReportCommand(store, reporter, logDirectory, kKeybindReport, kCouldNotOpenZakmLog,
                            kCheatKeybindMarker, KeybindLines(store, kCheatKeybindMarker));
}

CommandResult GetCheatKeybindInfo(DataStore& store, Host& host, const std::string& logDirectory) {
    return AskAndWrite(host, GetCheatKeybindInfoFirstStep(store, host, logDirectory));
}

} // namespace tovra
