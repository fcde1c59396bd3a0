#include "identities/Identities.h"

#include "connections/ValueToIP.h"
#include "text/IPToValue.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <unordered_set>
#include <utility>

namespace tovra {

namespace {

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

std::string_view WithoutLineEnd(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Gives each distinct name a number, in the order first seen, and keeps its bytes in
// one buffer: an open-addressing table of name numbers, so that the millions of names
// of full tables cost no allocation each. A slot holds the name's number and 32 bits
// of its hash, so that a probe reads the name only when the hashes agree; a batch of
// names has its slots fetched ahead, so that their cache misses overlap.
class NameInterner {
  public:
    NameInterner(std::string& names, std::vector<std::size_t>& offsets,
                 std::vector<std::uint32_t>& lengths, std::size_t expected)
        : names_(names), offsets_(offsets), lengths_(lengths) {
        std::size_t size = 1024;
        while (size < expected * 2) {
            size *= 2;
        }
        slots_.assign(size, 0);
    }

    // The numbers of the names, in order.
    void Intern(const std::vector<std::string_view>& batch, std::vector<int>& ids) {
        hashes_.resize(batch.size());
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            hashes_[i] = std::hash<std::string_view>{}(batch[i]);
            __builtin_prefetch(&slots_[hashes_[i] & mask]);
        }
        ids.resize(batch.size());
        for (std::size_t i = 0; i < batch.size(); ++i) {
            ids[i] = Intern(batch[i], hashes_[i]);
        }
    }

  private:
    static constexpr std::uint64_t kEmpty = 0;

    int Intern(std::string_view name, std::size_t hash) {
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const std::uint64_t slot = slots_[i];
            if (slot == kEmpty) {
                break;
            }
            const std::size_t id = static_cast<std::uint32_t>(slot) - 1;
            if (static_cast<std::uint32_t>(slot >> 32) == tag && Text(id) == name) {
                return static_cast<int>(id);
            }
        }
        if ((offsets_.size() + 1) * 2 > slots_.size()) {
            Grow();
            mask = slots_.size() - 1;
        }
        const std::size_t id = offsets_.size();
        offsets_.push_back(names_.size());
        lengths_.push_back(static_cast<std::uint32_t>(name.size()));
        names_.append(name);
        names_.push_back('\0');
        Place(id, hash, mask);
        return static_cast<int>(id);
    }

    std::string_view Text(std::size_t id) const {
        return std::string_view(names_).substr(offsets_[id], lengths_[id]);
    }
    void Place(std::size_t id, std::size_t hash, std::size_t mask) {
        std::size_t i = hash & mask;
        while (slots_[i] != kEmpty) {
            i = (i + 1) & mask;
        }
        slots_[i] = (static_cast<std::uint64_t>(hash >> 32) << 32) | (id + 1);
    }
    void Grow() {
        slots_.assign(slots_.size() * 2, kEmpty);
        for (std::size_t id = 0; id < offsets_.size(); ++id) {
            Place(id, std::hash<std::string_view>{}(Text(id)), slots_.size() - 1);
        }
    }

    std::string& names_;
    std::vector<std::size_t>& offsets_;
    std::vector<std::uint32_t>& lengths_;
    std::vector<std::uint64_t> slots_;
    std::vector<std::size_t> hashes_;
};

int Find(std::vector<int>& parent, int i) {
    while (parent[static_cast<std::size_t>(i)] != i) {
        int& up = parent[static_cast<std::size_t>(i)];
        up = parent[static_cast<std::size_t>(up)]; // path halving
        i = up;
    }
    return i;
}

void Union(std::vector<int>& parent, int a, int b) {
    a = Find(parent, a);
    b = Find(parent, b);
    if (a != b) {
        // The lower address stays the root, so the tree of an identity hangs from its
        // first address.
        parent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
    }
}

// Groups (key, item) pairs by key, keeping their order within a key: the lists of
// keys 0 to count - 1.
template <typename Pairs, typename KeyOf, typename ItemOf>
void GroupByKey(const Pairs& pairs, int count, KeyOf keyOf, ItemOf itemOf, std::vector<int>& starts,
                std::vector<int>& items) {
    starts.assign(static_cast<std::size_t>(count) + 1, 0);
    for (const auto& pair : pairs) {
        ++starts[static_cast<std::size_t>(keyOf(pair)) + 1];
    }
    std::partial_sum(starts.begin(), starts.end(), starts.begin());
    items.resize(pairs.size());
    std::vector<int> next(starts.begin(), starts.end() - 1);
    for (const auto& pair : pairs) {
        items[static_cast<std::size_t>(next[static_cast<std::size_t>(keyOf(pair))]++)] =
            itemOf(pair);
    }
}

} // namespace

