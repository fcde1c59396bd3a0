// The keybind reports.
#include "reports/KeybindReport.h"

#include "logs/PerFileLoop.h"
#include "reports/ReportCommon.h"
#include "text/Text.h"

#include <algorithm>
#include <string>

namespace tovra {

void ParseKeybindLine(DataStore& store, std::string_view line, std::string_view marker) {
    if (Pos(line, marker) == 0) {
        return;
    }
    const TaggedLine fields = SplitTaggedLine(line);
    const std::string_view binding = fields.Rest;

    const int position = store.KeybindEntries.FindOrAdd(fields.Address, fields.Name);
    if (position < 0) {
        ReportKeySet& dropped = store.ReportDropped.Records;
        if (!dropped.contains(fields.Address)) {
            dropped.emplace(fields.Address);
        }
        return;
    }
    if (!binding.empty()) {
        // a further binding of a full address is dropped without a message
        store.KeybindEntries.AddBinding(position, binding);
    }
}

FileContent KeybindReportContent(const DataStore& store, int count) {
    const std::size_t records =
        std::min(static_cast<std::size_t>(std::max(count, 0)), store.KeybindEntries.size());
    return [&store, records](OutputFile& out) {
        std::string block;
        for (std::size_t i = 0; i < records; ++i) {
            const KeybindRecord& record = store.KeybindEntries[i];
            block = record.IP;
            block += ", ";
            block += record.Name;
            block += ":\r\n";
            for (const std::string& binding : record.Bindings) {
                block += binding;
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
