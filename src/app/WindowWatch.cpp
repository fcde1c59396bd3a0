#include "app/WindowWatch.h"

#include "app/QtHost.h"
#include "commands/IdentityAnswer.h"
#include "history/History.h"
#include "platform/StopToken.h"
#include "watch/WatchSession.h"

#include <QMetaObject>

#include <map>
#include <mutex>
#include <utility>

namespace tovra::app {

// What the watch reports, handed to the window's thread without waiting for it: the
// watch never waits for a box to be answered, so stopping it can never hang on one.
// The counts are shown the latest of each, once per pass of the window's event loop.
class WindowWatch::Reporter final : public tovra::Reporter {
  public:
    explicit Reporter(WindowWatch& watch) : watch_(watch) {}

    // Before each start: the run the reports belong to.
    void Reset(std::uint64_t run) {
        run_ = run;
        stop_.Reset();
        const std::lock_guard<std::mutex> lock(mutex_);
        texts_.clear();
        posted_ = false;
    }
    void RequestStop() { stop_.RequestStop(); }

    void ShowMessage(std::string_view text, std::string_view caption, Buttons buttons) override {
        watch_.Post(run_, [&watch = watch_, text = std::string(text),
                           caption = std::string(caption), buttons] {
            watch.ShowInTurn([&watch, text, caption, buttons] {
                watch.host_.ShowMessage(text, caption, buttons);
            });
        });
    }
    void ShowFileError(std::string_view text, std::string_view caption,
                       std::string_view reason) override {
        watch_.Post(run_, [&watch = watch_, text = std::string(text),
                           caption = std::string(caption), reason = std::string(reason)] {
            watch.ShowInTurn([&watch, text, caption, reason] {
                watch.host_.ShowFileError(text, caption, reason);
            });
        });
    }
    void Show(Shown box, std::string_view text) override {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            texts_[box] = std::string(text);
            if (posted_) {
                return;
            }
            posted_ = true;
        }
        watch_.Post(run_, [this] { Flush(); });
    }
    void SetProgressRange(Progress bar, int minimum, int maximum) override {
        watch_.Post(run_, [&host = watch_.host_, bar, minimum, maximum] {
            host.SetProgressRange(bar, minimum, maximum);
        });
    }
    void SetProgressStep(Progress, int) override {}
    void SetProgressPosition(Progress bar, int position) override {
        watch_.Post(run_, [&host = watch_.host_, bar, position] {
            host.SetProgressPosition(bar, position);
        });
    }
    void StepProgress(Progress) override {}
    const StopToken& Stop() const override { return stop_; }

  private:
    // On the window's thread.
    void Flush() {
        std::map<Shown, std::string> texts;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            texts.swap(texts_);
            posted_ = false;
        }
        for (const auto& [box, text] : texts) {
            watch_.host_.Show(box, text);
        }
    }

    WindowWatch& watch_;
    std::uint64_t run_ = 0;
    StopToken stop_;
    std::mutex mutex_;
    std::map<Shown, std::string> texts_;
    bool posted_ = false;
};

WindowWatch::WindowWatch(DataStore& store, QtHost& host, QObject* parent)
    : QObject(parent), store_(store), host_(host), reporter_(std::make_unique<Reporter>(*this)) {
    refreshTimer_.setInterval(kRefreshMilliseconds);
    connect(&refreshTimer_, &QTimer::timeout, this, &WindowWatch::RefreshTick);
}

WindowWatch::~WindowWatch() {
    Stop();
}

void WindowWatch::Post(std::uint64_t run, std::function<void()> call) {
    QMetaObject::invokeMethod(
        this,
        [this, run, call = std::move(call)] {
            if (run == run_) {
                call();
            }
        },
        Qt::QueuedConnection);
}

void WindowWatch::ShowInTurn(std::function<void()> box) {
    boxes_.push_back(std::move(box));
    if (showingBox_) {
        return; // the box up now shows it when it is closed
    }
    showingBox_ = true;
    while (!boxes_.empty()) {
        const std::function<void()> next = std::move(boxes_.front());
        boxes_.pop_front();
        next();
    }
    showingBox_ = false;
}