Identities Identities::Build(const DataStore& store, int maxNameSpread) {
    Identities ids;
    ids.maxNameSpread_ = maxNameSpread;

    // Addresses: every distinct value of a player or cheater record.
    std::vector<std::uint32_t>& values = ids.addressValues_;
    values.reserve(store.Players.size() + store.Cheaters.size() + store.ImportedCheaters.size());
    std::vector<std::uint32_t> importedCheaterValues;
    importedCheaterValues.reserve(store.ImportedCheaters.size());
    for (const OLDUSERDATA& record : store.Players) {
        values.push_back(record.IPValue);
    }
    for (const NEWCHEATERDATA& cheater : store.Cheaters) {
        values.push_back(cheater.IPValue);
    }
    for (const OLDCHEATERDATA& cheater : store.ImportedCheaters) {
        // The import never sets the value of an imported cheater.
        importedCheaterValues.push_back(IPToValue(cheater.IP));
        values.push_back(importedCheaterValues.back());
    }
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    const int addressCount = static_cast<int>(values.size());
    auto addressOf = [&values](std::uint32_t value) {
        return static_cast<int>(std::lower_bound(values.begin(), values.end(), value) -
                                values.begin());
    };

    // The player records of each address, in table order; the text an address is shown
    // with is the one it was first seen with.
    std::vector<int> recordAddress(store.Players.size());
    ids.addressTexts_.resize(values.size());
    auto noteText = [&ids](int address, const std::string& text) {
        std::string& shown = ids.addressTexts_[Index(address)];
        if (shown.empty()) {
            shown = text;
        }
    };
    for (std::size_t position = 0; position < store.Players.size(); ++position) {
        recordAddress[position] = addressOf(store.Players[position].IPValue);
        noteText(recordAddress[position], store.Players[position].IP);
    }
    std::vector<int> recordStarts;
    std::vector<int> records;
    {
        std::vector<int> positions(store.Players.size());
        std::iota(positions.begin(), positions.end(), 0);
        GroupByKey(
            positions, addressCount, [&](int p) { return recordAddress[Index(p)]; },
            [](int p) { return p; }, recordStarts, records);
    }

    // Findings: the imported cheaters, then those of the parse run, in table order.
    for (std::size_t i = 0; i < store.ImportedCheaters.size(); ++i) {
        const OLDCHEATERDATA& cheater = store.ImportedCheaters[i];
        const int address = addressOf(importedCheaterValues[i]);
        noteText(address, cheater.IP);
        ids.findings_.push_back({address, std::string(TrimBlanks(cheater.Name)),
                                 std::string(WithoutLineEnd(cheater.CheatType)), true});
    }
    for (const NEWCHEATERDATA& cheater : store.Cheaters) {
        const int address = addressOf(cheater.IPValue);
        noteText(address, cheater.IP);
        ids.findings_.push_back({address, std::string(TrimBlanks(cheater.Name)),
                                 std::string(WithoutLineEnd(cheater.CheatType)), false});
    }
    {
        std::vector<int> findingIndexes(ids.findings_.size());
        std::iota(findingIndexes.begin(), findingIndexes.end(), 0);
        GroupByKey(
            findingIndexes, addressCount, [&ids](int f) { return ids.findings_[Index(f)].Address; },
            [](int f) { return f; }, ids.addressFindings_.Starts, ids.addressFindings_.Items);
    }
    for (int address = 0; address < addressCount; ++address) {
        if (ids.addressTexts_[Index(address)].empty()) {
            ids.addressTexts_[Index(address)] = ValueToIP(values[Index(address)]);
        }
    }

    // Bounds of the number of names and of their bytes, so that nothing grows while
    // they are gathered: a slot holds one name more than it holds blanks at most.
    std::size_t occurrences = ids.findings_.size();
    std::size_t bytes = 0;
    for (std::size_t position = 0; position < store.Players.size(); ++position) {
        const OLDUSERDATA& record = store.Players[position];
        occurrences += record.Names.size();
        for (const std::string& slot : record.Names) {
            bytes += slot.size() + 1;
        }
        if (position < static_cast<std::size_t>(store.PlayerCount()) && !record.Names.empty()) {
            const std::string& list = record.Names[0];
            occurrences += static_cast<std::size_t>(std::count(list.begin(), list.end(), ' '));
        }
    }
    for (const Finding& finding : ids.findings_) {
        bytes += finding.Name.size() + 1;
    }
    ids.names_.reserve(bytes);
    ids.nameOffsets_.reserve(occurrences);
    ids.nameLengths_.reserve(occurrences);

    // Each address's names, each once, in the order seen: those of its player records,
    // then those of its cheater records. Names are numbered in the order first seen
    // going through the addresses.
    NameInterner interner(ids.names_, ids.nameOffsets_, ids.nameLengths_, occurrences);
    std::vector<int>& nameStarts = ids.addressNames_.Starts;
    std::vector<int>& addressNames = ids.addressNames_.Items;
    nameStarts.assign(Index(addressCount) + 1, 0);
    addressNames.reserve(occurrences);
    std::vector<int> lastAddress; // by name: the last address it was taken for
    lastAddress.reserve(occurrences);
    std::vector<std::string_view> batch;
    std::vector<int> batchIds;
    for (int address = 0; address < addressCount; ++address) {
        batch.clear();
        for (int k = recordStarts[Index(address)]; k < recordStarts[Index(address) + 1]; ++k) {
            const int position = records[Index(k)];
            ForEachRecordName(store.Players[Index(position)], position < store.PlayerCount(),
                              [&batch](std::string_view name) { batch.push_back(name); });
        }
        for (const int finding : ids.FindingsOf(address)) {
            const std::string& name = ids.findings_[Index(finding)].Name;
            if (!name.empty()) {
                batch.push_back(name);
            }
        }
        interner.Intern(batch, batchIds);
        lastAddress.resize(ids.nameOffsets_.size(), -1);
        for (const int name : batchIds) {
            if (lastAddress[Index(name)] != address) {
                lastAddress[Index(name)] = address;
                addressNames.push_back(name);
            }
        }
        nameStarts[Index(address) + 1] = static_cast<int>(addressNames.size());
    }

    // Each name's addresses, ascending.
    {
        std::vector<int>& starts = ids.nameAddresses_.Starts;
        starts.assign(Index(ids.NameCount()) + 1, 0);
        for (const int name : addressNames) {
            ++starts[Index(name) + 1];
        }
        std::partial_sum(starts.begin(), starts.end(), starts.begin());
        std::vector<int>& items = ids.nameAddresses_.Items;
        items.resize(addressNames.size());
        std::vector<int>& next = lastAddress; // reused: the next free place of each name
        next.assign(starts.begin(), starts.end() - 1);
        for (int address = 0; address < addressCount; ++address) {
            for (const int name : ids.NamesOf(address)) {
                items[Index(next[Index(name)]++)] = address;
            }
        }
    }

    // Link the addresses of every name that is not common.
    std::vector<int> parent(values.size());
    std::iota(parent.begin(), parent.end(), 0);
    for (int name = 0; name < ids.NameCount(); ++name) {
        const std::span<const int> addresses = ids.AddressesOf(name);
        if (addresses.size() < 2 || ids.IsCommon(name)) {
            continue;
        }
        for (std::size_t k = 1; k < addresses.size(); ++k) {
            Union(parent, addresses[0], addresses[k]);
        }
    }

    // Number the identities in the order of their lowest address.
    ids.addressIdentity_.assign(values.size(), -1);
    std::vector<int> identityOfRoot(values.size(), -1);
    int identityCount = 0;
    for (int address = 0; address < addressCount; ++address) {
        int& identity = identityOfRoot[Index(Find(parent, address))];
        if (identity < 0) {
            identity = identityCount++;
        }
        ids.addressIdentity_[Index(address)] = identity;
    }
    {
        std::vector<int> addresses(values.size());
        std::iota(addresses.begin(), addresses.end(), 0);
        GroupByKey(
            addresses, identityCount, [&ids](int a) { return ids.addressIdentity_[Index(a)]; },
            [](int a) { return a; }, ids.identityStarts_, ids.identityAddresses_);
    }
    return ids;
}

