// The main window offscreen: its controls and menu, the status boxes after start-up
// and after "Clear All Data", the directory chooser and the items without a command.
#include "app/MainWindow.h"
#include "ModalAnswers.h"
#include "app/Directory.h"
#include "commands/Commands.h"
#include "support/TempDir.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeView>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tovra::testing {
namespace {

using app::MainWindow;
using app::TFrm_Directory;

// Builds the main window offscreen and checks the object names, geometry and captions of its
// controls and labels, and the order of its menu bar. It also checks the counts shown at start and
// after Clear All Data, the TFrm_Directory chooser opened by Change Directory, and two CTFStats
// items that leave everything as it was. Helpers find children by object name, so renaming a
// control fails these tests. Several tests point Store().LogDirectory at a TempDir and then
// trigger Clear All Data, so the file count box is recounted for that directory. Modals are
// answered by ModalAnswers steps, which copy what they saw into test-owned structs checked
// afterwards.
QString BoxText(MainWindow& window, const char* name) {
    auto* box = window.findChild<QLineEdit*>(QString::fromLatin1(name));
    // A missing box gives a text naming it rather than a null dereference, so the EXPECT_EQ that
    // uses it fails with that name.
    return box != nullptr ? box->text() : QStringLiteral("<no box %1>").arg(name);
}

std::string LogDirectoryShown(MainWindow& window) {
    // Converts the shown text back to the std::string path form that Store() holds.
    return app::PathFromQt(BoxText(window, "E_LogDirectory"));
}

// A caption as the menu shows it: without the "&" that marks its mnemonic.
QString Visible(QString caption) {
    // Removes each "&" not followed by another "&". "&Files" becomes "Files", and in "A&&B" only
    // the second "&" goes, giving "A&B".
    return caption.remove(QRegularExpression(QStringLiteral("&(?!&)")));
}

void Trigger(MainWindow& window, const char* item) {
    auto* action = window.findChild<QAction*>(QString::fromLatin1(item));
    ASSERT_NE(action, nullptr) << item;
    // ASSERT_NE returns only from this void helper, and the test goes on with the failure
    // recorded.
    action->trigger();
}

TEST(MainWindow, ShowsItsControlsWhereTheLayoutPutsThem) {
    MainWindow window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tovra Log Parser 2.6"));
    // The central widget's fixed size, which the control geometries below are laid out in.
    EXPECT_EQ(window.centralWidget()->size(), QSize(485, 282));
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

    struct Control {
        const char* name;
        QRect geometry;
        const char* caption; // for the button
    };
    // Geometry is relative to each control's parent widget. A caption is checked only for the
    // button.
    const Control controls[] = {
        {"P_Main", {5, 0, 476, 276}, nullptr},
        {"B_ChangeDirectory", {15, 12, 116, 21}, "Change Directory"},
        {"E_LogDirectory", {90, 37, 316, 21}, nullptr},
        {"M_FileCount", {190, 70, 57, 21}, nullptr},
        {"ProgressBar1", {15, 130, 286, 16}, nullptr},
        {"ProgressBar2", {15, 175, 286, 17}, nullptr},
        {"M_Total_IPAddresses", {150, 205, 57, 17}, nullptr},
        {"M_CheaterCount", {120, 225, 56, 17}, nullptr},
    };
    for (const Control& control : controls) {
        auto* widget = window.findChild<QWidget*>(QString::fromLatin1(control.name));
        ASSERT_NE(widget, nullptr) << control.name;
        EXPECT_EQ(widget->geometry(), control.geometry) << control.name;
        if (control.caption != nullptr) {
            EXPECT_EQ(qobject_cast<QPushButton*>(widget)->text(),
                      QString::fromLatin1(control.caption));
        }
    }
    // The status boxes can neither be edited nor take focus, so they only display values.
    for (const char* name :
         {"E_LogDirectory", "M_FileCount", "M_Total_IPAddresses", "M_CheaterCount"}) {
        auto* box = window.findChild<QLineEdit*>(QString::fromLatin1(name));
        ASSERT_NE(box, nullptr) << name;
        EXPECT_TRUE(box->isReadOnly()) << name;
        EXPECT_EQ(box->focusPolicy(), Qt::NoFocus) << name;
    }

    // Labels stand at their place with their natural size, and none runs under the box
    // beside it.
    struct Label {
        const char* name;
        QPoint position;
        const char* caption;
        const char* boxBeside;
    };
    const Label labels[] = {
        {"Label7", {15, 43}, "Log Directory", "E_LogDirectory"},
        {"Label1", {15, 75}, "Number of .log files in Log Directory:", "M_FileCount"},
        {"Label4", {15, 115}, "Parsing Files Progress Bar:", nullptr},
        {"Label5", {15, 160}, "Sorting Data:", nullptr},
        {"Label3", {15, 207}, "Total Unique IP Addresses:", "M_Total_IPAddresses"},
        {"Label2", {15, 227}, "Total Cheater Count", "M_CheaterCount"},
    };
    for (const Label& label : labels) {
        auto* widget = window.findChild<QLabel*>(QString::fromLatin1(label.name));
        ASSERT_NE(widget, nullptr) << label.name;
        EXPECT_EQ(widget->pos(), label.position) << label.name;
        EXPECT_EQ(widget->text(), QString::fromLatin1(label.caption)) << label.name;
        // No label is narrower than its size hint, so its text is not clipped.
        EXPECT_GE(widget->width(), widget->sizeHint().width()) << label.name;
        if (label.boxBeside != nullptr) {
            auto* box = window.findChild<QWidget*>(QString::fromLatin1(label.boxBeside));
            // The end of the label's text, not the label's full width, must lie at or left of the
            // box's left edge.
            EXPECT_LE(widget->x() + widget->fontMetrics().horizontalAdvance(widget->text()),
                      box->x())
                << label.name << " runs under " << label.boxBeside;
        }
    }
}

TEST(MainWindow, MenuBarHoldsEveryItemInOrder) {
    struct Menu {
        const char* name;
        const char* caption;
        std::vector<std::pair<const char*, const char*>> items;
    };
    const std::vector<Menu> expected = {
        {"Files1",
         "Player List",
         {{"ImportPlayerListFile1", "Import Player List File"},
          {"SaveImportedData1", "Save Imported Player List Data"},
          {"ParseZAKMLogs1", "Parse Log Files"}}},
        {"Cratewise1",
         "Cratewise",
         {{"AllPackages1", "Get Players with Unknown Packages"},
          {"GetCorruptPackages1", "Get Corrupt Packages"},
          {"GetCheatPackages1", "Get Known Cheat Packages"},
          {"GetAllKeybindInfo1", "Get All Keybind Info"},
          {"GetCheatKeybindInfo1", "Get Cheat Keybind Info"},
          {"GetConsoleTimeouts1", "Get Console Timeouts"},
          {"AllCheats1", "All Cheats"}}},
        {"CTFStats1",
         "CTFStats",
         {{"CreateOffensivePlayerList1", "Create Offensive Player List"},
          {"CreateDefensivePlayerList1", "Create Defensive Player List"},
          {"CreateGeneralPlayerList1", "Create General Player List"}}},
        {"Misc1",
         "Misc",
         {{"ClearAllData1", "Clear All Data"}, {"GetOpenConnections1", "Get Open Connections"}}},
        {"View1",
         "View",
         {{"PlayersAndCheaters1", "Players and Cheaters"},
          {"WatchLogDirectory1", "Watch Log Directory"}}},
        {"Help1", "Help", {{"About1", "About"}}},
    };

    MainWindow window;
    QMenuBar* bar = window.menuBar();
    EXPECT_EQ(bar->objectName(), QStringLiteral("MainMenu1"));
    const QList<QAction*> menus = bar->actions();
    // The Qt list size is qsizetype, so the expected size_t is cast before comparing.
    ASSERT_EQ(menus.size(), static_cast<qsizetype>(expected.size()));
    for (std::size_t m = 0; m < expected.size(); ++m) {
        QMenu* menu = menus[static_cast<qsizetype>(m)]->menu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->objectName(), QString::fromLatin1(expected[m].name));
        EXPECT_EQ(Visible(menu->title()), QString::fromLatin1(expected[m].caption));
        const QList<QAction*> items = menu->actions();
        // Items are compared by position, so the order of the menu matters, not just its contents.
        ASSERT_EQ(items.size(), static_cast<qsizetype>(expected[m].items.size()))
            << expected[m].name;
        for (std::size_t i = 0; i < expected[m].items.size(); ++i) {
            const QAction* item = items[static_cast<qsizetype>(i)];
            EXPECT_EQ(item->objectName(), QString::fromLatin1(expected[m].items[i].first));
            EXPECT_EQ(Visible(item->text()), QString::fromLatin1(expected[m].items[i].second));
        }
    }
}

