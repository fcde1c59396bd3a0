// Who used which names from which addresses. An identity is a set of addresses that
// share names: two addresses belong together when some name was seen from both,
// directly or through others. Two rules keep an identity one person:
//  - a name seen from more than MaxNameSpread addresses ("Player", a clan tag) is
//    common and links nothing;
//  - names link rarest first (fewest addresses, then by their bytes, so the result
//    does not depend on the order of the tables), and a name whose link would make an
//    identity of more than MaxIdentity addresses links nothing: it is "too widespread
//    to link here". On a server whose names come from a small shared pool, strangers
//    share names by chance and would otherwise chain into one identity of thousands;
//  - a name that would join two or more identities of several addresses each links
//    nothing unless it was seen from at least MinNameShare of each one's addresses
//    (strangers who share a popular name use it from one of their addresses, not from
//    most).
// bench/truth measures these rules on generated servers whose truth is known.
// The identities are built from the player and cheater tables (every finding, also
// those past the list's capacity) as they stand and own copies of everything they
// show, so that they stay valid while a command changes the tables; they change
// nothing themselves.
#pragma once

#include "store/DataStore.h"
#include "text/Text.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

inline constexpr int kDefaultMaxNameSpread = 10;
inline constexpr int kDefaultMaxIdentity = 50;

struct IdentityRules {
    // A name seen from more addresses than this is common.
    int MaxNameSpread = kDefaultMaxNameSpread;
    // No identity grows past this many addresses through a link.
    int MaxIdentity = kDefaultMaxIdentity;
    // A name that would join two or more identities of several addresses each links
    // only when it was seen from at least this share of each one's addresses: one
    // player's name is seen from most of their addresses, a name two strangers share
    // from a few of each one's. (A name that joins one such identity with addresses
    // of their own, as a renamed player's new name does, is not held to it.)
    double MinNameShare = 0.5;
};

// What a name does for the identities.
enum class NameRole {
    Own,           // seen from one address only
    Links,         // links the addresses it was seen from into one identity
    Common,        // seen from more than MaxNameSpread addresses
    TooWidespread, // its link would have made an identity past MaxIdentity addresses
    TooFew,        // would join identities of several addresses, seen from too few of one
};

// A cheater record of one address: imported from a player list or found by the last
// parse run, held in the cheater tables or past their capacity.
struct Finding {
    int Address = 0;       // address index
    std::string Name;      // without the blanks around it
    std::string CheatType; // without its line end
    bool Imported = false;
};

// Names seen from more addresses than the tables hold, by their bytes: how many in all.
// An answer built from the part of the history it shows passes the names that are
// common there.
using WiderSpreads = std::map<std::string, int, std::less<>>;

class Identities {
  public:
    // Empty: no address, no name, no identity.
    Identities() = default;

    // Builds the identities of the store's players and cheaters by the rules above. A
    // name of wider whose count is past MaxNameSpread is common whatever the tables
    // show of it, and shown with that count.
    static Identities Build(const DataStore& store, IdentityRules rules = {},
                            const WiderSpreads* wider = nullptr);

    // Tables of at least this many player records are built on two threads (the
    // result is the same); 0 restores the default. For tests, which run both ways.
    static void SetTwoThreadsFrom(std::size_t records);

    const IdentityRules& Rules() const { return rules_; }
    int MaxNameSpread() const { return rules_.MaxNameSpread; }

    // Addresses, indexed 0 to AddressCount() - 1 in ascending order of their value.
    int AddressCount() const { return static_cast<int>(addressValues_.size()); }
    std::uint32_t AddressValue(int address) const { return addressValues_[Index(address)]; }
    // The address as first seen in the tables.
    const std::string& AddressText(int address) const { return addressTexts_[Index(address)]; }
    // The names seen from the address, each once, in the order first seen.
    std::span<const int> NamesOf(int address) const { return Slice(addressNames_, address); }
    // Index of the address's identity.
    int IdentityOf(int address) const { return addressIdentity_[Index(address)]; }
    // Indexes into Findings() of the address's cheater records, in the order of
    // Findings().
    std::span<const int> FindingsOf(int address) const { return Slice(addressFindings_, address); }
    // The address whose value is value, or -1.
    int FindAddress(std::uint32_t value) const;

    // Names: distinct byte strings, indexed in the order first seen going through the
    // addresses.
    int NameCount() const { return static_cast<int>(nameOffsets_.size()); }
    std::string_view NameText(int name) const;
    // The addresses the name was seen from, ascending.
    std::span<const int> AddressesOf(int name) const;
    // How many addresses the name was seen from: the strength of its link.
    int Spread(int name) const {
        return !widerSpread_.empty() && widerSpread_[Index(name)] > 0
                   ? widerSpread_[Index(name)]
                   : static_cast<int>(AddressesOf(name).size());
    }
    NameRole Role(int name) const;
    bool IsCommon(int name) const { return Role(name) == NameRole::Common; }
    bool Links(int name) const { return Role(name) == NameRole::Links; }

