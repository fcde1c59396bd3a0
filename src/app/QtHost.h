// The window's host: message boxes, Qt's own file dialogs, the status boxes and
// progress bars of the main window, focus, the busy cursor and a throttled event pump.
#pragma once

#include "commands/CommandResult.h"
#include "platform/Host.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>

class QLineEdit;
class QProgressBar;
class QWidget;

namespace tovra::app {

// The Qt name filters of a "description|pattern[|description|pattern...]" filter.
// Every pattern is offered in lower and in upper case, so that "Package Files
// (*.pkg)|*.PKG" becomes "Package Files (*.pkg *.PKG)".
QStringList QtNameFilters(std::string_view filter);

// Texts of the core are bytes; file names go through the file name codec, other texts
// are shown as local 8-bit text.
QString PathToQt(std::string_view path);
std::string PathFromQt(const QString& path);

// One of the window's file dialogs. A dialog keeps its settings between commands,
// like the component it stands for; each request sets what it needs before it is shown.
struct FileDialog {
    enum class Kind { Open, Save };

    std::string Name; // component name: "ExistingPlayersDialog", "FileSaveDlg", ...
    Kind DialogKind = Kind::Save;
    std::string Title;
    std::string Filter;        // "description|pattern", for example "Log files (*.log)|*.LOG"
    std::string DefaultExt;    // without the dot; empty for none
    bool PromptCreate = false; // ask before a file that does not exist yet is created
    std::string FileName;      // in: shown in the dialog; out: the chosen path
    // The path a chosen name is written to ("list" chosen, "list.log" written), for an
    // output whose rule adds an extension; unset when the name is the path.
    std::function<std::string(std::string_view chosen)> OutputPath;
};

// The window's three file dialogs and which request each one answers: the import in
// ExistingPlayersDialog, the player list to write and the server log in
// FileSelectorDlg, reports and the storage file in FileSaveDlg. The server log's request
// gives its dialog the default extension "log" (kept from then on) and offers the name
// chosen last; every other request starts from an empty name.
class FileDialogs {
  public:
    FileDialogs();
    // The dialog of request, set up for it.
    FileDialog& For(const FileRequest& request);

  private:
    FileDialog existingPlayers_;
    FileDialog fileSave_;
    FileDialog fileSelector_;
};

class QtHost : public Host {
  public:
    // The main window, its four status boxes (in the order of Shown) and its two
    // progress bars (in the order of Progress).
    QtHost(QWidget* window, std::array<QLineEdit*, 4> statusBoxes,
           std::array<QProgressBar*, 2> progressBars);

    void ShowMessage(std::string_view text, std::string_view caption,
                     Buttons buttons = Buttons::OkCancel) override;
    void ShowFileError(std::string_view text, std::string_view caption,
                       std::string_view reason) override;
    std::optional<std::string> AskFileName(const FileRequest& request) override;
    // The file name of an output step: as AskFileName, and when the step's rule writes
    // to another existing file than the one chosen, asks before replacing that one too.
    std::optional<std::string> AskOutputName(const OutputStep& step);
    void Show(Shown box, std::string_view text) override;
    void SetProgressRange(Progress bar, int minimum, int maximum) override;
    void SetProgressStep(Progress bar, int step) override;
    void SetProgressPosition(Progress bar, int position) override;
    void StepProgress(Progress bar) override;
    void FocusWindow() override;
    void FocusSortProgress() override;
    void SetBusyCursor(bool busy) override;
    void ProcessMessages() override;

    // Restores the mouse pointer if a command left it busy.
    void EndCommand();

    const ProgressState& ProgressOf(Progress bar) const { return bars_[static_cast<int>(bar)]; }

  private:
    // Pending events are processed at most this often.
    static constexpr qint64 kEventIntervalMs = 30;

    void ShowProgress(Progress bar);
    bool ExecuteDialog(FileDialog& dialog);

    QWidget* window_;
    std::array<QLineEdit*, 4> statusBoxes_;
    std::array<QProgressBar*, 2> progressBars_;
    std::array<ProgressState, 2> bars_;
    FileDialogs dialogs_;
    int busyDepth_ = 0;
    QElapsedTimer sinceEvents_;
    // The folder each file dialog showed last, by the dialog's component name.
    std::map<std::string, QString> lastFolder_;
};

} // namespace tovra::app
