// One run's part in the history: opens the history named by store.HistoryPath, points
// the store's line handlers at the run's evidence, and at the end takes it in, all in
// one transaction. A history that cannot be opened or written gets one message
// (caption "History") and sets store.HistoryFailed; the run goes on without it.
#pragma once

#include "evidence/RunEvidence.h"
#include "history/History.h"
#include "platform/Host.h"
#include "store/DataStore.h"

#include <memory>
#include <string>
#include <thread>

namespace tovra {

class HistoryRun {
  public:
    // Gathers evidence when the store names a history or gatherAlways is set (the
    // answers show a run's evidence also without a history).
    HistoryRun(DataStore& store, Reporter& reporter, bool gatherAlways = false);
    ~HistoryRun();
    HistoryRun(const HistoryRun&) = delete;
    HistoryRun& operator=(const HistoryRun&) = delete;

    // Keeps what the run read as store.LastRunEvidence and, when it completed (a stopped
    // run writes nothing), begins writing it on a thread of its own: the caller makes
    // its outputs meanwhile, and nothing may read the history or the evidence's Written
    // before Wait.
    void Finish(bool completed);
    // Waits for the write and says when it failed. True when the history holds what
    // the run read (or there is none to write to).
    bool Wait();

  private:
    DataStore& store_;
    Reporter& reporter_;
    std::unique_ptr<History> history_;
    bool building_ = false; // history_ is made anew (History::OpenNew)
    std::shared_ptr<RunEvidence> run_;
    bool finished_ = false;
    std::thread writer_;
    bool written_ = false;
    std::string writeError_;
};

} // namespace tovra
