// `tovra watch`: follows a log directory as the server writes it and prints an alert
// the moment a player of a flagged identity connects or a new cheater finding is
// written.
#pragma once

#include "commands/CommandOutput.h"
#include "identities/Identities.h"

#include <string>
#include <vector>

namespace tovra {

struct WatchOptions {
    std::string Dir;
    std::vector<std::string> Imports;
    int MaxNameSpread = kDefaultMaxNameSpread;
    bool Json = false;
    double PollSeconds = 0;
    std::vector<std::string> Exec;
    std::string History;
    bool NoHistory = false;
};

// Runs the watch until SIGINT or SIGTERM. Exit status 0 when stopped so, 1 when a player
// list failed to import or the history could not be read or written, 2 when the log
// directory cannot be read or disappears.
int RunWatch(const WatchOptions& options, const CommandOutput& output);

} // namespace tovra
