/*
 * Runs the log parser's main window: a fixed-pixel form of status boxes and progress bars, a menu
 * built from the command table, and the start-up choice of log directory. Every command goes
 * through RunCommand, which refuses while one is running, stops any watch, locks the menu and
 * Change Directory button, and hands the job to CommandWorker. Jobs call back through host_, and
 * their GUI steps go through worker_->OnWindowThread. A watch of the log directory sends alerts to
 * the results window and to a tray icon, and its table snapshots refresh answers_. The results
 * window is created on first use and placed beside this one by BesideRect.
 */
#include "app/MainWindow.h"

#include "app/AlertList.h"
#include "app/Directory.h"
#include "app/ResultsWindow.h"
#include "app/WindowWatch.h"
#include "app/WrittenFileBar.h"
#include "commands/CommandTable.h"
#include "commands/Commands.h"
#include "commands/IdentityAnswer.h"
#include "connections/OpenConnections.h"
#include "history/History.h"
#include "identities/Cp1252.h"
#include "logs/LogFileList.h"
#include "playerlist/PlayerListImport.h"
#include "playerlist/PlayerListWriter.h"
#include "text/Messages.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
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
#include <QSettings>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <string>

namespace tovra::app {

namespace {

// A directory as "Change Directory" gives it: the whole path, ending in "/".
std::string LogDirectoryOf(const QString& directory) {
    // absolutePath makes a relative choice whole: "logs" run from "/home/u" becomes
    // "/home/u/logs". Trailing slashes are then stripped so that exactly one is added, giving
    // "/home/u/logs/" for both "logs" and "logs/".
    QString path = QDir(directory).absolutePath();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return PathFromQt(path + QLatin1Char('/'));
}

// The local folder that a drag carries, or the empty text.
QString DraggedFolder(const QMimeData* data) {
    // Only a drag of exactly one item is taken: two folders, or a folder with a file, give the
    // empty text and the drag is refused.
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) {
        return {};
    }
    const QUrl url = data->urls().first();
    // Remote URLs and plain files are turned down here, so dragEnterEvent and dropEvent only ever
    // see a folder that exists now.
    if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isDir()) {
        return {};
    }
    return url.toLocalFile();
}

// adjustSize sizes the label to its caption in the current font; FitFont does it again once the
// final font is set.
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
    // Read-only plus NoFocus keeps the keyboard off these boxes; the host writes them through the
    // array handed to QtHost in the constructor.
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
    // A fixed 0–100 range: whatever drives these bars through the host reports percentages, and
    // the text is hidden so only the fill shows.
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

// Each label and the box that stands to its right on the same row.
struct LabelRow {
    // Object names looked up with findChild in FitFont, so they must match the names given in
    // BuildControls.
    const char* label;
    const char* box;
};
// Only these four rows are checked by FitFont, because in each of them a label ends just short of
// a box; the other labels stand above their bars and are left out.
constexpr LabelRow kLabelRows[] = {{"Label7", "E_LogDirectory"},
                                   {"Label1", "M_FileCount"},
                                   {"Label3", "M_Total_IPAddresses"},
                                   {"Label2", "M_CheaterCount"}};
// Blank pixels kept between a label's text and the box beside it.
constexpr int kLabelGap = 3;

} // namespace

// Picks the first usable start folder: the one given, then the remembered one if it is still a
// folder, then the current folder if it holds at least one *.log or *.LOG file, and the program's
// folder otherwise.
QString StartDirectory(const QString& given, const QString& remembered, const QString& current,
                       const QString& programFolder) {
    if (!given.isEmpty()) {
        return given;
    }
    // A remembered folder that was removed or renamed since the last run is passed over rather
    // than opened.
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir()) {
        return remembered;
    }
    if (!current.isEmpty() &&
        !QDir(current)
             .entryList({QStringLiteral("*.log"), QStringLiteral("*.LOG")}, QDir::Files)
             .isEmpty()) {
        return current;
    }
    return programFolder;
}

