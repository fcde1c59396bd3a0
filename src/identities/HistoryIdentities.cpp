#include "identities/HistoryIdentities.h"

#include "identities/IdentityEvidence.h"
#include "identities/IdentitySearch.h"
#include "store/Capacities.h"
#include "store/DataStore.h"
#include "text/IPToValue.h"
#include "text/Text.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace tovra {

namespace {

struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
        return std::hash<std::string_view>{}(s);
    }
};

// Interns texts: each distinct one gets a number in the order first seen.
class Numbers {
  public:
    int Of(std::string_view text) {
        const auto found = numbers_.find(text);
        if (found != numbers_.end()) {
            return found->second;
        }
        const int number = static_cast<int>(texts_.size());
        texts_.emplace_back(text);
        numbers_.emplace(texts_.back(), number);
        return number;
    }
    int Find(std::string_view text) const {
        const auto found = numbers_.find(text);
        return found == numbers_.end() ? -1 : found->second;
    }
    const std::string& Text(int number) const { return texts_[static_cast<std::size_t>(number)]; }
    int Count() const { return static_cast<int>(texts_.size()); }

  private:
    std::deque<std::string> texts_; // stable: the map's keys view them
    std::unordered_map<std::string_view, int, Hash, std::equal_to<>> numbers_;
};

struct Address {
    std::uint32_t Value = 0;
    bool Seen = false;           // has a sighting: a player record in the tables
    bool Found = false;          // has a finding
    std::vector<int> Names;      // of its sightings
    std::vector<int> FoundNames; // of its findings
    // Its first sighting in the order the tables take the history (AddEvidenceToTables:
    // by time, none first, then log path and line): the tables keep the addresses
    // first seen while they have room.
    std::int64_t FirstTime = 0;
    int FirstFile = 0; // the rank of the log's path
    std::int64_t FirstLine = 0;
};

bool SeenBefore(const Address& a, std::string_view aText, const Address& b,
                std::string_view bText) {
    return std::tie(a.FirstTime, a.FirstFile, a.FirstLine, aText) <
           std::tie(b.FirstTime, b.FirstFile, b.FirstLine, bText);
}

} // namespace

