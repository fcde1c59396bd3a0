// The keybind reports.
#include "reports/KeybindReport.h"

#include "logs/PerFileLoop.h"
#include "reports/ReportCommon.h"
#include "text/Text.h"

#include <algorithm>
#include <string>

namespace tovra {

namespace {

// Adds what a keybind line holds: its address's record, then its binding.
void AddKeybind(DataStore& store, const KeybindFields& fields) {
    const int position =
        store.KeybindEntries.FindOrAdd(fields.Address, fields.AddressHash, fields.Name);
    if (position < 0) {
        ReportKeySet& dropped = store.ReportDropped.Records;
        if (!dropped.contains(fields.Address)) {
            dropped.emplace(fields.Address);
        }
        return;
    }
    if (fields.HasBinding) {
        // a further binding of a full address is dropped without a message
        store.KeybindEntries.AddBindingText(position, fields.Binding, fields.BindingHash);
    }
}

} // namespace

bool SplitKeybindLine(std::string_view line, std::string_view marker, KeybindFields& fields) {
    if (Pos(line, marker) == 0) {
        return false;
    }
    const TaggedLine tagged = SplitTaggedLine(line);
    fields.Name = tagged.Name;
    fields.Address = tagged.Address;
    fields.AddressHash = KeybindTable::KeyHash(tagged.Address);
    // A binding is its text up to the line end; a line that ends right after the
    // address's field still has one, empty.
    fields.HasBinding = !tagged.Rest.empty();
    fields.Binding = StripLineEnd(tagged.Rest);
    fields.BindingHash = KeybindTable::BindingHash(fields.Binding);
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
    if (stage == 0) {
        KeybindFields* fields = ahead_.Put(line);
        if (fields == nullptr) {
            return;
        }
        if (!SplitKeybindLine(line, marker_, *fields)) {
            ahead_.Unput();
            return;
        }
        store_.KeybindEntries.Prefetch(fields->AddressHash, fields->BindingHash, 0);
        return;
    }
    if (const KeybindFields* fields = ahead_.Find(line)) {
        store_.KeybindEntries.Prefetch(fields->AddressHash, fields->BindingHash, stage);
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
