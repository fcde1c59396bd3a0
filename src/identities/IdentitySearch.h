// Finding identities by an address or a name pattern.
#pragma once

#include "identities/Identities.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

struct SearchResult {
    std::vector<int> Identities; // ascending
    std::vector<int> Addresses;  // the addresses that matched, ascending
    std::vector<int> Names;      // the names that matched, ascending
};

// A query is an address when it is a whole dotted address (four numbers of 0 to 255)
// or a prefix of one that ends in "." ("10.", "10.0.", "10.0.0."); two or three
// numbers without the final "." ("203.0.113") match as that prefix and as a name
// pattern both. Anything else is a name pattern, matched against every name:
// case-insensitive for ASCII letters, found anywhere in the name, with "*" for any run
// of characters and "?" for exactly one. The result is every identity that holds a
// matching address or name. An empty query matches nothing.
SearchResult SearchIdentities(const Identities& identities, std::string_view query);

// True when the query is made of digits and dots only, with a dot ("203.0.11"): what a
// search with no hit suggests the address forms for.
bool LooksLikeAddress(std::string_view query);

// True when the pattern matches the name, by the name rule above.
bool NamePatternMatches(std::string_view pattern, std::string_view name);

// One query's tests of an address value and of a name, by the rules above, for a
// search of addresses and names held elsewhere (the history's): an identity matches
// when it holds an address or a name that matches.
class QueryMatcher {
  public:
    explicit QueryMatcher(std::string_view query);
    bool MatchesAddress(std::uint32_t value) const {
        return byAddress_ && value >= first_ && value <= last_;
    }
    bool MatchesName(std::string_view name) const;

  private:
    bool byAddress_ = false;
    std::uint32_t first_ = 0;
    std::uint32_t last_ = 0;
    bool byName_ = false;
    std::string pattern_;        // folded
    mutable std::string folded_; // the name being tested, folded
};

} // namespace tovra
