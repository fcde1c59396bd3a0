/*
 * Records, into the history, the evidence of each line the watch reads for the first time,
 * skipping lines an earlier run already stored there. The per-path FileState map remembers each
 * file's first-line hash, the offset the history already covers, how far this run has read and its
 * log in the current batch. Place runs before a line is handled and fills the batch's Current
 * place that the line handlers write into. Done runs after and extends that log's end. Commit
 * writes the batch and starts an empty one. Without an open history, every method returns before
 * touching the batch.
 */
#include "watch/WatchHistory.h"

#include "platform/DirectoryWatch.h"
#include "text/Messages.h"

namespace tovra {

WatchHistory::WatchHistory(DataStore& store, Reporter& reporter, const std::string& path)
    : store_(store), reporter_(reporter) {
    // An empty path leaves history_ null and failed_ false, so Failed() stays false and every
    // later call returns early.
    if (path.empty()) {
        return;
    }
    std::string error;
    history_ = History::Open(path, History::Mode::ReadWrite, &error);
    if (history_ == nullptr) {
        failed_ = true;
        reporter_.ShowMessage(error, kHistoryCaption, Buttons::Ok);
        return;
    }
    // The store points at the batch so the line handlers record into it; Commit repoints it each
    // time it replaces the batch.
    gathered_ = std::make_unique<RunEvidence>();
    store_.Evidence = gathered_.get();
}

WatchHistory::~WatchHistory() {
    // A store that was pointed elsewhere is left alone; otherwise it would keep pointing at the
    // batch freed with this object.
    if (store_.Evidence == gathered_.get()) {
        store_.Evidence = nullptr;
    }
}

void WatchHistory::Place(const FollowedLine& line, const std::optional<LocalTime>& time) {
    if (history_ == nullptr) {
        return;
    }
    RunEvidence::Place& place = gathered_->Current;
    // Reset first so that a line skipped below leaves File at -1, and Done then ignores it.
    place = RunEvidence::Place{};
    const std::string path(line.Path);
    auto found = files_.find(path);
    if (found == files_.end()) {
        // New to this watch: the history may hold its first lines (an earlier run read
        // them); a log shorter than that is another one.
        FileState state;
        state.FirstLineHash = line.FirstLineHash;
        FileIdentity now;
        // For example, a history that knows the file up to 5000 while the file holds 3000 bytes
        // leaves From at 0, and the whole file is read again.
        if (const std::optional<LogKnown> known = history_->Known(line.Name, line.FirstLineHash);
            known && IdentifyFile(path, now) && known->ReadTo <= now.Size) {
            state.From = known->ReadTo;
        }
        state.ReadTo = state.From;
        found = files_.emplace(path, state).first;
    } else if (line.Number == 1 || found->second.FirstLineHash != line.FirstLineHash) {
        // Read from its start again: truncated, or another file under its name.
        found->second = FileState{line.FirstLineHash, 0, 0, -1};
    }
    FileState& state = found->second;
    // With From at 5000, a line at offset 4980 returns here with Current.File still -1.
    if (line.Offset < state.From) {
        return; // the history holds it
    }
    // A log is begun once per file per batch, from the ReadTo reached so far; Commit sets Log back
    // to -1 so the next batch begins its own.
    if (state.Log < 0) {
        state.Log = gathered_->BeginLog(path, state.FirstLineHash, state.ReadTo);
    }
    place.File = state.Log;
    place.Line = line.Number;
    place.Offset = line.Offset;
    // A line without a time is stored with key 0.
    place.Time = time ? time->Key() : 0;
}

void WatchHistory::Done(const FollowedLine& line) {
    if (history_ == nullptr) {
        return;
    }
    const int log = gathered_->Current.File;
    // Cleared before the check, so the next line cannot inherit this one's place.
    gathered_->Current.File = -1;
    if (log < 0) {
        return;
    }
    FileState& state = files_[std::string(line.Path)];
    // max keeps ReadTo from moving back.
    state.ReadTo = std::max(state.ReadTo, line.End);
    gathered_->EndLog(log, state.ReadTo);
    pending_ = true;
}

bool WatchHistory::Commit() {
    if (history_ == nullptr || !pending_) {
        // With nothing to write, the result is true unless opening or loading failed.
        return !failed_;
    }
    std::string error;
    if (!history_->Write(*gathered_, &error)) {
        // Only the first of consecutive failures shows a message; the batch is kept, so the next
        // Commit writes it together with what was added since.
        if (!writeFailed_) {
            writeFailed_ = true;
            reporter_.ShowMessage(error, kHistoryCaption, Buttons::Ok);
        }
        return false;
    }
    writeFailed_ = false;
    gathered_ = std::make_unique<RunEvidence>();
    store_.Evidence = gathered_.get();
    // Log indices refer to the batch just written, so each file begins a new log in the new batch.
    for (auto& [path, state] : files_) {
        state.Log = -1;
    }
    pending_ = false;
    return true;
}

bool WatchHistory::Load(EvidenceIndex& index) {
    if (history_ == nullptr) {
        return false;
    }
    std::string error;
    if (!history_->Load(index, &error)) {
        failed_ = true;
        reporter_.ShowMessage(error, kHistoryCaption, Buttons::Ok);
        return false;
    }
    return true;
}

} // namespace tovra
