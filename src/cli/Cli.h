// The `tovra` command line: one subcommand per menu item, running the same command
// code as the window with the dialogs answered from options.
#pragma once

#include <cstdio>

namespace tovra::cli {

// Exit status: 0 when the output was written (or the command writes none), 1 when it
// could not be written or the command ended with its own error, 2 for a usage error.
int RunCli(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

} // namespace tovra::cli
