#include "identities/Identities.h"

#include "connections/ValueToIP.h"
#include "identities/DisjointSets.h"
#include "platform/FileServices.h"
#include "text/IPToValue.h"
#include "text/ShortHash.h"
#include "text/Text.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace tovra {

namespace {

std::string_view WithoutLineEnd(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Finds which names are the same, the cache-friendly way. Looking each of millions of
// names up in one table spread over many megabytes costs a cache miss per name, so the
// names are first split by their hash into parts, each part's hashes kept in the order
// seen; then each part is resolved on its own, in a table small enough to stay in the
// cache: every name's entry is replaced by the position in its part of the first entry
// with the same hash (its own position when the hash is new). Equal hashes are only
// candidates: the caller compares the names themselves.
class HashParts {
  public:
    static constexpr int kPartBits = 6;
    static constexpr int kParts = 1 << kPartBits;

    static int PartOf(std::uint64_t hash) { return static_cast<int>(hash >> (64 - kPartBits)); }

    void Add(std::uint64_t hash) {
        const int part = PartOf(hash);
        std::uint32_t& count = counts_[part];
        if (count % kBlock == 0) {
            NewBlock(part);
        }
        filling_[part][count % kBlock] = static_cast<std::uint32_t>(hash);
        ++count;
    }

    // Puts the entries of other's part behind those of this one's, in their order. Only
    // the part's own blocks are touched: two threads may append different parts.
    void Append(int part, const HashParts& other) {
        const std::uint32_t count = other.counts_[part];
        for (std::uint32_t done = 0; done < count;) {
            std::uint32_t& mine = counts_[part];
            if (mine % kBlock == 0) {
                NewBlock(part);
            }
            const std::uint32_t n =
                std::min({kBlock - mine % kBlock, kBlock - done % kBlock, count - done});
            std::memcpy(filling_[part] + mine % kBlock,
                        other.partBlocks_[part][done / kBlock].get() + done % kBlock,
                        n * sizeof(std::uint32_t));
            mine += n;
            done += n;
        }
    }

    // Replaces each entry of the parts from first to end (excluded) by the position of
    // the first entry of its part with the same hash. Only those parts are touched.
    void Resolve(int first = 0, int end = kParts) {
        std::vector<std::uint64_t> slots; // hash << 32 | position + 1; 0 is empty
        for (int part = first; part < end; ++part) {
            const std::uint32_t count = counts_[part];
            int bits = 4;
            while ((std::size_t{1} << bits) * 3 < std::size_t{count} * 4) {
                ++bits; // at most three quarters full
            }
            slots.assign(std::size_t{1} << bits, 0);
            const std::size_t mask = slots.size() - 1;
            for (std::uint32_t position = 0; position < count; ++position) {
                std::uint32_t& entry = At(part, position);
                const std::uint32_t hash = entry;
                std::uint32_t firstSeen = position;
                for (std::size_t i = hash >> (32 - bits);; i = (i + 1) & mask) {
                    const std::uint64_t slot = slots[i];
                    if (slot == 0) {
                        slots[i] = (std::uint64_t{hash} << 32) | (std::uint64_t{position} + 1);
                        break;
                    }
                    if (static_cast<std::uint32_t>(slot >> 32) == hash) {
                        firstSeen = static_cast<std::uint32_t>(slot) - 1;
                        break;
                    }
                }
                entry = firstSeen;
            }
        }
    }

    std::uint32_t& At(int part, std::uint32_t position) {
        return partBlocks_[part][position / kBlock][position % kBlock];
    }

  private:
    static constexpr std::uint32_t kBlock = 1024; // a page: few names take little

    void NewBlock(int part) {
        partBlocks_[part].push_back(std::make_unique_for_overwrite<std::uint32_t[]>(kBlock));
        filling_[part] = partBlocks_[part].back().get();
    }

    std::vector<std::unique_ptr<std::uint32_t[]>> partBlocks_[kParts];
    std::uint32_t* filling_[kParts] = {}; // each part's last block
    std::uint32_t counts_[kParts] = {};
};

// The first 8 bytes of text as a number whose order is theirs (unsigned, the first the
// most significant), padded with zero bytes: two texts whose numbers differ compare
// as their numbers do.
std::uint64_t BigEndianPrefix(std::string_view text) {
    unsigned char bytes[8] = {};
    std::memcpy(bytes, text.data(), std::min<std::size_t>(8, text.size()));
    std::uint64_t prefix = 0;
    for (const unsigned char byte : bytes) {
        prefix = (prefix << 8) | byte;
    }
    return prefix;
}

// Fetches the start of a record's name slots ahead of reading them.
void PrefetchNames(const PlayerRecord& record) {
    const char* slots = reinterpret_cast<const char*>(record.Names.data());
    for (std::size_t line = 0; line < 4; ++line) {
        __builtin_prefetch(slots + line * 64);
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

// Records from which the build runs on two threads; 0 for the default.
std::atomic<std::size_t> twoThreadsFrom{0};

std::size_t TwoThreadsFrom() {
    const std::size_t set = twoThreadsFrom.load(std::memory_order_relaxed);
    if (set != 0) {
        return set;
    }
    // Not with one core. A thread costs some 50 microseconds to start, and what the
    // second thread allocates (from an arena of its own) takes page faults again at
    // every build: measured, two threads gain nothing below some 16000 records and a
    // fifth of the time at 35000.
    static const std::size_t byDefault = std::thread::hardware_concurrency() > 1
                                             ? std::size_t{20000}
                                             : std::numeric_limits<std::size_t>::max();
    return byDefault;
}

// Runs side on a second thread while the caller's thread runs own, when two is true
// and a thread can be had; otherwise one after the other. An exception of either is
// thrown once both are done.
template <typename Side, typename Own> void RunBeside(bool two, Side&& side, Own&& own) {
    std::exception_ptr sideError;
    std::thread thread;
    if (two) {
        try {
            thread = std::thread([&] {
                try {
                    side();
                } catch (...) {
                    sideError = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            // No thread to be had: the caller's does both.
        }
    }
    if (!thread.joinable()) {
        own();
        side();
        return;
    }
    std::exception_ptr ownError;
    try {
        own();
    } catch (...) {
        ownError = std::current_exception();
    }
    thread.join();
    if (ownError) {
        std::rethrow_exception(ownError);
    }
    if (sideError) {
        std::rethrow_exception(sideError);
    }
}

} // namespace

Identities Identities::Build(const DataStore& store, IdentityRules rules,
                             const WiderSpreads* wider) {
    Identities ids;
    ids.rules_ = rules;

    // Addresses: every distinct value of a player or cheater record.
    std::vector<std::uint32_t>& values = ids.addressValues_;
    values.reserve(store.Players.size() + store.Cheaters.size() + store.ImportedCheaters.size() +
                   store.ExtraCheaters.size() + store.ExtraImportedCheaters.size());
    std::vector<std::uint32_t> importedCheaterValues;
    importedCheaterValues.reserve(store.ImportedCheaters.size());
    for (const PlayerRecord& record : store.Players) {
        values.push_back(record.IPValue);
    }
    for (const CheaterRecord& cheater : store.Cheaters) {
        values.push_back(cheater.IPValue);
    }
    for (const CheaterRecord& cheater : store.ImportedCheaters) {
        // The import never sets the value of an imported cheater.
        importedCheaterValues.push_back(IPToValue(cheater.IP));
        values.push_back(importedCheaterValues.back());
    }
    for (const ExtraFindingTable* extra : {&store.ExtraImportedCheaters, &store.ExtraCheaters}) {
        for (std::size_t i = 0; i < extra->size(); ++i) {
            values.push_back((*extra)[i].IPValue);
        }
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

    // Findings: the imported cheaters, then those of the parse run, in table order,
    // each table followed by the findings past its capacity.
    auto addFinding = [&](std::uint32_t value, const std::string& ip, std::string_view name,
                          std::string_view cheatType, bool imported) {
        const int address = addressOf(value);
        noteText(address, ip);
        ids.findings_.push_back({address, std::string(StripBlanks(name)),
                                 std::string(WithoutLineEnd(cheatType)), imported});
    };
    auto addExtra = [&](const ExtraFindingTable& extra, bool imported) {
        for (std::size_t i = 0; i < extra.size(); ++i) {
            const ExtraFindingTable::Record record = extra[i];
            addFinding(record.IPValue, std::string(record.IP), record.Name, record.CheatType,
                       imported);
        }
    };
    for (std::size_t i = 0; i < store.ImportedCheaters.size(); ++i) {
        const CheaterRecord& cheater = store.ImportedCheaters[i];
        addFinding(importedCheaterValues[i], cheater.IP, cheater.Name, cheater.CheatType, true);
    }
    addExtra(store.ExtraImportedCheaters, true);
    for (const CheaterRecord& cheater : store.Cheaters) {
        addFinding(cheater.IPValue, cheater.IP, cheater.Name, cheater.CheatType, false);
    }
    addExtra(store.ExtraCheaters, false);
    ids.missedFindings_ = store.ExtraImportedCheaters.Missed() + store.ExtraCheaters.Missed();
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

    // Each address's names in the order seen: those of its player records, then those
    // of its cheater records.
    auto forEachName = [&](int address, auto&& add) {
        for (int k = recordStarts[Index(address)]; k < recordStarts[Index(address) + 1]; ++k) {
            const int position = records[Index(k)];
            ForEachRecordName(store.Players[Index(position)], position < store.PlayerCount(), add);
        }
        for (const int finding : ids.FindingsOf(address)) {
            const std::string& name = ids.findings_[Index(finding)].Name;
            if (!name.empty()) {
                add(std::string_view(name));
            }
        }
    };
    auto prefetchAhead = [&](int address) {
        if (address + 2 < addressCount) {
            for (int k = recordStarts[Index(address) + 2]; k < recordStarts[Index(address) + 3];
                 ++k) {
                PrefetchNames(store.Players[Index(records[Index(k)])]);
            }
        }
    };

    // First the names' hashes, split into parts, and how many names and bytes there
    // are, so that nothing grows while the names are numbered. On large tables the
    // second thread hashes the addresses of the second half of the records and then
    // resolves half of the parts: each part holds the first half's hashes, then the
    // second half's, in the order seen as on one thread.
    struct Hashed {
        HashParts Parts;
        std::vector<std::uint8_t> PartOf; // by name seen, in the order seen
        std::size_t Bytes = 0;
    };
    auto hashNames = [&](int from, int to, Hashed& hashed) {
        for (int address = from; address < to; ++address) {
            prefetchAhead(address);
            forEachName(address, [&](std::string_view name) {
                const std::uint64_t hash = ShortHash(name);
                hashed.Parts.Add(hash);
                hashed.PartOf.push_back(static_cast<std::uint8_t>(HashParts::PartOf(hash)));
                hashed.Bytes += name.size() + 1;
            });
        }
    };
    const bool two = store.Players.size() >= TwoThreadsFrom();
    const int middle =
        two ? static_cast<int>(std::lower_bound(recordStarts.begin(), recordStarts.end() - 1,
                                                recordStarts.back() / 2) -
                               recordStarts.begin())
            : addressCount;
    Hashed first;
    Hashed second;
    first.PartOf.reserve(store.Players.size() * kNameSlots + ids.findings_.size()); // most often
    RunBeside(
        two, [&] { hashNames(middle, addressCount, second); },
        [&] { hashNames(0, middle, first); });
    HashParts& parts = first.Parts;
    std::vector<std::uint8_t>& partOf = first.PartOf;
    partOf.insert(partOf.end(), second.PartOf.begin(), second.PartOf.end());
    const std::size_t bytes = first.Bytes + second.Bytes;
    auto resolveParts = [&](int from, int to) {
        for (int part = from; part < to; ++part) {
            parts.Append(part, second.Parts);
        }
        parts.Resolve(from, to);
    };
    RunBeside(
        two, [&] { resolveParts(HashParts::kParts / 2, HashParts::kParts); },
        [&] { resolveParts(0, HashParts::kParts / 2); });
    second = Hashed();
    const std::size_t occurrences = partOf.size();
    ids.names_.reserve(bytes);
    ids.nameOffsets_.reserve(occurrences);

    // Then each address's names, each once, in the order seen. Names are numbered in
    // the order first seen going through the addresses, so most names, seen from one
    // address only, are noted with that address as they are numbered; a name seen again
    // from another address gets a list of its own (pairs of list and address, grouped
    // below). A name whose hash is new is new; one whose hash was seen is the name
    // first seen with it unless their bytes differ, which is rare enough for a map.
    std::vector<int>& nameStarts = ids.addressNames_.Starts;
    std::vector<int>& addressNames = ids.addressNames_.Items;
    nameStarts.assign(Index(addressCount) + 1, 0);
    addressNames.reserve(occurrences);
    std::vector<int>& nameAddress = ids.nameAddress_;
    nameAddress.reserve(occurrences);
    std::vector<int> lastOfShared; // by list: the last address added to it
    std::vector<int> nameOfList;   // by list: its name
    std::vector<std::pair<int, int>> sharedPairs;
    std::uint32_t nextOfPart[HashParts::kParts] = {};
    std::unordered_map<std::string, int, TextHash, std::equal_to<>> sharingAHash;
    std::size_t seen = 0;
    auto addName = [&ids](std::string_view name) {
        const int id = static_cast<int>(ids.nameOffsets_.size());
        ids.nameOffsets_.push_back(ids.names_.size());
        ids.names_.append(name);
        ids.names_.push_back('\0');
        return id;
    };
    // On two threads, the second has the system back the tables filled here with pages
    // a little ahead of the first, which would otherwise take a page fault every 4 KiB.
    struct Table {
        void* Data;
        std::size_t Size;
    };
    const Table filled[] = {
        {ids.names_.data(), ids.names_.capacity()},
        {ids.nameOffsets_.data(), ids.nameOffsets_.capacity() * sizeof(std::size_t)},
        {addressNames.data(), addressNames.capacity() * sizeof(int)},
        {nameAddress.data(), nameAddress.capacity() * sizeof(int)},
    };
    auto prefault = [&filled] {
        constexpr std::size_t kSteps = 64;
        for (std::size_t step = 0; step < kSteps; ++step) {
            for (const Table& table : filled) {
                const std::size_t from = table.Size * step / kSteps;
                const std::size_t to = table.Size * (step + 1) / kSteps;
                PrefaultForWriting(static_cast<char*>(table.Data) + from, to - from);
            }
        }
    };
    RunBeside(two, prefault, [&] {
        for (int address = 0; address < addressCount; ++address) {
            prefetchAhead(address);
            forEachName(address, [&](std::string_view text) {
                const int part = partOf[seen++];
                const std::uint32_t position = nextOfPart[part]++;
                std::uint32_t& entry = parts.At(part, position);
                int name = 0;
                bool isNew = false;
                if (entry == position) {
                    name = addName(text);
                    isNew = true;
                    entry = static_cast<std::uint32_t>(name); // for the names after it
                } else if (const int first = static_cast<int>(parts.At(part, entry));
                           ids.NameText(first) == text) {
                    name = first;
                } else {
                    const auto [found, added] = sharingAHash.try_emplace(std::string(text), 0);
                    if (added) {
                        found->second = addName(text);
                    }
                    name = found->second;
                    isNew = added;
                }
                if (isNew) {
                    nameAddress.push_back(address);
                    addressNames.push_back(name);
                    return;
                }
                int& noted = nameAddress[Index(name)];
                if (noted == address) {
                    return; // seen from this address already
                }
                if (noted >= 0) {
                    // Seen from a second address: the name gets a list.
                    const int list = static_cast<int>(lastOfShared.size());
                    sharedPairs.emplace_back(list, noted);
                    sharedPairs.emplace_back(list, address);
                    lastOfShared.push_back(address);
                    nameOfList.push_back(name);
                    noted = ~list;
                } else {
                    int& last = lastOfShared[Index(~noted)];
                    if (last == address) {
                        return;
                    }
                    last = address;
                    sharedPairs.emplace_back(~noted, address);
                }
                addressNames.push_back(name);
            });
            nameStarts[Index(address) + 1] = static_cast<int>(addressNames.size());
        }
    });
    GroupByKey(
        sharedPairs, static_cast<int>(lastOfShared.size()),
        [](const std::pair<int, int>& pair) { return pair.first; },
        [](const std::pair<int, int>& pair) { return pair.second; },
        ids.sharedNameAddresses_.Starts, ids.sharedNameAddresses_.Items);
    ids.addressIndexes_.resize(values.size());
    std::iota(ids.addressIndexes_.begin(), ids.addressIndexes_.end(), 0);

    // Link the addresses of every name seen from two or more and not common, rarest
    // first, as long as no identity grows past its bound and the name was seen from
    // enough of each identity it joins.
    const int lists = static_cast<int>(lastOfShared.size());
    ids.sharedNameRole_.assign(Index(lists), NameRole::Common);
    if (wider != nullptr && !wider->empty()) {
        ids.widerSpread_.assign(nameAddress.size(), 0);
        for (int name = 0; name < static_cast<int>(nameAddress.size()); ++name) {
            const auto found = wider->find(ids.NameText(name));
            if (found != wider->end() && found->second > rules.MaxNameSpread) {
                ids.widerSpread_[Index(name)] = found->second;
            }
        }
    }
    // The links in the order they are tried: by spread, then by the names' bytes. Each
    // carries its spread and the first bytes of its name, so that sorting rarely reads
    // a name (which is far away in memory).
    struct Rank {
        std::size_t Spread;
        std::uint64_t Prefix; // the first 8 bytes, most significant first, 0 past the end
        std::string_view Text;
        int List;
        bool operator<(const Rank& other) const {
            if (Spread != other.Spread) {
                return Spread < other.Spread;
            }
            if (Prefix != other.Prefix) {
                return Prefix < other.Prefix;
            }
            return Text < other.Text;
        }
    };
    std::vector<Rank> ranks;
    ranks.reserve(Index(lists));
    for (int list = 0; list < lists; ++list) {
        // The names are far apart: where a later one begins and its bytes are fetched
        // ahead.
        if (list + 16 < lists) {
            __builtin_prefetch(&ids.nameOffsets_[Index(nameOfList[Index(list) + 16])]);
        }
        if (list + 8 < lists) {
            __builtin_prefetch(ids.names_.data() +
                               ids.nameOffsets_[Index(nameOfList[Index(list) + 8])]);
        }
        const std::size_t spread = Slice(ids.sharedNameAddresses_, list).size();
        const int name = nameOfList[Index(list)];
        if (spread <= Index(std::max(0, rules.MaxNameSpread)) &&
            (ids.widerSpread_.empty() || ids.widerSpread_[Index(name)] == 0)) {
            const std::string_view text = ids.NameText(name);
            ranks.push_back({spread, BigEndianPrefix(text), text, list});
        }
    }
    std::sort(ranks.begin(), ranks.end());
    std::vector<int> parent(values.size());
    std::iota(parent.begin(), parent.end(), 0);
    std::vector<int> size(values.size(), 1); // by root: the addresses under it
    std::vector<int> roots;
    std::vector<int> covered;
    for (const Rank& rank : ranks) {
        const int list = rank.List;
        const std::span<const int> addresses = Slice(ids.sharedNameAddresses_, list);
        roots.clear();
        covered.clear();
        long long joined = 0;
        for (const int address : addresses) {
            const int root = RootOf(parent, address);
            const auto at = std::find(roots.begin(), roots.end(), root);
            if (at == roots.end()) {
                roots.push_back(root);
                covered.push_back(1);
                joined += size[Index(root)];
            } else {
                ++covered[static_cast<std::size_t>(at - roots.begin())];
            }
        }
        if (joined > rules.MaxIdentity) {
            ids.sharedNameRole_[Index(list)] = NameRole::TooWidespread;
            continue;
        }
        bool tooFew = false;
        int established = 0;
        for (std::size_t k = 0; roots.size() > 1 && k < roots.size(); ++k) {
            const int whole = size[Index(roots[k])];
            established += whole > 1 ? 1 : 0;
            tooFew = tooFew || (whole > 1 && covered[k] < rules.MinNameShare * whole);
        }
        if (established < 2) {
            tooFew = false; // one identity and addresses of their own: a renamed player
        }
        if (tooFew) {
            ids.sharedNameRole_[Index(list)] = NameRole::TooFew;
            continue;
        }
        ids.sharedNameRole_[Index(list)] = NameRole::Links;
        for (std::size_t k = 1; k < roots.size(); ++k) {
            Join(parent, roots[0], roots[k]);
        }
        size[Index(RootOf(parent, roots[0]))] = static_cast<int>(joined);
    }

    // Number the identities in the order of their lowest address.
    ids.addressIdentity_.assign(values.size(), -1);
    std::vector<int> identityOfRoot(values.size(), -1);
    int identityCount = 0;
    for (int address = 0; address < addressCount; ++address) {
        int& identity = identityOfRoot[Index(RootOf(parent, address))];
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

void Identities::SetTwoThreadsFrom(std::size_t records) {
    twoThreadsFrom.store(records, std::memory_order_relaxed);
}

int Identities::FindAddress(std::uint32_t value) const {
    const auto it = std::lower_bound(addressValues_.begin(), addressValues_.end(), value);
    return it != addressValues_.end() && *it == value
               ? static_cast<int>(it - addressValues_.begin())
               : -1;
}

std::string_view Identities::NameText(int name) const {
    const std::size_t begin = nameOffsets_[Index(name)];
    const std::size_t end =
        Index(name) + 1 < nameOffsets_.size() ? nameOffsets_[Index(name) + 1] : names_.size();
    return std::string_view(names_).substr(begin, end - begin - 1);
}

NameRole Identities::Role(int name) const {
    if (!widerSpread_.empty() && widerSpread_[Index(name)] > 0) {
        return NameRole::Common;
    }
    const int noted = nameAddress_[Index(name)];
    return noted >= 0 ? NameRole::Own : sharedNameRole_[Index(~noted)];
}

std::span<const int> Identities::AddressesOf(int name) const {
    const int noted = nameAddress_[Index(name)];
    if (noted >= 0) {
        return std::span<const int>(addressIndexes_.data() + noted, 1);
    }
    return Slice(sharedNameAddresses_, ~noted);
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
    std::erase_if(names, [this](int name) { return !Links(name); });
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
