// What the core asks of the program around it: message boxes, file dialogs, the two
// progress bars, the four status boxes, focus, the busy cursor and the event pump.
// The window, the command line and the tests each provide one.
#pragma once

#include <string>
#include <string_view>

namespace tovra {

enum class Buttons { OkCancel, Ok };

enum class StatusBox { E_LogDirectory, M_FileCount, M_Total_IPAddresses, M_CheaterCount };

enum class Bar { ProgressBar1, ProgressBar2 };

// One of the window's file dialogs. A dialog keeps its settings between commands,
// like the component it stands for; each command sets what it needs before showing it.
struct FileDialog {
    enum class Kind { Open, Save };

    std::string Name; // component name: "ExistingPlayersDialog", "FileSaveDlg", ...
    Kind DialogKind = Kind::Save;
    std::string Title;
    std::string Filter;        // "description|pattern", for example "Log files (*.log)|*.LOG"
    std::string DefaultExt;    // without the dot; empty for none
    bool PromptCreate = false; // ask before a file that does not exist yet is created
    std::string FileName;      // in: shown in the dialog; out: the chosen path
};

class Host {
  public:
    virtual ~Host() = default;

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

    // Shows the dialog; true when the user confirmed a file, whose path is then in
    // dialog.FileName.
    virtual bool ExecuteDialog(FileDialog& dialog) = 0;

    // Replaces the whole text of a status box.
    virtual void SetStatusText(StatusBox box, std::string_view text) = 0;

    virtual void SetProgressRange(Bar bar, int minimum, int maximum) = 0;
    virtual void SetProgressStep(Bar bar, int step) = 0;
    virtual void SetProgressPosition(Bar bar, int position) = 0;
    virtual void StepProgress(Bar bar) = 0;

    virtual void FocusMainWindow() = 0;
    virtual void FocusProgressBar2() = 0;
    virtual void SetBusyCursor(bool busy) = 0;

    // Lets the window repaint and react: called once per block of a log read (once per
    // line where a command reads every line, and between the steps of the sort).
    virtual void ProcessMessages() = 0;
};

// Progress bar values as a host keeps them when it has no widget of its own.
struct ProgressBarState {
    int Min = 0;
    int Max = 100;
    int Step = 1;
    int Position = 0;

    void SetRange(int minimum, int maximum);
    void SetPosition(int position);
    void StepIt();
};

} // namespace tovra
