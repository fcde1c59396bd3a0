/*
 * Turns a chosen file name into an output path and writes the file through OutputFile, which
 * replaces the target only on Commit. A command's FirstStep either carries an OutputStep or an
 * outcome that is passed on unchanged. For an OutputStep, AskAndWrite asks for a name with its
 * Request, maps the answer through PathFor and writes Content. SaveReport does the same for a
 * report in one call, and a CommandResult holds a path only when the outcome is Written.
 */
#include "logs/SavePrompt.h"

#include "logs/PerFileLoop.h"

namespace tovra {

std::string WithExtension(std::string_view name, std::string_view ext) {
    std::string result(name);
    // A name shorter than ext cannot end with it, so ext is appended: "a" with ".log" gives
    // "a.log".
    if (name.size() >= ext.size()) {
        const std::string_view last = name.substr(name.size() - ext.size());
        std::string upper(ext);
        for (char& c : upper) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        // Only an all-lower or all-upper ending counts: with ".log", "run.LOG" stays as it is, but
        // "run.Log" becomes "run.Log.log".
        if (last == ext || last == upper) {
            return result;
        }
    }
    result.append(ext);
    return result;
}

std::optional<std::string> CreateFileQuestion(bool promptCreate, const std::string& path) {
    if (!promptCreate || FileExists(path)) {
        return std::nullopt;
    }
    // Only "/" splits off the bare name here, so "out/r.log" asks about "r.log", and a path
    // without "/" is shown whole.
    const std::size_t slash = path.rfind('/');
    return (slash == std::string::npos ? path : path.substr(slash + 1)) +
           "\nThis file does not exist.\nCreate a new file?";
}

std::optional<std::string> AskReportFileName(Host& host, std::string_view title,
                                             std::string_view filter, std::string_view ext) {
    const std::optional<std::string> chosen =
        host.AskFileName({FileUse::ReportToWrite, std::string(title), std::string(filter), true});
    if (!chosen) {
        return std::nullopt;
    }
    return WithExtension(*chosen, ext);
}

Outcome WriteOutputFile(Reporter& reporter, const std::string& path,
                        const std::function<void(OutputFile&)>& content) {
    OutputFile file(path);
    if (file.Open()) {
        content(file);
        if (file.Commit()) {
            return Outcome::Written;
        }
    }
    // Content runs only after Open succeeds; a failed Open and a failed Commit both end here, with
    // the system's reason when the file recorded an error number.
    if (file.Error() != 0) {
        reporter.ShowFileError(kFileOperationsFailure, kFileErrorCaption,
                               SystemReason(file.Error()));
    } else {
        reporter.ShowMessage(kFileOperationsFailure, kFileErrorCaption);
    }
    return Outcome::WriteFailed;
}

CommandResult WriteOutput(Reporter& reporter, const OutputStep& step, std::string_view chosen) {
    const std::string path = step.PathFor(chosen);
    const Outcome outcome = WriteOutputFile(reporter, path, step.Content);
    return {outcome, outcome == Outcome::Written ? path : std::string()};
}

CommandResult AskAndWrite(Host& host, const FirstStep& first) {
    if (!first.Output) {
        return {first.Ended, {}};
    }
    const std::optional<std::string> chosen = host.AskFileName(first.Output->Request);
    if (!chosen) {
        return {Outcome::Cancelled, {}};
    }
    return WriteOutput(host, *first.Output, *chosen);
}

OutputStep ReportOutput(std::string_view title, std::string_view filter, std::string_view ext,
                        std::function<void(OutputFile&)> content) {
    return {
        {FileUse::ReportToWrite, std::string(title), std::string(filter), true},
        [ext = std::string(ext)](std::string_view chosen) { return WithExtension(chosen, ext); },
        std::move(content)};
}

CommandResult SaveReport(Host& host, std::string_view title, std::string_view filter,
                         std::string_view ext, const std::function<void(OutputFile&)>& content) {
    const std::optional<std::string> path = AskReportFileName(host, title, filter, ext);
    if (!path) {
        return {Outcome::Cancelled, {}};
    }
    const Outcome outcome = WriteOutputFile(host, *path, content);
    return {outcome, outcome == Outcome::Written ? *path : std::string()};
}

} // namespace tovra
