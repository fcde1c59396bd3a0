/*
 * Feeds each followed log line through ParseLogLine into the shared DataStore. It compares table
 * counts before and after to tell whether the line made a new finding, or connected a player of a
 * flagged identity. Identities are rebuilt lazily: any change that can matter marks them stale,
 * and Current rebuilds them only when an alert needs them. The last time stamp of each file is
 * kept by path, so alerts carry their line's time. When a history is attached, each line is placed
 * there before it is handled and marked done after.
 */
#include "watch/AlertWatch.h"

#include "detect/ParseLogLine.h"
#include "text/IPToValue.h"
#include "text/Text.h"
#include "watch/WatchHistory.h"

namespace tovra {

AlertWatch::AlertWatch(DataStore& store, Reporter& reporter, int maxNameSpread,
                       AlertHandler onAlert)
    : store_(store), reporter_(reporter), maxNameSpread_(maxNameSpread),
      onAlert_(std::move(onAlert)) {}

const Identities& AlertWatch::Current() {
    // Rebuilt only when a line or TablesChanged marked the tables changed and an alert needs them;
    // builds_ counts the rebuilds.
    if (stale_) {
        identities_ = Identities::Build(store_, IdentityRules{.MaxNameSpread = maxNameSpread_});
        stale_ = false;
        ++builds_;
    }
    return identities_;
}

bool AlertWatch::AnyFinding() const {
    // Any finding at all, regular or imported, in the tables or among the extra ones. Without one,
    // connections raise no join and build no identities.
    return store_.CheaterCount() > 0 || !store_.ImportedCheaters.empty() ||
           !store_.ExtraCheaters.empty() || !store_.ExtraImportedCheaters.empty();
}

void AlertWatch::ReportDropped() {
    ReportDroppedRecords(reporter_, dropped_);
    // Reset after reporting, so each call covers only what was dropped since the previous one.
    dropped_ = DroppedRecords{};
}

void AlertWatch::OnLine(const FollowedLine& line) {
    const std::string key(line.Path);
    if (line.Number == 1) {
        times_.erase(key); // a file read from its start again
    }
    if (MayCarryTime(line.Text)) {
        if (const std::optional<LocalTime> time = LineTimeStamp(line.Text)) {
            times_[key] = *time;
        }
    }
    const auto time = times_.find(key);
    // A line gets the last stamp of its own file, including its own stamp if it carries one;
    // before the file's first stamp it gets none.
    lineTime_ = time == times_.end() ? std::nullopt : std::optional<LocalTime>(time->second);
    if (history_ != nullptr) {
        history_->Place(line, lineTime_);
    }
    // Done runs on every return below, so each Place is matched by one Done.
    struct PlaceEnd {
        WatchHistory* history;
        const FollowedLine& line;
        ~PlaceEnd() {
            if (history != nullptr) {
                history->Done(line);
            }
        }
    } placeEnd{history_, line};

    // Lines present when the watch started only fill the tables and raise no alert.
    if (line.Initial) {
        ParseLogLine(store_, reporter_, line.Text, dropped_);
        stale_ = true;
        return;
    }

    // A connection: was its address already part of a flagged identity, and does the
    // line change the tables the identities are built from?
    const bool connection = IsConnectionLine(line.Text);
    bool addressWasFlagged = false;
    bool changes = false;
    if (connection) {
        const std::uint32_t value = IPToValue(ExtractClientIP(line.Text));
        const std::string_view name = ExtractPlayerName(line.Text);
        const int first = store_.Players.FirstWithValue(value);
        // The line changes the tables when its address is new, or when no entry with that address
        // holds its name, e.g. a known address under a new name. A known address with a known name
        // changes nothing and needs no rebuild.
        changes = first < 0;
        for (int position = first; position >= 0 && !changes;
             position = store_.Players.NextWithValue(position)) {
            changes = !store_.Players.HoldsName(position, name);
        }
        // Read before parsing, so the match reflects the identities as they were. An address
        // already in a flagged identity is a match by address; otherwise RaiseJoin reports a match
        // by name.
        if (AnyFinding()) {
            const Identities& identities = Current();
            const int address = identities.FindAddress(value);
            addressWasFlagged = address >= 0 && identities.Flagged(identities.IdentityOf(address));
        }
    }
    const int cheaters = store_.CheaterCount();
    const std::size_t extra = store_.ExtraCheaters.size();
    ParseLogLine(store_, reporter_, line.Text, dropped_);
    // A grown count means this line made a finding, which is the last record.
    if (store_.CheaterCount() != cheaters) {
        stale_ = true;
        const CheaterRecord& found = store_.Cheaters.back();
        RaiseFinding(line, found.IP, found.IPValue, found.Name, found.CheatType);
        return;
    }
    if (store_.ExtraCheaters.size() != extra) {
        // Past the player list's capacity: kept among the extra findings, and just as
        // much a finding to alert on.
        stale_ = true;
        const ExtraFindingTable::Record found =
            store_.ExtraCheaters[store_.ExtraCheaters.size() - 1];
        RaiseFinding(line, found.IP, found.IPValue, found.Name, found.CheatType);
        return;
    }
    if (connection) {
        // An earlier stale_ stays set; a connection adds only its own change.
        stale_ = stale_ || changes;
        if (AnyFinding()) {
            RaiseJoin(line, addressWasFlagged);
        }
    }
}

void AlertWatch::FillFlags(Alert& alert, int identity) const {
    // Reads identities_ directly, so Current must have run first, as it does in both Raise
    // methods.
    for (const int index : identities_.FindingsOfIdentity(identity)) {
        const Finding& finding = identities_.Findings()[static_cast<std::size_t>(index)];
        alert.FlaggedBy.push_back(
            {identities_.AddressText(finding.Address), finding.Name, finding.CheatType});
    }
}

void AlertWatch::RaiseJoin(const FollowedLine& line, bool addressWasFlagged) {
    const Identities& identities = Current();
    const std::string_view ip = ExtractClientIP(line.Text);
    const int address = identities.FindAddress(IPToValue(ip));
    if (address < 0) {
        return; // not kept (the table is full): it links nothing
    }
    const int identity = identities.IdentityOf(address);
    if (!identities.Flagged(identity)) {
        return;
    }
    Alert alert;
    alert.What = Alert::Kind::Join;
    if (lineTime_) {
        alert.Time = FormatTime(*lineTime_);
    }
    alert.Address = ip;
    alert.Name = ExtractPlayerName(line.Text);
    // Identities are indexed from 0 here; alerts number them from 1.
    alert.Identity = identity + 1;
    alert.Matched = addressWasFlagged ? Alert::Match::Address : Alert::Match::Name;
    FillFlags(alert, identity);
    alert.File = line.Name;
    alert.Line = line.Number;
    alert.Offset = line.Offset;
    onAlert_(alert);
}

void AlertWatch::RaiseFinding(const FollowedLine& line, std::string_view ip, std::uint32_t value,
                              std::string_view name, std::string_view cheatType) {
    Alert alert;
    alert.What = Alert::Kind::Finding;
    if (lineTime_) {
        alert.Time = FormatTime(*lineTime_);
    }
    alert.Address = ip;
    alert.Name = name;
    const Identities& identities = Current();
    const int address = identities.FindAddress(value);
    // An address missing from the identities has no identity. Identity stays 0, and the finding
    // alone fills FlaggedBy, with its type stripped of the line end.
    if (address >= 0) {
        alert.Identity = identities.IdentityOf(address) + 1;
        FillFlags(alert, identities.IdentityOf(address));
    } else {
        alert.FlaggedBy.push_back(
            {std::string(ip), std::string(name), std::string(StripLineEnd(cheatType))});
    }
    alert.File = line.Name;
    alert.Line = line.Number;
    alert.Offset = line.Offset;
    onAlert_(alert);
}

} // namespace tovra
