/*
 * Runs a command's job on its own std::thread while the window's thread runs a QEventLoop, and
 * gives the job a WorkerHost that relays its reports to the QtHost. Boxes and dialogs go through
 * OnWindowThread, which blocks the worker until the window has answered. Texts and progress are
 * written into pending_ under mutex_ and shown later by Flush, and Post queues at most one Flush
 * at a time.
 */
#include "app/CommandWorker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include <exception>
#include <thread>

namespace tovra::app {

// The views are captured by reference; this holds because OnWindowThread does not return until the
// call has run.
void WorkerHost::ShowMessage(std::string_view text, std::string_view caption, Buttons buttons) {
    worker_.OnWindowThread([&] { worker_.host_.ShowMessage(text, caption, buttons); });
}

void WorkerHost::ShowFileError(std::string_view text, std::string_view caption,
                               std::string_view reason) {
    worker_.OnWindowThread([&] { worker_.host_.ShowFileError(text, caption, reason); });
}

std::optional<std::string> WorkerHost::AskFileName(const FileRequest& request) {
    std::optional<std::string> chosen;
    worker_.OnWindowThread([&] { chosen = worker_.host_.AskFileName(request); });
    return chosen;
}

std::optional<std::string> WorkerHost::AskOutputName(const OutputStep& step,
                                                     const std::string& suggested) {
    std::optional<std::string> chosen;
    worker_.OnWindowThread([&] { chosen = worker_.host_.AskOutputName(step, suggested); });
    return chosen;
}

// A later text for the same box replaces an earlier one that is still pending, so only the latest
// is shown.
void WorkerHost::Show(Shown box, std::string_view text) {
    {
        const std::lock_guard<std::mutex> lock(worker_.mutex_);
        worker_.pending_.texts[box] = std::string(text);
    }
    worker_.Post();
}

// The worker's own copy is changed first and then copied whole into pending_, so the window gets
// the range and the position together.
void WorkerHost::SetProgressRange(Progress bar, int minimum, int maximum) {
    const int i = static_cast<int>(bar);
    worker_.bars_[i].SetRange(minimum, maximum);
    {
        const std::lock_guard<std::mutex> lock(worker_.mutex_);
        worker_.pending_.bars[i] = worker_.bars_[i];
        worker_.pending_.barChanged[i] = true;
    }
    worker_.Post();
}

// Only the worker's copy learns the step; nothing is shown until StepProgress uses it.
void WorkerHost::SetProgressStep(Progress bar, int step) {
    worker_.bars_[static_cast<int>(bar)].Step = step;
}

void WorkerHost::SetProgressPosition(Progress bar, int position) {
    const int i = static_cast<int>(bar);
    worker_.bars_[i].SetPosition(position);
    {
        const std::lock_guard<std::mutex> lock(worker_.mutex_);
        worker_.pending_.bars[i] = worker_.bars_[i];
        worker_.pending_.barChanged[i] = true;
    }
    worker_.Post();
}

void WorkerHost::StepProgress(Progress bar) {
    const int i = static_cast<int>(bar);
    worker_.bars_[i].StepIt();
    {
        const std::lock_guard<std::mutex> lock(worker_.mutex_);
        worker_.pending_.bars[i] = worker_.bars_[i];
        worker_.pending_.barChanged[i] = true;
    }
    worker_.Post();
}

const StopToken& WorkerHost::Stop() const {
    return worker_.stop_;
}

CommandWorker::CommandWorker(QtHost& host, QObject* parent)
    : QObject(parent), host_(host), workerHost_(*this) {}

CommandWorker::~CommandWorker() = default;

void CommandWorker::OnWindowThread(const std::function<void()>& call) {
    QMetaObject::invokeMethod(
        this,
        [this, &call] {
            // Flushing first shows every text and progress reported before the box, so the box
            // never appears ahead of them.
            Flush();
            call();
        },
        Qt::BlockingQueuedConnection);
}

// posted stays true until Flush takes pending_, so many reports between two passes of the event
// loop queue a single Flush.
void CommandWorker::Post() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (pending_.posted) {
            return;
        }
        pending_.posted = true;
    }
    QMetaObject::invokeMethod(
        this, [this] { Flush(); }, Qt::QueuedConnection);
}

void CommandWorker::Flush() {
    Pending shown;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        shown = std::move(pending_);
        // Resetting pending_ also clears posted, so the next report queues a new Flush.
        pending_ = Pending{};
    }
    // Texts come out in the order of the map's keys, one per box.
    for (const auto& [box, text] : shown.texts) {
        host_.Show(box, text);
    }
    for (int i = 0; i < 2; ++i) {
        if (!shown.barChanged[i]) {
            continue;
        }
        const auto bar = static_cast<Progress>(i);
        host_.SetProgressRange(bar, shown.bars[i].Min, shown.bars[i].Max);
        host_.SetProgressPosition(bar, shown.bars[i].Position);
        // Only the Sort bar raises SortProgressed, and only when its state changed since the last
        // Flush.
        if (bar == Progress::Sort) {
            emit SortProgressed();
        }
    }
}

CommandResult CommandWorker::Run(const Job& job) {
    stop_.Reset();
    for (int i = 0; i < 2; ++i) {
        // Seeding from what the window shows makes the worker's first step start from the window's
        // current position.
        bars_[i] = host_.ProgressOf(static_cast<Progress>(i));
    }
    running_ = true;
    std::atomic<bool> finished{false};
    CommandResult result;
    std::exception_ptr failure;
    QEventLoop loop;
    std::thread thread([&] {
        try {
            result = job(workerHost_);
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec();
    // The loop also ends when the application quits: the command is stopped then, and
    // the boxes it shows on its way out are still answered.
    while (!finished) {
        stop_.RequestStop();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread.join();
    // This last Flush shows what the job reported after the final queued Flush, before the result
    // or the exception is handed back.
    Flush();
    running_ = false;
    if (failure) {
        std::rethrow_exception(failure);
    }
    return result;
}

} // namespace tovra::app
