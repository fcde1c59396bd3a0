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

// Runs argv; with asUser >= 0, the child drops every privilege first and runs with
// that user id and group id (and no supplementary groups), as an ordinary user would.
ProcessResult RunProcess(const std::vector<std::string>& argv, int asUser = -1, int asGroup = -1);

// Runs the `tovra` binary of this build with the given arguments.
ProcessResult RunTovra(const std::vector<std::string>& args);

// The same as the user "nobody" (uid and gid from the user database, 65534 without
// it). Only root can change to it: check CanRunAsNobody first.
ProcessResult RunTovraAsNobody(const std::vector<std::string>& args);
bool CanRunAsNobody();
int NobodyUid();
int NobodyGid();

} // namespace tovra::testing
