// `tovra who`: the identities that hold a matching address or name, with their
// evidence.
#pragma once

#include "commands/CommandOutput.h"
#include "commands/IdentityAnswer.h"

namespace tovra {

// Prints every identity that matches the query, from the history, the logs of Dir
// and the imports, with the evidence of each address, name and finding. Exit status 0
// when something matched; 1 when nothing did ("no player matches QUERY" on err), a
// player list failed to import or the history could not be read or written.
int RunWho(const IdentityOptions& options, const CommandOutput& output);

} // namespace tovra
