// `tovra who` and `tovra identities`: the identities of the tables that a parse run
// would build, looked up or written as CSV.
#pragma once

#include "identities/Identities.h"

#include <cstdio>
#include <string>
#include <vector>

namespace tovra::cli {

struct IdentityOptions {
    std::string Dir;                  // empty: no log directory is read
    std::vector<std::string> Imports; // player lists, imported in this order
    int MaxNameSpread = kDefaultMaxNameSpread;
    std::string Query;  // who
    std::string Output; // identities
};

// The command line of `who` or `identities` (argv[1]): its options, then the command.
// Exit status 2 for a usage error or an input that cannot be read.
int RunIdentityCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

// Prints every identity that matches the query. Exit status 0 when something
// matched, 1 when nothing did.
int RunWho(const IdentityOptions& options, std::FILE* out, std::FILE* err);

// Writes every identity as CSV to the output file. Exit status 0 when it was written,
// 1 when it could not be.
int RunIdentitiesExport(const IdentityOptions& options, std::FILE* out, std::FILE* err);

} // namespace tovra::cli