void WindowWatch::Start(const std::string& directory, Options options) {
    if (running_) {
        return;
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    ++run_;
    running_ = true;
    directory_ = directory;
    changed_.store(false);
    reporter_->Reset(run_);
    historyPath_ = store_.HistoryPath;
    lastRun_ = store_.LastRunEvidence;
    // Everything is built and read at the first refresh.
    linesSeen_ = {};
    built_ = {};
    evidenceRead_ = {};

    WatchSettings settings;
    settings.Directory = directory;
    settings.HistoryPath = store_.HistoryPath;
    settings.PollSeconds = options.PollSeconds;
    WatchSession::Handlers handlers;
    const std::uint64_t run = run_;
    handlers.OnAlert = [this, run, directory](const Alert& alert) {
        WindowAlert shown{alert, directory + alert.File, alert.Offset};
        Post(run, [this, shown = std::move(shown)] { emit AlertRaised(shown); });
    };
    handlers.OnStart = [this, run](const WatchStart& start) {
        changed_.store(true); // the logs as they were are in the tables
        const QString reason = QString::fromStdString(start.FallbackReason);
        Post(run, [this, start, reason] {
            if (running_) {
                emit Following(start.LogFiles, !start.Notified, reason);
            }
        });
    };
    handlers.OnLinesRead = [this] { changed_.store(true); };
    // The session starts from the window's tables (the imported player lists); the
    // window gets them back when the watch ends.
    session_ = std::make_unique<WatchSession>(std::move(settings), *reporter_, std::move(handlers),
                                              store_);
    refreshTimer_.start();
    thread_ = std::thread([this, run] { Run(run); });
}

void WindowWatch::Stop() {
    if (session_ == nullptr) {
        return;
    }
    session_->Stop();
    reporter_->RequestStop();
    if (thread_.joinable()) {
        thread_.join();
    }
    refreshTimer_.stop();
    if (builder_.joinable()) {
        builder_.join();
    }
    building_ = false;
    running_ = false;
    // The tables as the watch left them are the window's again.
    session_->ReadTables([this](const DataStore& tables) { store_ = tables; });
    session_.reset();
}

void WindowWatch::ReadStore(const std::function<void(const DataStore&)>& read) {
    if (session_ != nullptr) {
        session_->ReadTables(read);
    } else {
        read(store_);
    }
}

void WindowWatch::Run(std::uint64_t run) {
    const WatchSession::End end = session_->Run();
    if (end == WatchSession::End::Stopped && reporter_->Stop().StopRequested()) {
        return; // the window stopped it
    }
    // The watch ended by itself: this thread ends right after, so the window joins it
    // at once.
    const bool directoryGone = end == WatchSession::End::DirectoryGone;
    Post(run, [this, directoryGone] {
        if (!running_) {
            return; // stopped by the window meanwhile
        }
        Stop();
        emit Ended(directoryGone);
    });
}

void WindowWatch::RefreshTick() {
    using namespace std::chrono;
    if (building_ || session_ == nullptr) {
        return;
    }
    const auto now = steady_clock::now();
    if (changed_.exchange(false)) {
        linesSeen_ = now;
    }
    const bool tablesDue = linesSeen_ > built_;
    // The history gets a line's evidence up to a second after it was read: it is read
    // again until it was read well after the last lines.
    const bool readEvidence =
        evidenceRead_ == steady_clock::time_point{} ||
        (now - evidenceRead_ >= milliseconds(kEvidenceMilliseconds) &&
         linesSeen_ + milliseconds(2 * WatchSettings{}.CommitMs) >= evidenceRead_);
    if (!tablesDue && !readEvidence) {
        return;
    }
    if (builder_.joinable()) {
        builder_.join();
    }
    building_ = true;
    built_ = now;
    if (readEvidence) {
        evidenceRead_ = now;
    }
    builder_ = std::thread([this, run = run_, session = session_.get(), readEvidence,
                            historyPath = historyPath_, lastRun = lastRun_] {
        std::shared_ptr<const Identities> identities;
        session->ReadTables([&identities](const DataStore& tables) {
            identities = std::make_shared<const Identities>(AnswerFromTables(tables));
        });
        // The history has its own connection: read outside the lock.
        std::shared_ptr<const EvidenceIndex> evidence;
        std::string error;
        if (readEvidence) {
            evidence = std::make_shared<const EvidenceIndex>(
                LoadEvidence(historyPath, lastRun.get(), &error));
        }
        QMetaObject::invokeMethod(
            this,
            [this, run, identities, evidence, error = QString::fromStdString(error)] {
                if (run != run_) {
                    return;
                }
                building_ = false;
                if (running_) {
                    emit TablesChanged(identities, evidence, error);
                }
            },
            Qt::QueuedConnection);
    });
}

} // namespace tovra::app
