// The "Players and Cheaters" window, driven through the real main window.
#include "app/ResultsWindow.h"
#include "ModalAnswers.h"
#include "app/IdentityModels.h"
#include "app/MainWindow.h"
#include "app/WrittenFileBar.h"
#include "identities/IdentityText.h"
#include "support/TempDir.h"
#include "text/IPToValue.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovra::testing {
namespace {

using app::IdentityTableModel;
using app::MainWindow;
using app::ResultsWindow;

// TOVRA_FIXTURES_DIR is a macro supplied by the build; the identity fixtures sit under it.
const std::string kFixtures = std::string(TOVRA_FIXTURES_DIR) + "/identities/";

// Menu items are found by object name. The ASSERT only returns from this helper, so the calling
// test goes on after a missing item.
void Trigger(MainWindow& window, const char* item) {
    auto* action = window.findChild<QAction*>(QString::fromLatin1(item));
    ASSERT_NE(action, nullptr) << item;
    action->trigger();
}

// Opens the window from its View menu item and returns the one MainWindow keeps.
ResultsWindow& OpenResults(MainWindow& window) {
    Trigger(window, "PlayersAndCheaters1");
    EXPECT_NE(window.Results(), nullptr);
    return *window.Results();
}

void AddPlayer(DataStore& store, const std::string& ip, std::vector<std::string> names) {
    // IPToValue gives the address's numeric value, which the tables sort by.
    store.Players.Add(PlayerRecord{std::move(names), ip, IPToValue(ip)});
}

// Column 0 of every row of a table, as shown.
QStringList FirstColumn(const IdentityTableModel& model) {
    QStringList cells;
    for (int row = 0; row < model.rowCount(); ++row) {
        // Reads the display role, the text a user sees in that cell.
        cells.append(model.data(model.index(row, 0)).toString());
    }
    return cells;
}

void ExpectAllAnswered(const ModalAnswers& answers) {
    // Both checks are needed: every scripted step was used, and no window opened that had no step.
    EXPECT_TRUE(answers.AllAnswered()) << "a scripted window never opened";
    EXPECT_TRUE(answers.Unexpected().isEmpty())
        << answers.Unexpected().join(QStringLiteral("\n")).toStdString();
}

TEST(ResultsWindow, OpensFromTheViewMenuWithoutBlockingAndFollowsEachCommand) {
    TempDir out;
    MainWindow window;
    window.Store().LogDirectory = kFixtures + "logs/";
    Trigger(window, "ClearAllData1");
    ResultsWindow& results = OpenResults(window);
    EXPECT_TRUE(results.isVisible());
    EXPECT_FALSE(results.isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Model 0 lists players, 1 cheaters and 2 identities, as the tests below use them.
    EXPECT_EQ(results.Model(0).rowCount(), 0);

    {
        // Each block's ModalAnswers is destroyed at the closing brace, so its timer stops before
        // the next command's windows appear.
        ModalAnswers answers({ChooseFile(kFixtures + "players.log"), ClickButton(QMessageBox::Ok)});
        Trigger(window, "ImportPlayerListFile1");
        ExpectAllAnswered(answers);
    }
    EXPECT_EQ(FirstColumn(results.Model(0)),
              (QStringList{"10.0.0.7", "10.0.0.8", "10.0.0.50", "10.2.2.2"}));
    EXPECT_EQ(results.Model(1).rowCount(), 1);
    // Nothing was written, so nothing is offered.
    EXPECT_FALSE(window.statusBar()->isVisibleTo(&window));

    {
        // The file chosen has no extension; the written list is checked below as players.log.
        ModalAnswers answers({ChooseFile(out / "players"), ClickButton(QMessageBox::Yes)});
        Trigger(window, "ParseZAKMLogs1");
        ExpectAllAnswered(answers);
    }
    EXPECT_EQ(results.Model(0).rowCount(), 9);
    EXPECT_EQ(results.Model(1).rowCount(), 2);

    // The main window says where the list went and offers it, without asking.
    EXPECT_TRUE(window.statusBar()->isVisibleTo(&window));
    EXPECT_EQ(window.FileBar().FilePath(), QString::fromStdString(out / "players.log"));
    EXPECT_EQ(window.centralWidget()->size(), QSize(485, 282));
    QStringList opened;
    // The opener is replaced, so the buttons record where they would open instead of launching
    // anything.
    window.FileBar().SetOpener([&opened](const QString& location) { opened.append(location); });
    window.FileBar().findChild<QPushButton*>("OpenWrittenFile")->click();
    window.FileBar().findChild<QPushButton*>("ShowWrittenFileFolder")->click();
    // out.Path() ends with a separator, and chopped(1) drops it to match the folder the button
    // passes.
    const QString folder = QString::fromStdString(out.Path()).chopped(1);
    EXPECT_EQ(opened, (QStringList{window.FileBar().FilePath(), folder}));
    window.FileBar().findChild<QPushButton*>("CloseWrittenFileBar")->click();
    EXPECT_FALSE(window.statusBar()->isVisibleTo(&window));

    Trigger(window, "ClearAllData1");
    EXPECT_EQ(results.Model(0).rowCount(), 0);
}

// 10.0.0.7 and 192.168.1.20 share Vexy; 192.168.1.20 is a cheater.
void FillSample(DataStore& store) {
    AddPlayer(store, "10.0.0.7", {"Vex Vexy"});
    // Moves the players added so far into the imported ones, so only the first record counts as
    // imported.
    store.Players.TakeAddedIntoImported(); // the first is imported
    AddPlayer(store, "192.168.1.20", {"Vexy", "Kilo"});
    AddPlayer(store, "10.0.0.9", {"Zed"});
    store.Cheaters.Add({"Kilo", "Aimbot\r\n", "192.168.1.20", IPToValue("192.168.1.20")});
}

TEST(ResultsWindow, ASearchShowsTheIdentityAndEscapeClearsIt) {
    MainWindow window;
    FillSample(window.Store());
    ResultsWindow& results = OpenResults(window);
    results.activateWindow();
    // Keyboard input needs the window active; without it the key clicks below would reach no
    // focused widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&results));
    EXPECT_EQ(results.Model(0).rowCount(), 3);

    // The search is typed in upper case and still matches "Vexy", so it ignores case. Both
    // addresses sharing that name form one identity in model 2.
    QTest::keyClicks(&results.SearchBox(), QStringLiteral("VEXY"));
    EXPECT_EQ(FirstColumn(results.Model(0)), (QStringList{"10.0.0.7", "192.168.1.20"}));
    EXPECT_EQ(FirstColumn(results.Model(1)), (QStringList{"192.168.1.20"}));
    EXPECT_EQ(results.Model(2).rowCount(), 1);
    const std::string identity = DescribeIdentity(results.CurrentIdentities(), 0);
    EXPECT_EQ(results.Details().toPlainText().toStdString(), identity);
    EXPECT_NE(identity.find("linked by Vexy: 10.0.0.7, 192.168.1.20"), std::string::npos);
    EXPECT_NE(identity.find("Kilo: Aimbot (found)"), std::string::npos);

    // Escape clears the search; Ctrl+F comes back to it.
    results.View(0).setFocus();
    QTest::keyClick(&results.View(0), Qt::Key_Escape);
    EXPECT_EQ(results.SearchBox().text(), QString());
    EXPECT_EQ(results.Model(0).rowCount(), 3);
    QTest::keyClick(&results.View(0), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(results.SearchBox().hasFocus());

    // Selecting a row shows its identity whole.
    QTableView& players = results.View(0);
    players.selectRow(1); // 10.0.0.9, ascending by address
    EXPECT_EQ(results.Details().toPlainText().toStdString(),
              DescribeIdentity(results.CurrentIdentities(), 1));
}

TEST(ResultsWindow, SortingByAddressAndByCountIsNumeric) {
    MainWindow window;
    DataStore& store = window.Store();
    AddPlayer(store, "192.168.1.1", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}); // 10 names
    AddPlayer(store, "10.0.0.1", {"k", "l", "m", "n", "o", "p", "q", "r", "s"});         // 9 names
    for (const char* ip : {"2.0.0.1", "100.0.0.1", "9.0.0.1", "10.0.0.10", "10.0.0.9"}) {
        AddPlayer(store, ip, {std::string("P") + ip});
    }
    ResultsWindow& results = OpenResults(window);
    QTableView& players = results.View(0);

    players.sortByColumn(0, Qt::DescendingOrder);
    const QStringList ascending = {"2.0.0.1",   "9.0.0.1",   "10.0.0.1",   "10.0.0.9",
                                   "10.0.0.10", "100.0.0.1", "192.168.1.1"};
    QStringList descending(ascending.rbegin(), ascending.rend());
    EXPECT_EQ(FirstColumn(results.Model(0)), descending);
    players.sortByColumn(0, Qt::AscendingOrder);
    EXPECT_EQ(FirstColumn(results.Model(0)), ascending);

    players.sortByColumn(2, Qt::DescendingOrder);
    // Column 2 holds the number of names, so the 10-name and 9-name players lead when sorted
    // descending.
    EXPECT_EQ(FirstColumn(results.Model(0)).mid(0, 2), (QStringList{"192.168.1.1", "10.0.0.1"}));

    // The identities sort by their addresses' values too.
    results.View(2).sortByColumn(2, Qt::AscendingOrder);
    QStringList identities;
    for (int row = 0; row < results.Model(2).rowCount(); ++row) {
        identities.append(results.Model(2).data(results.Model(2).index(row, 2)).toString());
    }
    EXPECT_EQ(identities, ascending);
}

TEST(ResultsWindow, CopiesSelectedRowsAndExportsTheIdentitiesShown) {
    TempDir out;
    MainWindow window;
    FillSample(window.Store());
    ResultsWindow& results = OpenResults(window);
    QTableView& players = results.View(0);
    players.selectRow(0);
    players.selectionModel()->select(results.Model(0).index(2, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QString expected = "Address\tNames\tNumber of Names\tIdentity\tCheater\n"
                             "10.0.0.7\tVex, Vexy\t2\t1\tlinked\n"
                             "192.168.1.20\tVexy, Kilo\t2\t1\tyes\n";
    EXPECT_EQ(results.SelectedRowsText(), expected);
    results.findChild<QPushButton*>("CopyRows")->click();
    EXPECT_EQ(QApplication::clipboard()->text(), expected);
    // The clipboard is cleared so the Ctrl+C check below proves the shortcut copied again.
    QApplication::clipboard()->clear();
    results.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&results));
    players.setFocus();
    QTest::keyClick(&players, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), expected);

    results.SetSearchText(QStringLiteral("zed"));
    ASSERT_TRUE(results.ExportCsv(QString::fromStdString(out / "ids.csv")));
    EXPECT_EQ(ReadFile(out / "ids.csv"), "identity,address,names,findings\r\n"
                                         "2,10.0.0.9,Zed,\r\n");
    EXPECT_TRUE(results.FileBar().isVisible());
    EXPECT_EQ(results.FileBar().FilePath(), QString::fromStdString(out / "ids.csv"));
}

} // namespace
} // namespace tovra::testing
