// The command-line host: each file name a command asks for is the option given for it
// (--import, --log, --output), every message box is one line "CAPTION: TEXT" on stderr, and
// progress is shown on stderr only when it is a terminal.
#pragma once

#include "platform/Host.h"

#include <cstdio>
#include <optional>
#include <string>

namespace tovra::cli {

class CliHost : public Host {
  public:
    explicit CliHost(std::FILE* err = stderr);

    // The file names the options give: the player list being imported, the server log,
    // the output file. A name not given is a cancelled request.
    void SetImportFile(std::string path) { importFile_ = std::move(path); }
    void SetServerLog(std::string path) { serverLog_ = std::move(path); }
    void SetOutputFile(std::string path) { output_ = std::move(path); }

    void ShowMessage(std::string_view text, std::string_view caption, Buttons buttons) override;
    void ShowFileError(std::string_view text, std::string_view caption,
                       std::string_view reason) override;
    std::optional<std::string> AskFileName(const FileRequest& request) override;
    void Show(Shown, std::string_view) override {}
    void SetProgressRange(Progress bar, int minimum, int maximum) override;
    void SetProgressStep(Progress bar, int step) override;
    void SetProgressPosition(Progress bar, int position) override;
    void StepProgress(Progress bar) override;
    void FocusWindow() override {}
    void FocusSortProgress() override {}
    void SetBusyCursor(bool) override {}
    void ProcessMessages() override {}

    int MessageCount() const { return messages_; }

  private:
    void ShowProgress();
    void EndProgressLine();

    std::FILE* err_;
    bool showProgress_;
    bool progressShown_ = false;
    std::optional<std::string> importFile_;
    std::optional<std::string> serverLog_;
    std::optional<std::string> output_;
    ProgressState files_;
    int messages_ = 0;
};

} // namespace tovra::cli
