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

// A file dialog as the window keeps it (see app/QtHost.h): the requests are recorded in
// the window's terms, so that a test sees the dialogs the window would show.
struct FileDialog {
    enum class Kind { Open, Save };

    std::string Name;
    Kind DialogKind = Kind::Save;
    std::string Title;
    std::string Filter;
    std::string DefaultExt;
    bool PromptCreate = false;
    std::string FileName;
};

class ScriptedHost : public Host {
  public:
    // Queues the answer to the next dialog shown: a path, or std::nullopt to cancel.
    void AnswerDialog(std::optional<std::string> answer) { answers.push_back(std::move(answer)); }

    void ShowMessage(std::string_view text, std::string_view caption, Buttons buttons) override;
    void ShowFileError(std::string_view text, std::string_view caption,
                       std::string_view reason) override;
    // Sets up the window's dialog for the request, as the window does, and shows it.
    std::optional<std::string> AskFileName(const FileRequest& request) override;
    // Records the dialog and answers it from the queue; true when a path was given.
    virtual bool ExecuteDialog(FileDialog& dialog);
    // The window's dialog that answers requests of this use.
    FileDialog& Dialog(FileUse use);
    void Show(Shown box, std::string_view text) override;
    void SetProgressRange(Progress bar, int minimum, int maximum) override;
    void SetProgressStep(Progress bar, int step) override;
    void SetProgressPosition(Progress bar, int position) override;
    void StepProgress(Progress bar) override;
    const StopToken& Stop() const override { return stopToken; }

    std::string Status(Shown box) const;
    const ProgressState& ProgressOf(Progress bar) const { return bars[static_cast<int>(bar)]; }

    std::deque<std::optional<std::string>> answers;
    FileDialog existingPlayersDialog{
        "ExistingPlayersDialog", FileDialog::Kind::Open, {}, {}, {}, false, {}};
    FileDialog fileSaveDlg{"FileSaveDlg", FileDialog::Kind::Save, {}, {}, {}, false, {}};
    FileDialog fileSelectorDlg{"FileSelectorDlg", FileDialog::Kind::Save, {}, {}, {}, false, {}};
    std::vector<RecordedMessage> messages;
    std::vector<FileDialog> dialogsShown; // each dialog as it was when shown
    std::map<Shown, std::string> status;
    ProgressState bars[2];
    int progress1Steps = 0;
    int sortSteps = 0;
    // A stop is requested as the progress of the log files reaches this step (1 for the
    // first file), or the sort's progress this step; 0 for never.
    int stopAtFileStep = 0;
    int stopAtSortStep = 0;
    StopToken stopToken;
};

} // namespace tovra::testing
