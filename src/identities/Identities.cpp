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

// Builds the identities in phases, each a member below, run in this order:
// CollectAddresses and CollectFindings (the addresses, their texts and records),
// HashNames and SpreadNames (each distinct name, and the addresses it was seen from),
// RankLinks and Link (which names link, within the bound of an identity and the share
// of each one a name must be seen from), and NumberIdentities.
class Identities::Builder {
  public:
    Builder(const DataStore& store, const WiderSpreads* wider, Identities& ids)
        : store_(store), wider_(wider), ids_(ids), values_(ids.addressValues_) {}

    void CollectAddresses();
    void CollectFindings();
    void HashNames();
    void SpreadNames();
    void Link();
    void NumberIdentities();

  private:
    // The names a hashing thread saw, and how many bytes they hold.
    struct Hashed {
        HashParts Parts;
        std::vector<std::uint8_t> PartOf; // by name seen, in the order seen
        std::size_t Bytes = 0;
    };
    // A name that may link, in the order links are tried: by spread, then by the names'
    // bytes. Each carries its spread and the first bytes of its name, so that sorting
    // rarely reads a name (which is far away in memory).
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
    class Numbering;

    int AddressOf(std::uint32_t value) const {
        return static_cast<int>(std::lower_bound(values_.begin(), values_.end(), value) -
                                values_.begin());
    }
    // The text an address is shown with is the one it was first seen with.
    void NoteText(int address, const std::string& text) {
        std::string& shown = ids_.addressTexts_[Index(address)];
        if (shown.empty()) {
            shown = text;
        }
    }
    void AddFinding(std::uint32_t value, const std::string& ip, std::string_view name,
                    std::string_view cheatType, bool imported) {
        const int address = AddressOf(value);
        NoteText(address, ip);
        ids_.findings_.push_back({address, std::string(StripBlanks(name)),
                                  std::string(WithoutLineEnd(cheatType)), imported});
    }
    void AddExtraFindings(const ExtraFindingTable& extra, bool imported) {
        for (std::size_t i = 0; i < extra.size(); ++i) {
            const ExtraFindingTable::Record record = extra[i];
            AddFinding(record.IPValue, std::string(record.IP), record.Name, record.CheatType,
                       imported);
        }
    }
    // Each address's names in the order seen: those of its player records, then those
    // of its cheater records.
    template <typename Add> void ForEachName(int address, Add&& add) const {
        for (int k = recordStarts_[Index(address)]; k < recordStarts_[Index(address) + 1]; ++k) {
            const int position = records_[Index(k)];
            ForEachRecordName(store_.Players[Index(position)], position < store_.PlayerCount(),
                              add);
        }
        for (const int finding : ids_.FindingsOf(address)) {
            const std::string& name = ids_.findings_[Index(finding)].Name;
            if (!name.empty()) {
                add(std::string_view(name));
            }
        }
    }
    void PrefetchAhead(int address) const {
        if (address + 2 < addressCount_) {
            for (int k = recordStarts_[Index(address) + 2]; k < recordStarts_[Index(address) + 3];
                 ++k) {
                PrefetchNames(store_.Players[Index(records_[Index(k)])]);
            }
        }
    }
    void HashNamesOf(int from, int to, Hashed& hashed) const;
    void NoteWiderSpreads();
    std::vector<Rank> RankLinks() const;
    NameRole LinkRole(std::span<const int> addresses, std::vector<int>& roots, long long& joined);

    const DataStore& store_;
    const WiderSpreads* wider_;
    Identities& ids_;
    std::vector<std::uint32_t>& values_; // the addresses' values, ascending
    int addressCount_ = 0;
    std::vector<std::uint32_t> importedCheaterValues_;
    // The player records of each address, in table order.
    std::vector<int> recordStarts_;
    std::vector<int> records_;
    bool two_ = false; // built on two threads
    Hashed hashed_;    // every name's hash, resolved to the first entry of its part
    std::size_t bytes_ = 0;
    std::vector<int> nameOfList_; // by list of sharedNameAddresses_: its name
    // The disjoint sets of addresses the links make; size by root: the addresses under it.
    std::vector<int> parent_;
    std::vector<int> size_;
    std::vector<int> covered_; // by root of a link: how many of its addresses saw the name
};