// Places a window of the given size (frame included) to the right of main, else to its left, else
// squeezes it in after moving main to the screen's left edge, else lays it over the screen's right
// side.
Beside BesideRect(const QRect& main, QSize size, const QRect& room) {
    constexpr int kGap = 8;
    constexpr int kNarrowest = 600; // narrower, the tables show too little
    // The size is clipped to the screen first, so the later clamp on y can always keep the whole
    // height on screen.
    size = size.boundedTo(room.size());
    Beside place{{}, main.topLeft()};
    // right() is the last pixel column, so +1 is the first column outside main. With main from
    // x=100 width 500 (right 599), the other window starts at 608.
    QPoint at(main.right() + 1 + kGap, main.top());
    // Example with room 0..1919: main at x=1200 width 500 and an 800-wide window: 1708+800 > 1920,
    // so the left side is tried: 1200-8-800 = 392 fits.
    if (at.x() + size.width() > room.right() + 1) {
        const int left = main.left() - kGap - size.width();
        if (left >= room.left()) {
            at.setX(left);
        } else if (room.width() - main.width() - kGap >= kNarrowest) {
            // No room on either side: the main window moves to the screen's left edge
            // and this one takes the rest, as wide as it fits.
            place.main = QPoint(room.left(), main.top());
            // Example: main width 500, window 1400 wide on a 1920 screen: neither side fits,
            // 1920-500-8 = 1412 >= 600, so main goes to x=0 and the window starts at 508, at most
            // 1412 wide.
            at.setX(room.left() + main.width() + kGap);
            size.setWidth(std::min(size.width(), room.right() + 1 - at.x()));
        } else {
            at.setX(room.right() + 1 - size.width()); // a small screen: over it
        }
    }
    // max guards the clamp's range: hi is never below lo, which std::clamp needs.
    at.setY(
        std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() + 1 - size.height())));
    place.other = QRect(at, size);
    return place;
}

namespace {

// Organization and application names scope the stored keys; each call opens a fresh object on the
// same storage.
QSettings Settings() {
    return QSettings(QStringLiteral("Tovra"), QStringLiteral("Tovra Log Parser"));
}

} // namespace

// Empty text when nothing was stored yet, which StartDirectory treats as no remembered folder.
QString RememberedLogDirectory() {
    return Settings().value(QStringLiteral("LogDirectory")).toString();
}

void RememberLogDirectory(const QString& directory) {
    QSettings settings = Settings();
    // The value reaches storage when settings goes out of scope at the end of this function.
    settings.setValue(QStringLiteral("LogDirectory"), directory);
}

