/*
 * Builds a generated server in which the player behind every address is known, then scores a set
 * of identities against it. Builder fills a DataStore through See and Finding, with addresses from
 * NewAddress, which also records each address's player in personOf. Run first creates the
 * personal-name or shared-pool population, then plants the alt pairs into the addresses held back
 * for them, and sorts personOf last. Score binary-searches that list to compare identities with
 * players, and counts the planted pairs that end up linked and flagged.
 */
#include "truth/IdentityTruth.h"

#include "corpus/Names.h"
#include "text/IPToValue.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tovra::bench {

namespace {

// The names strangers share on a server of personal names, the most popular first.
constexpr std::string_view kPopular[] = {
    "Neo",    "Sniper",  "Killer",  "Shadow",     "Ghost", "Hunter", "Reaper", "Blade",
    "Venom",  "Viper",   "Phoenix", "Raven",      "Storm", "Hawk",   "Wolf",   "Dragon",
    "Slayer", "Ninja",   "Rambo",   "Terminator", "Chuck", "Bullet", "Razor",  "Frost",
    "Havoc",  "Nemesis", "Zero",    "Cobra",      "Joker", "Titan"};

// A name of one's own: three or four syllables with a decoration now and then; two
// players meet on one by chance only rarely.
std::string PersonalName(Rng& rng) {
    std::string name = SyllableName(rng, 4 + static_cast<int>(rng.Below(2)));
    // Six equal cases: 0 appends a number under 1000, 1 prefixes a bracketed syllable, and 2 to 5
    // leave the name bare.
    switch (rng.Below(6)) {
    case 0:
        name += std::to_string(rng.Below(1000));
        break;
    case 1:
        // Built by append: GCC 12 sees a false overlap in "[" + string.
        name = std::string("[")
                   .append(kSyllables[rng.Below(std::size(kSyllables))])
                   .append("]")
                   .append(name);
        break;
    default:
        break;
    }
    return name;
}

struct Person {
    std::vector<std::uint32_t> addresses;
};

// rng_ is seeded from options.seed, so the same options give the same server; options_ refers to
// the caller's options, which must outlive the Builder. next_ counts the addresses handed out and
// persons_ the players created.
class Builder {
  public:
    explicit Builder(const TruthOptions& options) : options_(options), rng_(options.seed) {}

    // Plant runs after the population, so planted players take the last numbers and addresses.
    // personOf is sorted only after every address exists, because Score searches it with
    // lower_bound.
    TruthServer Run() {
        if (options_.kind == ServerKind::PersonalNames) {
            PersonalServer();
        } else {
            PoolServer();
        }
        Plant();
        std::sort(server_.personOf.begin(), server_.personOf.end());
        return std::move(server_);
    }

  private:
    // The low 24 bits alone keep the addresses distinct; the top byte, 11 plus the incremented
    // counter modulo 200, only spreads the first octet over 11 to 210.
    std::uint32_t NewAddress(int person) {
        // An odd multiplier is a bijection on 24 bits: the addresses are distinct.
        const std::uint32_t low = (next_++ * 0x9E3779u + 0x51u) & 0xFFFFFFu;
        const std::uint32_t value = (static_cast<std::uint32_t>(11 + next_ % 200) << 24) | low;
        server_.personOf.emplace_back(value, person);
        return value;
    }

    static std::string Text(std::uint32_t value) {
        return std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 0xFF) + "." +
               std::to_string((value >> 8) & 0xFF) + "." + std::to_string(value & 0xFF);
    }

    // A name seen from an address, as a "Client IP " line records it.
    void See(std::uint32_t value, std::string_view name) {
        PlayerTable& players = server_.store.Players;
        // An existing row for the value takes the extra name, so each address keeps one player row
        // however many names it is seen under.
        const int position = players.FirstWithValue(value);
        if (position < 0) {
            players.AddSeen(Text(value), value, name);
        } else {
            players.AddSeenName(position, name);
        }
    }

    void Finding(std::uint32_t value, std::string_view name, std::string_view type) {
        CheaterRecord cheater;
        cheater.IP = Text(value);
        cheater.IPValue = value;
        cheater.Name = name;
        cheater.CheatType = std::string(type) + "\r\n";
        server_.store.Cheaters.Add(std::move(cheater));
    }

