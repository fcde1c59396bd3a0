// The shape every log-reading command shares, in one place: start (clear all data, or
// keep the imported data), empty the command's table, read every log through the
// command's line handler, report what did not fit, return the output step (the front
// end writes the file). A command file fills in these steps and nothing else.
#pragma once

#include "commands/ClearAllData.h"
#include "commands/CommandResult.h"
#include "logs/LogFileList.h"
#include "logs/MarkerSet.h"
#include "logs/PerFileLoop.h"
#include "platform/Host.h"
#include "store/DataStore.h"

#include <string>
#include <string_view>

namespace tovra {

// How a log-reading command starts: a report clears all data, the parse run and the
// CTF pass keep the imported data.
enum class RunStart { ClearAll, KeepImported };

// What a stopped run leaves: the parse run and the CTF pass keep the imported data and
// drop what the run found (the counts shown say so); a report empties its table again.
void DropStoppedRun(DataStore& store, Reporter& reporter, RunStart start);

// The first step of a command over the log files of logDirectory, in order: start (a directory that
// cannot be listed ends the command), reset(), every line of every log that may hold one of markers
// to onLine (a handler returning false ends the loop), then finish(completed), which reports what
// did not fit and returns the output step. The front end runs the second step: the
// window asks for the file name with its dialog, the command line takes --output.
// A stop request honoured on the way ends the command with Outcome::Stopped and the
// tables as DropStoppedRun leaves them.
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
    FirstStep first = reporter.Stop().StopRequested() ? FirstStep{} : finish(completed);
    if (reporter.Stop().StopRequested()) {
        if (start == RunStart::ClearAll) {
            reset();
        }
        DropStoppedRun(store, reporter, start);
        return {Outcome::Stopped, std::nullopt};
    }
    return first;
}

} // namespace tovra
