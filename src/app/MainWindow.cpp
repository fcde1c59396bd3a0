#include "app/MainWindow.h"

#include "app/Directory.h"
#include "app/ResultsWindow.h"
#include "app/WrittenFileBar.h"
#include "commands/Commands.h"
#include "connections/OpenConnections.h"
#include "logs/LogFileList.h"
#include "playerlist/PlayerListImport.h"
#include "playerlist/PlayerListWriter.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QUrl>

#include <exception>
#include <string>

namespace tovra::app {

namespace {

// A directory as "Change Directory" gives it: the whole path, ending in "/".
std::string LogDirectoryOf(const QString& directory) {
    QString path = QDir(directory).absolutePath();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return PathFromQt(path + QLatin1Char('/'));
}

// The local folder that a drag carries, or the empty text.
QString DraggedFolder(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) {
        return {};
    }
    const QUrl url = data->urls().first();
    if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isDir()) {
        return {};
    }
    return url.toLocalFile();
}

QLabel* AddLabel(QWidget* parent, const char* name, const char* caption, int left, int top) {
    auto* label = new QLabel(QString::fromLatin1(caption), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(left, top);
    label->adjustSize();
    return label;
}

// A box the program writes and the user only reads: no typing, no tab stop.
QLineEdit* AddStatusBox(QWidget* parent, const char* name, int left, int top, int width,
                        int height) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(left, top, width, height);
    box->setReadOnly(true);
    box->setFocusPolicy(Qt::NoFocus);
    return box;
}

QProgressBar* AddProgressBar(QWidget* parent, const char* name, int left, int top, int width,
                             int height) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setGeometry(left, top, width, height);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

// Each label and the box that stands to its right on the same row.
struct LabelRow {
    const char* label;
    const char* box;
};
constexpr LabelRow kLabelRows[] = {{"Label7", "E_LogDirectory"},
                                   {"Label1", "M_FileCount"},
                                   {"Label3", "M_Total_IPAddresses"},
                                   {"Label2", "M_CheaterCount"}};
// Blank pixels kept between a label's text and the box beside it.
constexpr int kLabelGap = 3;

} // namespace

MainWindow::MainWindow(QWidget* parent, const QString& logDirectory) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Frm_Main"));
    setWindowTitle(QString::fromLatin1(kMainCaption));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    BuildControls();
    FitFont();
    BuildMenu();
    // Where the last command wrote its file: below the client area, only while there
    // is one to show.
    fileBar_ = new WrittenFileBar(this);
    statusBar()->setSizeGripEnabled(false);
    statusBar()->addWidget(fileBar_, 1);
    statusBar()->hide();
    connect(fileBar_, &WrittenFileBar::Closed, statusBar(), &QWidget::hide);
    // The client area keeps its size; the menu bar sits above it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    if (const QScreen* screen = this->screen()) {
        move(screen->availableGeometry().center() - rect().center());
    }

    host_ = std::make_unique<QtHost>(
        this,
        std::array<QLineEdit*, 4>{E_LogDirectory, M_FileCount, M_Total_IPAddresses, M_CheaterCount},
        std::array<QProgressBar*, 2>{ProgressBar1, ProgressBar2});

    if (!logDirectory.isEmpty()) {
        store_.LogDirectory = LogDirectoryOf(logDirectory);
    } else {
        const QString executableDirectory = QCoreApplication::applicationDirPath();
        store_.LogDirectory = PathFromQt(executableDirectory);
        if (store_.LogDirectory.empty() || store_.LogDirectory.back() != '/') {
            store_.LogDirectory += '/';
        }
    }
    ClearAllData(store_, *host_, store_.LogDirectory);
    setAcceptDrops(true);

    Frm_Directory_ = new TFrm_Directory(this);
    Frm_Directory_->setFont(font());
}

MainWindow::~MainWindow() = default;

