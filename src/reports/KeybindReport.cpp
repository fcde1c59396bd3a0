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

void AddBinding(KB_INFO& record, std::string_view binding) {
    // Compared by the text without its line end, so that the same binding from a CR LF
    // log and an LF-only log is one binding.
    const std::string_view text = StripLineEnd(binding);
    const std::uint64_t hash = std::hash<std::string_view>{}(text);
    for (std::size_t i = 0; i < record.BindingHashes.size(); ++i) {
        if (record.BindingHashes[i] == hash && StripLineEnd(record.Bindings[i]) == text) {
            return;
        }
    }
    if (record.Bindings.size() >= static_cast<std::size_t>(kMaxBindings)) {
        return; // a further binding of a full address is dropped without a message
    }
    record.BindingHashes.push_back(hash);
    std::string& stored = record.Bindings.emplace_back(text);
    stored += "\r\n";
}

CommandResult RunKeybindReport(DataStore& store, Host& host, std::string_view marker) {
    if (!ClearAllData(store, host)) {
        return {Outcome::Ended, {}};
    }
    store.KeybindEntries.clear();
    store.ReportIdx.KeybindsByIP.clear();
    store.ReportIdx.Dropped.Clear();
    host.SetProgressPosition(Bar::ProgressBar2, 0);
    ForEachLogLine(store, host, kZakmOpenFailure, MarkerSet{marker},
                   [&](std::string_view line) { ParseKeybindLine(store, line, marker); });
    ShowDroppedFindings(host, {{store.ReportIdx.Dropped.Records.size(), "address", "addresses",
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

    auto& index = store.ReportIdx.KeybindsByIP;
    const auto found = index.find(fields.Address);
    if (found == index.end()) {
        if (store.KeybindEntryCount() >= kMaxKeybindEntries) {
            ReportKeySet& dropped = store.ReportIdx.Dropped.Records;
            if (!dropped.contains(fields.Address)) {
                dropped.emplace(fields.Address);
            }
            return;
        }
        index.emplace(std::string(fields.Address), store.KeybindEntryCount());
        KB_INFO& record = store.KeybindEntries.emplace_back();
        record.IP = fields.Address;
        record.Name = fields.Name;
        if (!binding.empty()) {
            AddBinding(record, binding);
        }
        return;
    }
    if (!binding.empty()) {
        AddBinding(store.KeybindEntries[static_cast<std::size_t>(found->second)], binding);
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
