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

// The answer built a phase at a time (AnswerFromHistory runs them in turn); what one
// phase finds, the next reads.
class Answerer {
  public:
    Answerer(History& history, const IdentityRules& rules, const HistoryQuestion& question,
             HistoryAnswer& answer, std::string* error)
        : history_(history), rules_(rules), question_(question), answer_(answer), error_(error) {}

    bool RankLogs();
    bool ReadNames();
    bool ReadFindings();
    void KeepFirstSeen();
    bool ValuesAreDistinct();
    bool KeepLatestNames();
    void IndexNameAddresses();
    bool MarkAsked();
    void MarkWhole();
    bool ReadShown();
    // The tables as the whole history would fill them: the addresses shown whole set
    // from the evidence read for them, the others with the names that may link only.
    // The last build may let the evidence go once it is in the tables.
    Identities Build(bool last);

  private:
    int FileRank(std::int64_t log);
    std::uint32_t AddressOf(std::string_view text);
    std::int64_t NumberOfValue(std::uint32_t value) const;
    int Spread(std::uint32_t name) const {
        return static_cast<int>(nameEnds_[name] - nameStarts_[name]);
    }
    std::span<const std::uint32_t> AddressesOf(std::uint32_t name) const {
        return Range(nameAddresses_, nameStarts_[name], nameEnds_[name]);
    }
    bool MayLink(std::uint32_t name) const {
        return Spread(name) >= 2 && Spread(name) <= rules_.MaxNameSpread;
    }
    // The address with its names that may link, as a player record of store.
    void AddLinkingRecord(DataStore& store, std::uint32_t number) const;
    // The identities of the addresses connected (by root of parent) to an asked one,
    // built over them alone with their linking names and findings.
    Identities BuildConnected(std::vector<int>& parent, const std::vector<char>& connected);
    std::uint32_t Count() const { return static_cast<std::uint32_t>(addresses_.size()); }

    History& history_;
    const IdentityRules& rules_;
    const HistoryQuestion& question_;
    HistoryAnswer& answer_;
    std::string* error_;

    // The logs ranked by their paths, as the first sightings compare; by id for the
    // lookups.
    std::vector<std::pair<std::int64_t, int>> rankOfLog_;
    std::pair<std::int64_t, int> lastLog_{-1, 0};

    NumberedTexts addressNumbers_;
    NumberedTexts nameNumbers_;
    std::vector<Address> addresses_;
    std::vector<std::uint32_t> seenNames_;  // the names of the sightings, by address
    std::vector<std::uint32_t> foundNames_; // the names of the findings, by address
    std::uint64_t findingBytes_ = 0;        // at most what the tables keep of them
    std::vector<std::uint64_t> byValue_;    // each address's value above its number

    // The addresses of each name, each once, ascending.
    std::vector<std::uint32_t> nameStarts_;
    std::vector<std::uint32_t> nameEnds_;
    std::vector<std::uint32_t> nameAddresses_;
    WiderSpreads wider_;

    std::vector<char> asked_; // the addresses that answer
    std::vector<char> whole_; // the addresses shown whole
};

bool Answerer::RankLogs() {
    std::vector<std::pair<std::int64_t, std::string>> paths;
    if (!history_.LogPaths(paths, error_)) {
        return false;
    }
    std::sort(paths.begin(), paths.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    int rank = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // A log rotated in place has the path of the one before it.
        rank += i > 0 && paths[i].second != paths[i - 1].second ? 1 : 0;
        rankOfLog_.emplace_back(paths[i].first, rank);
    }
    std::sort(rankOfLog_.begin(), rankOfLog_.end());
    return true;
}

int Answerer::FileRank(std::int64_t log) {
    if (log != lastLog_.first) {
        const auto found = std::lower_bound(rankOfLog_.begin(), rankOfLog_.end(),
                                            std::pair<std::int64_t, int>{log, 0});
        // A log the history does not know (it is damaged) ranks first, as before.
        lastLog_ = {log, found != rankOfLog_.end() && found->first == log ? found->second : 0};
    }
    return lastLog_.second;
}

std::uint32_t Answerer::AddressOf(std::string_view text) {
    const std::uint32_t number = addressNumbers_.Add(text);
    if (number == addresses_.size()) {
        addresses_.push_back(Address{IPToValue(text), false, false, 0, 0, 0, 0, 0, 0, 0});
    }
    return number;
}