void MainWindow::BuildControls() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setFixedSize(485, 282);
    QPalette palette = client->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    client->setPalette(palette);
    client->setAutoFillBackground(true);
    setCentralWidget(client);

    P_Main = new QFrame(client);
    P_Main->setObjectName(QStringLiteral("P_Main"));
    P_Main->setGeometry(5, 0, 476, 276);
    P_Main->setFrameStyle(QFrame::Panel | QFrame::Raised);

    B_ChangeDirectory = new QPushButton(QStringLiteral("Change Directory"), P_Main);
    B_ChangeDirectory->setObjectName(QStringLiteral("B_ChangeDirectory"));
    B_ChangeDirectory->setGeometry(15, 12, 116, 21);
    connect(B_ChangeDirectory, &QPushButton::clicked, this, &MainWindow::ChangeDirectoryClick);

    Label7 = AddLabel(P_Main, "Label7", "Log Directory", 15, 43);
    E_LogDirectory = AddStatusBox(P_Main, "E_LogDirectory", 90, 37, 316, 21);
    // A long path does not fit the box: its tooltip shows it whole.
    connect(E_LogDirectory, &QLineEdit::textChanged, E_LogDirectory, &QLineEdit::setToolTip);
    Label1 = AddLabel(P_Main, "Label1", "Number of .log files in Log Directory:", 15, 75);
    M_FileCount = AddStatusBox(P_Main, "M_FileCount", 190, 70, 57, 21);
    Label4 = AddLabel(P_Main, "Label4", "Parsing Files Progress Bar:", 15, 115);
    ProgressBar1 = AddProgressBar(P_Main, "ProgressBar1", 15, 130, 286, 16);
    Label5 = AddLabel(P_Main, "Label5", "Sorting Data:", 15, 160);
    ProgressBar2 = AddProgressBar(P_Main, "ProgressBar2", 15, 175, 286, 17);
    Label3 = AddLabel(P_Main, "Label3", "Total Unique IP Addresses:", 15, 207);
    M_Total_IPAddresses = AddStatusBox(P_Main, "M_Total_IPAddresses", 150, 205, 57, 17);
    Label2 = AddLabel(P_Main, "Label2", "Total Cheater Count", 15, 227);
    M_CheaterCount = AddStatusBox(P_Main, "M_CheaterCount", 120, 225, 56, 17);
}

void MainWindow::FitFont() {
    // The controls stand at fixed pixel positions made for a narrow 8-point sans-serif
    // font. The font installed in its place is usually wider, and a label would run
    // under the box beside it: take the largest size and width at which every label
    // still ends before its box.
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    auto fits = [this](const QFont& candidate) {
        const QFontMetrics metrics(candidate);
        for (const LabelRow& row : kLabelRows) {
            const auto* label = P_Main->findChild<QLabel*>(QString::fromLatin1(row.label));
            const auto* box = P_Main->findChild<QWidget*>(QString::fromLatin1(row.box));
            if (label->x() + metrics.horizontalAdvance(label->text()) + kLabelGap > box->x()) {
                return false;
            }
        }
        return true;
    };
    bool found = false;
    for (int pixels = 11; pixels >= 9 && !found; --pixels) {
        for (int stretch = 100; stretch >= 85 && !found; stretch -= 5) {
            font.setPixelSize(pixels);
            font.setStretch(stretch);
            found = fits(font);
        }
    }
    setFont(font);
    for (QLabel* label : P_Main->findChildren<QLabel*>()) {
        label->adjustSize();
    }
}

QAction* MainWindow::AddItem(QMenu* menu, const char* name, const char* caption) {
    QAction* item = menu->addAction(QString::fromLatin1(caption));
    item->setObjectName(QString::fromLatin1(name));
    return item;
}

