// A host for tests: dialog answers come from a queue, and every message, status text,
// progress change and dialog shown is recorded.
#pragma once

#include "platform/Host.h"

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovra::testing {

struct RecordedMessage {
    std::string Text;
    std::string Caption;
    Buttons Kind;
    std::string Reason; // the system's reason of a failed file operation, if any
};

class ScriptedHost : public Host {
  public:
    // Queues the answer to the next dialog shown: a path, or std::nullopt to cancel.
    void AnswerDialog(std::optional<std::string> answer) { answers.push_back(std::move(answer)); }

    void ShowMessage(std::string_view text, std::string_view caption, Buttons buttons) override;
    void ShowFileError(std::string_view text, std::string_view caption,
                       std::string_view reason) override;
    bool ExecuteDialog(FileDialog& dialog) override;
    void SetStatusText(StatusBox box, std::string_view text) override;
    void SetProgressRange(Bar bar, int minimum, int maximum) override;
    void SetProgressStep(Bar bar, int step) override;
    void SetProgressPosition(Bar bar, int position) override;
    void StepProgress(Bar bar) override;
    void FocusMainWindow() override { ++focusCount; }
    void FocusProgressBar2() override { ++progressFocusCount; }
    void SetBusyCursor(bool busy) override { busyHistory.push_back(busy); }
    void ProcessMessages() override { ++processMessagesCount; }

    std::string Status(StatusBox box) const;
    const ProgressBarState& Progress(Bar bar) const { return bars[static_cast<int>(bar)]; }

    std::deque<std::optional<std::string>> answers;
    std::vector<RecordedMessage> messages;
    std::vector<FileDialog> dialogsShown; // each dialog as it was when shown
    std::map<StatusBox, std::string> status;
    ProgressBarState bars[2];
    int progress1Steps = 0;
    int focusCount = 0;
    int progressFocusCount = 0;
    long processMessagesCount = 0;
    std::vector<bool> busyHistory;
};

} // namespace tovra::testing