    void PersonalServer() {
        // Population stops two addresses per planted alt short of options_.addresses, leaving them
        // to Plant. The limit is checked once per player, so the last one can pass it by up to 11.
        const int planted = 2 * options_.plantedAlts;
        int person = 0;
        while (static_cast<int>(next_) < options_.addresses - planted) {
            const double r = rng_.Unit();
            // Addresses per player: 65% one, 20% two, 8% three, 5% four to six, 2% seven to
            // twelve.
            const int count = r < 0.65   ? 1
                              : r < 0.85 ? 2
                              : r < 0.93 ? 3
                              : r < 0.98 ? 4 + static_cast<int>(rng_.Below(3))
                                         : 7 + static_cast<int>(rng_.Below(6));
            std::vector<std::string> own{PersonalName(rng_)};
            if (rng_.Chance(0.3)) {
                own.push_back(rng_.Chance(0.5) ? own[0] + std::to_string(rng_.Below(10))
                                               : PersonalName(rng_));
            }
            std::vector<std::uint32_t> addresses;
            for (int k = 0; k < count; ++k) {
                addresses.push_back(NewAddress(person));
            }
            // Some players on three or more addresses rename once: the old name on
            // the first addresses, the new one from the address where both were used on.
            const bool renames = count >= 3 && rng_.Chance(options_.renameShare);
            // switchAt lies in 1 to count - 2. With count 4 and switchAt 1, addresses 0 and 1
            // carry the old name, 1 to 3 the new one.
            const int switchAt =
                renames ? 1 + static_cast<int>(rng_.Below(static_cast<std::uint32_t>(count - 2)))
                        : count;
            const std::string renamed = renames ? PersonalName(rng_) : std::string();
            for (int k = 0; k < count; ++k) {
                const std::uint32_t address = addresses[static_cast<std::size_t>(k)];
                if (renames && k >= switchAt) {
                    See(address, renamed);
                    if (k > switchAt) {
                        continue;
                    }
                }
                // When neither own name is drawn the first is seen anyway, so every address
                // reached here carries an own name.
                bool any = false;
                for (std::size_t n = 0; n < own.size(); ++n) {
                    if (rng_.Chance(n == 0 ? 0.9 : 0.5)) {
                        See(address, own[n]);
                        any = true;
                    }
                }
                if (!any) {
                    See(address, own[0]);
                }
            }
            // The default name of a fresh install, and the popular names strangers share.
            if (rng_.Chance(0.06)) {
                See(addresses[rng_.Below(static_cast<std::uint32_t>(count))], "Player");
            }
            if (rng_.Chance(0.05)) {
                // Skewed: the first names are far more popular than the last.
                const double u = rng_.Unit();
                // used is options_.popularNames clamped to 1 to 30. Squaring u favours low
                // indices: with 30 names, u = 0.5 gives 7, and only u above about 0.71 reaches the
                // second half.
                const std::size_t used = std::clamp<std::size_t>(
                    static_cast<std::size_t>(options_.popularNames), 1, std::size(kPopular));
                const auto pick = static_cast<std::size_t>(u * u * static_cast<double>(used));
                See(addresses[rng_.Below(static_cast<std::uint32_t>(count))],
                    kPopular[std::min(pick, used - 1)]);
            }
            // These findings fall on ordinary players, not on planted alts.
            if (rng_.Chance(0.01)) {
                Finding(addresses[0], own[0], "[Cheat Package]Aimbot.u");
            }
            ++person;
        }
        persons_ = person;
    }

    // Each player here has one address, so only planted alts give a player two. Names per address
    // run from 1 to 2n - 1.
    void PoolServer() {
        const int planted = 2 * options_.plantedAlts;
        const int n = std::max(1, options_.namesPerAddress);
        for (int person = 0; static_cast<int>(next_) < options_.addresses - planted; ++person) {
            const std::uint32_t address = NewAddress(person);
            const int names =
                1 + static_cast<int>(rng_.Below(static_cast<std::uint32_t>(2 * n - 1)));
            for (int k = 0; k < names; ++k) {
                See(address, PoolName(rng_));
            }
            persons_ = person + 1;
        }
    }