MainWindow::MainWindow(QWidget* parent, const QString& logDirectory) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Frm_Main"));
    setWindowTitle(QString::fromLatin1(kMainCaption));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    // Parse Log Files keeps its evidence in the history, as the command line does.
    store_.HistoryPath = HistoryPathToUse("", false);
    // BuildControls must come first: FitFont finds its labels and boxes by name among P_Main's
    // children, and the menu and layout sizing follow the chosen font.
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
    // With SetFixedSize the window takes the client area's fixed 485x282 plus the menu bar, then
    // is centred on the screen's free area.
    adjustSize();
    if (const QScreen* screen = this->screen()) {
        move(screen->availableGeometry().center() - rect().center());
    }

    // The host writes into these widgets by position: the order of the boxes and bars here is the
    // order it relies on.
    host_ = std::make_unique<QtHost>(
        this,
        std::array<QLineEdit*, 4>{E_LogDirectory, M_FileCount, M_Total_IPAddresses, M_CheaterCount},
        std::array<QProgressBar*, 2>{ProgressBar1, ProgressBar2});

    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString start =
        StartDirectory(logDirectory, RememberedLogDirectory(), QDir::currentPath(), programFolder);
    // The program folder is used as given, only gaining a trailing "/", while any other start
    // folder is normalised by LogDirectoryOf.
    if (start == programFolder) {
        store_.LogDirectory = PathFromQt(programFolder);
        if (store_.LogDirectory.empty() || store_.LogDirectory.back() != '/') {
            store_.LogDirectory += '/';
        }
    } else {
        store_.LogDirectory = LogDirectoryOf(start);
    }
    // The worker needs the host, and ClearAllData below needs both the directory and the host, so
    // these steps keep this order.
    worker_ = std::make_unique<CommandWorker>(*host_, this);
    // The sort's progress takes the focus while it moves, as it always has.
    connect(worker_.get(), &CommandWorker::SortProgressed, ProgressBar2,
            [this] { ProgressBar2->setFocus(); });
    ClearAllData(store_, *host_, store_.LogDirectory);
    answers_ = std::make_shared<const Identities>();
    watch_ = std::make_unique<WindowWatch>(store_, *host_);
    connect(watch_.get(), &WindowWatch::AlertRaised, this, &MainWindow::ShowAlert);
    // The watch hands over identities, and the evidence only when it has some; without evidence
    // the results window refreshes the answers alone.
    connect(watch_.get(), &WindowWatch::TablesChanged, this,
            [this](std::shared_ptr<const Identities> identities,
                   std::shared_ptr<const EvidenceIndex> evidence, const QString& error) {
                answers_ = std::move(identities);
                if (results_ == nullptr) {
                    return;
                }
                if (evidence) {
                    results_->Refresh(answers_, std::move(evidence), error);
                } else {
                    results_->Refresh(answers_);
                }
            });
    connect(watch_.get(), &WindowWatch::Following, this,
            [this](int logFiles, bool polling, const QString& reason) {
                QString text = QStringLiteral("Watching %1: %2 log files read; following")
                                   .arg(PathToQt(watch_->Directory()))
                                   .arg(logFiles);
                if (polling) {
                    text += reason.isEmpty()
                                ? QStringLiteral(" (polling)")
                                : QStringLiteral(" (polling every second: %1)").arg(reason);
                }
                statusBar()->show();
                statusBar()->showMessage(text + QLatin1Char('.'));
            });
    connect(watch_.get(), &WindowWatch::Ended, this, [this](bool directoryGone) {
        // The directory is read before WatchEnded runs, to name it in the message below.
        const std::string directory = watch_->Directory();
        WatchEnded();
        statusBar()->show();
        statusBar()->showMessage(QStringLiteral("Watching stopped."));
        if (directoryGone) {
            host_->ShowMessage("The log directory " + directory +
                                   " is gone (it was removed or renamed): watching it has "
                                   "stopped. Alerts raised before are kept.",
                               kFileErrorCaption, Buttons::Ok);
        }
    });
    setAcceptDrops(true);

    // The directory dialog takes the font FitFont chose, so its layout matches the main window.
    Frm_Directory_ = new TFrm_Directory(this);
    Frm_Directory_->setFont(font());
}

MainWindow::~MainWindow() = default;

