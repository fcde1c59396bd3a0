// The server's own ban list: the `IPPolicies` entries of the `[Engine.GameInfo]`
// section of its ini, merged with the addresses to deny.
//
// The server reads the entries from index 0 upward and stops at the first empty one;
// the last entry that matches an address decides; a mask with a "*" is a text prefix
// (what stands before the "*"); the list holds 50 entries on servers before version 451
// and 256 from 451 on. The merge keeps the admin's entries in the server's order,
// adds a DENY after them for each address no entry already denies, never for one an
// ACCEPT of the admin's lets in, and numbers the whole list 0, 1, 2, ... in one block.
//
// The file is bytes: every line that is not an entry of the section stays as it was,
// with its own line end. Nothing here touches a file.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

// The smallest list any server version reads, and the largest.
inline constexpr int kDefaultMaxBans = 50;
inline constexpr int kLargestBanList = 256;
// An ini larger than this is no server's ini.
inline constexpr std::size_t kMaxIniBytes = 16u << 20;

// An address left out because an ACCEPT entry of the admin's lets it in.
struct AcceptedAddress {
    std::string Address;
    std::string Entry; // the entry as written, "IPPolicies[3]=ACCEPT,10.0.0.*"
    int Line = 0;      // its line, from 1
};

struct BanPlan {
    // Refused: the ini cannot be understood; Reason names the line. Nothing else is set.
    bool Refused = false;
    std::string Reason;

    std::vector<std::string> Added;         // DENY entries added, in order
    std::vector<std::string> AlreadyDenied; // an entry already denies them
    std::vector<AcceptedAddress> Accepted;  // left out for an ACCEPT
    std::vector<std::string> OverLimit;     // did not fit in the list
    std::vector<std::string> NotAddresses;  // not an IPv4 address: never written

    bool SectionAppended = false; // the file had no [Engine.GameInfo] section
    bool Renumbered = false;      // existing entries moved to other indexes (a gap closed)
    int EntryCount = 0;           // entries in the list afterwards

    std::string Text;     // the file afterwards
    bool Changed = false; // Text differs from the file
    // The lines that change, without their line ends: the entry lines that go and the
    // lines that come (the new block, and the section header when it is appended).
    std::vector<std::string> RemovedLines;
    std::vector<std::string> AddedLines;
};

// Merges the addresses into the ini's bytes with at most maxEntries entries in the list.
// Addresses are taken in the order given, each once.
BanPlan PlanIniBans(std::string_view ini, std::span<const std::string> addresses,
                    int maxEntries = kDefaultMaxBans);

// The entries for an admin who pastes them: "IPPolicies[N]=DENY,address" lines with CR LF,
// numbered from first; an index that reaches maxEntries is over the limit.
BanPlan PlanBanEntries(std::span<const std::string> addresses, int first, int maxEntries);

// True for a dotted IPv4 address as the server writes it: four numbers 0 to 255.
bool IsBannableAddress(std::string_view address);

// "3 added, 1 already denied, 1 left out for an ACCEPT, 0 over the limit" (and ", 1 not an
// address" when there is one).
std::string BanCounts(const BanPlan& plan);
// The same words from the counts alone, for a list planned elsewhere (the web admin's).
std::string BanCounts(std::size_t added, std::size_t alreadyDenied, std::size_t accepted,
                      std::size_t overLimit, std::size_t notAddresses);
// One line for each address left out, over the limit or not an address, saying why:
// "left out for an ACCEPT: 10.0.0.9 (line 12: IPPolicies[2]=ACCEPT,10.0.0.*)"; and one
// when the list is renumbered.
std::vector<std::string> BanDetails(const BanPlan& plan, int maxEntries);
// The lines that change, for a preview: "- " before each line that goes, "+ " before
// each that comes.
std::vector<std::string> BanPreviewLines(const BanPlan& plan);

} // namespace tovra
