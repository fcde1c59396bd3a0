// The identities the command line answers with (who, identities, bans): built from the
// player lists, the logs and the history as a parse run would leave the tables, or, for
// a question the history alone can answer, read from the history without the tables.
#pragma once

#include "evidence/Evidence.h"
#include "history/HistoryIdentities.h"
#include "identities/Identities.h"
#include "platform/Host.h"
#include "store/DataStore.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovra {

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

// Nothing when a list fails to import or the directory cannot be listed (the message
// has been shown): identities without them would be wrong. With a question and
// neither a directory nor an import, only the identities it needs are read from the
// history (HistoryIdentities.h): the others hold their addresses and links only. With
// addressSpansOnly the evidence holds no more than each address's first and last
// sighting (EvidenceIndex::KeepAddressSpansOnly), let go of before the identities are
// built.
std::optional<BuiltIdentities> BuildIdentities(const IdentityOptions& options, Reporter& reporter,
                                               const HistoryQuestion* question = nullptr,
                                               bool addressSpansOnly = false);
// The same on the heap, for a caller that disposes of it as ProcessEnd.h says; null
// where BuildIdentities gives nothing.
std::unique_ptr<BuiltIdentities> BuildOwnedIdentities(const IdentityOptions& options,
                                                      Reporter& reporter,
                                                      const HistoryQuestion* question = nullptr,
                                                      bool addressSpansOnly = false);

// The identities of tables as they are (the window's, the watch's, or those a command
// line's run has filled): every front end's answer from tables goes through here.
Identities AnswerFromTables(const DataStore& tables, const IdentityRules& rules = {});

// Says on err how many findings past every limit the answer lacks, when it lacks any.
void NoteMissedFindings(const Identities& identities, std::FILE* err);

} // namespace tovra
