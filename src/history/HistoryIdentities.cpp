#include "history/HistoryIdentities.h"

#include "identities/DisjointSets.h"
#include "identities/IdentityEvidence.h"
#include "identities/IdentitySearch.h"
#include "platform/FileServices.h"
#include "store/Capacities.h"
#include "store/DataStore.h"
#include "text/IPToValue.h"
#include "text/Text.h"

#include "store/ExtraFindings.h"
#include "text/NumberedTexts.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <span>
#include <tuple>
#include <vector>

namespace tovra {

namespace {

struct Address {
    std::uint32_t Value = 0;
    bool Seen = false;  // has a sighting: a player record in the tables
    bool Found = false; // has a finding
    // Its names, [Begin, End) of the list of sightings' names and of findings' names.
    std::uint32_t NamesBegin = 0;
    std::uint32_t NamesEnd = 0;
    std::uint32_t FoundBegin = 0;
    std::uint32_t FoundEnd = 0;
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

// Appends number to the range [begin, end) of list, which must then end the list: a
// range met again after others is moved behind them first.
void Append(std::vector<std::uint32_t>& list, std::uint32_t& begin, std::uint32_t& end,
            std::uint32_t number) {
    if (end != list.size()) {
        const auto size = static_cast<std::uint32_t>(list.size());
        list.insert(list.end(), list.begin() + begin, list.begin() + end);
        end = size + (end - begin);
        begin = size;
    }
    if (begin == end) {
        begin = end = static_cast<std::uint32_t>(list.size());
    }
    list.push_back(number);
    ++end;
}

std::span<const std::uint32_t> Range(const std::vector<std::uint32_t>& list, std::uint32_t begin,
                                     std::uint32_t end) {
    return std::span<const std::uint32_t>(list.data() + begin, end - begin);
}

} // namespace

HistoryAnswerStatus AnswerFromHistory(History& history, const IdentityRules& rules,
                                      const HistoryQuestion& question, HistoryAnswer& answer,
                                      std::string* error) {
    // The logs ranked by their paths, as the first sightings compare; by id for the
    // lookups.
    std::vector<std::pair<std::int64_t, int>> rankOfLog;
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
            rankOfLog.emplace_back(paths[i].first, rank);
        }
        std::sort(rankOfLog.begin(), rankOfLog.end());
    }
    std::pair<std::int64_t, int> lastLog{-1, 0};
    const auto fileRank = [&](std::int64_t log) {
        if (log != lastLog.first) {
            const auto found = std::lower_bound(rankOfLog.begin(), rankOfLog.end(),
                                                std::pair<std::int64_t, int>{log, 0});
            // A log the history does not know (it is damaged) ranks first, as before.
            lastLog = {log, found != rankOfLog.end() && found->first == log ? found->second : 0};
        }
        return lastLog.second;
    };

    NumberedTexts addressNumbers;
    NumberedTexts nameNumbers;
    std::vector<Address> addresses;
    std::vector<std::uint32_t> seenNames;  // the names of the sightings, by address
    std::vector<std::uint32_t> foundNames; // the names of the findings, by address
    const auto addressOf = [&](std::string_view text) {
        const std::uint32_t number = addressNumbers.Add(text);
        if (number == addresses.size()) {
            addresses.push_back(Address{IPToValue(text), false, false, 0, 0, 0, 0, 0, 0, 0});
        }
        return number;
    };
    std::uint32_t last = 0; // the sightings come grouped by address
    bool any = false;
    const bool read = history.ForEachName(
        [&](std::string_view address, std::string_view name, const History::FirstSeen& first) {
            if (!any || addressNumbers.Text(last) != address) {
                last = addressOf(address);
                any = true;
            }
            Address& a = addresses[last];
            const int file = fileRank(first.Log);
            if (!a.Seen || std::tie(first.Time, file, first.Line) <
                               std::tie(a.FirstTime, a.FirstFile, a.FirstLine)) {
                a.FirstTime = first.Time;
                a.FirstFile = file;
                a.FirstLine = first.Line;
            }
            a.Seen = true;
            if (!name.empty()) {
                Append(seenNames, a.NamesBegin, a.NamesEnd, nameNumbers.Add(name));
            }
        },
        nullptr, error);
    if (!read) {
        return HistoryAnswerStatus::Failed;
    }
    // Every finding (they are few): the answer shows them all.
    answer.Evidence = EvidenceIndex();
    if (!history.LoadAddresses({}, answer.Evidence, error, true)) {
        return HistoryAnswerStatus::Failed;
    }
    std::uint64_t findingBytes = 0; // at most what the tables keep of them
    for (std::size_t position = 0; position < answer.Evidence.FindingCount(); ++position) {
        const EvidenceIndex::FindingKey finding = answer.Evidence.FindingAt(position);
        findingBytes += 8 + finding.Address.size() + 2 * finding.Type.size() + finding.Name.size();
        Address& a = addresses[addressOf(finding.Address)];
        a.Found = true;
        if (const std::string_view trimmed = StripBlanks(finding.Name); !trimmed.empty()) {
            Append(foundNames, a.FoundBegin, a.FoundEnd, nameNumbers.Add(trimmed));
        }
    }
    const auto count = static_cast<std::uint32_t>(addresses.size());

