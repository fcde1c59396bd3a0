// `tovra who` and `tovra identities`: the identities of the tables that a parse run
// would build, looked up or written as CSV.
#pragma once

#include "identities/Identities.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace tovra::cli {

struct IdentityOptions {
    std::string Dir;                  // empty: no log directory is read
    std::vector<std::string> Imports; // player lists, imported in this order
    IdentityRules Rules;
    std::string Query;  // who
    std::string Output; // identities
};

class CliHost;

// The identities of the tables as "parse" leaves them before it writes its list: the
// player lists imported in order, then every line of the log directory. Nothing when a
// list fails to import (its message shown): identities without it would be wrong.
std::optional<Identities> BuildIdentities(const IdentityOptions& options, CliHost& host);

// Prints every identity that matches the query. Exit status 0 when something
// matched; 1 when nothing did ("no player matches QUERY" on err) or a player list
// failed to import.
int RunWho(const IdentityOptions& options, std::FILE* out, std::FILE* err);

// Writes every identity as CSV to the output file. Exit status 0 when it was written,
// 1 when it could not be or a player list failed to import (then nothing is written).
int RunIdentitiesExport(const IdentityOptions& options, std::FILE* out, std::FILE* err);

} // namespace tovra::cli
