// The main window: the log directory, the file and player counts, the two progress
// bars and the menu of every command. It owns the data store and hands it, with the
// window's host, to the command that a menu item starts.
#pragma once

#include "app/QtHost.h"
#include "commands/CommandResult.h"
#include "store/DataStore.h"

#include <TovraVersion.h>

#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;

namespace tovra::app {

class TFrm_Directory;
class ResultsWindow;
class WrittenFileBar;

inline constexpr const char* kMainCaption = "Tovra Log Parser " TOVRA_VERSION;

class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    // Starts with the executable's directory as the log directory and an empty store;
    // a logDirectory given (the directory named on the command line) is used instead.
    explicit MainWindow(QWidget* parent = nullptr, const QString& logDirectory = {});
    ~MainWindow() override;

    DataStore& Store() { return store_; }
    QtHost& WindowHost() { return *host_; }
    TFrm_Directory& Frm_Directory() { return *Frm_Directory_; }
    // True while a command runs.
    bool Busy() const { return busy_; }
    // The "Players and Cheaters" window, once it was opened.
    ResultsWindow* Results() { return results_; }
    // Says where the last command wrote its file.
    WrittenFileBar& FileBar() { return *fileBar_; }

  public slots:
    // One slot per menu item (and the "Change Directory" button), named after it.
    void ImportPlayerListFileClick();
    void SaveImportedPlayerListDataClick();
    void ParseLogFilesClick();
    void GetPlayersWithUnknownPackagesClick();
    void GetCorruptPackagesClick();
    void GetKnownCheatPackagesClick();
    void GetAllKeybindInfoClick();
    void GetCheatKeybindInfoClick();
    void GetConsoleTimeoutsClick();
    void AllCheatsClick();
    void CreateOffensivePlayerListClick();
    void ClearAllDataClick();
    void GetOpenConnectionsClick();
    void ChangeDirectoryClick();
    void PlayersAndCheatersClick();
    // Help > About: the program's name, version, purpose, license and Qt version.
    void AboutClick();

  protected:
    // The window cannot be closed while a command runs: the command still uses it.
    void closeEvent(QCloseEvent* event) override;
    // A folder dropped on the window becomes the log directory, as "Change Directory"
    // would set it.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // The second step of a command that writes a file: its dialog, then the write.
    CommandResult SecondStep(const FirstStep& first);
    void BuildControls();
    void FitFont();
    void BuildMenu();
    QAction* AddItem(QMenu* menu, const char* name, const char* caption);
    // Runs one command with the menu and "Change Directory" disabled, so that no second
    // command starts while pending events are processed. An exception that ends the
    // command is shown and the window stays usable.
    void RunCommand(const std::function<void()>& command);
    // Offers the file a command wrote.
    void ShowWritten(const CommandResult& result);
    // The log directory as "Change Directory" sets it: shown, and its log files listed.
    void UseLogDirectory(const std::string& directory);

    DataStore store_;
    std::unique_ptr<QtHost> host_;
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
    QMenuBar* MainMenu1 = nullptr;

    TFrm_Directory* Frm_Directory_ = nullptr;
    ResultsWindow* results_ = nullptr;
    WrittenFileBar* fileBar_ = nullptr;
};

} // namespace tovra::app