// Counts names ending in exactly ".log" or ".LOG". A mixed case such as ".Log" is left out, and a
// name shorter than 4 characters never matches.
int LogFilesIn(const std::string& directory) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        const std::string last = name.size() >= 4 ? name.substr(name.size() - 4) : "";
        count += last == ".log" || last == ".LOG" ? 1 : 0;
    }
    return count;
}

TEST(MainWindow, StartsInTheExecutablesDirectoryWithEmptyCounts) {
    // Clearing the remembered directory lets the start-up order fall through to the executable's
    // directory.
    app::RememberLogDirectory({}); // nothing chosen before
    MainWindow window;
    const std::string executableDirectory =
        app::PathFromQt(QCoreApplication::applicationDirPath()) + "/";
    EXPECT_EQ(window.Store().LogDirectory, executableDirectory);
    EXPECT_EQ(LogDirectoryShown(window), executableDirectory);
    EXPECT_EQ(BoxText(window, "M_FileCount"), QString::number(LogFilesIn(executableDirectory)));
    EXPECT_EQ(BoxText(window, "M_Total_IPAddresses"), QStringLiteral("0"));
    EXPECT_EQ(BoxText(window, "M_CheaterCount"), QStringLiteral("0"));
}

TEST(MainWindow, ClearAllDataEmptiesTheStoreAndRecountsTheLogFiles) {
    TempDir logs;
    WriteFile(logs / "a.log", "x\r\n");
    WriteFile(logs / "B.LOG", "x\r\n");
    WriteFile(logs / "c.Log", "x\r\n");
    MainWindow window;
    window.Store().LogDirectory = logs.Path();
    Trigger(window, "ClearAllData1");
    // a.log and B.LOG count, and c.Log does not, so 2.
    EXPECT_EQ(BoxText(window, "M_FileCount"), QStringLiteral("2"));

    // Leave traces of a command everywhere, and a new log file in the directory.
    window.Store().Players.AddImported({});
    window.Store().ImportedCheaters.Add({});
    window.Store().Cheaters.Add({});
    window.WindowHost().Show(Shown::PlayerCount, "7");
    window.WindowHost().Show(Shown::CheaterCount, "3");
    window.WindowHost().SetProgressRange(Progress::Files, 0, 4);
    window.WindowHost().SetProgressPosition(Progress::Files, 2);
    // Position 50 is set on the sort bar without a range being set first.
    window.WindowHost().SetProgressPosition(Progress::Sort, 50);
    // A file added after the first clear, so a count of 3 below shows the second clear recounted.
    WriteFile(logs / "d.log", "x\r\n");

    Trigger(window, "ClearAllData1");
    EXPECT_EQ(LogDirectoryShown(window), logs.Path());
    EXPECT_EQ(BoxText(window, "M_FileCount"), QStringLiteral("3"));
    EXPECT_EQ(BoxText(window, "M_Total_IPAddresses"), QStringLiteral("0"));
    EXPECT_EQ(BoxText(window, "M_CheaterCount"), QStringLiteral("0"));
    EXPECT_EQ(window.findChild<QProgressBar*>("ProgressBar1")->value(), 0);
    EXPECT_EQ(window.findChild<QProgressBar*>("ProgressBar2")->value(), 0);
    EXPECT_EQ(window.Store().PlayerCount(), 0);
    EXPECT_TRUE(window.Store().Players.empty());
    EXPECT_TRUE(window.Store().Cheaters.empty());
    EXPECT_TRUE(window.Store().ImportedCheaters.empty());
    // Clear All Data empties the tables but keeps the chosen log directory.
    EXPECT_EQ(window.Store().LogDirectory, logs.Path());
}

