// `tovra history`: the numbers of the history, and forgetting its old evidence.
#pragma once

#include "commands/CommandOutput.h"

#include <cstdio>
#include <string>

namespace tovra {

struct HistoryOptions {
    std::string Path;         // the history file
    bool Stats = false;       // print its numbers
    std::string ForgetBefore; // YYYY-MM-DD: drop the evidence older than that day
};

// Exit status 0 when done, 1 when the history could not be read or written, 2 for a
// day that is no date.
int RunHistory(const HistoryOptions& options, const CommandOutput& output);

} // namespace tovra
