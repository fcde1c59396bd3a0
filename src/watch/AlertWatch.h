// The line handler of the watch: every line of the followed logs goes through the
// parse run's classifier, so the tables grow as in a parse run, and a new line that
// connects a player of a flagged identity, or that makes a new cheater finding, raises
// an alert. Lines that were there when the watch started raise none.
#pragma once

#include "identities/Identities.h"
#include "platform/Host.h"
#include "playerlist/DroppedRecords.h"
#include "store/DataStore.h"
#include "text/TimeStamp.h"
#include "watch/Alert.h"
#include "watch/LogFollower.h"

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

namespace tovra {

class WatchHistory;

class AlertWatch final : public FollowSink {
  public:
    using AlertHandler = std::function<void(const Alert&)>;

    AlertWatch(DataStore& store, Reporter& reporter, int maxNameSpread, AlertHandler onAlert);

    void OnLine(const FollowedLine& line) override;

    // Records every line's evidence in history (null: none) from now on.
    void KeepEvidenceIn(WatchHistory* history) { history_ = history; }

    // The tables were changed from outside (the history's records added): the
    // identities are built again before the next alert.
    void TablesChanged() { stale_ = true; }

    // Reports the findings and addresses that did not fit into the tables since the
    // last call, as a parse run reports them at its end.
    void ReportDropped();

    // How often the identities were built (once per change that mattered to an alert).
    int IdentityBuilds() const { return builds_; }

  private:
    // The identities of the tables as they stand now.
    const Identities& Current();
    bool AnyFinding() const;
    void RaiseJoin(const FollowedLine& line, bool addressWasFlagged);
    // The finding as the tables hold it.
    void RaiseFinding(const FollowedLine& line, std::string_view address, std::uint32_t value,
                      std::string_view name, std::string_view cheatType);
    void FillFlags(Alert& alert, int identity) const;

    DataStore& store_;
    Reporter& reporter_;
    int maxNameSpread_;
    AlertHandler onAlert_;
    DroppedRecords dropped_;
    Identities identities_;
    bool stale_ = true;
    int builds_ = 0;
    WatchHistory* history_ = nullptr;
    // The last time each file wrote, by path.
    std::unordered_map<std::string, LocalTime> times_;
    std::optional<LocalTime> lineTime_;
};

} // namespace tovra
