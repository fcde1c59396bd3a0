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
#include <QFont>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovra::testing {
namespace {

using app::IdentityTableModel;
using app::MainWindow;
using app::ResultsWindow;

const std::string kFixtures = std::string(TOVRA_FIXTURES_DIR) + "/identities/";

void Trigger(MainWindow& window, const char* item) {
    auto* action = window.findChild<QAction*>(QString::fromLatin1(item));
    ASSERT_NE(action, nullptr) << item;
    action->trigger();
}

ResultsWindow& OpenResults(MainWindow& window) {
    Trigger(window, "PlayersAndCheaters1");
    EXPECT_NE(window.Results(), nullptr);
    return *window.Results();
}

void AddPlayer(DataStore& store, const std::string& ip, std::vector<std::string> names) {
    store.Players.Add(PlayerRecord{std::move(names), ip, IPToValue(ip)});
}

// Column 0 of every row of a table, as shown.
QStringList FirstColumn(const IdentityTableModel& model) {
    QStringList cells;
    for (int row = 0; row < model.rowCount(); ++row) {
        cells.append(model.data(model.index(row, 0)).toString());
    }
    return cells;
}

void ExpectAllAnswered(const ModalAnswers& answers) {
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
    EXPECT_EQ(results.Model(0).rowCount(), 0);

    {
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
    window.FileBar().SetOpener([&opened](const QString& location) { opened.append(location); });
    window.FileBar().findChild<QPushButton*>("OpenWrittenFile")->click();
    window.FileBar().findChild<QPushButton*>("ShowWrittenFileFolder")->click();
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
    store.Players.TakeAddedIntoImported(); // the first is imported
    AddPlayer(store, "192.168.1.20", {"Vexy", "Kilo"});
    AddPlayer(store, "10.0.0.9", {"Zed"});
    store.Cheaters.Add({"Kilo", "Aimbot\r\n", "192.168.1.20", IPToValue("192.168.1.20")});
}

TEST(ResultsWindow, ASearchShowsTheIdentityAndEscapeClearsIt) {
    MainWindow window;
    FillSample(window.Store());
    window.RefreshAnswers();
    ResultsWindow& results = OpenResults(window);
    results.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&results));
    EXPECT_EQ(results.Model(0).rowCount(), 3);