void MainWindow::BuildControls() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setFixedSize(485, 282);
    QPalette palette = client->palette();
    // The client area is painted in the button colour rather than the usual window colour.
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    client->setPalette(palette);
    client->setAutoFillBackground(true);
    setCentralWidget(client);

    P_Main = new QFrame(client);
    P_Main->setObjectName(QStringLiteral("P_Main"));
    // Every control below has a fixed pixel place inside this panel; FitFont depends on these x
    // positions.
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
    // Shown only while a command runs, beside the progress bars.
    B_Cancel = new QPushButton(QStringLiteral("Cancel"), P_Main);
    B_Cancel->setObjectName(QStringLiteral("B_Cancel"));
    B_Cancel->setGeometry(330, 150, 75, 25);
    // RunCommand shows and enables it for the length of each command; CancelCommand disables it
    // once pressed.
    B_Cancel->hide();
    connect(B_Cancel, &QPushButton::clicked, this, &MainWindow::CancelCommand);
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
            // A row fits when the text's advance plus kLabelGap ends at or before the box's left
            // edge. Example: Label7 at x=15 must end by x=87 for E_LogDirectory at 90.
            if (label->x() + metrics.horizontalAdvance(label->text()) + kLabelGap > box->x()) {
                return false;
            }
        }
        return true;
    };
    bool found = false;
    // Sizes from 11 down to 9 pixels, each with stretch 100, 95, 90, 85; the first that fits wins.
    // If none does, the last one tried, 9 pixels at 85, stays set.
    for (int pixels = 11; pixels >= 9 && !found; --pixels) {
        for (int stretch = 100; stretch >= 85 && !found; stretch -= 5) {
            font.setPixelSize(pixels);
            font.setStretch(stretch);
            found = fits(font);
        }
    }
    setFont(font);
    // Labels were sized for the default font when created, so each is resized to the chosen font.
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
    // The menus in their order; their items come from the command table.
    struct Menu {
        const char* name;
        const char* caption;
        std::string_view table; // the menu's name in the command table
    };
    const Menu menus[] = {{"Files1", "&Player List", "Player List"},
                          {"Cratewise1", "&Cratewise", "Cratewise"},
                          {"CTFStats1", "C&TFStats", "CTFStats"},
                          {"Misc1", "&Misc", "Misc"},
                          {"View1", "&View", "View"},
                          {"Help1", "&Help", ""}};
    // Each table entry whose Menu matches this menu's table name is taken once per ObjectName, the
    // first in table order; the Help menu has an empty table name and gets only About.
    for (const Menu& m : menus) {
        QMenu* menu = MainMenu1->addMenu(QString::fromLatin1(m.caption));
        menu->setObjectName(QString::fromLatin1(m.name));
        std::vector<const CommandEntry*> items;
        for (const CommandEntry& entry : CommandTable()) {
            const bool shown =
                std::any_of(items.begin(), items.end(), [&](const CommandEntry* item) {
                    return item->ObjectName == entry.ObjectName;
                });
            if (!m.table.empty() && entry.Menu == m.table && !shown) {
                items.push_back(&entry);
            }
        }
        // stable_sort keeps table order among entries with the same MenuPosition.
        std::stable_sort(items.begin(), items.end(),
                         [](const CommandEntry* x, const CommandEntry* y) {
                             return x->MenuPosition < y->MenuPosition;
                         });
        for (const CommandEntry* entry : items) {
            QAction* item = AddItem(menu, std::string(entry->ObjectName).c_str(),
                                    std::string(entry->Caption).c_str());
            // A Watch entry becomes a checkable item with its own slot; watchItem_ keeps the last
            // such item for WatchLogDirectoryClick and WatchEnded to check and uncheck.
            if (entry->Kind == CommandKind::Watch) {
                item->setCheckable(true);
                watchItem_ = item;
                connect(item, &QAction::triggered, this, &MainWindow::WatchLogDirectoryClick);
                continue;
            }
            // The lambda holds a pointer into the command table, so the table's entries must stay
            // in place while the window lives.
            connect(item, &QAction::triggered, this, [this, entry] { RunTableCommand(*entry); });
        }
        if (m.table == "CTFStats") {
            // Items without a command yet: choosing them does nothing.
            AddItem(menu, "CreateDefensivePlayerList1", "Create &Defensive Player List");
            AddItem(menu, "CreateGeneralPlayerList1", "Create &General Player List");
        }
        if (m.table.empty()) {
            connect(AddItem(menu, "About1", "&About"), &QAction::triggered, this,
                    &MainWindow::AboutClick);
        }
    }
}

void MainWindow::RunTableCommand(const CommandEntry& entry) {
    // Kinds that open the GUI's own dialogs or windows are sent to their slots; only Steps kinds
    // fall through to run through the worker.
    switch (entry.Kind) {
    case CommandKind::Import:
        ImportPlayerListFileClick();
        return;
    case CommandKind::ClearAll:
        ClearAllDataClick();
        return;
    case CommandKind::Who:
    case CommandKind::Identities:
        PlayersAndCheatersClick();
        return;
    case CommandKind::History:
    case CommandKind::Bans:
        return; // the command line's alone; the results window has its own Ban...
    case CommandKind::Watch:
        return; // a checkable item of its own (WatchLogDirectoryClick)
    case CommandKind::Steps:
        break;
    }
    if (entry.CliName == "parse") {
        // Set before RunCommand, which clears it and calls RefreshAnswers once the command is
        // over.
        answersChanged_ = true; // the results window shows what the parse run found
    }
    // entry is captured by reference: worker_->Run returns this job's result, so the job is done
    // before this function ends.
    RunCommand([this, &entry](WorkerHost& host) {
        std::string input;
        if (entry.Input == CommandInput::LogDirectory) {
            input = store_.LogDirectory;
        } else if (entry.Input == CommandInput::ServerLog) {
            // A cancelled file dialog ends the command as Cancelled before anything is read.
            const std::optional<std::string> serverLog = host.AskFileName(kServerLogRequest);
            if (!serverLog) {
                return CommandResult{Outcome::Cancelled, {}};
            }
            input = *serverLog;
        }
        return SecondStep(host, entry.Run(store_, host, input));
    });
}

