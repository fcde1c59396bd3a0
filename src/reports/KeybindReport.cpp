// The keybind reports.
#include "reports/KeybindReport.h"

#include "logs/PerFileLoop.h"
#include "reports/ReportCommon.h"
#include "text/ShortHash.h"
#include "text/Text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace tovra {

namespace {

// Adds what a keybind line holds: its address's record, then its binding.
void AddKeybind(DataStore& store, const KeybindFields& fields) {
    const int position = store.KeybindEntries.FindOrAdd(fields.Address, fields.AddressHash,
                                                        fields.Name, fields.Record);
    if (position < 0) {
        ReportKeySet& dropped = store.ReportDropped.Records;
        if (!dropped.contains(fields.Address)) {
            dropped.emplace(fields.Address);
        }
        return;
    }
    if (fields.HasBinding) {
        // a further binding of a full address is dropped without a message
        store.KeybindEntries.AddBindingText(position, fields.Binding, fields.BindingHash,
                                            fields.Item);
    }
}

} // namespace

namespace {

// Where the text after position p (Pos's count from 1, 0 when nothing was found) and
// one character more begins: Sub(s, p + 2, s.size()) as an offset; s.size() when that
// is empty.
std::size_t AfterHit(std::string_view s, const char* hit) {
    const std::size_t from = hit == nullptr ? 1 : static_cast<std::size_t>(hit - s.data()) + 2;
    return from < s.size() ? from : s.size();
}

const char* Find(std::string_view s, char c) {
    // No view is longer than the largest object; saying so keeps a compiler that cannot
    // see it from warning of an over-long read.
    const std::size_t size = std::min<std::size_t>(s.size(), PTRDIFF_MAX);
    return size == 0 ? nullptr : static_cast<const char*>(std::memchr(s.data(), c, size));
}

// Sub(s, 1, Pos(s, c) - 1): the text before the first c; empty when there is none.
std::string_view Before(std::string_view s, const char* hit) {
    return hit == nullptr ? std::string_view()
                          : s.substr(0, static_cast<std::size_t>(hit - s.data()));
}

} // namespace

bool SplitKeybindLine(std::string_view line, std::string_view marker, KeybindFields& fields) {
    // The marker opens almost every line the loop hands over.
    if (!SameShortText(line.substr(0, marker.size()), marker) &&
        line.find(marker) == std::string_view::npos) {
        return false;
    }
    // SplitTaggedLine, its searches made once each.
    std::string_view s = line.substr(AfterHit(line, Find(line, ']')));
    const char* comma = Find(s, ',');
    fields.Name = Before(s, comma);
    s = s.substr(AfterHit(s, comma));
    comma = Find(s, ',');
    const std::string_view address = Before(s, comma);
    fields.Address = Before(address, Find(address, ':'));
    const std::string_view rest = s.substr(AfterHit(s, comma));
    fields.AddressHash = KeybindTable::KeyHash(fields.Address);
    // A binding is its text up to the line end; a line that ends right after the
    // address's field still has one, empty.
    fields.HasBinding = !rest.empty();
    fields.Binding = StripLineEnd(rest);
    fields.BindingHash = KeybindTable::BindingHash(fields.Binding);
    fields.Record = -1;
    fields.Item = -1;
    return true;
}

void ParseKeybindLine(DataStore& store, std::string_view line, std::string_view marker) {
    KeybindFields fields;
    if (SplitKeybindLine(line, marker, fields)) {
        AddKeybind(store, fields);
    }
}

void KeybindLines::operator()(std::string_view line) {
    if (const KeybindFields* fields = ahead_.Take(line)) {
        AddKeybind(store_, *fields);
        return;
    }
    ParseKeybindLine(store_, line, marker_);
}

void KeybindLines::Prepare(std::string_view line, const LineNote* /*note*/, int stage) {
    // Each line is put here at the farthest distance; the lines put before it move a
    // step on at every put, so the loop's nearer stages have nothing left to do.
    if (stage != 0) {
        return;
    }
    KeybindFields* fields = ahead_.Put(line);
    if (fields == nullptr) {
        return;
    }
    if (!SplitKeybindLine(line, marker_, *fields)) {
        ahead_.Unput();
        return;
    }
    // The puts between two steps give the memory a step fetched time to arrive.
    constexpr std::size_t kRecordStep = 4;
    constexpr std::size_t kBindingStep = 8;
    constexpr std::size_t kTextStep = 10;
    const KeybindTable& table = store_.KeybindEntries;
    table.PrefetchAddress(fields->AddressHash);
    if (KeybindFields* earlier = ahead_.Back(kRecordStep)) {
        earlier->Record = table.RecordCandidate(earlier->AddressHash, earlier->BindingHash);
    }
    if (KeybindFields* earlier = ahead_.Back(kBindingStep);
        earlier != nullptr && earlier->Record >= 0) {
        earlier->Item = table.BindingCandidate(earlier->Record, earlier->BindingHash);
    }
    if (KeybindFields* earlier = ahead_.Back(kTextStep); earlier != nullptr && earlier->Item >= 0) {
        table.PrefetchBinding(static_cast<std::size_t>(earlier->Item), true);
    }
}

FileContent KeybindReportContent(const DataStore& store, int count) {
    const std::size_t records =
        std::min(static_cast<std::size_t>(std::max(count, 0)), store.KeybindEntries.size());
    return [&store, records](OutputFile& out) {
        const KeybindTable& table = store.KeybindEntries;
        // The bindings of a record were added at different times and lie apart: each
        // one's item and text are fetched some bindings before it is written.
        const std::vector<std::uint32_t> order = table.BindingsByRecord(records);
        constexpr std::size_t kItemAhead = 16;
        constexpr std::size_t kTextAhead = 8;
        std::size_t next = 0;
        std::string block;
        for (std::size_t i = 0; i < records; ++i) {
            const KeybindRecord& record = table[i];
            block = record.IP;
            block += ", ";
            block += record.Name;
            block += ":\r\n";
            for (std::size_t end = next + record.BindingCount; next < end; ++next) {
                if (next + kItemAhead < order.size()) {
                    table.PrefetchBinding(order[next + kItemAhead], false);
                }
                if (next + kTextAhead < order.size()) {
                    table.PrefetchBinding(order[next + kTextAhead], true);
                }
                block += table.BindingText(order[next]);
            }
            block += "\r\n";
            out.Write(block);
        }
    };
}

void ResetKeybindTable(DataStore& store) {
    store.KeybindEntries.Clear();
    store.ReportDropped.Clear();
}

void ReportDroppedKeybinds(DataStore& store, Reporter& reporter) {
    ShowDroppedFindings(reporter, {{store.ReportDropped.Records.size(), "address", "addresses",
                                    kMaxKeybindEntries, "in one report"}});
}

} // namespace tovra
