// pump-gaps: runs "Parse Log Files" over a directory with a host that times the calls
// the window relies on to stay live: the event pump and the progress steps. The Qt
// window repaints in its pump (at most every 30 ms), so the longest gap between two
// pump calls bounds how long the window can go without a repaint.
#include "commands/Commands.h"
#include "platform/Host.h"
#include "store/DataStore.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

class TimingHost final : public tovra::Host {
  public:
    explicit TimingHost(std::string output) : output_(std::move(output)) {}

    void ShowMessage(std::string_view text, std::string_view caption, tovra::Buttons) override {
        std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                     static_cast<int>(text.size()), text.data());
        Pump(); // a message box runs the event loop
    }
    std::optional<std::string> AskFileName(const tovra::FileRequest&) override {
        Pump();
        return output_;
    }
    void Show(tovra::Shown, std::string_view) override {}
    void SetProgressRange(tovra::Progress, int, int) override {}
    void SetProgressStep(tovra::Progress, int) override {}
    void SetProgressPosition(tovra::Progress, int) override {}
    void StepProgress(tovra::Progress) override {
        const Clock::time_point now = Clock::now();
        if (steps_ > 0) {
            longestStep_ = std::max(longestStep_, now - lastStep_);
        }
        lastStep_ = now;
        ++steps_;
    }
    void FocusWindow() override {}
    void FocusSortProgress() override {}
    void SetBusyCursor(bool) override {}
    void ProcessMessages() override { Pump(); }

    void Start() { last_ = Clock::now(); }
    void Pump() {
        const Clock::time_point now = Clock::now();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
        ++pumps_;
    }
    void Report(double seconds) const {
        using Ms = std::chrono::duration<double, std::milli>;
        std::printf("parse %.3f s; events processed %ld times, longest gap %.1f ms; %ld progress "
                    "steps, longest between two %.1f ms\n",
                    seconds, pumps_, Ms(longest_).count(), steps_, Ms(longestStep_).count());
    }

  private:
    std::string output_;
    Clock::time_point last_;
    Clock::duration longest_{};
    long pumps_ = 0;
    Clock::time_point lastStep_;
    Clock::duration longestStep_{};
    long steps_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "Usage: pump-gaps LOG_DIRECTORY OUTPUT_FILE\n");
        return 2;
    }
    tovra::DataStore store;
    std::string logDirectory = argv[1];
    if (logDirectory.back() != '/') {
        logDirectory += '/';
    }
    TimingHost host(argv[2]);
    const Clock::time_point start = Clock::now();
    host.Start();
    tovra::ParseLogFiles(store, host, logDirectory);
    host.Pump();
    host.Report(std::chrono::duration<double>(Clock::now() - start).count());
    return 0;
}