    // Identities, indexed 0 to IdentityCount() - 1 in the order of their lowest address;
    // shown numbered from 1.
    int IdentityCount() const { return static_cast<int>(identityStarts_.size()) - 1; }
    // The identity's addresses, ascending.
    std::span<const int> AddressesOfIdentity(int identity) const {
        return Slice(identityAddresses_, identity, identityStarts_);
    }
    // Every name of the identity's addresses, each once, in address order.
    std::vector<int> NamesOfIdentity(int identity) const;
    // The names that link two or more of the identity's addresses (Links), in address
    // order; AddressesOf gives the addresses each one links, all of them the
    // identity's.
    std::vector<int> LinkingNamesOf(int identity) const;
    // Indexes into Findings() of the cheater records of all its addresses.
    std::vector<int> FindingsOfIdentity(int identity) const;
    bool Flagged(int identity) const;

    // Every finding: the imported ones (those of the list, then those past its
    // capacity), then those of the parse run (likewise).
    const std::vector<Finding>& Findings() const { return findings_; }
    // Findings met past even the generous limit of those kept beyond the list's
    // capacity (ExtraFindingTable), counted as often as met: missing from Findings().
    long long MissedFindings() const { return missedFindings_; }

    // Every name as stored one after the other, each followed by a NUL byte, in ASCII
    // lower case; NameOffset gives where each begins. The search scans it. Made on the
    // first call, so that building costs nothing for it (not safe to call from two
    // threads at once).
    std::string_view FoldedNames() const;
    std::size_t NameOffset(int name) const { return nameOffsets_[Index(name)]; }
    // The name whose text covers the offset of FoldedNames().
    int NameAt(std::size_t offset) const;

  private:
    class Builder; // the phases of Build
    static std::size_t Index(int i) { return static_cast<std::size_t>(i); }
    // Element range i of a list stored as one array with start offsets.
    struct Lists {
        std::vector<int> Starts; // size count + 1
        std::vector<int> Items;
    };
    static std::span<const int> Slice(const Lists& lists, int i) {
        return Slice(lists.Items, i, lists.Starts);
    }
    template <typename Items, typename Starts>
    static std::span<const int> Slice(const Items& items, int i, const Starts& starts) {
        const auto begin = static_cast<std::size_t>(starts[Index(i)]);
        const auto end = static_cast<std::size_t>(starts[Index(i) + 1]);
        return std::span<const int>(items.data() + begin, end - begin);
    }

    IdentityRules rules_;

    std::vector<std::uint32_t> addressValues_;
    std::vector<std::string> addressTexts_;
    Lists addressNames_;
    std::vector<int> addressIdentity_;
    Lists addressFindings_;

    std::string names_;                    // each name followed by a NUL byte
    mutable std::string folded_;           // names_ in ASCII lower case, once asked for
    std::vector<std::size_t> nameOffsets_; // where each name begins in names_
    // By name: the one address it was seen from, or ~i for list i of
    // sharedNameAddresses_ when it was seen from several.
    std::vector<int> nameAddress_;
    Lists sharedNameAddresses_;
    std::vector<NameRole> sharedNameRole_; // by list of sharedNameAddresses_
    std::vector<int> widerSpread_;         // by name: its count when common beyond the tables
    std::vector<int> addressIndexes_;      // 0 to AddressCount() - 1, for one-address lists

    std::vector<int> identityStarts_{0};
    std::vector<int> identityAddresses_;

    std::vector<Finding> findings_;
    long long missedFindings_ = 0;
};

// Where the first blank at or after from is in text, or text.size(). Names are short,
// but the lists of imported records hold many: eight bytes are tested at a time.
inline std::size_t NextBlank(std::string_view text, std::size_t from) {
    const char* const data = text.data();
    if (from >= text.size()) {
        return from;
    }
    return static_cast<std::size_t>(FindFirstOf(data + from, data + text.size(), ' ') - data);
}

// The names of a record's slots as the identities see them: a slot of an imported
// record may hold a whole blank-separated name list (the first slot of a record read
// from a player list), which is split into its names; empty names are no names.
// Calls add(name) for each name in slot order.
template <typename Add>
void ForEachRecordName(const PlayerRecord& record, bool imported, Add&& add) {
    for (std::size_t slot = 0; slot < record.Names.size(); ++slot) {
        const std::string_view text = record.Names[slot];
        if (!imported || slot != 0) {
            if (!text.empty()) {
                add(text);
            }
            continue;
        }
        for (std::size_t start = 0; start <= text.size();) {
            const std::size_t end = NextBlank(text, start);
            if (end > start) {
                add(text.substr(start, end - start));
            }
            start = end + 1;
        }
    }
}

} // namespace tovra
