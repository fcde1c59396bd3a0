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
    // The history read (and, with Dir, written); empty for none.
    std::string HistoryPath;
    bool Json = false; // who: the JSON document instead of text
};

// Prints every identity that matches the query, from the history, the logs of Dir
// and the imports, with the evidence of each address, name and finding. Exit status 0
// when something matched, 1 when nothing did, a player list failed to import or the
// history could not be read or written.
int RunWho(const IdentityOptions& options, std::FILE* out, std::FILE* err);

// Writes every identity as CSV to the output file. Exit status 0 when it was written,
// 1 when it could not be or a player list failed to import (then nothing is written).
int RunIdentitiesExport(const IdentityOptions& options, std::FILE* out, std::FILE* err);

} // namespace tovra::cli
