/*
 * Builds and runs the second step of a file-writing command. ReportOutput and PlayerListOutput
 * each pack a name request, a path rule and the content. AskAndWrite gets a name from the host and
 * hands it to WriteOutput, which turns it into a path and writes the file.
 */
#include "commands/CommandResult.h"

#include "playerlist/PlayerListWriter.h"

namespace tovra {

CommandResult WriteOutput(Reporter& reporter, const OutputStep& step, std::string_view chosen) {
    const std::string path = step.PathFor(chosen);
    if (!WriteOutputFile(reporter, path, step.Content)) {
        // A failed write gives no path: the path is filled only for Written.
        return {Outcome::WriteFailed, {}};
    }
    return {Outcome::Written, path};
}

CommandResult AskAndWrite(Host& host, const FirstStep& first) {
    if (!first.Output) {
        // A first step without an output step passes its own outcome on, and nothing is asked.
        return {first.Ended, {}};
    }
    const std::optional<std::string> chosen = host.AskFileName(first.Output->Request);
    if (!chosen) {
        return {Outcome::Cancelled, {}};
    }
    return WriteOutput(host, *first.Output, *chosen);
}

OutputStep ReportOutput(std::string_view title, std::string_view filter, std::string_view ext,
                        FileContent content) {
    return {
        {FileUse::ReportToWrite, std::string(title), std::string(filter), true},
        [ext = std::string(ext)](std::string_view chosen) { return WithExtension(chosen, ext); },
        std::move(content)};
}

OutputStep PlayerListOutput(FileContent content) {
    return {kPlayerListWriteRequest,
            [](std::string_view chosen) { return PlayerListFileName(chosen); }, std::move(content)};
}

} // namespace tovra