HistoryAnswerStatus AnswerFromHistory(History& history, const IdentityRules& rules,
                                      const HistoryQuestion& question, HistoryAnswer& answer,
                                      std::string* error) {
    // The logs ranked by their paths, as the first sightings compare.
    std::unordered_map<std::int64_t, int> fileRank;
    {
        std::vector<std::pair<std::int64_t, std::string>> paths;
        if (!history.LogPaths(paths, error)) {
            return HistoryAnswerStatus::Failed;
        }
        std::sort(paths.begin(), paths.end(),
                  [](const auto& a, const auto& b) { return a.second < b.second; });
        int rank = 0;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            // A log rotated in place has the path of the one before it.
            rank += i > 0 && paths[i].second != paths[i - 1].second ? 1 : 0;
            fileRank[paths[i].first] = rank;
        }
    }
    Numbers addressNumbers;
    Numbers nameNumbers;
    std::vector<Address> addresses;
    int last = -1; // the sightings come grouped by address
    const auto addressOf = [&](std::string_view text) {
        const int number = addressNumbers.Of(text);
        if (static_cast<std::size_t>(number) == addresses.size()) {
            addresses.push_back(Address{IPToValue(text), false, false, {}, {}, 0, 0, 0});
        }
        return number;
    };
    const bool read = history.ForEachName(
        [&](std::string_view address, std::string_view name, const History::FirstSeen& first) {
            if (last < 0 || addressNumbers.Text(last) != address) {
                last = addressOf(address);
            }
            Address& a = addresses[static_cast<std::size_t>(last)];
            const int file = fileRank[first.Log];
            if (!a.Seen || std::tie(first.Time, file, first.Line) <
                               std::tie(a.FirstTime, a.FirstFile, a.FirstLine)) {
                a.FirstTime = first.Time;
                a.FirstFile = file;
                a.FirstLine = first.Line;
            }
            a.Seen = true;
            if (!name.empty()) {
                a.Names.push_back(nameNumbers.Of(name));
            }
        },
        [&](std::string_view address, std::string_view name) {
            Address& a = addresses[static_cast<std::size_t>(addressOf(address))];
            a.Found = true;
            if (const std::string_view trimmed = StripBlanks(name); !trimmed.empty()) {
                a.FoundNames.push_back(nameNumbers.Of(trimmed));
            }
        },
        error);
    if (!read) {
        return HistoryAnswerStatus::Failed;
    }

    // The tables keep the addresses first seen while they have room: the others' names
    // are in no record.
    std::vector<int> seen;
    for (int number = 0; number < static_cast<int>(addresses.size()); ++number) {
        if (addresses[static_cast<std::size_t>(number)].Seen) {
            seen.push_back(number);
        }
    }
    if (seen.size() > static_cast<std::size_t>(kMaxPlayers)) {
        const auto kept = seen.begin() + kMaxPlayers;
        std::nth_element(seen.begin(), kept, seen.end(), [&](int a, int b) {
            return SeenBefore(addresses[static_cast<std::size_t>(a)], addressNumbers.Text(a),
                              addresses[static_cast<std::size_t>(b)], addressNumbers.Text(b));
        });
        for (auto left = kept; left != seen.end(); ++left) {
            Address& a = addresses[static_cast<std::size_t>(*left)];
            a.Seen = false;
            a.Names.clear();
        }
    }
    {
        std::vector<std::uint32_t> values;
        values.reserve(addresses.size());
        for (const Address& a : addresses) {
            values.push_back(a.Value);
        }
        std::sort(values.begin(), values.end());
        if (std::adjacent_find(values.begin(), values.end()) != values.end()) {
            return HistoryAnswerStatus::NeedsWhole;
        }
    }
    // The identities know an address by its value: their text of it may differ from the
    // history's (an address missing from a line cut short is 0.0.0.0 there).
    std::unordered_map<std::uint32_t, int> numberOfValue;
    numberOfValue.reserve(addresses.size());
    for (int number = 0; number < static_cast<int>(addresses.size()); ++number) {
        numberOfValue.emplace(addresses[static_cast<std::size_t>(number)].Value, number);
    }

    // A player record keeps the latest of its names when it has more than its slots:
    // which ones depends on the order they were first seen, read for those addresses.
    std::vector<std::string> overfull;
    for (int number = 0; number < addressNumbers.Count(); ++number) {
        if (addresses[static_cast<std::size_t>(number)].Names.size() >
            static_cast<std::size_t>(kNameSlots)) {
            overfull.push_back(addressNumbers.Text(number));
        }
    }
    if (!overfull.empty()) {
        EvidenceIndex theirs;
        if (!history.LoadAddresses(overfull, theirs, error)) {
            return HistoryAnswerStatus::Failed;
        }
        EvidenceIndex sightings; // without the findings
        theirs.ForEachSighting(
            [&](std::string_view address, std::string_view name, const SightingSpan& span) {
                sightings.AddSighting(address, name, span);
            });
        DataStore kept;
        AddEvidenceToTables(kept, sightings);
        for (std::size_t position = 0; position < kept.Players.size(); ++position) {
            const PlayerRecord& record = kept.Players[position];
            const auto found = numberOfValue.find(IPToValue(record.IP));
            if (found == numberOfValue.end()) {
                continue;
            }
            Address& a = addresses[static_cast<std::size_t>(found->second)];
            a.Names.clear();
            for (const std::string& name : record.Names) {
                a.Names.push_back(nameNumbers.Of(name));
            }
        }
    }

    // The addresses of each name, each once.
    std::vector<std::vector<int>> nameAddresses(static_cast<std::size_t>(nameNumbers.Count()));
    for (int number = 0; number < static_cast<int>(addresses.size()); ++number) {
        const Address& a = addresses[static_cast<std::size_t>(number)];
        for (const std::vector<int>* names : {&a.Names, &a.FoundNames}) {
            for (const int name : *names) {
                std::vector<int>& of = nameAddresses[static_cast<std::size_t>(name)];
                if (of.empty() || of.back() != number) {
                    of.push_back(number);
                }
            }
        }
    }
    // A finding's name may be one of the address's sightings too, and come after others.
    for (std::vector<int>& of : nameAddresses) {
        std::sort(of.begin(), of.end());
        of.erase(std::unique(of.begin(), of.end()), of.end());
    }
    const auto spread = [&](int name) {
        return static_cast<int>(nameAddresses[static_cast<std::size_t>(name)].size());
    };
    const auto mayLink = [&](int name) {
        return spread(name) >= 2 && spread(name) <= rules.MaxNameSpread;
    };

    WiderSpreads wider;
    for (int name = 0; name < nameNumbers.Count(); ++name) {
        if (spread(name) >= 2 && spread(name) > rules.MaxNameSpread) {
            wider.emplace(nameNumbers.Text(name), spread(name));
        }
    }
    // Every finding (they are few), then tables of the addresses as the whole history
    // would fill them: those with whole set from the evidence read for them, the
    // others with the names that may link only.
    answer.Evidence = EvidenceIndex();
    if (!history.LoadAddresses({}, answer.Evidence, error, true)) {
        return HistoryAnswerStatus::Failed;
    }
    std::vector<char> whole(addresses.size(), 0);
    const auto build = [&] {
        DataStore store;
        // The sightings of an address the tables had no room for are shown, but hold no
        // names.
        AddEvidenceToTables(store, answer.Evidence, [&](std::string_view address) {
            const int number = addressNumbers.Find(address);
            return number >= 0 && addresses[static_cast<std::size_t>(number)].Seen;
        });
        for (int number = 0; number < static_cast<int>(addresses.size()); ++number) {
            const Address& a = addresses[static_cast<std::size_t>(number)];
            if (!a.Seen || whole[static_cast<std::size_t>(number)] != 0) {
                continue;
            }
            const int position = store.Players.AddSeen(addressNumbers.Text(number), a.Value, {});
            for (const int name : a.Names) {
                if (mayLink(name)) {
                    store.Players.AddSeenName(position, nameNumbers.Text(name));
                }
            }
        }
        return Identities::Build(store, rules, &wider);
    };
    // The links alone give every identity: only names that may link make them.
    const Identities linked = build();

    // The addresses that answer, and every address of their identities.
    const QueryMatcher matcher(question.Query);
    const auto take = [&](int number) {
        const int address = linked.FindAddress(addresses[static_cast<std::size_t>(number)].Value);
        if (address < 0 || whole[static_cast<std::size_t>(number)] != 0) {
            return;
        }
        for (const int member : linked.AddressesOfIdentity(linked.IdentityOf(address))) {
            const auto found = numberOfValue.find(linked.AddressValue(member));
            if (found != numberOfValue.end()) {
                whole[static_cast<std::size_t>(found->second)] = 1;
            }
        }
    };
    for (int number = 0; number < static_cast<int>(addresses.size()); ++number) {
        const Address& a = addresses[static_cast<std::size_t>(number)];
        if (matcher.MatchesAddress(a.Value) || (question.Flagged && a.Found)) {
            take(number);
        }
    }
    for (int name = 0; name < nameNumbers.Count(); ++name) {
        if (spread(name) > 0 && matcher.MatchesName(nameNumbers.Text(name))) {
            for (const int number : nameAddresses[static_cast<std::size_t>(name)]) {
                take(number);
            }
        }
    }

    // Their sightings, then the tables again with them whole.
    std::vector<std::string> shown;
    for (int number = 0; number < static_cast<int>(addresses.size()); ++number) {
        if (whole[static_cast<std::size_t>(number)] != 0) {
            shown.push_back(addressNumbers.Text(number));
        }
    }
    if (!history.LoadAddresses(shown, answer.Evidence, error, false)) {
        return HistoryAnswerStatus::Failed;
    }
    answer.Found = build();
    return HistoryAnswerStatus::Answered;
}

} // namespace tovra
