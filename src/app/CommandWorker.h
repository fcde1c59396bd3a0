// Runs the window's commands, one at a time, on a thread of their own, so that the
// window repaints and reacts while a command reads the logs, and Cancel can stop it.
// The command reports through a WorkerHost whose calls reach the window's thread: a
// message box or a file dialog is shown there while the command waits for it, so every
// box comes in the order the command reports it; the counts and the progress are queued
// and shown in the same order, the latest of each once per pass of the event loop.
#pragma once

#include "app/QtHost.h"
#include "commands/CommandResult.h"
#include "platform/Host.h"
#include "platform/StopToken.h"

#include <QObject>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tovra::app {

class CommandWorker;

// The host a command on the worker thread sees.
class WorkerHost final : public Host {
  public:
    explicit WorkerHost(CommandWorker& worker) : worker_(worker) {}

    void ShowMessage(std::string_view text, std::string_view caption,
                     Buttons buttons = Buttons::OkCancel) override;
    void ShowFileError(std::string_view text, std::string_view caption,
                       std::string_view reason) override;
    std::optional<std::string> AskFileName(const FileRequest& request) override;
    // The window's dialog for an output step (QtHost::AskOutputName), showing suggested
    // as the name when it is not empty.
    std::optional<std::string> AskOutputName(const OutputStep& step,
                                             const std::string& suggested = {});
    void Show(Shown box, std::string_view text) override;
    void SetProgressRange(Progress bar, int minimum, int maximum) override;
    void SetProgressStep(Progress bar, int step) override;
    void SetProgressPosition(Progress bar, int position) override;
    void StepProgress(Progress bar) override;
    const StopToken& Stop() const override;

  private:
    CommandWorker& worker_;
};

class CommandWorker : public QObject {
    Q_OBJECT

  public:
    using Job = std::function<CommandResult(WorkerHost&)>;

    // host shows what the commands report, on the window's thread.
    explicit CommandWorker(QtHost& host, QObject* parent = nullptr);
    ~CommandWorker() override;

    // Runs job on the worker thread and returns its result once it has ended; the
    // window's events are processed meanwhile. An exception that ends the job is
    // thrown again here.
    CommandResult Run(const Job& job);
    // Asks the running command to stop (Cancel); it ends within a block's read.
    void RequestStop() { stop_.RequestStop(); }
    bool Running() const { return running_; }
    // The command's stop request, for code that waits on it.
    const StopToken& Stop() const { return stop_; }
    // On the worker: runs call on the window's thread and waits for it, after what
    // the worker reported before it has been shown.
    void OnWindowThread(const std::function<void()>& call);

  signals:
    // The progress of the sort moved (the window gives it the focus, as it always has).
    void SortProgressed();

  private:
    friend class WorkerHost;

    // What the worker reported since the window last showed it.
    struct Pending {
        std::map<Shown, std::string> texts;
        std::array<ProgressState, 2> bars;
        std::array<bool, 2> barChanged{};
        bool posted = false;
    };

    // On the worker: queues a Flush unless one is queued already.
    void Post();
    // On the window's thread: shows the texts and progress reported since the last one.
    void Flush();

    QtHost& host_;
    WorkerHost workerHost_;
    StopToken stop_;
    bool running_ = false;
    std::mutex mutex_;
    Pending pending_;
    // The worker's own view of both progress measures, so that a step is exact.
    std::array<ProgressState, 2> bars_;
};

} // namespace tovra::app