void MainWindow::BuildMenu() {
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    auto addMenu = [this](const char* name, const char* caption) {
        QMenu* menu = MainMenu1->addMenu(QString::fromLatin1(caption));
        menu->setObjectName(QString::fromLatin1(name));
        return menu;
    };
    auto wire = [this](QAction* item, void (MainWindow::*handler)()) {
        connect(item, &QAction::triggered, this, handler);
    };

    QMenu* Files1 = addMenu("Files1", "&Player List");
    wire(AddItem(Files1, "ImportPlayerListFile1", "&Import Player List File"),
         &MainWindow::ImportPlayerListFileClick);
    wire(AddItem(Files1, "SaveImportedData1", "&Save Imported Player List Data"),
         &MainWindow::SaveImportedPlayerListDataClick);
    wire(AddItem(Files1, "ParseZAKMLogs1", "&Parse Log Files"), &MainWindow::ParseLogFilesClick);

    QMenu* Cratewise1 = addMenu("Cratewise1", "&Cratewise");
    wire(AddItem(Cratewise1, "AllPackages1", "Get Players with &Unknown Packages"),
         &MainWindow::GetPlayersWithUnknownPackagesClick);
    wire(AddItem(Cratewise1, "GetCorruptPackages1", "Get &Corrupt Packages"),
         &MainWindow::GetCorruptPackagesClick);
    wire(AddItem(Cratewise1, "GetCheatPackages1", "Get &Known Cheat Packages"),
         &MainWindow::GetKnownCheatPackagesClick);
    wire(AddItem(Cratewise1, "GetAllKeybindInfo1", "Get All Key&bind Info"),
         &MainWindow::GetAllKeybindInfoClick);
    wire(AddItem(Cratewise1, "GetCheatKeybindInfo1", "Get Cheat Keybind &Info"),
         &MainWindow::GetCheatKeybindInfoClick);
    wire(AddItem(Cratewise1, "GetConsoleTimeouts1", "Get Console &Timeouts"),
         &MainWindow::GetConsoleTimeoutsClick);
    wire(AddItem(Cratewise1, "AllCheats1", "&All Cheats"), &MainWindow::AllCheatsClick);

    QMenu* CTFStats1 = addMenu("CTFStats1", "C&TFStats");
    wire(AddItem(CTFStats1, "CreateOffensivePlayerList1", "Create &Offensive Player List"),
         &MainWindow::CreateOffensivePlayerListClick);
    // Items without a command yet: choosing them does nothing.
    AddItem(CTFStats1, "CreateDefensivePlayerList1", "Create &Defensive Player List");
    AddItem(CTFStats1, "CreateGeneralPlayerList1", "Create &General Player List");

    QMenu* Misc1 = addMenu("Misc1", "&Misc");
    wire(AddItem(Misc1, "ClearAllData1", "&Clear All Data"), &MainWindow::ClearAllDataClick);
    wire(AddItem(Misc1, "GetOpenConnections1", "Get &Open Connections"),
         &MainWindow::GetOpenConnectionsClick);

    QMenu* View1 = addMenu("View1", "&View");
    wire(AddItem(View1, "PlayersAndCheaters1", "&Players and Cheaters"),
         &MainWindow::PlayersAndCheatersClick);

    QMenu* Help1 = addMenu("Help1", "&Help");
    wire(AddItem(Help1, "About1", "&About"), &MainWindow::AboutClick);
}

void MainWindow::RunCommand(const std::function<void()>& command) {
    if (busy_) {
        return;
    }
    busy_ = true;
    MainMenu1->setEnabled(false);
    B_ChangeDirectory->setEnabled(false);
    try {
        command();
    } catch (const std::exception& error) {
        host_->EndCommand();
        QMessageBox::critical(this, windowTitle(), QString::fromLocal8Bit(error.what()));
    }
    host_->EndCommand();
    MainMenu1->setEnabled(true);
    B_ChangeDirectory->setEnabled(true);
    busy_ = false;
    if (results_ != nullptr && results_->isVisible()) {
        results_->Refresh(store_);
    }
}

void MainWindow::ShowWritten(const CommandResult& result) {
    if (result.outcome == Outcome::Written) {
        fileBar_->ShowFile(PathToQt(result.path));
        statusBar()->show();
    }
}

