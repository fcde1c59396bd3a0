// `tovra identities`: every identity as CSV, one row per address.
#pragma once

#include "commands/CommandOutput.h"
#include "commands/IdentityAnswer.h"

namespace tovra {

// Writes every identity as CSV to the output file. Exit status 0 when it was written,
// 1 when it could not be or a player list failed to import (then nothing is written).
int RunIdentitiesExport(const IdentityOptions& options, const CommandOutput& output);

} // namespace tovra
