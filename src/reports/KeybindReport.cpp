// The keybind reports.
#include "reports/KeybindReport.h"

#include "logs/PerFileLoop.h"
#include "reports/ReportCommon.h"
#include "reports/Reports.h"
#include "text/Text.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

namespace tovra {

namespace {

CommandResult RunKeybindReport(DataStore& store, Host& host, std::string_view marker) {
    if (!ClearAllData(store, host)) {
        return {Outcome::Ended, {}};
    }
    store.KeybindEntries.Clear();
    store.ReportDropped.Clear();
    host.SetProgressPosition(Bar::ProgressBar2, 0);
    ForEachLogLine(store, host, kZakmOpenFailure, MarkerSet{marker},
                   [&](std::string_view line) { ParseKeybindLine(store, line, marker); });
    ShowDroppedFindings(host, {{store.ReportDropped.Records.size(), "address", "addresses",
                                kMaxKeybindEntries, "in one report"}});
    return WriteKeybindReport(store, host, store.KeybindEntryCount());
}

} // namespace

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

CommandResult WriteKeybindReport(DataStore& store, Host& host, int count) {
    const std::size_t records =
        std::min(static_cast<std::size_t>(std::max(count, 0)), store.KeybindEntries.size());
    return SaveReport(host, store.FileSaveDlg, kSavePackageInfo, kPackageFilter, kPackageExt,
                      [&](OutputFile& out) {
                          std::string block;
                          for (std::size_t i = 0; i < records; ++i) {
                              const KB_INFO& record = store.KeybindEntries[i];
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
                      });
}

CommandResult GetKebindInfo1Click(DataStore& store, Host& host) {
    return RunKeybindReport(store, host, kKeybindMarker);
}

CommandResult GetBadKeyBindInfo1Click(DataStore& store, Host& host) {
    return RunKeybindReport(store, host, kCheatKeybindMarker);
}

} // namespace tovra