bool Answerer::ReadNames() {
    std::uint32_t last = 0; // the sightings come grouped by address
    bool any = false;
    return history_.ForEachName(
        [&](std::string_view address, std::string_view name, const History::FirstSeen& first) {
            if (!any || addressNumbers_.Text(last) != address) {
                last = AddressOf(address);
                any = true;
            }
            Address& a = addresses_[last];
            const int file = FileRank(first.Log);
            if (!a.Seen || std::tie(first.Time, file, first.Line) <
                               std::tie(a.FirstTime, a.FirstFile, a.FirstLine)) {
                a.FirstTime = first.Time;
                a.FirstFile = file;
                a.FirstLine = first.Line;
            }
            a.Seen = true;
            if (!name.empty()) {
                Append(seenNames_, a.NamesBegin, a.NamesEnd, nameNumbers_.Add(name));
            }
        },
        nullptr, error_);
}

// Every finding (they are few): the answer shows them all.
bool Answerer::ReadFindings() {
    answer_.Evidence = EvidenceIndex();
    if (!history_.LoadAddresses({}, answer_.Evidence, error_, true)) {
        return false;
    }
    for (std::size_t position = 0; position < answer_.Evidence.FindingCount(); ++position) {
        const EvidenceIndex::FindingKey finding = answer_.Evidence.FindingAt(position);
        findingBytes_ += 8 + finding.Address.size() + 2 * finding.Type.size() + finding.Name.size();
        Address& a = addresses_[AddressOf(finding.Address)];
        a.Found = true;
        if (const std::string_view trimmed = StripBlanks(finding.Name); !trimmed.empty()) {
            Append(foundNames_, a.FoundBegin, a.FoundEnd, nameNumbers_.Add(trimmed));
        }
    }
    return true;
}

// The tables keep the addresses first seen while they have room: the others' names are
// in no record.
void Answerer::KeepFirstSeen() {
    std::vector<std::uint32_t> seen;
    for (std::uint32_t number = 0; number < Count(); ++number) {
        if (addresses_[number].Seen) {
            seen.push_back(number);
        }
    }
    if (seen.size() <= static_cast<std::size_t>(kMaxPlayers)) {
        return;
    }
    const auto kept = seen.begin() + kMaxPlayers;
    std::nth_element(seen.begin(), kept, seen.end(), [&](std::uint32_t a, std::uint32_t b) {
        return SeenBefore(addresses_[a], addressNumbers_.Text(a), addresses_[b],
                          addressNumbers_.Text(b));
    });
    for (auto left = kept; left != seen.end(); ++left) {
        Address& a = addresses_[*left];
        a.Seen = false;
        a.NamesEnd = a.NamesBegin;
    }
}

// The identities know an address by its value: their text of it may differ from the
// history's (an address missing from a line cut short is 0.0.0.0 there). False when two
// texts have one value.
bool Answerer::ValuesAreDistinct() {
    byValue_.reserve(Count());
    for (std::uint32_t number = 0; number < Count(); ++number) {
        byValue_.push_back(std::uint64_t{addresses_[number].Value} << 32 | number);
    }
    std::sort(byValue_.begin(), byValue_.end());
    for (std::size_t i = 1; i < byValue_.size(); ++i) {
        if (byValue_[i] >> 32 == byValue_[i - 1] >> 32) {
            return false;
        }
    }
    return true;
}

std::int64_t Answerer::NumberOfValue(std::uint32_t value) const {
    const auto found =
        std::lower_bound(byValue_.begin(), byValue_.end(), std::uint64_t{value} << 32);
    return found != byValue_.end() && *found >> 32 == value
               ? static_cast<std::int64_t>(*found & 0xFFFFFFFFu)
               : -1;
}

// A player record keeps the latest of its names when it has more than its slots: which
// ones depends on the order they were first seen, read for those addresses.
bool Answerer::KeepLatestNames() {
    std::vector<std::string> overfull;
    for (std::uint32_t number = 0; number < Count(); ++number) {
        const Address& a = addresses_[number];
        if (a.NamesEnd - a.NamesBegin > static_cast<std::uint32_t>(kNameSlots)) {
            overfull.emplace_back(addressNumbers_.Text(number));
        }
    }
    if (overfull.empty()) {
        return true;
    }
    EvidenceIndex theirs;
    if (!history_.LoadAddresses(overfull, theirs, error_, false)) {
        return false;
    }
    DataStore kept;
    AddEvidenceToTables(kept, theirs);
    for (std::size_t position = 0; position < kept.Players.size(); ++position) {
        const PlayerRecord& record = kept.Players[position];
        const std::int64_t number = NumberOfValue(IPToValue(record.IP));
        if (number < 0) {
            continue;
        }
        Address& a = addresses_[static_cast<std::size_t>(number)];
        a.NamesEnd = a.NamesBegin;
        for (const std::string& name : record.Names) {
            Append(seenNames_, a.NamesBegin, a.NamesEnd, nameNumbers_.Add(name));
        }
    }
    return true;
}