    // The tables keep the addresses first seen while they have room: the others' names
    // are in no record.
    std::vector<std::uint32_t> seen;
    for (std::uint32_t number = 0; number < count; ++number) {
        if (addresses[number].Seen) {
            seen.push_back(number);
        }
    }
    if (seen.size() > static_cast<std::size_t>(kMaxPlayers)) {
        const auto kept = seen.begin() + kMaxPlayers;
        std::nth_element(seen.begin(), kept, seen.end(), [&](std::uint32_t a, std::uint32_t b) {
            return SeenBefore(addresses[a], addressNumbers.Text(a), addresses[b],
                              addressNumbers.Text(b));
        });
        for (auto left = kept; left != seen.end(); ++left) {
            Address& a = addresses[*left];
            a.Seen = false;
            a.NamesEnd = a.NamesBegin;
        }
    }
    // The identities know an address by its value: their text of it may differ from the
    // history's (an address missing from a line cut short is 0.0.0.0 there).
    std::vector<std::uint64_t> byValue; // each value above its number
    byValue.reserve(count);
    for (std::uint32_t number = 0; number < count; ++number) {
        byValue.push_back(std::uint64_t{addresses[number].Value} << 32 | number);
    }
    std::sort(byValue.begin(), byValue.end());
    for (std::size_t i = 1; i < byValue.size(); ++i) {
        if (byValue[i] >> 32 == byValue[i - 1] >> 32) {
            return HistoryAnswerStatus::NeedsWhole;
        }
    }
    const auto numberOfValue = [&](std::uint32_t value) -> std::int64_t {
        const auto found =
            std::lower_bound(byValue.begin(), byValue.end(), std::uint64_t{value} << 32);
        return found != byValue.end() && *found >> 32 == value
                   ? static_cast<std::int64_t>(*found & 0xFFFFFFFFu)
                   : -1;
    };

    // A player record keeps the latest of its names when it has more than its slots:
    // which ones depends on the order they were first seen, read for those addresses.
    std::vector<std::string> overfull;
    for (std::uint32_t number = 0; number < count; ++number) {
        const Address& a = addresses[number];
        if (a.NamesEnd - a.NamesBegin > static_cast<std::uint32_t>(kNameSlots)) {
            overfull.emplace_back(addressNumbers.Text(number));
        }
    }
    if (!overfull.empty()) {
        EvidenceIndex theirs;
        if (!history.LoadAddresses(overfull, theirs, error, false)) {
            return HistoryAnswerStatus::Failed;
        }
        DataStore kept;
        AddEvidenceToTables(kept, theirs);
        for (std::size_t position = 0; position < kept.Players.size(); ++position) {
            const PlayerRecord& record = kept.Players[position];
            const std::int64_t number = numberOfValue(IPToValue(record.IP));
            if (number < 0) {
                continue;
            }
            Address& a = addresses[static_cast<std::size_t>(number)];
            a.NamesEnd = a.NamesBegin;
            for (const std::string& name : record.Names) {
                Append(seenNames, a.NamesBegin, a.NamesEnd, nameNumbers.Add(name));
            }
        }
    }

