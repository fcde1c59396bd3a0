/*
 * Runs the shared report command over the logs with the keybind report layout and kKeybindMarker.
 * KeybindLines handles each kept line.
 */
#include "commands/GetAllKeybindInfo.h"

#include "commands/ReportCommand.h"

namespace tovra {

FirstStep GetAllKeybindInfoFirstStep(DataStore& store, Reporter& reporter,
                                     const std::string& logDirectory) {
    return RunReportCommand(store, reporter, logDirectory, kKeybindReport, kCouldNotOpenZakmLog,
                            kKeybindMarker, KeybindLines(store, kKeybindMarker));
}

CommandResult GetAllKeybindInfo(DataStore& store, Host& host, const std::string& logDirectory) {
    // host serves both as the first step's Reporter and as the asker of the file name.
    return AskAndWrite(host, GetAllKeybindInfoFirstStep(store, host, logDirectory));
}

} // namespace tovra
