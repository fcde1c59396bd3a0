// The ban list's files: which addresses to deny, the server's ini read and merged
// (IniBans), then written with a backup of the old one, or the entries written on
// their own for an admin who pastes them.
#pragma once

#include "bans/IniBans.h"
#include "identities/Identities.h"
#include "platform/Host.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

// How writing a ban list ended.
enum class BanWrite {
    Written,  // the file was written
    NoChange, // nothing to write: the file was left as it is
    Failed,   // the message was shown; the file is as it was
};

// Every address with a cheater finding, ascending; with linked, every address of an
// identity that has one.
std::vector<std::string> FlaggedAddresses(const Identities& identities, bool linked);
// The given addresses (indexes of the identities), ascending and each once; with
// linked, every address of their identities instead.
std::vector<std::string> AddressesToBan(const Identities& identities,
                                        std::span<const int> addresses, bool linked);

// A server's ini as read, and what merging the addresses into it does.
struct IniBanStep {
    std::string Path;     // the ini as named
    std::string Original; // its bytes when read
    BanPlan Plan;
};

// Reads the ini and plans the merge. Nothing when the file cannot be read (the message
// shown); a refused plan when it cannot be understood (not shown: RefusalText).
std::optional<IniBanStep> PlanIniFile(Reporter& reporter, const std::string& path,
                                      std::span<const std::string> addresses, int maxEntries);

// The message of a refused ini.
std::string RefusalText(const IniBanStep& step);

// The backup beside the ini: "FILE.bak".
std::string BackupPath(const std::string& path);

// Writes the merged ini: first the old bytes to FILE.bak, then the new ones over the
// file the path leads to (through a temporary file, the file's owner and permissions
// kept). NoChange when the plan changes nothing (nothing is written, the backup
// neither). The ini is read again first: when
// it changed since it was planned (a running server saved its configuration), nothing is
// written.
BanWrite WriteIniBans(Reporter& reporter, const IniBanStep& step);

// Writes the plan's entries (PlanBanEntries) to path as an ordinary output file;
// NoChange when there are none (an existing file is kept).
BanWrite WriteBanEntries(Reporter& reporter, const std::string& path, const BanPlan& plan);

} // namespace tovra
