// The console-timeout and cheat report.
#include "reports/ActorReport.h"

#include "logs/PerFileLoop.h"
#include "reports/ReportCommon.h"
#include "reports/Reports.h"
#include "text/Text.h"

#include <algorithm>
#include <string>

namespace tovra {

namespace {

void ResetActorTable(DataStore& store) {
    store.ActorEntries.clear();
    store.ReportIdx.ActorsByText.clear();
    store.ReportIdx.Dropped.Clear();
}

void AddPair(ACTOR_INFO& record, std::string_view name, std::string_view ip) {
    record.PlayerNames.emplace_back(name);
    record.PlayerIPs.emplace_back(ip);
    record.NameSet.emplace(name);
    record.IPSet.emplace(ip);
}

} // namespace

void ParseActorLine(DataStore& store, std::string_view line, std::string_view marker) {
    if (Pos(line, marker) == 0) {
        return;
    }
    const TaggedLine fields = SplitTaggedLine(line);
    std::string_view s = fields.Rest;
    s = Sub(s, Pos(s, '\\') + 1, s.size());
    const std::string_view actor = StripLineEnd(Sub(s, Pos(s, ' ') + 1, s.size()));
    const std::string_view name = fields.Name;
    const std::string_view ip = fields.Address;
    // A pair slot is free when both its texts are empty, so such a pair is no pair.
    const bool hasPair = !name.empty() || !ip.empty();

    auto& index = store.ReportIdx.ActorsByText;
    DroppedFindings& dropped = store.ReportIdx.Dropped;
    const auto found = index.find(actor);
    if (found == index.end()) {
        if (store.ActorEntryCount() >= kMaxActors) {
            if (!dropped.Records.contains(actor)) {
                dropped.Records.emplace(actor);
            }
            return;
        }
        index.emplace(std::string(actor), store.ActorEntryCount());
        ACTOR_INFO& record = store.ActorEntries.emplace_back();
        record.Actor = actor;
        if (hasPair) {
            AddPair(record, name, ip);
        }
        return;
    }

    ACTOR_INFO& record = store.ActorEntries[static_cast<std::size_t>(found->second)];
    if (!hasPair || record.NameSet.contains(name) || record.IPSet.contains(ip)) {
        return;
    }
    if (record.PlayerNames.size() >= static_cast<std::size_t>(kMaxActorPairs)) {
        std::string key = record.Actor;
        key += '\0';
        key += name;
        key += '\0';
        key += ip;
        dropped.Entries.insert(std::move(key));
        return;
    }
    AddPair(record, name, ip);
}

CommandResult WriteActorReport(DataStore& store, Host& host, int count) {
    const std::size_t records =
        std::min(static_cast<std::size_t>(std::max(count, 0)), store.ActorEntries.size());
    return SaveReport(host, store.FileSaveDlg, kSavePackageInfo, kPackageFilter, kPackageExt,
                      [&](OutputFile& out) {
                          std::string block;
                          for (std::size_t i = 0; i < records; ++i) {
                              const ACTOR_INFO& record = store.ActorEntries[i];
                              WritePairBlock(out, block, record.Actor, record.PlayerNames,
                                             record.PlayerIPs);
                          }
                      });
}

CommandResult GetActorInfo1Click(DataStore& store, Host& host, std::string_view sender) {
    std::string_view marker;
    if (sender == "AllCheats1") {
        marker = kAllCheatsMarker;
    } else if (sender == "GetConsoleTimeouts1") {
        marker = kConsoleTimeoutMarker;
    } else {
        return {Outcome::NoOutput, {}}; // not one of the two menu items: nothing to do
    }
    if (!ClearAllData(store, host)) {
        return {Outcome::Ended, {}};
    }
    ResetActorTable(store);
    host.SetProgressPosition(Bar::ProgressBar2, 0);
    ForEachLogLine(store, host, kZakmOpenFailure, MarkerSet{marker},
                   [&](std::string_view line) { ParseActorLine(store, line, marker); });
    const DroppedFindings& dropped = store.ReportIdx.Dropped;
    ShowDroppedFindings(
        host,
        {{dropped.Records.size(), "detail text", "detail texts", kMaxActors, "in one report"},
         {dropped.Entries.size(), "player", "players", kMaxActorPairs, "under one detail text"}});
    return WriteActorReport(store, host, store.ActorEntryCount());
}

} // namespace tovra
