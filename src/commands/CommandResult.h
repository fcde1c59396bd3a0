// How a command ends, and the two steps of a command that writes a file: the first
// reads the logs into the tables and returns its output step, the second writes the
// file to the name the front end got (the window's dialog, the command line's --output).
#pragma once

#include "output/SaveFile.h"
#include "platform/Host.h"
#include "text/Messages.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovra {

// How a command ended, for the front ends that report it.
enum class Outcome {
    Written,     // the output file was written
    Cancelled,   // no output file name was given (the user cancelled)
    WriteFailed, // the output file could not be written; the old one is untouched
    Ended,       // the command ended with its own message before it asked for a file
    NoOutput,    // the command writes no file
    Stopped,     // the command was stopped (Cancel) before it ended: nothing was written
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
    FileContent Content;
};

// What the first step of a command ends with: its output step, or, when there is none,
// how it ended (Ended, Cancelled, Stopped or NoOutput).
struct FirstStep {
    Outcome Ended = Outcome::NoOutput;
    std::optional<OutputStep> Output;
};

// Writes the output of step to the path its rule makes of chosen (WriteOutputFile).
CommandResult WriteOutput(Reporter& reporter, const OutputStep& step, std::string_view chosen);

// The second step as one: asks the host for the file name (Cancelled when none is
// given), then WriteOutput. A first step without output gives its outcome.
CommandResult AskAndWrite(Host& host, const FirstStep& first);

// The output step of a report: asked for with title and filter (asking before a new
// file is created), ext appended by WithExtension.
OutputStep ReportOutput(std::string_view title, std::string_view filter, std::string_view ext,
                        FileContent content);

// The output step of the player list file: asked for with "Select the New Player List
// File file", PlayerListFileName makes the path.
OutputStep PlayerListOutput(FileContent content);

} // namespace tovra
