#include "history/HistoryRun.h"

#include "platform/FileServices.h"
#include "text/Messages.h"

namespace tovra {

HistoryRun::HistoryRun(DataStore& store, Reporter& reporter, bool gatherAlways)
    : store_(store), reporter_(reporter) {
    store_.HistoryFailed = false;
    store_.LastRunEvidence.reset();
    if (!store_.HistoryPath.empty()) {
        // A history made by this run is built beside its place, faster, and put there
        // whole at the end.
        history_ = History::OpenNew(store_.HistoryPath);
        building_ = history_ != nullptr;
    }
    if (!store_.HistoryPath.empty() && history_ == nullptr) {
        std::string error;
        history_ = History::Open(store_.HistoryPath, History::Mode::ReadWrite, &error);
        if (!history_) {
            store_.HistoryFailed = true;
            reporter_.ShowMessage(error, kHistoryCaption, Buttons::Ok);
        }
    }
    if (history_ == nullptr && !gatherAlways) {
        return;
    }
    run_ = std::make_shared<RunEvidence>();
    if (history_ != nullptr && !building_) {
        History* history = history_.get();
        run_->Known = [history](std::string_view name, std::uint64_t hash) {
            return history->Known(name, hash);
        };
    }
    store_.Evidence = run_.get();
}

HistoryRun::~HistoryRun() {
    if (!finished_) {
        Finish(false);
    }
    Wait();
}

void HistoryRun::Finish(bool completed) {
    finished_ = true;
    store_.Evidence = nullptr;
    if (run_ == nullptr) {
        return;
    }
    run_->Known = nullptr;
    // A reading cut short by a failure leaves its last batches; the tables that found
    // the entries go before the history's write takes its own memory.
    run_->FreeLookups();
    ReturnFreedMemory();
    store_.LastRunEvidence = run_;
    if (history_ == nullptr || !completed) {
        return;
    }
    // Only this thread touches the history and the run's evidence until Wait.
    writer_ = std::thread([this] {
        NameCurrentThread("tovra-history");
        if (building_) {
            std::string ignored;
            if (history_->Write(*run_, &ignored) && history_->PutInPlace()) {
                written_ = true;
                return;
            }
            // Whatever went wrong is met again, and named, the usual way; a history that
            // appeared meanwhile takes the run in as any other.
            const std::string path = history_->Path();
            history_.reset();
            history_ = History::Open(path, History::Mode::ReadWrite, &writeError_);
            if (history_ == nullptr) {
                return;
            }
        }
        written_ = history_->Write(*run_, &writeError_);
    });
}

bool HistoryRun::Wait() {
    if (!writer_.joinable()) {
        return !store_.HistoryFailed;
    }
    writer_.join();
    if (!written_) {
        store_.HistoryFailed = true;
        reporter_.ShowMessage(writeError_, kHistoryCaption, Buttons::Ok);
        return false;
    }
    run_->Written = true;
    return true;
}

} // namespace tovra
