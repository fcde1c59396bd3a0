// `tovra bans`: the addresses with a cheater finding denied in the server's own ban
// list (--ini), or written as entries to paste (--output).
#pragma once

#include "bans/IniBans.h"
#include "commands/CommandOutput.h"
#include "commands/IdentityAnswer.h"

#include <cstdio>
#include <string>

namespace tovra {

struct BanOptions {
    IdentityOptions Source; // --dir, --import, --max-name-spread
    bool Linked = false;    // every address of a flagged identity
    int Max = kDefaultMaxBans;
    int First = 1; // --output: the index of the first entry
    std::string Output;
    std::string Ini;
};

// Exit status 0 when the file was written or needed no change, 1 when the ini was
// refused or a file could not be read or written (or a player list failed to import).
int RunBans(const BanOptions& options, const CommandOutput& output);

} // namespace tovra
