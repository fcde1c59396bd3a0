// What a command reports to the program around it, in the command's own terms (Reporter),
// and the one thing it may ask besides (Host: a file name). The window, the command
// line and the tests each provide one; how they ask and show is theirs.
#pragma once

#include "platform/StopToken.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovra {

enum class Buttons { OkCancel, Ok };

// The texts a command keeps up to date while it works.
enum class Shown { LogDirectory, LogFileCount, PlayerCount, CheaterCount };

// The two progress measures: over the log files, and of the sort before a list is
// written.
enum class Progress { Files, Sort };

// What a command needs a file name for.
enum class FileUse {
    PlayerListToImport, // an existing player list to read
    PlayerListToWrite,  // the player list file to write
    ServerLogToRead,    // the server log of "Get Open Connections"
    ReportToWrite,      // a report or the storage file to write
};

struct FileRequest {
    FileUse Use = FileUse::ReportToWrite;
    std::string Title;
    std::string Filter;        // "description|pattern", for example "Log files (*.log)|*.LOG"
    bool PromptCreate = false; // ask before a file that does not exist yet is created
};

// What a command reports while it runs: messages with their caption (and the system's
// reason of a failed file operation) in the order they occur, the progress of the log
// files and of the sort, and the texts it keeps up to date (the counts); and the stop
// request it honours. A command that takes only a reporter asks nothing: its inputs
// are its arguments. When and how the front end repaints, where the focus goes and
// which cursor shows are the front end's own: the window runs a command on a worker
// thread and its reporter's calls reach the window's thread.
class Reporter {
  public:
    virtual ~Reporter() = default;

    // A modal box; the answer is never used. The command goes on once it is closed.
    virtual void ShowMessage(std::string_view text, std::string_view caption,
                             Buttons buttons = Buttons::OkCancel) = 0;

    // A message about a file operation that failed, with the system's reason for it
    // ("Permission denied"): the window shows the reason as the box's detail text, the
    // command line after the message. A host without a place for it shows the message.
    virtual void ShowFileError(std::string_view text, std::string_view caption,
                               std::string_view reason) {
        static_cast<void>(reason);
        ShowMessage(text, caption);
    }

    // Replaces the whole of a shown text.
    virtual void Show(Shown what, std::string_view text) = 0;

    virtual void SetProgressRange(Progress progress, int minimum, int maximum) = 0;
    virtual void SetProgressStep(Progress progress, int step) = 0;
    virtual void SetProgressPosition(Progress progress, int position) = 0;
    virtual void StepProgress(Progress progress) = 0;

    // The bytes a transfer (the fetch of a remote log directory) has read so far, shown
    // beside the files' progress. A host without a place for it shows nothing.
    virtual void ShowBytesRead(std::uint64_t bytes) { static_cast<void>(bytes); }

    // The request to stop that the command honours: it looks at it between files,
    // blocks, lines and the steps of the sort, and when it is set it ends with
    // Outcome::Stopped, writing nothing. Nothing can stop a command by default.
    virtual const StopToken& Stop() const { return NeverStopped(); }
};

// A reporter that can also ask for a file name: what a command needs when it runs both of its
// steps itself (the tests drive the commands so), and what the window asks through.
class Host : public Reporter {
  public:
    // The file name the command needs; nothing when the user gave none (cancelled).
    virtual std::optional<std::string> AskFileName(const FileRequest& request) = 0;
};

// Progress values as a host keeps them when it has no widget of its own.
struct ProgressState {
    int Min = 0;
    int Max = 100;
    int Step = 1;
    int Position = 0;

    void SetRange(int minimum, int maximum);
    void SetPosition(int position);
    void StepIt();
};

} // namespace tovra
