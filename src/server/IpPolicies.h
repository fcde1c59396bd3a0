// The game server's IPPolicies list as its web admin shows and changes it while the
// server runs: the list's size by server version, the server's own matching of an
// address against the list, and the plan of the DENY entries to add.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

// The number of IPPolicies entries a server of this version reads: 255 from 469 on, 256
// from 451 on, 50 before (a server that did not say its version is taken as the
// smallest).
int PolicyListSize(std::optional<int> serverVersion);

// The server's decision for an address ("1.2.3.4", a ":port" after it ignored): the
// entries are read from the first up to the first empty one; an entry without a comma
// or whose word before it is neither ACCEPT nor DENY (in any case) is skipped; a mask
// with a "*" matches an address that starts with what stands before the "*" (case
// counts), any other mask only the same text; the last entry that matches decides, and
// an address no entry matches is let in. The index of the deciding entry, or nothing.
std::optional<std::size_t> DecidingPolicy(std::span<const std::string> policies,
                                          std::string_view address);
// True when the server lets the address in.
bool CheckIPPolicy(std::span<const std::string> policies, std::string_view address);

// An address left out because an ACCEPT entry lets it in.
struct PolicyAccepted {
    std::string Address;
    std::size_t Index = 0; // the entry
    std::string Entry;     // "ACCEPT,10.0.0.*"
};

struct PolicyPlan {
    std::vector<std::string> Add;           // DENY entries to add, in order
    std::vector<std::string> AlreadyDenied; // an entry already denies them
    std::vector<PolicyAccepted> Accepted;   // left out for an ACCEPT entry
    std::vector<std::string> OverLimit;     // no room within the size or the maximum
    std::vector<std::string> NotAddresses;  // not a dotted IPv4 address: never sent
};

// Which of the addresses (each once, in the order given) get a DENY entry after the
// list's current entries: an address the list already denies gets none, nor one that an
// ACCEPT entry lets in (unless that entry lets everyone in: "*" or a mask starting with
// "*"); at most maxEntries entries in the list, and never more than listSize.
PolicyPlan PlanPolicyBans(std::span<const std::string> policies,
                          std::span<const std::string> addresses, int maxEntries, int listSize);

// "3 added, 1 already denied, 1 left out for an ACCEPT, 0 over the limit" (", 1 not an
// address" when there is one), counting the planned entries as added.
std::string PolicyPlanCounts(const PolicyPlan& plan);

} // namespace tovra
