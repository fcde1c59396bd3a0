// The command-line host: dialogs are answered from the command's options in order,
// every message box is one line "CAPTION: TEXT" on stderr, and progress is shown on
// stderr only when it is a terminal.
#pragma once

#include "platform/Host.h"

#include <cstdio>
#include <deque>
#include <string>

namespace tovra::cli {

class CliHost : public Host {
  public:
    explicit CliHost(std::FILE* err = stderr);

    // Queues the path that answers the next dialog shown.
    void Answer(std::string path) { answers_.push_back(std::move(path)); }

    void ShowMessage(std::string_view text, std::string_view caption, Buttons buttons) override;
    void ShowFileError(std::string_view text, std::string_view caption,
                       std::string_view reason) override;
    bool ExecuteDialog(FileDialog& dialog) override;
    void SetStatusText(StatusBox, std::string_view) override {}
    void SetProgressRange(Bar bar, int minimum, int maximum) override;
    void SetProgressStep(Bar bar, int step) override;
    void SetProgressPosition(Bar bar, int position) override;
    void StepProgress(Bar bar) override;
    void FocusMainWindow() override {}
    void FocusProgressBar2() override {}
    void SetBusyCursor(bool) override {}
    void ProcessMessages() override {}

    int MessageCount() const { return messages_; }

  private:
    void ShowProgress();
    void EndProgressLine();

    std::FILE* err_;
    bool showProgress_;
    bool progressShown_ = false;
    std::deque<std::string> answers_;
    ProgressBarState files_;
    int messages_ = 0;
};

} // namespace tovra::cli
