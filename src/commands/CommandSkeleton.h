// The shape every log-reading command shares, in one place: start (clear all data, or
// keep the imported data), empty the command's table, read every log through the
// command's line handler, report what did not fit, return the output step (the front
// end writes the file). A command file fills in these steps and nothing else.
#pragma once

#include "commands/ClearAllData.h"
#include "commands/CommandResult.h"
#include "logs/MarkerSet.h"
#include "logs/PerFileLoop.h"
#include "platform/Host.h"
#include "store/DataStore.h"

#include <string>
#include <string_view>

namespace tovra {

// The start of a run over the log files that adds to the imported data (the parse run
// and the CTF pass): both progress measures to 0, the log file count emptied, the last run's
// players and cheaters dropped (ResetParseRunCounts), the log files of logDirectory listed
// anew. Returns their number, or -1 when the directory cannot be listed.
int StartRunOverImportedData(DataStore& store, Reporter& reporter, const std::string& logDirectory);

// How a log-reading command starts: a report clears all data, the parse run and the
// CTF pass keep the imported data.
enum class RunStart { ClearAll, KeepImported };

// The first step of a command over the log files of logDirectory, in order: start (a directory that
// cannot be listed ends the command), reset(), every line of every log that may hold one of markers
// to onLine (a handler returning false ends the loop), then finish(completed), which reports what
// did not fit and returns the output step. The front end runs the second step: the
// window asks for the file name with its dialog, the command line takes --output.
template <class Reset, class OnLine, class Finish>
FirstStep RunLogCommand(DataStore& store, Reporter& reporter, const std::string& logDirectory,
                        RunStart start, std::string_view openFailureText, const MarkerSet& markers,
                        Reset&& reset, OnLine&& onLine, Finish&& finish) {
    const bool listed = start == RunStart::ClearAll
                            ? ClearAllData(store, reporter, logDirectory)
                            : StartRunOverImportedData(store, reporter, logDirectory) >= 0;
    if (!listed) {
        return {Outcome::Ended, std::nullopt};
    }
    reset();
    const bool completed = ForEachLogLine(store, reporter, openFailureText, markers, onLine);
    return finish(completed);
}

} // namespace tovra
