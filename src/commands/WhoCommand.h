// `tovra who` and `tovra identities`: the identities of the tables that a parse run
// would build, looked up or written as CSV.
#pragma once

#include "history/Evidence.h"
#include "identities/HistoryIdentities.h"
#include "identities/Identities.h"

#include <cstdio>
#include <memory>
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
    // The history read (and, with Dir, written); empty for none.
    std::string HistoryPath;
    bool Json = false; // who: the JSON document instead of text
};

// The identities of the tables as "parse" leaves them before it writes its list (the
// player lists imported in order, then the log directory with the history), with the
// evidence of the history and of this run.
struct BuiltIdentities {
    Identities Found;
    EvidenceIndex Evidence;
    bool HistoryFailed = false; // the history could not be read or written (said so)
};

class CliHost;

// Nothing when a list fails to import or the directory cannot be listed (the message
// has been shown): identities without them would be wrong. With a question and
// neither a directory nor an import, only the identities it needs are read from the
// history (HistoryIdentities.h): the others hold their addresses and links only. With
// addressSpansOnly the evidence holds no more than each address's first and last
// sighting (EvidenceIndex::KeepAddressSpansOnly), let go of before the identities are
// built.
std::optional<BuiltIdentities> BuildIdentities(const IdentityOptions& options, CliHost& host,
                                               const HistoryQuestion* question = nullptr,
                                               bool addressSpansOnly = false);
// The same on the heap, for a caller that disposes of it as ProcessEnd.h says; null
// where BuildIdentities gives nothing.
std::unique_ptr<BuiltIdentities> BuildOwnedIdentities(const IdentityOptions& options, CliHost& host,
                                                      const HistoryQuestion* question = nullptr,
                                                      bool addressSpansOnly = false);

// Prints every identity that matches the query, from the history, the logs of Dir
// and the imports, with the evidence of each address, name and finding. Exit status 0
// when something matched; 1 when nothing did ("no player matches QUERY" on err), a
// player list failed to import or the history could not be read or written.
int RunWho(const IdentityOptions& options, std::FILE* out, std::FILE* err);

// Writes every identity as CSV to the output file. Exit status 0 when it was written,
// 1 when it could not be or a player list failed to import (then nothing is written).
int RunIdentitiesExport(const IdentityOptions& options, std::FILE* out, std::FILE* err);

} // namespace tovra::cli