void MainWindow::RunCommand(const CommandWorker::Job& job) {
    // The window stays responsive while a job runs, so a second command, a drop or a click can
    // arrive now; they are ignored until busy_ is cleared.
    if (busy_) {
        return;
    }
    // The command needs the tables the watch is filling.
    const bool stoppedWatch = StopWatching();
    busy_ = true;
    MainMenu1->setEnabled(false);
    B_ChangeDirectory->setEnabled(false);
    B_Cancel->setEnabled(true);
    B_Cancel->show();
    statusBar()->clearMessage();
    if (stoppedWatch) {
        statusBar()->show();
        statusBar()->showMessage(QStringLiteral("Stopped watching the log directory to run the "
                                                "command."));
    }
    // The window stays usable while the command runs: the pointer says it works.
    setCursor(Qt::BusyCursor);
    setFocus();
    // If the job throws, the message box reports it and result stays Ended, so nothing is offered
    // as written.
    CommandResult result{Outcome::Ended, {}};
    try {
        result = worker_->Run(job);
    } catch (const std::exception& error) {
        host_->EndCommand();
        QMessageBox::critical(this, windowTitle(), QString::fromLocal8Bit(error.what()));
    }
    host_->EndCommand();
    unsetCursor();
    B_Cancel->hide();
    MainMenu1->setEnabled(true);
    B_ChangeDirectory->setEnabled(true);
    busy_ = false;
    // Stopped means the user's cancel reached the job; the status line says no file was written.
    if (result.outcome == Outcome::Stopped) {
        statusBar()->show();
        statusBar()->showMessage(QStringLiteral("Cancelled: nothing was written."));
    }
    ShowWritten(result);
    if (answersChanged_) {
        answersChanged_ = false;
        RefreshAnswers();
    }
}

void MainWindow::RefreshAnswers() {
    // Rebuilt from the current tables each time, so the results window never shows identities from
    // before the last command.
    answers_ = std::make_shared<const Identities>(AnswerFromTables(store_));
    if (results_ != nullptr) {
        results_->Refresh(answers_, store_);
    }
}

bool MainWindow::Watching() const {
    return watch_ != nullptr && watch_->Running();
}

void MainWindow::WatchLogDirectoryClick(bool checked) {
    // Unchecking stops a running watch; the status line only speaks if one was in fact running.
    if (!checked) {
        if (StopWatching()) {
            statusBar()->show();
            statusBar()->showMessage(QStringLiteral("Watching stopped."));
        }
        return;
    }
    // Busy or already watching: no watch is started.
    if (busy_ || Watching()) {
        return;
    }
    // The alerts go to the results window.
    PlayersAndCheatersClick();
    results_->ShowAlerts();
    results_->Alerts().SetWatching(true);
    // No tray on this desktop: the watch still runs, with alerts only in the results window.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        QIcon icon = QApplication::windowIcon();
        if (icon.isNull()) {
            // Without an application icon the tray uses the style's warning icon, since a null
            // icon would show nothing.
            icon = style()->standardIcon(QStyle::SP_MessageBoxWarning);
        }
        tray_ = new QSystemTrayIcon(icon, this);
        tray_->setToolTip(
            QStringLiteral("Tovra Log Parser: watching %1").arg(PathToQt(store_.LogDirectory)));
        connect(tray_, &QSystemTrayIcon::messageClicked, this,
                &MainWindow::PlayersAndCheatersClick);
        connect(tray_, &QSystemTrayIcon::activated, this, &MainWindow::PlayersAndCheatersClick);
        tray_->show();
    }
    statusBar()->show();
    statusBar()->showMessage(
        QStringLiteral("Watching %1: reading its log files...").arg(PathToQt(store_.LogDirectory)));
    watchItem_->setChecked(true);
    // Start comes last, after the results window and tray exist, so they are in place before the
    // watch can signal.
    watch_->Start(store_.LogDirectory);
}

bool MainWindow::StopWatching() {
    if (!Watching()) {
        return false;
    }
    watch_->Stop();
    // WatchEnded does the cleanup both here and when the watch ends by itself.
    WatchEnded();
    return true;
}