// What the chooser looked like while it was open.
struct ChooserSeen {
    // What the chooser showed: its title, InitialDirectory, and SelectedDirectory at show and
    // after the list was moved.
    QString title;
    QString initial;
    QString selectedAtShow;
    QString selectedAfterMove;
};

// Moves the chooser's list to directory, then presses button ("B_select", "B_Exit") or,
// with nullptr, closes the window.
ModalAnswers::Step UseChooser(const QString& directory, const char* button, ChooserSeen* seen) {
    // directory is copied into the lambda, while button and seen are pointers that must stay valid
    // until the step runs.
    return [=](QWidget* modal) {
        auto* chooser = qobject_cast<TFrm_Directory*>(modal);
        ASSERT_NE(chooser, nullptr) << modal->metaObject()->className();
        seen->title = chooser->windowTitle();
        seen->initial = chooser->InitialDirectory;
        seen->selectedAtShow = chooser->SelectedDirectory;
        auto* list = chooser->findChild<QTreeView*>(QStringLiteral("DirectoryListBox1"));
        ASSERT_NE(list, nullptr);
        auto* model = qobject_cast<QFileSystemModel*>(list->model());
        ASSERT_NE(model, nullptr);
        // Making the directory's model index current is what moves the list, and SelectedDirectory
        // is read again after that.
        list->setCurrentIndex(model->index(directory));
        seen->selectedAfterMove = chooser->SelectedDirectory;
        if (button == nullptr) {
            chooser->close();
        } else {
            chooser->findChild<QPushButton*>(QString::fromLatin1(button))->click();
        }
    };
}

