// The console-timeout and cheat report.
#include "reports/ActorReport.h"

#include "logs/PerFileLoop.h"
#include "reports/ReportCommon.h"
#include "text/Text.h"

#include <algorithm>
#include <string>

namespace tovra {

void ResetActorTable(DataStore& store) {
    store.ActorEntries.Clear();
    store.ReportDropped.Clear();
}

void ParseActorLine(DataStore& store, std::string_view line, std::string_view marker) {
    // Pos counts from 1 and gives 0 when the text is missing, so 0 means the line lacks the
    // marker.
    if (Pos(line, marker) == 0) {
        return;
    }
    const TaggedLine fields = SplitTaggedLine(line);
    std::string_view s = fields.Rest;
    // Without a backslash Pos gives 0 and Sub starts at 1, keeping the whole field; the same holds
    // for the blank below.
    s = Sub(s, Pos(s, '\\') + 1, s.size());
    const std::string_view actor = StripLineEnd(Sub(s, Pos(s, ' ') + 1, s.size()));
    const std::string_view name = fields.Name;
    const std::string_view ip = fields.Address;
    // A pair slot is free when both its texts are empty, so such a pair is no pair.
    const bool hasPair = !name.empty() || !ip.empty();

    DroppedFindings& dropped = store.ReportDropped;
    // A negative position means the table has no room; each refused detail text is recorded once,
    // so the count is of distinct texts.
    const int position = store.ActorEntries.FindOrAdd(actor);
    if (position < 0) {
        if (!dropped.Records.contains(actor)) {
            dropped.Records.emplace(actor);
        }
        return;
    }
    if (!hasPair) {
        return;
    }
    // NUL bytes join the parts so that ("ab", "c") and ("a", "bc") make different keys and each
    // left-out pair counts once.
    if (store.ActorEntries.AddPair(position, name, ip) == Added::Full) {
        std::string key(actor);
        key += '\0';
        key += name;
        key += '\0';
        key += ip;
        dropped.Entries.insert(std::move(key));
    }
}

FileContent ActorReportContent(const DataStore& store, int count) {
    return RecordsContent(store.ActorEntries, count,
                          [](OutputFile& out, std::string& block, const DetailTextRecord& record) {
                              WritePairBlock(out, block, record.Actor, record.PlayerNames,
                                             record.PlayerIPs);
                          });
}

void ReportDroppedActors(DataStore& store, Reporter& reporter) {
    const DroppedFindings& dropped = store.ReportDropped;
    ShowDroppedFindings(
        reporter,
        {{dropped.Records.size(), "detail text", "detail texts", kMaxActors, "in one report"},
         {dropped.Entries.size(), "player", "players", kMaxActorPairs, "under one detail text"}});
}

} // namespace tovra
