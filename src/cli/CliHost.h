// The command-line host: the options give every file as a value, so nothing is ever
// asked for (a request is answered as cancelled); every message box is one line "CAPTION: TEXT" on
// stderr, and progress is shown on stderr only when it is a terminal.
#pragma once

#include "platform/Host.h"

#include <cstdio>
#include <optional>
#include <string>

namespace tovra::cli {

class CliHost : public Host {
  public:
    explicit CliHost(std::FILE* err = stderr);

    void ShowMessage(std::string_view text, std::string_view caption, Buttons buttons) override;
    void ShowFileError(std::string_view text, std::string_view caption,
                       std::string_view reason) override;
    std::optional<std::string> AskFileName(const FileRequest&) override { return std::nullopt; }
    void Show(Shown, std::string_view) override {}
    void SetProgressRange(Progress bar, int minimum, int maximum) override;
    void SetProgressStep(Progress bar, int step) override;
    void SetProgressPosition(Progress bar, int position) override;
    void StepProgress(Progress bar) override;

    int MessageCount() const { return messages_; }

  private:
    void ShowProgress();
    void EndProgressLine();

    std::FILE* err_;
    bool showProgress_;
    bool progressShown_ = false;
    ProgressState files_;
    int messages_ = 0;
};

} // namespace tovra::cli