int Identities::FindAddress(std::uint32_t value) const {
    const auto it = std::lower_bound(addressValues_.begin(), addressValues_.end(), value);
    return it != addressValues_.end() && *it == value
               ? static_cast<int>(it - addressValues_.begin())
               : -1;
}

std::string_view Identities::NameText(int name) const {
    return std::string_view(names_).substr(nameOffsets_[Index(name)], nameLengths_[Index(name)]);
}

std::string_view Identities::FoldedNames() const {
    if (folded_.size() != names_.size()) {
        folded_.resize(names_.size());
        std::transform(names_.begin(), names_.end(), folded_.begin(), FoldAscii);
    }
    return folded_;
}

int Identities::NameAt(std::size_t offset) const {
    const auto it = std::upper_bound(nameOffsets_.begin(), nameOffsets_.end(), offset);
    return static_cast<int>(it - nameOffsets_.begin()) - 1;
}

std::vector<int> Identities::NamesOfIdentity(int identity) const {
    std::vector<int> names;
    std::unordered_set<int> held;
    for (const int address : AddressesOfIdentity(identity)) {
        for (const int name : NamesOf(address)) {
            if (held.insert(name).second) {
                names.push_back(name);
            }
        }
    }
    return names;
}

std::vector<int> Identities::LinkingNamesOf(int identity) const {
    std::vector<int> names = NamesOfIdentity(identity);
    std::erase_if(names, [this](int name) { return Spread(name) < 2 || IsCommon(name); });
    return names;
}

std::vector<int> Identities::FindingsOfIdentity(int identity) const {
    std::vector<int> found;
    for (const int address : AddressesOfIdentity(identity)) {
        const std::span<const int> findings = FindingsOf(address);
        found.insert(found.end(), findings.begin(), findings.end());
    }
    return found;
}

bool Identities::Flagged(int identity) const {
    for (const int address : AddressesOfIdentity(identity)) {
        if (!FindingsOf(address).empty()) {
            return true;
        }
    }
    return false;
}

} // namespace tovra