void MainWindow::PlayersAndCheatersClick() {
    if (results_ == nullptr) {
        results_ = new ResultsWindow(*host_, this);
    }
    results_->Refresh(store_);
    results_->show();
    results_->raise();
    results_->activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (busy_) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

CommandResult MainWindow::SecondStep(const FirstStep& first) {
    // A command that writes a file has read the logs: now the window asks for the file
    // name with its dialog, and the command writes it.
    if (!first.Output) {
        return {first.Ended, {}};
    }
    const std::optional<std::string> chosen = host_->AskOutputName(*first.Output);
    if (!chosen) {
        return {Outcome::Cancelled, {}};
    }
    return tovra::WriteOutput(*host_, *first.Output, *chosen);
}

void MainWindow::ImportPlayerListFileClick() {
    RunCommand([this] {
        // The dialog shows under the busy cursor, as it always has; the command reads the
        // chosen file (the command line gives it with --import).
        host_->SetBusyCursor(true);
        const std::optional<std::string> chosen = host_->AskFileName(tovra::kImportRequest);
        tovra::ImportPlayerListFile(store_, *host_, chosen);
        host_->SetBusyCursor(false);
    });
}

void MainWindow::SaveImportedPlayerListDataClick() {
    RunCommand([this] {
        ShowWritten(SecondStep(tovra::SaveImportedPlayerListDataFirstStep(store_, *host_)));
    });
}

void MainWindow::ParseLogFilesClick() {
    RunCommand([this] {
        ShowWritten(SecondStep(tovra::ParseLogFilesFirstStep(store_, *host_, store_.LogDirectory)));
    });
}

void MainWindow::GetPlayersWithUnknownPackagesClick() {
    RunCommand([this] {
        ShowWritten(SecondStep(
            tovra::GetPlayersWithUnknownPackagesFirstStep(store_, *host_, store_.LogDirectory)));
    });
}

void MainWindow::GetCorruptPackagesClick() {
    RunCommand([this] {
        ShowWritten(
            SecondStep(tovra::GetCorruptPackagesFirstStep(store_, *host_, store_.LogDirectory)));
    });
}

void MainWindow::GetKnownCheatPackagesClick() {
    RunCommand([this] {
        ShowWritten(
            SecondStep(tovra::GetKnownCheatPackagesFirstStep(store_, *host_, store_.LogDirectory)));
    });
}

void MainWindow::GetAllKeybindInfoClick() {
    RunCommand([this] {
        ShowWritten(
            SecondStep(tovra::GetAllKeybindInfoFirstStep(store_, *host_, store_.LogDirectory)));
    });
}

void MainWindow::GetCheatKeybindInfoClick() {
    RunCommand([this] {
        ShowWritten(
            SecondStep(tovra::GetCheatKeybindInfoFirstStep(store_, *host_, store_.LogDirectory)));
    });
}

void MainWindow::GetConsoleTimeoutsClick() {
    RunCommand([this] {
        ShowWritten(
            SecondStep(tovra::GetConsoleTimeoutsFirstStep(store_, *host_, store_.LogDirectory)));
    });
}

void MainWindow::AllCheatsClick() {
    RunCommand([this] {
        ShowWritten(SecondStep(tovra::AllCheatsFirstStep(store_, *host_, store_.LogDirectory)));
    });
}

void MainWindow::CreateOffensivePlayerListClick() {
    RunCommand([this] { tovra::CreateOffensivePlayerList(store_, *host_, store_.LogDirectory); });
}

void MainWindow::ClearAllDataClick() {
    RunCommand([this] { tovra::ClearAllData(store_, *host_, store_.LogDirectory); });
}

void MainWindow::GetOpenConnectionsClick() {
    RunCommand([this] {
        if (const std::optional<std::string> serverLog = host_->AskFileName(kServerLogRequest)) {
            ShowWritten(SecondStep(tovra::CountOpenConnections(*host_, *serverLog)));
        }
    });
}

void MainWindow::ChangeDirectoryClick() {
    RunCommand([this] {
        Frm_Directory_->setWindowTitle(PathToQt(store_.LogDirectory));
        Frm_Directory_->exec();
        UseLogDirectory(PathFromQt(Frm_Directory_->windowTitle()));
    });
}

void MainWindow::UseLogDirectory(const std::string& directory) {
    store_.LogDirectory = directory;
    host_->Show(Shown::LogDirectory, store_.LogDirectory);
    CountLogFiles(store_, *host_, store_.LogDirectory);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!busy_ && !DraggedFolder(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QString folder = DraggedFolder(event->mimeData());
    if (folder.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    RunCommand([this, &folder] { UseLogDirectory(LogDirectoryOf(folder)); });
}

void MainWindow::AboutClick() {
    QMessageBox::about(
        this, QStringLiteral("About Tovra Log Parser"),
        QStringLiteral("<h3>Tovra Log Parser %1</h3>"
                       "<p>Turns the findings of the ZAKM anti-cheat mod and its Cratewise "
                       "package checker in Unreal Tournament server logs into player lists "
                       "and reports.</p>"
                       "<p>License: MIT</p>"
                       "<p>Qt %2</p>")
            .arg(QString::fromLatin1(kVersion), QString::fromLatin1(qVersion())));
}

} // namespace tovra::app
