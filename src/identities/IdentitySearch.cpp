#include "identities/IdentitySearch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace tovra {

namespace {

char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The range of address values a query stands for, when it is an address.
struct ValueRange {
    std::uint32_t First = 0;
    std::uint32_t Last = 0;
};

// allowPartial: two or three numbers without the final "." ("203.0.113") stand for the
// prefix they start ("203.0.113.").
std::optional<ValueRange> AddressQuery(std::string_view query, bool allowPartial = false) {
    if (query.empty() || query.find_first_not_of("0123456789.") != std::string_view::npos) {
        return std::nullopt;
    }
    const bool prefix = query.back() == '.';
    if (prefix) {
        query.remove_suffix(1);
    }
    std::uint32_t value = 0;
    int parts = 0;
    std::size_t start = 0;
    while (start <= query.size()) {
        const std::size_t dot = std::min(query.find('.', start), query.size());
        const std::string_view part = query.substr(start, dot - start);
        if (part.empty() || part.size() > 3) {
            return std::nullopt;
        }
        std::uint32_t number = 0;
        for (const char digit : part) {
            number = number * 10 + static_cast<std::uint32_t>(digit - '0');
        }
        if (number > 255 || ++parts > 4) {
            return std::nullopt;
        }
        value = (value << 8) | number;
        start = dot + 1;
    }
    const bool partial = !prefix && allowPartial && parts >= 2 && parts <= 3;
    if (!partial && (prefix ? parts == 4 : parts != 4)) {
        return std::nullopt;
    }
    const int freeBits = 8 * (4 - parts);
    const std::uint32_t first = freeBits == 32 ? 0 : value << freeBits;
    const std::uint32_t span = freeBits == 0 ? 0 : (freeBits == 32 ? ~0u : (1u << freeBits) - 1);
    return ValueRange{first, first + span};
}

// Matches a piece of a pattern with "?" but no "*" at the start of text.
bool PieceMatchesAt(std::string_view piece, std::string_view text) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
        if (piece[i] != '?' && piece[i] != text[i]) {
            return false;
        }
    }
    return true;
}

// Matches a folded pattern anywhere in a folded text: each piece between two "*" is
// taken at its first place after the piece before, which finds a match whenever there
// is one.
bool FoldedPatternMatches(std::string_view pattern, std::string_view text) {
    std::size_t at = 0;
    std::size_t start = 0;
    while (start <= pattern.size()) {
        const std::size_t star = std::min(pattern.find('*', start), pattern.size());
        const std::string_view piece = pattern.substr(start, star - start);
        start = star + 1;
        if (piece.empty()) {
            continue;
        }
        if (piece.find('?') == std::string_view::npos) {
            at = text.find(piece, at);
            if (at == std::string_view::npos) {
                return false;
            }
        } else {
            while (at + piece.size() <= text.size() && !PieceMatchesAt(piece, text.substr(at))) {
                ++at;
            }
            if (at + piece.size() > text.size()) {
                return false;
            }
        }
        at += piece.size();
    }
    return true;
}

std::string Fold(std::string_view text) {
    std::string folded(text);
    std::transform(folded.begin(), folded.end(), folded.begin(), FoldAscii);
    return folded;
}

// The longest run of the pattern without a wildcard: every matching name holds it.
std::string_view LongestLiteral(std::string_view pattern) {
    std::string_view best;
    std::size_t start = 0;
    while (start <= pattern.size()) {
        const std::size_t end = std::min(pattern.find_first_of("*?", start), pattern.size());
        if (end - start > best.size()) {
            best = pattern.substr(start, end - start);
        }
        start = end + 1;
    }
    return best;
}

