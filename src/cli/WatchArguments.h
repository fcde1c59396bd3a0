// The options of `tovra watch`, read from the command line, and its usage.
#pragma once

#include "commands/WatchCommand.h"

#include <cstdio>

namespace tovra::cli {

// Reads the options after argv[1] == "watch" into options. Returns -1 when the watch is
// to run; otherwise the exit status, the usage error or the help printed: 2 for a usage
// error, 0 for --help.
int ReadWatchArguments(int argc, const char* const* argv, WatchOptions& options, std::FILE* out,
                       std::FILE* err);

// The usage of `tovra watch` (for `tovra watch --help` and `tovra --help`).
void PrintWatchUsage(std::FILE* to);
extern const char* const kWatchSynopsis;

} // namespace tovra::cli
