// The help of the command line (`tovra --help`, `tovra COMMAND --help`), its usage
// errors, and its man page, all made from the declared options (CommandOptions.h).
#pragma once

#include "commands/CommandTable.h"

#include <cstdio>
#include <string>

namespace tovra::cli {

void PrintUsage(std::FILE* to);
void PrintCommandUsage(std::FILE* to, const CommandEntry& command);

// "tovra: TEXT", a blank line and the usage on err; returns the exit status 2.
int UsageError(std::FILE* err, const std::string& text);

// The man page tovra(1) in roff, for `tovra --generate man`.
std::string ManPage();

} // namespace tovra::cli
