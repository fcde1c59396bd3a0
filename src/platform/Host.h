// What a command reports to the program around it, in the command's own terms (Reporter),
// and the one thing it may ask besides (Host: a file name). The window, the command
// line and the tests each provide one; how they ask and show is theirs.
#pragma once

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
// files and of the sort with the moments the front end may repaint, the texts it keeps
// up to date (the counts), and where the user's attention goes (focus, busy cursor).
// A command that takes only a reporter asks nothing: its inputs are its arguments.
class Reporter {
  public:
    virtual ~Reporter() = default;

    // A modal box; the answer is never used.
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

    // The command's window, and the sort's progress, take the focus.
    virtual void FocusWindow() = 0;
    virtual void FocusSortProgress() = 0;
    virtual void SetBusyCursor(bool busy) = 0;

    // Lets the window repaint and react: called once per block of a log read (once per
    // line where a command reads every line, and between the steps of the sort).
    virtual void ProcessMessages() = 0;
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
