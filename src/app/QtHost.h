// The window's host: message boxes, Qt's own file dialogs, the status boxes and
// progress bars of the main window, focus, the busy cursor and a throttled event pump.
#pragma once

#include "platform/Host.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <array>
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

class QtHost : public Host {
  public:
    // The main window, its four status boxes (in the order of StatusBox) and its two
    // progress bars (in the order of Bar).
    QtHost(QWidget* window, std::array<QLineEdit*, 4> statusBoxes,
           std::array<QProgressBar*, 2> progressBars);

    void ShowMessage(std::string_view text, std::string_view caption,
                     Buttons buttons = Buttons::OkCancel) override;
    void ShowFileError(std::string_view text, std::string_view caption,
                       std::string_view reason) override;
    bool ExecuteDialog(FileDialog& dialog) override;
    void SetStatusText(StatusBox box, std::string_view text) override;
    void SetProgressRange(Bar bar, int minimum, int maximum) override;
    void SetProgressStep(Bar bar, int step) override;
    void SetProgressPosition(Bar bar, int position) override;
    void StepProgress(Bar bar) override;
    void FocusMainWindow() override;
    void FocusProgressBar2() override;
    void SetBusyCursor(bool busy) override;
    void ProcessMessages() override;

    // Restores the mouse pointer if a command left it busy.
    void EndCommand();

    const ProgressBarState& Progress(Bar bar) const { return bars_[static_cast<int>(bar)]; }

  private:
    // Pending events are processed at most this often.
    static constexpr qint64 kEventIntervalMs = 30;

    void ShowProgress(Bar bar);

    QWidget* window_;
    std::array<QLineEdit*, 4> statusBoxes_;
    std::array<QProgressBar*, 2> progressBars_;
    std::array<ProgressBarState, 2> bars_;
    int busyDepth_ = 0;
    QElapsedTimer sinceEvents_;
    // The folder each file dialog showed last, by the dialog's component name.
    std::map<std::string, QString> lastFolder_;
};

} // namespace tovra::app
