#include "app/WindowWatch.h"

#include "app/QtHost.h"
#include "commands/CommandSkeleton.h"
#include "detect/ParseLogLine.h"
#include "logs/PerFileLoop.h"
#include "platform/StopToken.h"
#include "watch/AlertWatch.h"
#include "watch/LogFollower.h"

#include <QMetaObject>

#include <map>
#include <tuple>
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
        watch_.Post(run_,
                    [&host = watch_.host_, text = std::string(text), caption = std::string(caption),
                     buttons] { host.ShowMessage(text, caption, buttons); });
    }
    void ShowFileError(std::string_view text, std::string_view caption,
                       std::string_view reason) override {
        watch_.Post(run_,
                    [&host = watch_.host_, text = std::string(text), caption = std::string(caption),
                     reason = std::string(reason)] { host.ShowFileError(text, caption, reason); });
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

// Every line of the followed logs, under the store's lock, through the alerts; an
// alert goes to the window with the place of its line.
class WindowWatch::Sink final : public FollowSink {
  public:
    Sink(WindowWatch& watch, std::uint64_t run)
        : watch_(watch), run_(run), alerts_(watch.store_, *watch.reporter_, kDefaultMaxNameSpread,
                                            [this](const Alert& alert) { Raise(alert); }) {}

    void OnLine(const FollowedLine& line) override {
        const std::lock_guard<std::mutex> lock(watch_.storeMutex_);
        const auto before = Sizes();
        line_ = &line;
        alerts_.OnLine(line);
        line_ = nullptr;
        // A connection may add a name to a known address: the identities may change.
        if (Sizes() != before || IsConnectionLine(line.Text)) {
            watch_.changed_.store(true);
        }
    }

    void ReportDropped() { alerts_.ReportDropped(); }

  private:
    std::tuple<std::size_t, int, std::size_t> Sizes() const {
        const DataStore& store = watch_.store_;
        return {store.Players.size(), store.CheaterCount(), store.ExtraCheaters.size()};
    }

    void Raise(const Alert& alert) {
        WindowAlert shown{alert, line_ != nullptr ? std::string(line_->Path) : std::string(),
                          line_ != nullptr ? line_->Offset : 0};
        WindowWatch& watch = watch_;
        watch_.Post(run_, [&watch, shown = std::move(shown)] { emit watch.AlertRaised(shown); });
    }

    WindowWatch& watch_;
    std::uint64_t run_;
    AlertWatch alerts_;
    const FollowedLine* line_ = nullptr;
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
    {
        const std::lock_guard<std::mutex> lock(followerMutex_);
        stopRequested_ = false;
        follower_ = nullptr;
    }
    reporter_->Reset(run_);
    refreshTimer_.start();
    thread_ = std::thread([this, run = run_, directory, options] { Run(run, directory, options); });
}

void WindowWatch::Stop() {
    {
        const std::lock_guard<std::mutex> lock(followerMutex_);
        stopRequested_ = true;
        if (follower_ != nullptr) {
            follower_->Stop();
        }
    }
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
}

void WindowWatch::ReadStore(const std::function<void(const DataStore&)>& read) {
    const std::lock_guard<std::mutex> lock(storeMutex_);
    read(store_);
}

void WindowWatch::Run(std::uint64_t run, std::string directory, Options options) {
    LogFollower::Options followOptions;
    followOptions.PollSeconds = options.PollSeconds;
    LogFollower follower(directory, *reporter_, followOptions);
    {
        const std::lock_guard<std::mutex> lock(followerMutex_);
        if (stopRequested_) {
            return;
        }
        follower_ = &follower;
    }
    struct Unregister {
        WindowWatch& watch;
        ~Unregister() {
            const std::lock_guard<std::mutex> lock(watch.followerMutex_);
            watch.follower_ = nullptr;
        }
    } unregister{*this};

    // The watch ends by itself: its thread ends right after this, so the window joins
    // it at once.
    auto ended = [this, run](bool directoryGone) {
        Post(run, [this, directoryGone] {
            if (!running_) {
                return; // stopped by the window meanwhile
            }
            Stop();
            emit Ended(directoryGone);
        });
    };

    Sink sink(*this, run);
    // The directory is watched before its logs are listed and read, so nothing written
    // meanwhile is missed, and nothing read now is read again.
    if (!follower.Open()) {
        ended(false);
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(storeMutex_);
        StartRunOverImportedData(store_, *reporter_, directory);
        changed_.store(true);
    }
    // Only this thread writes the file list, so reading it here needs no lock.
    const bool started = follower.ReadExisting(store_.LogFiles, kZakmOpenFailure, sink);
    sink.ReportDropped();
    if (!started) {
        return;
    }
    const int logFiles = store_.LogFileCount();
    const bool polling = !follower.Notifies();
    const QString reason = QString::fromStdString(follower.FallbackReason());
    Post(run, [this, logFiles, polling, reason] {
        if (running_) {
            emit Following(logFiles, polling, reason);
        }
    });
    const LogFollower::End end = follower.Follow(sink);
    sink.ReportDropped();
    if (end == LogFollower::End::DirectoryGone) {
        ended(true);
    }
}

void WindowWatch::RefreshTick() {
    if (building_ || !changed_.exchange(false)) {
        return;
    }
    if (builder_.joinable()) {
        builder_.join();
    }
    building_ = true;
    builder_ = std::thread([this, run = run_] {
        std::shared_ptr<const Identities> identities;
        {
            const std::lock_guard<std::mutex> lock(storeMutex_);
            identities = std::make_shared<const Identities>(Identities::Build(store_));
        }
        QMetaObject::invokeMethod(
            this,
            [this, run, identities] {
                if (run != run_) {
                    return;
                }
                building_ = false;
                if (running_) {
                    emit TablesChanged(identities);
                }
            },
            Qt::QueuedConnection);
    });
}

} // namespace tovra::app
