// `tovra watch`: follows a log directory as the server writes it and prints an alert
// the moment a player of a flagged identity connects or a new cheater finding is
// written.
#pragma once

#include <cstdio>

namespace tovra::cli {

// Runs `tovra watch` with argv[1] == "watch". Exit status 0 when stopped by SIGINT or
// SIGTERM, 1 when a player list failed to import, 2 for a usage error or when the log
// directory cannot be read or disappears.
int RunWatchCommand(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

// The usage of `tovra watch` (for `tovra watch --help` and `tovra --help`).
void PrintWatchUsage(std::FILE* to);
extern const char* const kWatchSynopsis;

} // namespace tovra::cli
