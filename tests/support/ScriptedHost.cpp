#include "support/ScriptedHost.h"

namespace tovra::testing {

void ScriptedHost::ShowMessage(std::string_view text, std::string_view caption, Buttons buttons) {
    messages.push_back(RecordedMessage{std::string(text), std::string(caption), buttons, {}});
}

void ScriptedHost::ShowFileError(std::string_view text, std::string_view caption,
                                 std::string_view reason) {
    // Through ShowMessage, so that a host derived from this one sees every message.
    ShowMessage(text, caption, Buttons::OkCancel);
    messages.back().Reason = reason;
}

bool ScriptedHost::ExecuteDialog(FileDialog& dialog) {
    dialogsShown.push_back(dialog);
    if (answers.empty()) {
        return false;
    }
    std::optional<std::string> answer = std::move(answers.front());
    answers.pop_front();
    if (!answer) {
        return false;
    }
    dialog.FileName = *answer;
    return true;
}

void ScriptedHost::SetStatusText(StatusBox box, std::string_view text) {
    status[box] = std::string(text);
}

void ScriptedHost::SetProgressRange(Bar bar, int minimum, int maximum) {
    bars[static_cast<int>(bar)].SetRange(minimum, maximum);
}

void ScriptedHost::SetProgressStep(Bar bar, int step) {
    bars[static_cast<int>(bar)].Step = step;
}

void ScriptedHost::SetProgressPosition(Bar bar, int position) {
    bars[static_cast<int>(bar)].SetPosition(position);
}

void ScriptedHost::StepProgress(Bar bar) {
    if (bar == Bar::ProgressBar1) {
        ++progress1Steps;
    }
    bars[static_cast<int>(bar)].StepIt();
}

std::string ScriptedHost::Status(StatusBox box) const {
    const auto it = status.find(box);
    return it == status.end() ? std::string() : it->second;
}

} // namespace tovra::testing
