// Runs a program and collects its exit status and output, for tests of the command
// line.
#pragma once

#include <string>
#include <vector>

namespace tovra::testing {

struct ProcessResult {
    int exitCode = -1; // -1 when the process did not exit normally
    int signal = 0;    // the signal that ended it, if any
    std::string out;
    std::string err;
};

ProcessResult RunProcess(const std::vector<std::string>& argv);

// Runs the `tovra` binary of this build with the given arguments.
ProcessResult RunTovra(const std::vector<std::string>& args);

} // namespace tovra::testing