    QTest::keyClicks(&results.SearchBox(), QStringLiteral("VEXY"));
    EXPECT_EQ(FirstColumn(results.Model(0)), (QStringList{"10.0.0.7", "192.168.1.20"}));
    EXPECT_EQ(FirstColumn(results.Model(1)), (QStringList{"192.168.1.20"}));
    EXPECT_EQ(results.Model(2).rowCount(), 1);
    const std::string identity = DescribeIdentity(results.CurrentIdentities(), 0);
    EXPECT_EQ(results.Details().toPlainText().toStdString(), identity);
    EXPECT_NE(identity.find("linked by Vexy (2 addresses): 10.0.0.7, 192.168.1.20"),
              std::string::npos);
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
    window.RefreshAnswers();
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
    window.RefreshAnswers();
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

TEST(ResultsWindow, TheResultsStayAcrossAReportUntilTheNextParse) {
    TempDir out;
    MainWindow window;
    window.Store().LogDirectory = kFixtures + "logs/";
    {
        ModalAnswers answers({ChooseFile(kFixtures + "players.log"), ClickButton(QMessageBox::Ok),
                              ChooseFile(out / "players"), ClickButton(QMessageBox::Yes)});
        Trigger(window, "ImportPlayerListFile1");
        Trigger(window, "ParseZAKMLogs1");
        ExpectAllAnswered(answers);
    }
    ResultsWindow& results = OpenResults(window);
    EXPECT_EQ(results.Model(0).rowCount(), 9);
    EXPECT_EQ(results.Model(1).rowCount(), 2);
    // A report empties the cheater table as it starts; the answers stay, also for a
    // window opened afterwards.
    for (const char* report : {"GetAllKeybindInfo1", "AllPackages1"}) {
        ModalAnswers answers({CancelDialog()});
        Trigger(window, report);
        ExpectAllAnswered(answers);
        EXPECT_EQ(window.Store().CheaterCount(), 0);
        EXPECT_EQ(results.Model(0).rowCount(), 9) << report;
        EXPECT_EQ(results.Model(1).rowCount(), 2) << report;
    }
    results.close();
    OpenResults(window);
    EXPECT_EQ(results.Model(1).rowCount(), 2);
    // The next parse replaces them: the reports emptied every table, the imported list
    // too, so only what the logs hold is left.
    {
        ModalAnswers answers({CancelDialog()});
        Trigger(window, "ParseZAKMLogs1");
        ExpectAllAnswered(answers);
    }
    EXPECT_EQ(results.Model(0).rowCount(), 5);
    EXPECT_EQ(results.Model(1).rowCount(), 1);
}

TEST(ResultsWindow, MarksTheRowsThatMatchAndSaysWhenNothingDoes) {
    MainWindow window;
    FillSample(window.Store());
    AddPlayer(window.Store(), "203.0.113.9", {"Nova"});
    window.RefreshAnswers();
    ResultsWindow& results = OpenResults(window);

    // Kilo's address matched; 10.0.0.7 is only shown as part of the identity.
    results.SetSearchText(QStringLiteral("kilo"));
    ASSERT_EQ(FirstColumn(results.Model(0)), (QStringList{"10.0.0.7", "192.168.1.20"}));
    EXPECT_FALSE(results.Model(0).RowMarked(0));
    EXPECT_TRUE(results.Model(0).RowMarked(1));
    EXPECT_TRUE(
        results.Model(0).data(results.Model(0).index(1, 0), Qt::FontRole).value<QFont>().bold());
    EXPECT_TRUE(results.Model(1).RowMarked(0)); // Kilo's finding

    // A partial address matches as a prefix.
    results.SetSearchText(QStringLiteral("203.0.113"));
    EXPECT_EQ(FirstColumn(results.Model(0)), (QStringList{"203.0.113.9"}));
    EXPECT_TRUE(results.Model(0).RowMarked(0));

    // Nothing found: the window says so, and how an address matches.
    struct Miss {
        const char* query;
        const char* says;
    };
    const Miss misses[] = {
        {"nobody", "No player matches \u201Cnobody\u201D."},
        {"203.0.114.9", "No player matches \u201C203.0.114.9\u201D. An address matches whole or "
                        "by its first numbers, as a prefix (203.0.113. or 203.0.113): try "
                        "\u201C203.0.114.\u201D."},
    };
    for (const Miss& miss : misses) {
        results.SetSearchText(QString::fromUtf8(miss.query));
        EXPECT_EQ(results.Model(0).rowCount(), 0);
        EXPECT_TRUE(results.SummaryText().startsWith(QString::fromUtf8(miss.says)))
            << results.SummaryText().toStdString();
    }
}

TEST(ResultsWindow, SelectingAnAddressShowsItsIdentityAtThatAddress) {
    MainWindow window;
    // One identity of ten addresses with ten findings each: its text is longer than the
    // details show at once.
    for (int i = 0; i < 10; ++i) {
        const std::string ip = "10.1.0." + std::to_string(i);
        AddPlayer(window.Store(), ip, {"Ten"});
        for (int f = 0; f < 10; ++f) {
            window.Store().Cheaters.Add(
                {"Ten", "Aimbot" + std::to_string(f) + "\r\n", ip, IPToValue(ip)});
        }
    }
    window.RefreshAnswers();
    ResultsWindow& results = OpenResults(window);
    results.resize(700, 400);
    QTableView& players = results.View(0);
    players.sortByColumn(0, Qt::AscendingOrder);
    for (const int row : {8, 2}) {
        players.selectRow(row);
        const QString address = results.Model(0).data(results.Model(0).index(row, 0)).toString();
        const QTextCursor cursor = results.Details().textCursor();
        EXPECT_TRUE(cursor.block().text().startsWith(QStringLiteral("  ") + address + " "))
            << cursor.block().text().toStdString();
        EXPECT_TRUE(cursor.hasSelection());
        if (row == 8) {
            EXPECT_GT(results.Details().verticalScrollBar()->value(), 0);
        }
    }
}

TEST(ResultsWindow, TablesLetTabGoOnAndTheWindowHasMnemonicsAndStandsBeside) {
    MainWindow window;
    window.show();
    ResultsWindow& results = OpenResults(window);
    for (int tab = 0; tab < 3; ++tab) {
        EXPECT_FALSE(results.View(tab).tabKeyNavigation()) << tab;
    }
    for (const char* button : {"CopyRows", "ExportCsv"}) {
        EXPECT_TRUE(results.findChild<QPushButton*>(button)->text().contains('&')) << button;
    }
    EXPECT_EQ(results.Tabs().tabText(0), QStringLiteral("&Players"));
}

TEST(ResultsWindow, StandsBesideTheMainWindowWhereTheScreenHasRoom) {
    const QRect screen(0, 0, 1920, 1080);
    struct Case {
        QRect main;
        QSize size;
        QRect expected;
        QPoint mainAt;
    };
    const Case cases[] = {
        // right
        {{100, 100, 500, 300}, {900, 600}, {608, 100, 900, 600}, {100, 100}},
        // left
        {{1000, 100, 500, 300}, {900, 600}, {92, 100, 900, 600}, {1000, 100}},
        // neither: the main window to the left edge, this one beside it, narrower
        {{710, 700, 500, 300}, {1500, 600}, {508, 480, 1412, 600}, {0, 700}},
        // larger than the screen: as large as the room beside the main window allows
        {{100, 100, 500, 300}, {2500, 1500}, {508, 0, 1412, 1080}, {0, 100}},
    };
    for (const Case& c : cases) {
        const app::Beside place = app::BesideRect(c.main, c.size, screen);
        EXPECT_EQ(place.other, c.expected) << c.main.x();
        EXPECT_EQ(place.main, c.mainAt) << c.main.x();
    }
    // A small screen: against its right edge, over the main window.
    const app::Beside small = app::BesideRect({200, 0, 500, 300}, {900, 600}, {0, 0, 1024, 768});
    EXPECT_EQ(small.other, QRect(124, 0, 900, 600));
}

TEST(ResultsWindow, ExportCsvAppendsItsExtensionAndAsksAgainAfterAFailedWrite) {
    TempDir out;
    MainWindow window;
    FillSample(window.Store());
    window.RefreshAnswers();
    ResultsWindow& results = OpenResults(window);
    QString informative;
    ModalAnswers answers({ChooseFile(out / "missing/ids"),
                          [&informative](QWidget* modal) {
                              auto* box = qobject_cast<QMessageBox*>(modal);
                              ASSERT_NE(box, nullptr);
                              informative = box->informativeText();
                              box->button(QMessageBox::Ok)->click();
                          },
                          ChooseFile(out / "ids")});
    results.AskAndExportCsv();
    ExpectAllAnswered(answers);
    EXPECT_TRUE(informative.contains(QString::fromStdString(out / "missing/ids.csv")))
        << informative.toStdString();
    EXPECT_TRUE(informative.contains(QStringLiteral("No such file or directory")))
        << informative.toStdString();
    EXPECT_EQ(ReadFile(out / "ids.csv").substr(0, 32), "identity,address,names,findings\r");
    EXPECT_EQ(results.FileBar().FilePath(), QString::fromStdString(out / "ids.csv"));
}

} // namespace
} // namespace tovra::testing