void MainWindow::WatchEnded() {
    {
        // The blocker keeps this uncheck from reaching any receiver connected to the item's
        // signals.
        const QSignalBlocker blocker(watchItem_);
        watchItem_->setChecked(false);
    }
    if (results_ != nullptr) {
        results_->Alerts().SetWatching(false);
    }
    if (tray_ != nullptr) {
        tray_->hide();
        // deleteLater, not delete; the pointer is cleared so ShowAlert sends no more balloons.
        tray_->deleteLater();
        tray_ = nullptr;
    }
    // The tables as the watch left them, with the evidence.
    RefreshAnswers();
}

void MainWindow::ShowAlert(const WindowAlert& alert) {
    if (results_ == nullptr) {
        // The alert goes nowhere without the results window.
        return; // the window opens before the watch starts
    }
    results_->Alerts().Add(alert);
    if (tray_ != nullptr) {
        const Alert& raised = alert.Raised;
        // Join alerts and other findings get different balloon titles; names and file names are
        // turned from CP1252 to UTF-8 for display.
        const bool join = raised.What == Alert::Kind::Join;
        const QString name = QString::fromStdString(Cp1252ToUtf8(raised.Name));
        const QString address = QString::fromStdString(raised.Address);
        const QString title = join ? QStringLiteral("Flagged player joined: %1").arg(name)
                                   : QStringLiteral("New cheater finding: %1").arg(name);
        const QString text = QStringLiteral("%1, identity %2. %3:%4")
                                 .arg(address)
                                 .arg(raised.Identity)
                                 .arg(QString::fromStdString(Cp1252ToUtf8(raised.File)))
                                 .arg(raised.Line);
        // 15000 ms is the balloon's requested display time; the platform may shorten it.
        tray_->showMessage(title, text, QSystemTrayIcon::Warning, 15000);
    }
}

void MainWindow::CancelCommand() {
    if (busy_) {
        // The button is disabled so a second press doesn't repeat the request; the job stops when
        // it next checks, and RunCommand then reports Outcome::Stopped.
        B_Cancel->setEnabled(false);
        worker_->RequestStop();
    }
}

void MainWindow::ShowWritten(const CommandResult& result) {
    if (result.outcome == Outcome::Written) {
        // Only a written file is shown in the bar; Cancelled, Stopped and Ended leave the bar as
        // it was.
        fileBar_->ShowFile(PathToQt(result.path));
        statusBar()->show();
    }
}

void MainWindow::PlayersAndCheatersClick() {
    // Created once and reused; it is placed beside the main window only at creation, so later
    // moves by the user are kept.
    if (results_ == nullptr) {
        results_ = new ResultsWindow(*host_, this);
        if (Watching()) {
            // While watching, the store is read through the watch, which is filling it, rather
            // than directly.
            watch_->ReadStore(
                [this](const DataStore& store) { results_->Refresh(answers_, store); });
        } else {
            results_->Refresh(answers_, store_);
        }
        PlaceBeside(*results_);
    }
    results_->show();
    results_->raise();
    results_->activateWindow();
}

