// Asking for an output file and writing it so that a failure never costs the old one.
#pragma once

#include "platform/FileServices.h"
#include "platform/Host.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovra {

inline constexpr std::string_view kFileOperationsFailure =
    "Can't perform one of the following file operations: Open, Seek, Read, Close.";

// How a command ended, for the front ends that report it.
enum class Outcome {
    Written,     // the output file was written
    Cancelled,   // the save dialog was cancelled
    WriteFailed, // the output file could not be written; the old one is untouched
    Ended,       // the command ended with its own message before any dialog
    NoOutput,    // the command writes no file
};

struct CommandResult {
    Outcome outcome = Outcome::NoOutput;
    std::string path; // the file written, when outcome is Written
};

// name, with ext appended unless its last four characters are exactly ext in lower
// case or in upper case (ext is ".pkg" or ".log").
std::string WithExtension(std::string_view name, std::string_view ext);

// The report save prompt: sets the dialog's title and filter, leaves the one option
// that asks before a new file is created, empties its file name and shows it. Returns
// the chosen path with the extension rule applied, or nothing when cancelled.
std::optional<std::string> AskReportFileName(Host& host, FileDialog& dialog, std::string_view title,
                                             std::string_view filter, std::string_view ext);

// Writes an output file through a temporary file beside it: content writes the bytes,
// then the file replaces path. On any failure the message "Can't perform one of the
// following file operations: Open, Seek, Read, Close." / "File Error" is shown (with
// the system's reason), the
// temporary file is removed and the old file stays as it was.
Outcome WriteOutputFile(Host& host, const std::string& path,
                        const std::function<void(OutputFile&)>& content);

// The whole save step of a report: AskReportFileName, then WriteOutputFile.
CommandResult SaveReport(Host& host, FileDialog& dialog, std::string_view title,
                         std::string_view filter, std::string_view ext,
                         const std::function<void(OutputFile&)>& content);

} // namespace tovra