// The addresses of each name, each once, ascending: an address's names are taken in
// turn, a finding's name may be one of its sightings' too. The names too common to link
// keep their spread for the roles.
void Answerer::IndexNameAddresses() {
    const std::uint32_t names = nameNumbers_.Count();
    nameStarts_.assign(static_cast<std::size_t>(names) + 1, 0);
    for (std::uint32_t number = 0; number < Count(); ++number) {
        const Address& a = addresses_[number];
        for (const std::uint32_t name : Range(seenNames_, a.NamesBegin, a.NamesEnd)) {
            ++nameStarts_[name + 1];
        }
        for (const std::uint32_t name : Range(foundNames_, a.FoundBegin, a.FoundEnd)) {
            ++nameStarts_[name + 1];
        }
    }
    std::partial_sum(nameStarts_.begin(), nameStarts_.end(), nameStarts_.begin());
    nameAddresses_.assign(nameStarts_.back(), 0);
    nameEnds_.assign(nameStarts_.begin(), nameStarts_.end() - 1);
    for (std::uint32_t number = 0; number < Count(); ++number) {
        const Address& a = addresses_[number];
        const auto note = [&](std::uint32_t name) {
            std::uint32_t& end = nameEnds_[name];
            if (end == nameStarts_[name] || nameAddresses_[end - 1] != number) {
                nameAddresses_[end++] = number;
            }
        };
        for (const std::uint32_t name : Range(seenNames_, a.NamesBegin, a.NamesEnd)) {
            note(name);
        }
        for (const std::uint32_t name : Range(foundNames_, a.FoundBegin, a.FoundEnd)) {
            note(name);
        }
    }
    for (std::uint32_t name = 0; name < names; ++name) {
        if (Spread(name) >= 2 && Spread(name) > rules_.MaxNameSpread) {
            wider_.emplace(nameNumbers_.Text(name), Spread(name));
        }
    }
}

// The addresses that answer: they and every address of their identities are shown
// whole. False when none does.
bool Answerer::MarkAsked() {
    const QueryMatcher matcher(question_.Query);
    asked_.assign(Count(), 0);
    whole_.assign(Count(), 0);
    bool anyAsked = false;
    for (std::uint32_t number = 0; number < Count(); ++number) {
        const Address& a = addresses_[number];
        if (matcher.MatchesAddress(a.Value) || (question_.Flagged && a.Found)) {
            asked_[number] = 1;
            anyAsked = true;
        }
    }
    for (std::uint32_t name = 0; name < nameNumbers_.Count(); ++name) {
        if (Spread(name) > 0 && matcher.MatchesName(nameNumbers_.Text(name))) {
            for (const std::uint32_t number : AddressesOf(name)) {
                asked_[number] = 1;
                anyAsked = true;
            }
        }
    }
    return anyAsked;
}

void Answerer::AddLinkingRecord(DataStore& store, std::uint32_t number) const {
    const Address& a = addresses_[number];
    const int position = store.Players.AddSeen(addressNumbers_.Text(number), a.Value, {});
    for (const std::uint32_t name : Range(seenNames_, a.NamesBegin, a.NamesEnd)) {
        if (MayLink(name)) {
            store.Players.AddSeenName(position, nameNumbers_.Text(name));
        }
    }
}

Identities Answerer::Build(bool last) {
    DataStore store;
    // The sightings of an address the tables had no room for are shown, but hold no
    // names.
    AddEvidenceToTables(store, answer_.Evidence, [&](std::string_view address) {
        std::uint32_t number = 0;
        return addressNumbers_.Find(address, number) && addresses_[number].Seen;
    });
    if (last && question_.IdentitiesOnly) {
        answer_.Evidence = EvidenceIndex();
        ReturnFreedMemory();
    }
    for (std::uint32_t number = 0; number < Count(); ++number) {
        if (addresses_[number].Seen && whole_[number] == 0) {
            AddLinkingRecord(store, number);
        }
    }
    return Identities::Build(store, rules_, &wider_);
}