void MainWindow::PlaceBeside(QWidget& other) {
    if (const QScreen* screen = this->screen()) {
        // The frame (title bar, borders) of the other window is not known before it is
        // shown: take the main window's.
        const QSize frame = frameGeometry().size() - geometry().size();
        const Beside place =
            BesideRect(frameGeometry(), other.size() + frame, screen->availableGeometry());
        // The main window only moves when BesideRect chose the third case and moved it to the
        // screen's left edge.
        if (place.main != frameGeometry().topLeft()) {
            move(place.main);
        }
        other.resize(place.other.size() - frame);
        other.move(place.other.topLeft());
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A close during a command is refused; the user must cancel or wait.
    if (busy_) {
        event->ignore();
        return;
    }
    StopWatching();
    QMainWindow::closeEvent(event);
}

CommandResult MainWindow::SecondStep(WorkerHost& host, const FirstStep& first) {
    // A command that writes a file has read the logs: now the window asks for the file
    // name with its dialog, and the command writes it.
    if (!first.Output) {
        // A command with no output step ends here with the outcome its first step gave.
        return {first.Ended, {}};
    }
    // A list or report that cannot be written is offered again, in a folder this user may
    // write, until it is written or the user gives up; the tables stay as they were.
    const OutputStep& step = *first.Output;
    std::string suggested;
    for (;;) {
        // suggested starts empty; after a failed write it is the last chosen file's name without
        // its folder, so the dialog proposes the same name in another place.
        const std::optional<std::string> chosen = host.AskOutputName(step, suggested);
        if (!chosen) {
            return {Outcome::Cancelled, {}};
        }
        const std::string path = step.PathFor(*chosen);
        // The host is a GUI object, so it is reached through OnWindowThread while this runs as
        // part of the job.
        worker_->OnWindowThread([&] { host_->SetFileBeingWritten(path); });
        const CommandResult result = tovra::WriteOutput(host, step, *chosen);
        bool again = false;
        worker_->OnWindowThread([&] {
            host_->SetFileBeingWritten({});
            if (result.outcome == Outcome::Written) {
                host_->NoteWrittenFolder(QFileInfo(PathToQt(path)).absolutePath());
            } else {
                // Retry only when the write failed for a reason other than the user's stop and the
                // user answered OK to the error message.
                again = result.outcome != Outcome::Stopped && host_->LastErrorAnsweredOk();
            }
        });
        if (!again) {
            return result;
        }
        suggested = PathFromQt(QFileInfo(PathToQt(*chosen)).fileName());
    }
}

void MainWindow::ImportPlayerListFileClick() {
    RunCommand([this](WorkerHost& host) {
        // Set inside the job so the answers are rebuilt once RunCommand has the job's result.
        answersChanged_ = true;
        // The dialog shows under the busy cursor, as it always has; the command reads the
        // chosen file (the command line gives it with --import).
        std::optional<std::string> chosen;
        worker_->OnWindowThread([&] {
            host_->SetBusyCursor(true);
            // chosen stays empty when the dialog is cancelled; ImportPlayerListFile receives that
            // empty value.
            chosen = host_->AskFileName(tovra::kImportRequest);
        });
        tovra::ImportPlayerListFile(store_, host, chosen);
        // The busy cursor set above is cleared after the import.
        worker_->OnWindowThread([this] { host_->SetBusyCursor(false); });
        return CommandResult{};
    });
}

void MainWindow::ClearAllDataClick() {
    RunCommand([this](WorkerHost& host) {
        answersChanged_ = true;
        // The directory is passed so the clearing can work with the current folder.
        tovra::ClearAllData(store_, host, store_.LogDirectory);
        return CommandResult{};
    });
}

void MainWindow::ChangeDirectoryClick() {
    RunCommand([this](WorkerHost& host) {
        std::string chosen;
        worker_->OnWindowThread([&] {
            // The dialog takes the current folder in its window title and leaves the chosen one
            // there; exec is modal, so chosen is read only after it closes.
            Frm_Directory_->setWindowTitle(PathToQt(store_.LogDirectory));
            Frm_Directory_->exec();
            chosen = PathFromQt(Frm_Directory_->windowTitle());
        });
        // If the title comes back unchanged the folder is the same, yet its log files are still
        // counted again.
        UseLogDirectory(host, chosen);
        return CommandResult{};
    });
}

void MainWindow::UseLogDirectory(Reporter& reporter, const std::string& directory) {
    // Only a change is stored, so the next start opens the folder used last.
    if (directory != store_.LogDirectory) {
        RememberLogDirectory(PathToQt(directory)); // the next start opens it
    }
    store_.LogDirectory = directory;
    reporter.Show(Shown::LogDirectory, store_.LogDirectory);
    // The new folder's .log files are counted and shown in M_FileCount through the reporter.
    CountLogFiles(store_, reporter, store_.LogDirectory);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Escape cancels a running command; otherwise it goes on to the base class.
    if (event->key() == Qt::Key_Escape && busy_) {
        CancelCommand();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Not accepting refuses the drop: no folder drop is taken while a command runs.
    if (!busy_ && !DraggedFolder(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    // The folder is checked again, because the data at drop time is read afresh.
    const QString folder = DraggedFolder(event->mimeData());
    if (folder.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    // Normalised as Change Directory normalises, so a dropped folder and a chosen one store the
    // same path form.
    const std::string directory = LogDirectoryOf(folder);
    // directory is captured by reference; RunCommand returns only after the job, so it outlives
    // the job. If a command is running, RunCommand ignores the drop.
    RunCommand([this, &directory](WorkerHost& host) {
        UseLogDirectory(host, directory);
        return CommandResult{};
    });
}

void MainWindow::AboutClick() {
    // The about box shows the program's version and the Qt version found at run time, not the one
    // it was built with.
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