// Addresses: every distinct value of a player or cheater record. Then the player records
// of each address, in table order.
void Identities::Builder::CollectAddresses() {
    values_.reserve(store_.Players.size() + store_.Cheaters.size() +
                    store_.ImportedCheaters.size() + store_.ExtraCheaters.size() +
                    store_.ExtraImportedCheaters.size());
    importedCheaterValues_.reserve(store_.ImportedCheaters.size());
    for (const PlayerRecord& record : store_.Players) {
        values_.push_back(record.IPValue);
    }
    for (const CheaterRecord& cheater : store_.Cheaters) {
        values_.push_back(cheater.IPValue);
    }
    for (const CheaterRecord& cheater : store_.ImportedCheaters) {
        // The import never sets the value of an imported cheater.
        importedCheaterValues_.push_back(IPToValue(cheater.IP));
        values_.push_back(importedCheaterValues_.back());
    }
    for (const ExtraFindingTable* extra : {&store_.ExtraImportedCheaters, &store_.ExtraCheaters}) {
        for (std::size_t i = 0; i < extra->size(); ++i) {
            values_.push_back((*extra)[i].IPValue);
        }
    }
    std::sort(values_.begin(), values_.end());
    values_.erase(std::unique(values_.begin(), values_.end()), values_.end());
    addressCount_ = static_cast<int>(values_.size());

    std::vector<int> recordAddress(store_.Players.size());
    ids_.addressTexts_.resize(values_.size());
    for (std::size_t position = 0; position < store_.Players.size(); ++position) {
        recordAddress[position] = AddressOf(store_.Players[position].IPValue);
        NoteText(recordAddress[position], store_.Players[position].IP);
    }
    std::vector<int> positions(store_.Players.size());
    std::iota(positions.begin(), positions.end(), 0);
    GroupByKey(
        positions, addressCount_, [&](int p) { return recordAddress[Index(p)]; },
        [](int p) { return p; }, recordStarts_, records_);
}

// Findings: the imported cheaters, then those of the parse run, in table order, each
// table followed by the findings past its capacity. An address seen in no record's text
// is shown as its value says.
void Identities::Builder::CollectFindings() {
    for (std::size_t i = 0; i < store_.ImportedCheaters.size(); ++i) {
        const CheaterRecord& cheater = store_.ImportedCheaters[i];
        AddFinding(importedCheaterValues_[i], cheater.IP, cheater.Name, cheater.CheatType, true);
    }
    AddExtraFindings(store_.ExtraImportedCheaters, true);
    for (const CheaterRecord& cheater : store_.Cheaters) {
        AddFinding(cheater.IPValue, cheater.IP, cheater.Name, cheater.CheatType, false);
    }
    AddExtraFindings(store_.ExtraCheaters, false);
    ids_.missedFindings_ = store_.ExtraImportedCheaters.Missed() + store_.ExtraCheaters.Missed();
    {
        std::vector<int> findingIndexes(ids_.findings_.size());
        std::iota(findingIndexes.begin(), findingIndexes.end(), 0);
        GroupByKey(
            findingIndexes, addressCount_,
            [this](int f) { return ids_.findings_[Index(f)].Address; }, [](int f) { return f; },
            ids_.addressFindings_.Starts, ids_.addressFindings_.Items);
    }
    for (int address = 0; address < addressCount_; ++address) {
        if (ids_.addressTexts_[Index(address)].empty()) {
            ids_.addressTexts_[Index(address)] = ValueToIP(values_[Index(address)]);
        }
    }
}

void Identities::Builder::HashNamesOf(int from, int to, Hashed& hashed) const {
    for (int address = from; address < to; ++address) {
        PrefetchAhead(address);
        ForEachName(address, [&](std::string_view name) {
            const std::uint64_t hash = ShortHash(name);
            hashed.Parts.Add(hash);
            hashed.PartOf.push_back(static_cast<std::uint8_t>(HashParts::PartOf(hash)));
            hashed.Bytes += name.size() + 1;
        });
    }
}

