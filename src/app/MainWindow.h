// The main window: the log directory, the file and player counts, the two progress
// bars and the menu of every command. It owns the data store and hands it, with the
// window's host, to the command that a menu item starts.
#pragma once

#include "app/CommandWorker.h"
#include "app/QtHost.h"
#include "commands/CommandResult.h"
#include "commands/CommandTable.h"
#include "identities/Identities.h"
#include "store/DataStore.h"

#include <TovraVersion.h>

#include <QMainWindow>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QKeyEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QSystemTrayIcon;

namespace tovra::app {

class TFrm_Directory;
class ResultsWindow;
class WindowWatch;
struct WindowAlert;
class WrittenFileBar;

inline constexpr const char* kMainCaption = "Tovra Log Parser " TOVRA_VERSION;

// The directory the window starts in: the one given on its command line; else the one
// chosen last (remembered); else the current directory when it holds ".log" files;
// else the program's own folder. A remembered directory that is gone is passed over.
QString StartDirectory(const QString& given, const QString& remembered, const QString& current,
                       const QString& programFolder);

// Where a window of size goes beside the main window (its frame main) on a screen
// whose free room is room: to the right where it fits, else to the left; where neither
// fits, the main window moves to the screen's left edge and the other takes the rest
// (600 pixels wide at least; on a smaller screen it stands against the right edge).
// Never above or below the screen.
struct Beside {
    QRect other;
    QPoint main; // where the main window's frame goes
};
Beside BesideRect(const QRect& main, QSize size, const QRect& room);

// Where the window keeps what it remembers between runs (the log directory chosen
// last).
QString RememberedLogDirectory();
void RememberLogDirectory(const QString& directory);

class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    // Starts with an empty store in the log directory StartDirectory picks, given
    // logDirectory (the directory named on the command line, or empty).
    explicit MainWindow(QWidget* parent = nullptr, const QString& logDirectory = {});
    ~MainWindow() override;

    DataStore& Store() { return store_; }
    QtHost& WindowHost() { return *host_; }
    TFrm_Directory& Frm_Directory() { return *Frm_Directory_; }
    // True while a command runs.
    bool Busy() const { return busy_; }
    // Runs the commands of the menu items.
    CommandWorker& Worker() { return *worker_; }
    // The "Players and Cheaters" window, once it was opened.
    ResultsWindow* Results() { return results_; }
    // The identities the results window shows: those of the last parse run, import or
    // "Clear All Data"; a report, which empties the cheater table as it starts, leaves
    // them as they were.
    const std::shared_ptr<const Identities>& Answers() const { return answers_; }
    // Builds the identities anew from the tables, as after a command that changed what
    // they answer (parse, import, clear), and shows them in the results window.
    void RefreshAnswers();
    // Says where the last command wrote its file.
    WrittenFileBar& FileBar() { return *fileBar_; }
    // The watch of the log directory (View > Watch Log Directory).
    WindowWatch& Watch() { return *watch_; }
    bool Watching() const;
    // The desktop notification of the alerts, where the desktop has a tray.
    QSystemTrayIcon* Tray() { return tray_; }

  public slots:
    // The menu items that the window runs itself, and the "Change Directory" button;
    // the other items run their entry of the command table (RunTableCommand).
    void ImportPlayerListFileClick();
    void ClearAllDataClick();
    void ChangeDirectoryClick();
    void PlayersAndCheatersClick();
    // View > Watch Log Directory, checked or unchecked: follows the log directory on a
    // thread of its own, its alerts in the results window, until it is unchecked, a
    // command runs or the directory goes away.
    void WatchLogDirectoryClick(bool checked);
    // Help > About: the program's name, version, purpose, license and Qt version.
    void AboutClick();

  protected:
    // The window cannot be closed while a command runs: the command still uses it.
    void closeEvent(QCloseEvent* event) override;
    // Escape stops the running command, as Cancel does.
    void keyPressEvent(QKeyEvent* event) override;
    // A folder dropped on the window becomes the log directory, as "Change Directory"
    // would set it.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // The second step of a command that writes a file, on the worker: its dialog (on
    // the window's thread), then the write.
    CommandResult SecondStep(WorkerHost& host, const FirstStep& first);
    // The command of a menu item: its first step (with the log directory, nothing, or
    // the server log the window asks for), then SecondStep.
    void RunTableCommand(const CommandEntry& entry);
    void BuildControls();
    void FitFont();
    void BuildMenu();
    QAction* AddItem(QMenu* menu, const char* name, const char* caption);
    // Runs one command on the worker with the menu and "Change Directory" disabled, so
    // that no second command starts while the window reacts, and Cancel (or Escape)
    // shown. Returns when the command has ended. An exception that ends the command is
    // shown and the window stays usable.
    void RunCommand(const CommandWorker::Job& job);
    // Stops the running command (Cancel, Escape).
    void CancelCommand();
    // Stops the watch, if it runs, and shows what it left in the tables; true when it
    // ran.
    bool StopWatching();
    // The window after the watch ended (stopped, or by itself).
    void WatchEnded();
    void ShowAlert(const WindowAlert& alert);
    // Moves a window of the main one beside it.
    void PlaceBeside(QWidget& other);
    // Offers the file a command wrote.
    void ShowWritten(const CommandResult& result);
    // The log directory as "Change Directory" sets it: shown, and its log files listed.
    void UseLogDirectory(Reporter& reporter, const std::string& directory);

    DataStore store_;
    std::unique_ptr<QtHost> host_;
    std::unique_ptr<CommandWorker> worker_;
    bool busy_ = false;

    QFrame* P_Main = nullptr;
    QPushButton* B_ChangeDirectory = nullptr;
    QLabel* Label7 = nullptr;
    QLineEdit* E_LogDirectory = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* M_FileCount = nullptr;
    QLabel* Label4 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* Label5 = nullptr;
    QProgressBar* ProgressBar2 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* M_Total_IPAddresses = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* M_CheaterCount = nullptr;
    QPushButton* B_Cancel = nullptr;
    QMenuBar* MainMenu1 = nullptr;

    TFrm_Directory* Frm_Directory_ = nullptr;
    ResultsWindow* results_ = nullptr;
    std::shared_ptr<const Identities> answers_;
    bool answersChanged_ = false;
    WrittenFileBar* fileBar_ = nullptr;
    QAction* watchItem_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    // Last: it stops (and its thread ends) before the store and the host go.
    std::unique_ptr<WindowWatch> watch_;
};

} // namespace tovra::app