TEST(MainWindow, ChangeDirectoryTakesTheChoiceOnSelectOnly) {
    struct Case {
        const char* how;
        const char* button;
        bool toRoot;
        bool changes;
    };
    // toRoot moves the list to "/" instead of the other TempDir. changes says whether the stored
    // directory should become the target.
    const Case cases[] = {
        {"Select", "B_select", false, true},
        {"Exit", "B_Exit", false, false},
        {"close box", nullptr, false, false},
        {"Select the root", "B_select", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        TempDir start;
        TempDir other;
        WriteFile(start / "a.log", "x\r\n");
        WriteFile(start / "b.log", "x\r\n");
        WriteFile(other / "c.log", "x\r\n");
        const QString startShown = app::PathToQt(start.Path());
        // The target has no trailing slash, matching SelectedDirectory's form, or is "/" for the
        // root.
        const QString target =
            c.toRoot ? QStringLiteral("/") : app::PathToQt(other.Path()).chopped(1);

        MainWindow window;
        window.Store().LogDirectory = start.Path();
        Trigger(window, "ClearAllData1");
        ChooserSeen seen;
        ModalAnswers answers({UseChooser(target, c.button, &seen)});
        // A file added while the chooser is open shows that the list is rebuilt.
        WriteFile(start / "d.log", "x\r\n");
        window.findChild<QPushButton*>("B_ChangeDirectory")->click();

        EXPECT_TRUE(answers.AllAnswered());
        EXPECT_TRUE(answers.Unexpected().isEmpty())
            << answers.Unexpected().join("\n").toStdString();
        EXPECT_EQ(seen.title, QStringLiteral("Select Log Directory"));
        EXPECT_EQ(seen.initial, startShown);
        // At show, SelectedDirectory is InitialDirectory without its trailing slash.
        EXPECT_EQ(seen.selectedAtShow, startShown.chopped(1));
        EXPECT_EQ(seen.selectedAfterMove, target);

        const std::string expected =
            !c.changes ? start.Path() : app::PathFromQt(target) + "/"; // the root gives "//"
        EXPECT_EQ(window.Store().LogDirectory, expected);
        EXPECT_EQ(LogDirectoryShown(window), expected);
        // The root's file count depends on the machine, so it is checked only for the TempDir
        // targets, where c.log alone gives 1.
        if (!c.toRoot) {
            EXPECT_EQ(BoxText(window, "M_FileCount"),
                      c.changes ? QStringLiteral("1") : QStringLiteral("3"));
        }
        // The Change Directory button is enabled again once the chooser has closed.
        EXPECT_TRUE(window.findChild<QPushButton*>("B_ChangeDirectory")->isEnabled());
    }
}

TEST(MainWindow, SelectWithoutMovingKeepsTheDirectory) {
    TempDir start;
    MainWindow window;
    window.Store().LogDirectory = start.Path();
    ModalAnswers answers({[](QWidget* modal) {
        modal->findChild<QPushButton*>(QStringLiteral("B_select"))->click();
    }});
    window.findChild<QPushButton*>("B_ChangeDirectory")->click();
    EXPECT_TRUE(answers.AllAnswered());
    // Select with the list unmoved stores the same path, trailing slash included.
    EXPECT_EQ(window.Store().LogDirectory, start.Path());
}

TEST(MainWindow, ItemsWithoutACommandChangeNothing) {
    TempDir logs;
    WriteFile(logs / "a.log", "x\r\n");
    MainWindow window;
    window.Store().LogDirectory = logs.Path();
    Trigger(window, "ClearAllData1");
    window.WindowHost().Show(Shown::PlayerCount, "5");
    window.WindowHost().Show(Shown::CheaterCount, "2");
    window.Store().Players.Add({});
    // Each value set here would change under a recount or a clear: the boxes would show 2, 0 and
    // 0, and the table would be empty.
    WriteFile(logs / "b.log", "x\r\n"); // a recount would show 2

    for (const char* item : {"CreateDefensivePlayerList1", "CreateGeneralPlayerList1"}) {
        SCOPED_TRACE(item);
        // With no steps given, any modal the item opens is recorded in Unexpected.
        ModalAnswers answers({});
        Trigger(window, item);
        // Runs pending events so that work queued by the item has happened before the checks.
        QCoreApplication::processEvents();
        EXPECT_TRUE(answers.Unexpected().isEmpty())
            << answers.Unexpected().join("\n").toStdString();
        EXPECT_EQ(LogDirectoryShown(window), logs.Path());
        EXPECT_EQ(BoxText(window, "M_FileCount"), QStringLiteral("1"));
        EXPECT_EQ(BoxText(window, "M_Total_IPAddresses"), QStringLiteral("5"));
        EXPECT_EQ(BoxText(window, "M_CheaterCount"), QStringLiteral("2"));
        EXPECT_EQ(window.Store().Players.size(), 1u);
        // The menu bar is still enabled after the item runs.
        EXPECT_TRUE(window.menuBar()->isEnabled());
    }
}

} // namespace
} // namespace tovra::testing
