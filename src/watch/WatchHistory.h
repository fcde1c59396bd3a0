// The watch's part in the history: the evidence of every line the watch reads goes into
// the history as it comes, in small transactions (what was gathered since the last one),
// so that a watch that is killed leaves the history whole, short of its last moments.
#pragma once

#include "evidence/RunEvidence.h"
#include "history/History.h"
#include "platform/Host.h"
#include "store/DataStore.h"
#include "text/TimeStamp.h"
#include "watch/LogFollower.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace tovra {

class WatchHistory {
  public:
    // Opens the history at path for writing. One that cannot be opened is reported
    // (caption "History") and Failed() tells it; the watch then goes on without.
    WatchHistory(DataStore& store, Reporter& reporter, const std::string& path);
    ~WatchHistory();
    WatchHistory(const WatchHistory&) = delete;
    WatchHistory& operator=(const WatchHistory&) = delete;

    // False when there is no history to keep the evidence in.
    bool IsOpen() const { return history_ != nullptr; }
    // True once opening or writing the history failed (the message was shown).
    bool Failed() const { return failed_ || writeFailed_; }

    // Before the line is handled: the line handlers record its evidence, unless the
    // history holds the line already (a log read by an earlier run).
    void Place(const FollowedLine& line, const std::optional<LocalTime>& time);
    // After the line was handled.
    void Done(const FollowedLine& line);

    // True when evidence waits to be written.
    bool Pending() const { return pending_; }

    // Writes what was gathered since the last write, in one transaction. A failure is
    // reported once and what was gathered is kept for the next write; false then.
    bool Commit();

    // Everything the history holds, into index; false (reported) when it cannot be read.
    bool Load(EvidenceIndex& index);

  private:
    // What the watch knows of one followed file (by its path).
    struct FileState {
        std::uint64_t FirstLineHash = 0;
        std::uint64_t From = 0;   // lines before this offset are in the history already
        std::uint64_t ReadTo = 0; // just past the last line read
        int Log = -1;             // in the evidence gathered since the last write
    };

    DataStore& store_;
    Reporter& reporter_;
    std::unique_ptr<History> history_;
    std::unique_ptr<RunEvidence> gathered_;
    std::unordered_map<std::string, FileState> files_;
    bool pending_ = false;
    bool failed_ = false;
    bool writeFailed_ = false; // reported; said again only when it fails at the end
};

} // namespace tovra