Identities Answerer::BuildConnected(std::vector<int>& parent, const std::vector<char>& connected) {
    const auto isConnected = [&](std::uint32_t number) {
        return connected[static_cast<std::size_t>(RootOf(parent, static_cast<int>(number)))] != 0;
    };
    DataStore store;
    for (std::uint32_t number = 0; number < Count(); ++number) {
        if (addresses_[number].Seen && isConnected(number)) {
            AddLinkingRecord(store, number);
        }
    }
    std::uint32_t number = 0;
    for (std::size_t position = 0; position < answer_.Evidence.FindingCount(); ++position) {
        const EvidenceIndex::FindingKey finding = answer_.Evidence.FindingAt(position);
        addressNumbers_.Find(finding.Address, number);
        if (isConnected(number)) {
            const std::uint32_t value = addresses_[number].Value;
            std::string type(finding.Type);
            type += "\r\n";
            store.ExtraCheaters.Add(CheaterKey(value, type), finding.Name, type, finding.Address,
                                    value);
        }
    }
    return Identities::Build(store, rules_, &wider_);
}

// Which addresses share an identity: only names that may link make one, and the
// identities of the addresses they connect depend on nothing else. Those connected to an
// asked address are built alone with just those names. (A finding past even the findings
// kept beyond the cheater table, by their number or their bytes, is in no table and
// links nothing; where there can be one, the links of every address are built.) Only
// which addresses are shown whole is kept of them: their room goes to the evidence read
// next.
void Answerer::MarkWhole() {
    std::vector<int> parent(Count());
    std::iota(parent.begin(), parent.end(), 0);
    for (std::uint32_t name = 0; name < nameNumbers_.Count(); ++name) {
        if (MayLink(name)) {
            const std::span<const std::uint32_t> of = AddressesOf(name);
            for (const std::uint32_t number : of.subspan(1)) {
                Join(parent, static_cast<int>(of[0]), static_cast<int>(number));
            }
        }
    }
    std::vector<char> connected(Count(), 0); // by root
    for (std::uint32_t number = 0; number < Count(); ++number) {
        if (asked_[number] != 0) {
            connected[static_cast<std::size_t>(RootOf(parent, static_cast<int>(number)))] = 1;
        }
    }
    const bool findingsMayBeMissed =
        answer_.Evidence.FindingCount() >
            static_cast<std::size_t>(kMaxCheaters) + static_cast<std::size_t>(kMaxExtraFindings) ||
        findingBytes_ > std::numeric_limits<std::uint32_t>::max();
    const Identities linked =
        findingsMayBeMissed ? Build(false) : BuildConnected(parent, connected);
    for (std::uint32_t number = 0; number < Count(); ++number) {
        if (asked_[number] == 0 || whole_[number] != 0) {
            continue;
        }
        const int address = linked.FindAddress(addresses_[number].Value);
        if (address < 0) {
            continue; // in no table
        }
        for (const int member : linked.AddressesOfIdentity(linked.IdentityOf(address))) {
            const std::int64_t found = NumberOfValue(linked.AddressValue(member));
            if (found >= 0) {
                whole_[static_cast<std::size_t>(found)] = 1;
            }
        }
    }
}

// The sightings of the addresses shown whole.
bool Answerer::ReadShown() {
    std::vector<std::string> shown;
    for (std::uint32_t number = 0; number < Count(); ++number) {
        if (whole_[number] != 0) {
            shown.emplace_back(addressNumbers_.Text(number));
        }
    }
    return history_.LoadAddresses(shown, answer_.Evidence, error_, false);
}

} // namespace

HistoryAnswerStatus AnswerFromHistory(History& history, const IdentityRules& rules,
                                      const HistoryQuestion& question, HistoryAnswer& answer,
                                      std::string* error) {
    Answerer answerer(history, rules, question, answer, error);
    if (!answerer.RankLogs() || !answerer.ReadNames() || !answerer.ReadFindings()) {
        return HistoryAnswerStatus::Failed;
    }
    answerer.KeepFirstSeen();
    if (!answerer.ValuesAreDistinct()) {
        return HistoryAnswerStatus::NeedsWhole;
    }
    if (!answerer.KeepLatestNames()) {
        return HistoryAnswerStatus::Failed;
    }
    answerer.IndexNameAddresses();
    if (answerer.MarkAsked()) {
        answerer.MarkWhole();
        if (!answerer.ReadShown()) {
            return HistoryAnswerStatus::Failed;
        }
    }
    answer.Found = answerer.Build(true);
    return HistoryAnswerStatus::Answered;
}

} // namespace tovra
