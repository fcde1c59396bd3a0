#include "logs/SavePrompt.h"

#include "logs/PerFileLoop.h"

namespace tovra {

std::string WithExtension(std::string_view name, std::string_view ext) {
    std::string result(name);
    if (name.size() >= ext.size()) {
        const std::string_view last = name.substr(name.size() - ext.size());
        std::string upper(ext);
        for (char& c : upper) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        if (last == ext || last == upper) {
            return result;
        }
    }
    result.append(ext);
    return result;
}

std::optional<std::string> AskReportFileName(Host& host, FileDialog& dialog, std::string_view title,
                                             std::string_view filter, std::string_view ext) {
    dialog.Title = title;
    dialog.Filter = filter;
    dialog.PromptCreate = true;
    dialog.FileName.clear();
    if (!host.ExecuteDialog(dialog)) {
        return std::nullopt;
    }
    return WithExtension(dialog.FileName, ext);
}

Outcome WriteOutputFile(Host& host, const std::string& path,
                        const std::function<void(OutputFile&)>& content) {
    OutputFile file(path);
    if (file.Open()) {
        content(file);
        if (file.Commit()) {
            return Outcome::Written;
        }
    }
    if (file.Error() != 0) {
        host.ShowFileError(kFileOperationsFailure, kFileErrorCaption, SystemReason(file.Error()));
    } else {
        host.ShowMessage(kFileOperationsFailure, kFileErrorCaption);
    }
    return Outcome::WriteFailed;
}

CommandResult SaveReport(Host& host, FileDialog& dialog, std::string_view title,
                         std::string_view filter, std::string_view ext,
                         const std::function<void(OutputFile&)>& content) {
    const std::optional<std::string> path = AskReportFileName(host, dialog, title, filter, ext);
    if (!path) {
        return {Outcome::Cancelled, {}};
    }
    const Outcome outcome = WriteOutputFile(host, *path, content);
    return {outcome, outcome == Outcome::Written ? *path : std::string()};
}

} // namespace tovra