    // The addresses of each name, each once, ascending: an address's names are taken in
    // turn, a finding's name may be one of its sightings' too.
    const std::uint32_t names = nameNumbers.Count();
    std::vector<std::uint32_t> nameStarts(static_cast<std::size_t>(names) + 1, 0);
    for (std::uint32_t number = 0; number < count; ++number) {
        const Address& a = addresses[number];
        for (const std::uint32_t name : Range(seenNames, a.NamesBegin, a.NamesEnd)) {
            ++nameStarts[name + 1];
        }
        for (const std::uint32_t name : Range(foundNames, a.FoundBegin, a.FoundEnd)) {
            ++nameStarts[name + 1];
        }
    }
    std::partial_sum(nameStarts.begin(), nameStarts.end(), nameStarts.begin());
    std::vector<std::uint32_t> nameAddresses(nameStarts.back());
    std::vector<std::uint32_t> nameEnds(nameStarts.begin(), nameStarts.end() - 1);
    for (std::uint32_t number = 0; number < count; ++number) {
        const Address& a = addresses[number];
        const auto note = [&](std::uint32_t name) {
            std::uint32_t& end = nameEnds[name];
            if (end == nameStarts[name] || nameAddresses[end - 1] != number) {
                nameAddresses[end++] = number;
            }
        };
        for (const std::uint32_t name : Range(seenNames, a.NamesBegin, a.NamesEnd)) {
            note(name);
        }
        for (const std::uint32_t name : Range(foundNames, a.FoundBegin, a.FoundEnd)) {
            note(name);
        }
    }
    const auto spread = [&](std::uint32_t name) {
        return static_cast<int>(nameEnds[name] - nameStarts[name]);
    };
    const auto addressesOf = [&](std::uint32_t name) {
        return Range(nameAddresses, nameStarts[name], nameEnds[name]);
    };
    const auto mayLink = [&](std::uint32_t name) {
        return spread(name) >= 2 && spread(name) <= rules.MaxNameSpread;
    };

    WiderSpreads wider;
    for (std::uint32_t name = 0; name < names; ++name) {
        if (spread(name) >= 2 && spread(name) > rules.MaxNameSpread) {
            wider.emplace(nameNumbers.Text(name), spread(name));
        }
    }

    // The addresses that answer: they and every address of their identities are shown
    // whole.
    const QueryMatcher matcher(question.Query);
    std::vector<char> asked(count, 0);
    bool anyAsked = false;
    for (std::uint32_t number = 0; number < count; ++number) {
        const Address& a = addresses[number];
        if (matcher.MatchesAddress(a.Value) || (question.Flagged && a.Found)) {
            asked[number] = 1;
            anyAsked = true;
        }
    }
    for (std::uint32_t name = 0; name < names; ++name) {
        if (spread(name) > 0 && matcher.MatchesName(nameNumbers.Text(name))) {
            for (const std::uint32_t number : addressesOf(name)) {
                asked[number] = 1;
                anyAsked = true;
            }
        }
    }

    // The tables as the whole history would fill them: the addresses shown whole set
    // from the evidence read for them, the others with the names that may link only.
    std::vector<char> whole(count, 0);
    // The last build may let the evidence go once it is in the tables.
    const auto build = [&](bool last) {
        DataStore store;
        // The sightings of an address the tables had no room for are shown, but hold no
        // names.
        AddEvidenceToTables(store, answer.Evidence, [&](std::string_view address) {
            std::uint32_t number = 0;
            return addressNumbers.Find(address, number) && addresses[number].Seen;
        });
        if (last && question.IdentitiesOnly) {
            answer.Evidence = EvidenceIndex();
            ReturnFreedMemory();
        }
        for (std::uint32_t number = 0; number < count; ++number) {
            const Address& a = addresses[number];
            if (!a.Seen || whole[number] != 0) {
                continue;
            }
            const int position = store.Players.AddSeen(addressNumbers.Text(number), a.Value, {});
            for (const std::uint32_t name : Range(seenNames, a.NamesBegin, a.NamesEnd)) {
                if (mayLink(name)) {
                    store.Players.AddSeenName(position, nameNumbers.Text(name));
                }
            }
        }
        return Identities::Build(store, rules, &wider);
    };
    if (!anyAsked) {
        answer.Found = build(true);
        return HistoryAnswerStatus::Answered;
    }

