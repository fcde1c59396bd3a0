// Inputs for the reliability tests: for every command of the command line, log files
// (or a player list) whose output is large, so that a fault can hit it mid-file.
#pragma once

#include "support/TempDir.h"

#include <string>
#include <vector>

namespace tovra::testing {

struct CommandCase {
    std::string Name;         // the command line's command
    std::string OutputName;   // the file name given to --output, as it is written
    std::string DirectoryOut; // a name for --output that the command writes as given
    // Writes the command's input into dir (logs into dir/logs/, a player list or a server
    // log into dir/) with about items findings, and returns the arguments of a run that
    // writes output.
    std::vector<std::string> (*Prepare)(const TempDir& dir, int items, const std::string& output);
};

// Every command that writes an output file.
const std::vector<CommandCase>& OutputCommands();

// The dotted address of a number, 10.x.y.z.
std::string AddressOf(int i);

} // namespace tovra::testing
