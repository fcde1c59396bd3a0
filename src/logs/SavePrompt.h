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
    Cancelled,   // no output file name was given (the user cancelled)
    WriteFailed, // the output file could not be written; the old one is untouched
    Ended,       // the command ended with its own message before it asked for a file
    NoOutput,    // the command writes no file
};

struct CommandResult {
    Outcome outcome = Outcome::NoOutput;
    std::string path; // the file written, when outcome is Written
};

// The second step of a command that writes a file: how its name is asked for, the
// rule that makes the path of the answer, and the bytes of the file. The first step
// (reading the logs) has filled the tables that Content writes from.
struct OutputStep {
    FileRequest Request;
    std::function<std::string(std::string_view chosen)> PathFor;
    std::function<void(OutputFile&)> Content;
};

// What the first step of a command ends with: its output step, or, when there is none,
// how it ended (Ended, Cancelled or NoOutput).
struct FirstStep {
    Outcome Ended = Outcome::NoOutput;
    std::optional<OutputStep> Output;
};

// Writes the output of step to the path its rule makes of chosen (WriteOutputFile).
CommandResult WriteOutput(Reporter& reporter, const OutputStep& step, std::string_view chosen);

// The second step as one: asks for the file name (Cancelled when none is given), then
// WriteOutput. A first step without output gives its outcome.
CommandResult AskAndWrite(Host& host, const FirstStep& first);

// The output step of a report: asks with title and filter (asking before a new file is
// created), ext appended by WithExtension.
OutputStep ReportOutput(std::string_view title, std::string_view filter, std::string_view ext,
                        std::function<void(OutputFile&)> content);

// name, with ext appended unless its last four characters are exactly ext in lower
// case or in upper case (ext is ".pkg" or ".log").
std::string WithExtension(std::string_view name, std::string_view ext);

// The question a front end asks before an output at path is created, when the request
// asks before creating a file (promptCreate) and nothing is there yet: the file's name,
// then "This file does not exist." and "Create a new file?" on lines of their own.
// Nothing when no question is due.
std::optional<std::string> CreateFileQuestion(bool promptCreate, const std::string& path);

// The report save prompt: asks for a report to write with the title and filter, asking
// before a new file is created. Returns the chosen path with the extension rule
// applied, or nothing when cancelled.
std::optional<std::string> AskReportFileName(Host& host, std::string_view title,
                                             std::string_view filter, std::string_view ext);

// Writes an output file through a temporary file beside it: content writes the bytes,
// then the file replaces path. On any failure the message "Can't perform one of the
// following file operations: Open, Seek, Read, Close." / "File Error" is shown (with
// the system's reason), the
// temporary file is removed and the old file stays as it was.
Outcome WriteOutputFile(Reporter& reporter, const std::string& path,
                        const std::function<void(OutputFile&)>& content);

// The whole save step of a report: AskReportFileName, then WriteOutputFile.
CommandResult SaveReport(Host& host, std::string_view title, std::string_view filter,
                         std::string_view ext, const std::function<void(OutputFile&)>& content);

} // namespace tovra