// First the names' hashes, split into parts, and how many names and bytes there are, so
// that nothing grows while the names are numbered. On large tables the second thread
// hashes the addresses of the second half of the records and then resolves half of the
// parts: each part holds the first half's hashes, then the second half's, in the order
// seen as on one thread.
void Identities::Builder::HashNames() {
    two_ = store_.Players.size() >= TwoThreadsFrom();
    const int middle =
        two_ ? static_cast<int>(std::lower_bound(recordStarts_.begin(), recordStarts_.end() - 1,
                                                 recordStarts_.back() / 2) -
                                recordStarts_.begin())
             : addressCount_;
    Hashed& first = hashed_;
    Hashed second;
    first.PartOf.reserve(store_.Players.size() * kNameSlots + ids_.findings_.size()); // most often
    RunBeside(
        two_, [&] { HashNamesOf(middle, addressCount_, second); },
        [&] { HashNamesOf(0, middle, first); });
    first.PartOf.insert(first.PartOf.end(), second.PartOf.begin(), second.PartOf.end());
    bytes_ = first.Bytes + second.Bytes;
    auto resolveParts = [&](int from, int to) {
        for (int part = from; part < to; ++part) {
            first.Parts.Append(part, second.Parts);
        }
        first.Parts.Resolve(from, to);
    };
    RunBeside(
        two_, [&] { resolveParts(HashParts::kParts / 2, HashParts::kParts); },
        [&] { resolveParts(0, HashParts::kParts / 2); });
}

// Numbers the names in the order first seen going through the addresses, and notes the
// addresses each is seen from. Most names, seen from one address only, are noted with
// that address as they are numbered; a name seen again from another address gets a list
// of its own (pairs of list and address, grouped once all are seen). A name whose hash
// is new is new; one whose hash was seen is the name first seen with it unless their
// bytes differ, which is rare enough for a map.
class Identities::Builder::Numbering {
  public:
    Numbering(Identities& ids, HashParts& parts, const std::vector<std::uint8_t>& partOf)
        : ids_(ids), parts_(parts), partOf_(partOf) {}

    // The number of the next name seen, text; isNew when it is the first of its bytes.
    [[gnu::always_inline]] int NameOf(std::string_view text, bool& isNew) {
        const int part = partOf_[seen_++];
        const std::uint32_t position = nextOfPart_[part]++;
        std::uint32_t& entry = parts_.At(part, position);
        isNew = false;
        if (entry == position) {
            isNew = true;
            const int name = Add(text);
            entry = static_cast<std::uint32_t>(name); // for the names after it
            return name;
        }
        if (const int first = static_cast<int>(parts_.At(part, entry));
            ids_.NameText(first) == text) {
            return first;
        }
        const auto [found, added] = sharingAHash_.try_emplace(std::string(text), 0);
        if (added) {
            found->second = Add(text);
        }
        isNew = added;
        return found->second;
    }

    // Notes that name was seen from address (the addresses come in ascending order);
    // true when it is new to it.
    [[gnu::always_inline]] bool SeenFrom(int name, bool isNew, int address) {
        std::vector<int>& nameAddress = ids_.nameAddress_;
        if (isNew) {
            nameAddress.push_back(address);
            return true;
        }
        int& noted = nameAddress[Index(name)];
        if (noted == address) {
            return false; // seen from this address already
        }
        if (noted >= 0) {
            // Seen from a second address: the name gets a list.
            const int list = static_cast<int>(lastOfShared_.size());
            sharedPairs_.emplace_back(list, noted);
            sharedPairs_.emplace_back(list, address);
            lastOfShared_.push_back(address);
            nameOfList_.push_back(name);
            noted = ~list;
            return true;
        }
        int& last = lastOfShared_[Index(~noted)];
        if (last == address) {
            return false;
        }
        last = address;
        sharedPairs_.emplace_back(~noted, address);
        return true;
    }

    // The addresses of each list, into the identities; the name of each list.
    std::vector<int> TakeLists() {
        GroupByKey(
            sharedPairs_, static_cast<int>(lastOfShared_.size()),
            [](const std::pair<int, int>& pair) { return pair.first; },
            [](const std::pair<int, int>& pair) { return pair.second; },
            ids_.sharedNameAddresses_.Starts, ids_.sharedNameAddresses_.Items);
        return std::move(nameOfList_);
    }