std::vector<int> MatchingNames(const Identities& identities, std::string_view query) {
    const std::string pattern = Fold(query);
    std::vector<int> names;
    const std::string_view literal = LongestLiteral(pattern);
    if (literal.empty()) {
        // Only wildcards: a name matches when it has a character for every "?".
        const auto needed =
            static_cast<std::size_t>(std::count(pattern.begin(), pattern.end(), '?'));
        for (int name = 0; name < identities.NameCount(); ++name) {
            if (identities.NameText(name).size() >= needed) {
                names.push_back(name);
            }
        }
        return names;
    }
    // Look for the literal in all names at once, then test the whole pattern on each
    // name it was found in (a pattern without wildcards is the literal itself). When
    // most names hold the literal, a call per hit costs more than a look at each name:
    // the rest is then gone through name by name.
    const bool literalOnly = literal.size() == pattern.size();
    const std::string_view folded = identities.FoldedNames();
    const int count = identities.NameCount();
    auto take = [&](int name, std::size_t offset, std::size_t length) {
        if (literalOnly || FoldedPatternMatches(pattern, folded.substr(offset, length))) {
            names.push_back(name);
        }
    };
    const char* const begin = folded.data();
    const char* const end = begin + folded.size();
    const char* at = begin;
    int name = 0;
    int hits = 0;
    constexpr int kDenseAfter = 1024;
    while (at < end) {
        if (hits >= kDenseAfter && hits * 8 > name) {
            break; // dense: one name at a time from here
        }
        const std::string_view rest(at, static_cast<std::size_t>(end - at));
        const std::size_t found = rest.find(literal);
        if (found == std::string_view::npos) {
            return names;
        }
        const char* const hit = at + found;
        ++hits;
        // Hits come in the order of the names: the name that holds this one is found by
        // galloping on from the name of the last.
        const auto hitOffset = static_cast<std::size_t>(hit - begin);
        int step = 1;
        while (name + step < count && identities.NameOffset(name + step) <= hitOffset) {
            name += step;
            step *= 2;
        }
        for (step /= 2; step > 0; step /= 2) {
            if (name + step < count && identities.NameOffset(name + step) <= hitOffset) {
                name += step;
            }
        }
        const std::size_t offset = identities.NameOffset(name);
        const std::size_t length = identities.NameText(name).size();
        take(name, offset, length);
        // Go on after this name's NUL byte.
        at = begin + offset + length + 1;
        ++name;
    }
    for (; name < count && at < end; ++name) {
        const std::size_t offset = identities.NameOffset(name);
        const std::size_t length = identities.NameText(name).size();
        if (folded.substr(offset, length).find(literal) != std::string_view::npos) {
            take(name, offset, length);
        }
    }
    return names;
}

} // namespace

bool LooksLikeAddress(std::string_view query) {
    return !query.empty() && query.find_first_not_of("0123456789.") == std::string_view::npos &&
           query.find('.') != std::string_view::npos;
}

bool NamePatternMatches(std::string_view pattern, std::string_view name) {
    return FoldedPatternMatches(Fold(pattern), Fold(name));
}

QueryMatcher::QueryMatcher(std::string_view query) {
    if (query.empty()) {
        return;
    }
    const std::optional<ValueRange> whole = AddressQuery(query);
    if (const std::optional<ValueRange> range = whole ? whole : AddressQuery(query, true)) {
        byAddress_ = true;
        first_ = range->First;
        last_ = range->Last;
    }
    byName_ = !whole;
    pattern_ = Fold(query);
}

bool QueryMatcher::MatchesName(std::string_view name) const {
    if (!byName_ || name.empty()) {
        return false;
    }
    folded_.assign(name);
    std::transform(folded_.begin(), folded_.end(), folded_.begin(), FoldAscii);
    return FoldedPatternMatches(pattern_, folded_);
}

SearchResult SearchIdentities(const Identities& identities, std::string_view query) {
    SearchResult result;
    if (query.empty()) {
        return result;
    }
    std::vector<char> held(static_cast<std::size_t>(identities.IdentityCount()), 0);
    auto hold = [&](int address) {
        held[static_cast<std::size_t>(identities.IdentityOf(address))] = 1;
    };
    const std::optional<ValueRange> whole = AddressQuery(query);
    const std::optional<ValueRange> range = whole ? whole : AddressQuery(query, true);
    if (range) {
        for (int address = 0; address < identities.AddressCount(); ++address) {
            const std::uint32_t value = identities.AddressValue(address);
            if (value >= range->First && value <= range->Last) {
                result.Addresses.push_back(address);
                hold(address);
            }
        }
    }
    if (!whole) {
        // A partial address ("203.0.113") is also a name pattern: names hold numbers.
        result.Names = MatchingNames(identities, query);
        for (const int name : result.Names) {
            for (const int address : identities.AddressesOf(name)) {
                hold(address);
            }
        }
    }
    for (int identity = 0; identity < identities.IdentityCount(); ++identity) {
        if (held[static_cast<std::size_t>(identity)] != 0) {
            result.Identities.push_back(identity);
        }
    }
    return result;
}

} // namespace tovra
