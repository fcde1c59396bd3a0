/*
 * Stands in for the window in tests. Messages, status texts and progress are stored, and file
 * requests go through the window's three named dialogs, answered from the answers queue.
 * StepProgress requests a stop once a bar's step count reaches the set step.
 */
#include "support/ScriptedHost.h"

namespace tovra::testing {

void ScriptedHost::ShowMessage(std::string_view text, std::string_view caption, Buttons buttons) {
    messages.push_back(RecordedMessage{std::string(text), std::string(caption), buttons, {}});
}

void ScriptedHost::ShowFileError(std::string_view text, std::string_view caption,
                                 std::string_view reason) {
    // Through ShowMessage, so that a host derived from this one sees every message.
    ShowMessage(text, caption, Buttons::OkCancel);
    // Relies on ShowMessage having appended exactly one message, so a derived host that overrides
    // it must still call this one.
    messages.back().Reason = reason;
}

FileDialog& ScriptedHost::Dialog(FileUse use) {
    return use == FileUse::PlayerListToImport ? existingPlayersDialog
           : use == FileUse::ReportToWrite    ? fileSaveDlg
                                              : fileSelectorDlg;
}

std::optional<std::string> ScriptedHost::AskFileName(const FileRequest& request) {
    FileDialog& dialog = Dialog(request.Use);
    dialog.Title = request.Title;
    dialog.Filter = request.Filter;
    dialog.PromptCreate = request.PromptCreate;
    // Only the log dialog keeps the name it was last given; every other request starts from an
    // empty name.
    if (request.Use == FileUse::ServerLogToRead) {
        dialog.DefaultExt = "log";
    } else {
        dialog.FileName.clear();
    }
    if (!ExecuteDialog(dialog)) {
        return std::nullopt;
    }
    return dialog.FileName;
}

bool ScriptedHost::ExecuteDialog(FileDialog& dialog) {
    // Recorded before the answer is put in, so the copy holds the name the dialog was opened with.
    dialogsShown.push_back(dialog);
    if (answers.empty()) {
        return false;
    }
    std::optional<std::string> answer = std::move(answers.front());
    answers.pop_front();
    // An empty queue and a queued std::nullopt both cancel; only the latter uses up an answer.
    if (!answer) {
        return false;
    }
    dialog.FileName = *answer;
    return true;
}

void ScriptedHost::Show(Shown box, std::string_view text) {
    status[box] = std::string(text);
}

void ScriptedHost::SetProgressRange(Progress bar, int minimum, int maximum) {
    bars[static_cast<int>(bar)].SetRange(minimum, maximum);
}

void ScriptedHost::SetProgressStep(Progress bar, int step) {
    bars[static_cast<int>(bar)].Step = step;
}

void ScriptedHost::SetProgressPosition(Progress bar, int position) {
    bars[static_cast<int>(bar)].SetPosition(position);
}

void ScriptedHost::StepProgress(Progress bar) {
    // The counters are raised before the compare, so a stop step of 0 is never met. With
    // stopAtFileStep 2 the stop comes on the second Files step.
    if (bar == Progress::Files && ++progress1Steps == stopAtFileStep) {
        stopToken.RequestStop();
    }
    if (bar == Progress::Sort && ++sortSteps == stopAtSortStep) {
        stopToken.RequestStop();
    }
    bars[static_cast<int>(bar)].StepIt();
}

std::string ScriptedHost::Status(Shown box) const {
    const auto it = status.find(box);
    return it == status.end() ? std::string() : it->second;
}

} // namespace tovra::testing
