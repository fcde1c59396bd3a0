/*
 * Holds the naming rules for an output file and writes it through OutputFile, which replaces the
 * target only on a successful Commit.
 */
#include "output/SaveFile.h"

#include "platform/FileServices.h"
#include "text/Messages.h"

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

std::optional<std::string> CreateFileQuestion(bool promptCreate, const std::string& path) {
    if (!promptCreate || FileExists(path)) {
        return std::nullopt;
    }
    // DirectoryPart keeps everything up to and including the last separator, so its length is
    // where the bare name starts: "logs/a.pkg" asks about "a.pkg".
    return path.substr(DirectoryPart(path).size()) +
           "\nThis file does not exist.\nCreate a new file?";
}

bool WriteOutputFile(Reporter& reporter, const std::string& path, const FileContent& content) {
    OutputFile file(path);
    if (file.Open()) {
        content(file);
        // The stop is checked only once content has returned: Abort drops the temporary file and
        // Commit is never reached, so the target keeps its old bytes.
        if (reporter.Stop().StopRequested()) {
            file.Abort();
            return false; // stopped: nothing written, and nothing to tell
        }
        if (file.Commit()) {
            return true;
        }
    }
    if (file.Error() != 0) {
        reporter.ShowFileError(kFileOperationsFailure, kFileErrorCaption,
                               SystemReason(file.Error()));
    } else {
        reporter.ShowMessage(kFileOperationsFailure, kFileErrorCaption);
    }
    return false;
}

} // namespace tovra