    // Which addresses share an identity: only names that may link make one, and the
    // identities of the addresses they connect depend on nothing else. Those connected
    // to an asked address are built alone with just those names. (A finding past even
    // the findings kept beyond the cheater table, by their number or their bytes, is in
    // no table and links nothing; where there can be one, the links of every address
    // are built.)
    std::vector<int> parent(count);
    std::iota(parent.begin(), parent.end(), 0);
    for (std::uint32_t name = 0; name < names; ++name) {
        if (mayLink(name)) {
            const std::span<const std::uint32_t> of = addressesOf(name);
            for (const std::uint32_t number : of.subspan(1)) {
                Join(parent, static_cast<int>(of[0]), static_cast<int>(number));
            }
        }
    }
    std::vector<char> connected(count, 0); // by root
    for (std::uint32_t number = 0; number < count; ++number) {
        if (asked[number] != 0) {
            connected[static_cast<std::size_t>(RootOf(parent, static_cast<int>(number)))] = 1;
        }
    }
    const bool findingsMayBeMissed =
        answer.Evidence.FindingCount() >
            static_cast<std::size_t>(kMaxCheaters) + static_cast<std::size_t>(kMaxExtraFindings) ||
        findingBytes > std::numeric_limits<std::uint32_t>::max();
    Identities linked;
    if (findingsMayBeMissed) {
        linked = build(false);
    } else {
        DataStore store;
        for (std::uint32_t number = 0; number < count; ++number) {
            const Address& a = addresses[number];
            if (!a.Seen ||
                connected[static_cast<std::size_t>(RootOf(parent, static_cast<int>(number)))] ==
                    0) {
                continue;
            }
            const int position = store.Players.AddSeen(addressNumbers.Text(number), a.Value, {});
            for (const std::uint32_t name : Range(seenNames, a.NamesBegin, a.NamesEnd)) {
                if (mayLink(name)) {
                    store.Players.AddSeenName(position, nameNumbers.Text(name));
                }
            }
        }
        std::uint32_t number = 0;
        for (std::size_t position = 0; position < answer.Evidence.FindingCount(); ++position) {
            const EvidenceIndex::FindingKey finding = answer.Evidence.FindingAt(position);
            addressNumbers.Find(finding.Address, number);
            if (connected[static_cast<std::size_t>(RootOf(parent, static_cast<int>(number)))] !=
                0) {
                const std::uint32_t value = addresses[number].Value;
                std::string type(finding.Type);
                type += "\r\n";
                store.ExtraCheaters.Add(CheaterKey(value, type), finding.Name, type,
                                        finding.Address, value);
            }
        }
        linked = Identities::Build(store, rules, &wider);
    }
    for (std::uint32_t number = 0; number < count; ++number) {
        if (asked[number] == 0 || whole[number] != 0) {
            continue;
        }
        const int address = linked.FindAddress(addresses[number].Value);
        if (address < 0) {
            continue; // in no table
        }
        for (const int member : linked.AddressesOfIdentity(linked.IdentityOf(address))) {
            const std::int64_t found = numberOfValue(linked.AddressValue(member));
            if (found >= 0) {
                whole[static_cast<std::size_t>(found)] = 1;
            }
        }
    }
    // Only which addresses are shown whole was needed of them: their room goes to the
    // evidence read next.
    linked = Identities();
    parent = std::vector<int>();

    // Their sightings, then the tables with them whole.
    std::vector<std::string> shown;
    for (std::uint32_t number = 0; number < count; ++number) {
        if (whole[number] != 0) {
            shown.emplace_back(addressNumbers.Text(number));
        }
    }
    if (!history.LoadAddresses(shown, answer.Evidence, error, false)) {
        return HistoryAnswerStatus::Failed;
    }
    answer.Found = build(true);
    return HistoryAnswerStatus::Answered;
}

} // namespace tovra