  private:
    int Add(std::string_view name) {
        const int id = static_cast<int>(ids_.nameOffsets_.size());
        ids_.nameOffsets_.push_back(ids_.names_.size());
        ids_.names_.append(name);
        ids_.names_.push_back('\0');
        return id;
    }

    Identities& ids_;
    HashParts& parts_;
    const std::vector<std::uint8_t>& partOf_;
    std::size_t seen_ = 0;
    std::uint32_t nextOfPart_[HashParts::kParts] = {};
    std::unordered_map<std::string, int, TextHash, std::equal_to<>> sharingAHash_;
    std::vector<int> lastOfShared_; // by list: the last address added to it
    std::vector<int> nameOfList_;   // by list: its name
    std::vector<std::pair<int, int>> sharedPairs_;
};

// Each address's names, each once, in the order seen, and the addresses of each name.
void Identities::Builder::SpreadNames() {
    const std::size_t occurrences = hashed_.PartOf.size();
    ids_.names_.reserve(bytes_);
    ids_.nameOffsets_.reserve(occurrences);
    std::vector<int>& nameStarts = ids_.addressNames_.Starts;
    std::vector<int>& addressNames = ids_.addressNames_.Items;
    nameStarts.assign(Index(addressCount_) + 1, 0);
    addressNames.reserve(occurrences);
    ids_.nameAddress_.reserve(occurrences);
    // On two threads, the second has the system back the tables filled here with pages
    // a little ahead of the first, which would otherwise take a page fault every 4 KiB.
    struct Table {
        void* Data;
        std::size_t Size;
    };
    const Table filled[] = {
        {ids_.names_.data(), ids_.names_.capacity()},
        {ids_.nameOffsets_.data(), ids_.nameOffsets_.capacity() * sizeof(std::size_t)},
        {addressNames.data(), addressNames.capacity() * sizeof(int)},
        {ids_.nameAddress_.data(), ids_.nameAddress_.capacity() * sizeof(int)},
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
    Numbering numbering(ids_, hashed_.Parts, hashed_.PartOf);
    RunBeside(two_, prefault, [&] {
        for (int address = 0; address < addressCount_; ++address) {
            PrefetchAhead(address);
            ForEachName(address, [&](std::string_view text) {
                bool isNew = false;
                const int name = numbering.NameOf(text, isNew);
                if (numbering.SeenFrom(name, isNew, address)) {
                    addressNames.push_back(name);
                }
            });
            nameStarts[Index(address) + 1] = static_cast<int>(addressNames.size());
        }
    });
    nameOfList_ = numbering.TakeLists();
    ids_.addressIndexes_.resize(values_.size());
    std::iota(ids_.addressIndexes_.begin(), ids_.addressIndexes_.end(), 0);
}

// The names of wider whose count is past MaxNameSpread: common whatever the tables show.
void Identities::Builder::NoteWiderSpreads() {
    if (wider_ == nullptr || wider_->empty()) {
        return;
    }
    const std::vector<int>& nameAddress = ids_.nameAddress_;
    ids_.widerSpread_.assign(nameAddress.size(), 0);
    for (int name = 0; name < static_cast<int>(nameAddress.size()); ++name) {
        const auto found = wider_->find(ids_.NameText(name));
        if (found != wider_->end() && found->second > ids_.rules_.MaxNameSpread) {
            ids_.widerSpread_[Index(name)] = found->second;
        }
    }
}

// The names seen from two or more addresses and not common, in the order they are tried.
std::vector<Identities::Builder::Rank> Identities::Builder::RankLinks() const {
    const int lists = static_cast<int>(nameOfList_.size());
    std::vector<Rank> ranks;
    ranks.reserve(Index(lists));
    for (int list = 0; list < lists; ++list) {
        // The names are far apart: where a later one begins and its bytes are fetched
        // ahead.
        if (list + 16 < lists) {
            __builtin_prefetch(&ids_.nameOffsets_[Index(nameOfList_[Index(list) + 16])]);
        }
        if (list + 8 < lists) {
            __builtin_prefetch(ids_.names_.data() +
                               ids_.nameOffsets_[Index(nameOfList_[Index(list) + 8])]);
        }
        const std::size_t spread = Slice(ids_.sharedNameAddresses_, list).size();
        const int name = nameOfList_[Index(list)];
        if (spread <= Index(std::max(0, ids_.rules_.MaxNameSpread)) &&
            (ids_.widerSpread_.empty() || ids_.widerSpread_[Index(name)] == 0)) {
            const std::string_view text = ids_.NameText(name);
            ranks.push_back({spread, BigEndianPrefix(text), text, list});
        }
    }
    std::sort(ranks.begin(), ranks.end());
    return ranks;
}

// What a name seen from addresses does, given the identities linked so far: the roots
// of the identities it would join (the first one's first) into roots, and how many
// addresses they hold together into joined.
NameRole Identities::Builder::LinkRole(std::span<const int> addresses, std::vector<int>& roots,
                                       long long& joined) {
    const IdentityRules& rules = ids_.rules_;
    roots.clear();
    covered_.clear();
    joined = 0;
    for (const int address : addresses) {
        const int root = RootOf(parent_, address);
        const auto at = std::find(roots.begin(), roots.end(), root);
        if (at == roots.end()) {
            roots.push_back(root);
            covered_.push_back(1);
            joined += size_[Index(root)];
        } else {
            ++covered_[static_cast<std::size_t>(at - roots.begin())];
        }
    }
    // The bound: no identity grows past MaxIdentity addresses.
    if (joined > rules.MaxIdentity) {
        return NameRole::TooWidespread;
    }
    // The share: seen from enough of each identity of several addresses it joins.
    bool tooFew = false;
    int established = 0;
    for (std::size_t k = 0; roots.size() > 1 && k < roots.size(); ++k) {
        const int whole = size_[Index(roots[k])];
        established += whole > 1 ? 1 : 0;
        tooFew = tooFew || (whole > 1 && covered_[k] < rules.MinNameShare * whole);
    }
    if (established < 2) {
        tooFew = false; // one identity and addresses of their own: a renamed player
    }
    return tooFew ? NameRole::TooFew : NameRole::Links;
}

// Links the addresses of every name seen from two or more and not common, rarest first,
// as long as no identity grows past its bound and the name was seen from enough of each
// identity it joins.
void Identities::Builder::Link() {
    ids_.sharedNameRole_.assign(nameOfList_.size(), NameRole::Common);
    NoteWiderSpreads();
    const std::vector<Rank> ranks = RankLinks();
    parent_.resize(values_.size());
    std::iota(parent_.begin(), parent_.end(), 0);
    size_.assign(values_.size(), 1);
    std::vector<int> roots;
    for (const Rank& rank : ranks) {
        long long joined = 0;
        const NameRole role = LinkRole(Slice(ids_.sharedNameAddresses_, rank.List), roots, joined);
        ids_.sharedNameRole_[Index(rank.List)] = role;
        if (role != NameRole::Links) {
            continue;
        }
        for (std::size_t k = 1; k < roots.size(); ++k) {
            Join(parent_, roots[0], roots[k]);
        }
        size_[Index(RootOf(parent_, roots[0]))] = static_cast<int>(joined);
    }
}

// Numbers the identities in the order of their lowest address.
void Identities::Builder::NumberIdentities() {
    ids_.addressIdentity_.assign(values_.size(), -1);
    std::vector<int> identityOfRoot(values_.size(), -1);
    int identityCount = 0;
    for (int address = 0; address < addressCount_; ++address) {
        int& identity = identityOfRoot[Index(RootOf(parent_, address))];
        if (identity < 0) {
            identity = identityCount++;
        }
        ids_.addressIdentity_[Index(address)] = identity;
    }
    std::vector<int> addresses(values_.size());
    std::iota(addresses.begin(), addresses.end(), 0);
    GroupByKey(
        addresses, identityCount, [this](int a) { return ids_.addressIdentity_[Index(a)]; },
        [](int a) { return a; }, ids_.identityStarts_, ids_.identityAddresses_);
}

Identities Identities::Build(const DataStore& store, IdentityRules rules,
                             const WiderSpreads* wider) {
    Identities ids;
    ids.rules_ = rules;
    Builder builder(store, wider, ids);
    builder.CollectAddresses();
    builder.CollectFindings();
    builder.HashNames();
    builder.SpreadNames();
    builder.Link();
    builder.NumberIdentities();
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