    // Alts: two addresses of one player that share a name nobody else uses, seen
    // besides names from the server's usual mix; the first address has a finding.
    void Plant() {
        // On a shared-pool server each address also sees 0 to namesPerAddress - 1 pool names,
        // hiding the unique one; on a personal-name server it is the only name. Only the first
        // address gets the finding, so Score can see whether the identity carries it to the
        // second.
        for (int k = 0; k < options_.plantedAlts; ++k) {
            const int person = persons_++;
            const std::uint32_t first = NewAddress(person);
            const std::uint32_t second = NewAddress(person);
            const std::string unique = "Alt" + std::to_string(k) + "Qz";
            for (const std::uint32_t address : {first, second}) {
                See(address, unique);
                const int others = options_.kind == ServerKind::SharedPool
                                       ? static_cast<int>(rng_.Below(
                                             static_cast<std::uint32_t>(options_.namesPerAddress)))
                                       : 0;
                for (int o = 0; o < others; ++o) {
                    See(address, PoolName(rng_));
                }
            }
            Finding(first, unique, "[Cheat Keybind Info]F9=mutate aimbot on");
            server_.alts.emplace_back(first, second);
        }
    }

    const TruthOptions& options_;
    Rng rng_;
    TruthServer server_;
    std::uint32_t next_ = 0;
    int persons_ = 0;
};

// n(n-1)/2 unordered pairs: 0 for 0 or 1, 3 for 3.
long long PairsOf(long long n) {
    return n * (n - 1) / 2;
}

} // namespace

TruthServer MakeTruthServer(const TruthOptions& options) {
    return Builder(options).Run();
}

// Addresses missing from personOf get -1 and count together as one player. truePairs sums pairs
// within each player, correct within each (identity, player) cell, linkedPairs within each
// identity. Example: a player on 3 addresses split into identities of 2 and 1 gives truePairs 3,
// correct 1, recall 1/3.
TruthScore Score(const TruthServer& server, const Identities& identities) {
    TruthScore score;
    std::unordered_map<int, long long> perPerson;
    std::map<std::pair<int, int>, long long> together; // (identity, person) -> addresses
    // -1 sorts below any real entry for the value, since player numbers are never negative, so
    // lower_bound lands on that entry if it exists.
    auto personOf = [&server](std::uint32_t value) {
        const auto it = std::lower_bound(server.personOf.begin(), server.personOf.end(),
                                         std::make_pair(value, -1));
        return it != server.personOf.end() && it->first == value ? it->second : -1;
    };
    for (int address = 0; address < identities.AddressCount(); ++address) {
        const int person = personOf(identities.AddressValue(address));
        ++perPerson[person];
        ++together[{identities.IdentityOf(address), person}];
    }
    for (const auto& [person, count] : perPerson) {
        score.truePairs += PairsOf(count);
    }
    long long correct = 0;
    for (const auto& [key, count] : together) {
        correct += PairsOf(count);
    }
    score.identities = identities.IdentityCount();
    for (int identity = 0; identity < identities.IdentityCount(); ++identity) {
        const auto size = static_cast<long long>(identities.AddressesOfIdentity(identity).size());
        score.linkedPairs += PairsOf(size);
        score.largestIdentity = std::max(score.largestIdentity, static_cast<int>(size));
    }
    // No linked pairs counts as precision 1, and no true pairs as recall 1.
    score.precision = score.linkedPairs == 0
                          ? 1
                          : static_cast<double>(correct) / static_cast<double>(score.linkedPairs);
    score.recall = score.truePairs == 0
                       ? 1
                       : static_cast<double>(correct) / static_cast<double>(score.truePairs);
    // A pair is flagged when its second address has no finding of its own, yet the identity it
    // shares with the first is flagged.
    for (const auto& [first, second] : server.alts) {
        const int a = identities.FindAddress(first);
        const int b = identities.FindAddress(second);
        if (a >= 0 && b >= 0 && identities.IdentityOf(a) == identities.IdentityOf(b)) {
            ++score.altsLinked;
            if (identities.FindingsOf(b).empty() && identities.Flagged(identities.IdentityOf(b))) {
                ++score.altsFlagged;
            }
        }
    }
    return score;
}

} // namespace tovra::bench
