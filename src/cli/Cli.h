// The `tovra` command line: one subcommand per menu item, running the same command
// code as the window with the dialogs answered from options.
#pragma once

#include <cstdio>

namespace tovra::cli {

// Exit status: 0 when the output was written (or the command writes none), 1 when it
// could not be written or the command ended with its own error, 2 for a usage error.
int RunCli(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

// Set by a program that ends as soon as RunCli returns: the tables a command filled are
// then left to the system, which takes them back with the process, instead of being
// freed one record at a time (tens of milliseconds with full tables, after the output
// is written). Off by default, for callers that run many commands in one process.
void SetProcessEndsAfterRun(bool ends);

} // namespace tovra::cli
