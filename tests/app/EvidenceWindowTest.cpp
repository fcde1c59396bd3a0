// The results window's evidence: First Seen and Last Seen, the identity's findings and
// sightings with where and when they were read, and "Show in Log".
#include "EventWait.h"
#include "ModalAnswers.h"
#include "app/EvidencePane.h"
#include "app/IdentityModels.h"
#include "app/LogView.h"
#include "app/MainWindow.h"
#include "app/ResultsWindow.h"
#include "evidence/RunEvidence.h"
#include "history/History.h"
#include "support/TempDir.h"
#include "text/IPToValue.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tovra::testing {
namespace {

using app::EvidenceModel;
using app::EvidencePane;
using app::IdentityTableModel;
using app::LogView;
using app::MainWindow;
using app::ResultsWindow;

// The time key LocalTime gives for a day in January 2006, used as the time of each sighting below.
std::int64_t At(int day, int hour, int minute, int second) {
    return LocalTime{2006, 1, day, hour, minute, second}.Key();
}

// One cell of every row of a table, as shown.
QStringList Column(const QAbstractItemModel& model, int column) {
    // Reads the display text of each row, in the model's current order, so a sort shows up in the
    // result.
    QStringList cells;
    for (int row = 0; row < model.rowCount(); ++row) {
        cells.append(model.data(model.index(row, column)).toString());
    }
    return cells;
}

QStringList Rows(const EvidenceModel& model) {
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        rows.append(model.RowText(row));
    }
    return rows;
}

// 10.0.0.7 (imported, with an imported finding) and 192.168.1.20 share Vexy; 10.0.0.9
// stands alone. The last run read Kilo's Aimbot on line 24 of the log, his first
// sighting on line 3 and two more later; Zed before the log's first time stamp.
struct Sample {
    TempDir dir;
    std::string log = dir / "Server-2006-01-14.log";
    std::uint64_t line24 = 0;

    void Fill(DataStore& store) {
        std::string bytes;
        for (int line = 1; line <= 40; ++line) {
            if (line == 24) {
                line24 = bytes.size();
            }
            bytes += "ScriptLog: line " + std::to_string(line) + "\r\n";
        }
        WriteFile(log, bytes);

        store.Players.Add(PlayerRecord{{"Vex", "Vexy"}, "10.0.0.7", IPToValue("10.0.0.7")});
        store.Players.TakeAddedIntoImported();
        store.ImportedCheaters.Add({"Vex", "Wallhack\r\n", "10.0.0.7", 0});
        store.Players.Add(
            PlayerRecord{{"Vexy", "Kilo"}, "192.168.1.20", IPToValue("192.168.1.20")});
        store.Players.Add(PlayerRecord{{"Zed"}, "10.0.0.9", IPToValue("10.0.0.9")});
        store.Cheaters.Add({"Kilo", "Aimbot\r\n", "192.168.1.20", IPToValue("192.168.1.20")});

        auto run = std::make_shared<RunEvidence>();
        run->BeginLog(log, 1, 0);
        auto at = [&](std::uint64_t line, std::int64_t time) {
            run->Current = {0, line, line == 24 ? line24 : line * 10, time};
        };
        // A time of 0 means no time stamp has been read yet, so Zed is shown by file and line
        // only.
        at(2, 0);
        run->Sighting("10.0.0.9", "Zed");
        at(3, At(14, 20, 11, 2));
        run->Sighting("192.168.1.20", "Kilo");
        at(24, At(14, 20, 13, 5));
        // A finding and a sighting of Vexy on the same line, 24, at the same time.
        run->Finding("192.168.1.20", "Aimbot", "Kilo");
        run->Sighting("192.168.1.20", "Vexy");
        at(30, At(14, 21, 0, 0));
        run->Sighting("192.168.1.20", "Kilo");
        run->FlushPending(); // as the end of a parse does
        store.LastRunEvidence = run;
    }
};

ResultsWindow& OpenResults(MainWindow& window) {
    // The results window is read back after the trigger, so the trigger must be what creates it.
    window.findChild<QAction*>(QStringLiteral("PlayersAndCheaters1"))->trigger();
    return *window.Results();
}

TEST(EvidenceWindow, TablesShowFirstAndLastSeenAndSortByTime) {
    Sample sample;
    MainWindow window;
    // With no history path no history is read, so only the run's evidence is shown.
    window.Store().HistoryPath.clear();
    sample.Fill(window.Store());
    window.RefreshAnswers(); // the answers of the tables as a parse run leaves them
    ResultsWindow& results = OpenResults(window);

    IdentityTableModel& players = results.Model(0);
    ASSERT_EQ(players.columnCount(), 7);
    EXPECT_EQ(players.headerData(5, Qt::Horizontal).toString(), QStringLiteral("First Seen"));
    EXPECT_EQ(players.headerData(6, Qt::Horizontal).toString(), QStringLiteral("Last Seen"));
    // By address: 10.0.0.7 (nothing read), 10.0.0.9 (before any time stamp), 192.168.1.20.
    EXPECT_EQ(Column(players, 5),
              (QStringList{"", "Server-2006-01-14.log:2", "2006-01-14 20:11:02"}));
    EXPECT_EQ(Column(players, 6),
              (QStringList{"", "Server-2006-01-14.log:2", "2006-01-14 21:00:00"}));
    EXPECT_EQ(players.data(players.index(2, 5), Qt::ToolTipRole).toString(),
              QStringLiteral("Server-2006-01-14.log:3, 2006-01-14 20:11:02"));

    results.View(0).sortByColumn(6, Qt::DescendingOrder);
    // Descending by Last Seen puts the timed row first, then the row without a time, then the
    // empty one.
    EXPECT_EQ(Column(players, 0), (QStringList{"192.168.1.20", "10.0.0.9", "10.0.0.7"}));
    results.View(0).sortByColumn(5, Qt::AscendingOrder);
    // Ascending by First Seen puts the empty row first, then the untimed one, then the timed one.
    EXPECT_EQ(Column(players, 0), (QStringList{"10.0.0.7", "10.0.0.9", "192.168.1.20"}));

    IdentityTableModel& cheaters = results.Model(1);
    ASSERT_EQ(cheaters.columnCount(), 6);
    results.View(1).sortByColumn(0, Qt::AscendingOrder);
    EXPECT_EQ(Column(cheaters, 3), (QStringList{"imported", "found"}));
    EXPECT_EQ(Column(cheaters, 4), (QStringList{"", "2006-01-14 20:13:05"}));

    IdentityTableModel& identities = results.Model(2);
    ASSERT_EQ(identities.columnCount(), 7);
    EXPECT_EQ(Column(identities, 5),
              (QStringList{"2006-01-14 20:11:02", "Server-2006-01-14.log:2"}));
    EXPECT_EQ(Column(identities, 6),
              (QStringList{"2006-01-14 21:00:00", "Server-2006-01-14.log:2"}));
}

// The history's evidence is read on a thread of its own: the window shows the run's at
// once, and the history's when it has come.
TEST(EvidenceWindow, TheHistorysEvidenceComesFromAThreadOfItsOwn) {
    Sample sample;
    MainWindow window;
    sample.Fill(window.Store());
    // The history holds an older sighting of Zed, from another log.
    window.Store().HistoryPath = sample.dir / "history.sqlite3";
    {
        RunEvidence older;
        older.BeginLog(sample.dir / "Server-2006-01-01.log", 2, 0);
        older.Current = {0, 7, 70, At(1, 9, 0, 0)};
        older.Sighting("10.0.0.9", "Zed");
        older.EndLog(0, 100);
        std::string error;
        auto history = History::Open(window.Store().HistoryPath, History::Mode::ReadWrite, &error);
        ASSERT_TRUE(history) << error;
        ASSERT_TRUE(history->Write(older, &error)) << error;
    }
    window.RefreshAnswers();
    ResultsWindow& results = OpenResults(window);
    IdentityTableModel& players = results.Model(0);
    // By address: 10.0.0.7, 10.0.0.9, 192.168.1.20; nothing of the history yet.
    EXPECT_TRUE(results.LoadingEvidence());
    EXPECT_EQ(Column(players, 5)[1], QStringLiteral("Server-2006-01-14.log:2"));
    // WaitUntil pumps events for up to its 8 s default, until the loaded evidence has arrived.
    ASSERT_TRUE(WaitUntil([&] { return !results.LoadingEvidence(); }));
    // The history's earlier sighting becomes First Seen, while Last Seen stays the run's line.
    EXPECT_EQ(Column(players, 5)[1], QStringLiteral("2006-01-01 09:00:00"));
    EXPECT_EQ(Column(players, 6)[1], QStringLiteral("Server-2006-01-14.log:2"));
    EXPECT_EQ(Column(players, 5)[2], QStringLiteral("2006-01-14 20:11:02"));

    // A refresh before the thread is done shows the latest only.
    window.RefreshAnswers();
    window.Store().HistoryPath.clear();
    window.RefreshAnswers();
    EXPECT_FALSE(results.LoadingEvidence());
    for (int wait = 0; wait < 50; ++wait) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(Column(players, 5)[1], QStringLiteral("Server-2006-01-14.log:2"));
}

TEST(EvidenceWindow, TheIdentityListsItsEvidenceAndShowsItInTheLog) {
    Sample sample;
    MainWindow window;
    window.Store().HistoryPath.clear();
    sample.Fill(window.Store());
    window.RefreshAnswers(); // the answers of the tables as a parse run leaves them
    ResultsWindow& results = OpenResults(window);
    // Sorting by address puts Kilo's Aimbot in row 1 of the cheaters table.
    results.View(1).sortByColumn(0, Qt::AscendingOrder);
    results.View(1).selectRow(1); // Kilo's Aimbot
    results.Tabs().setCurrentIndex(1);

    EvidencePane& pane = results.Evidence();
    const QStringList expected = {
        "Finding: Wallhack\t10.0.0.7\tVex\t\timported\timported",
        "Finding: Aimbot\t192.168.1.20\tKilo\t\tServer-2006-01-14.log:24, 2006-01-14 20:13:05\t"
        "Server-2006-01-14.log:24, 2006-01-14 20:13:05",
        "Seen\t10.0.0.7\tVex\t\tnot recorded\tnot recorded",
        "Seen\t10.0.0.7\tVexy\t\tnot recorded\tnot recorded",
        "Seen\t192.168.1.20\tVexy\t1\tServer-2006-01-14.log:24, 2006-01-14 20:13:05\t"
        "Server-2006-01-14.log:24, 2006-01-14 20:13:05",
        "Seen\t192.168.1.20\tKilo\t2\tServer-2006-01-14.log:3, 2006-01-14 20:11:02\t"
        "Server-2006-01-14.log:30, 2006-01-14 21:00:00",
    };
    EXPECT_EQ(Rows(pane.Model()), expected);

    // The first row with evidence is chosen: the Aimbot, on line 24.
    EXPECT_EQ(pane.Table().currentIndex().row(), 1);
    ASSERT_TRUE(pane.ShowInLogButton().isEnabled());
    pane.ShowInLogButton().click();
    LogView* view = nullptr;
    // The button opens the log in a top-level view; the loop takes the visible one.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* candidate = qobject_cast<LogView*>(widget); candidate && candidate->isVisible()) {
            view = candidate;
        }
    }
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Heading().toStdString(), sample.log + ", line 24");
    const int marked = view->Model().MarkedRow();
    ASSERT_GE(marked, 0);
    EXPECT_EQ(view->Model().Text(marked), QStringLiteral("ScriptLog: line 24"));
    EXPECT_EQ(view->Model().Text(marked - 1), QStringLiteral("ScriptLog: line 23"));
    view->close();

    // An imported finding has nothing to show; Last Seen opens the last sighting.
    pane.Table().setCurrentIndex(pane.Model().index(0, EvidenceModel::FirstColumn));
    EXPECT_FALSE(pane.ShowInLogButton().isEnabled());
    EXPECT_FALSE(pane.ShowInLog());
    std::vector<std::uint64_t> opened;
    // From here on, the opener only records the line asked for, and no view is opened.
    pane.SetOpener([&opened](const Evidence& evidence) { opened.push_back(evidence.Line); });
    pane.Table().setCurrentIndex(pane.Model().index(5, EvidenceModel::LastColumn));
    EXPECT_TRUE(pane.ShowInLogButton().isEnabled());
    EXPECT_TRUE(pane.ShowInLog());
    pane.Table().setCurrentIndex(pane.Model().index(5, EvidenceModel::NameColumn));
    EXPECT_TRUE(pane.ShowInLog());
    EXPECT_EQ(opened, (std::vector<std::uint64_t>{30, 3}));
}

} // namespace
} // namespace tovra::testing

namespace tovra::testing {
namespace {

// The whole way: the window's parse run reads a log, the results window shows where,
// and the log view opens at that line.
TEST(EvidenceWindow, AParseRunsEvidenceOpensAtItsLine) {
    TempDir logs;
    TempDir out;
    const std::string log = logs / "Server-2006-01-14.log";
    const std::string cheat = "[Cheat Package] Kilo, 192.168.1.20:7777, Pack: Aimbot.u";
    WriteFile(log, "Log: Log file open, 01/14/06 20:11:02\r\n"
                   "Log: Kilo] Client IP 192.168.1.20:7777\r\n"
                   "NetComeGo: Open DM-Deck16][ 01/14/06 20:13:05 192.168.1.20:7778\r\n" +
                       cheat + "\r\n");
    MainWindow window;
    // The parse reads the directory set in the store, without the recount that Clear All Data
    // would do.
    window.Store().LogDirectory = logs.Path();
    // The results window is opened before the parse, so its tables must update when the run ends.
    ResultsWindow& results = OpenResults(window);
    {
        ModalAnswers answers({ChooseFile(out / "players"), ClickButton(QMessageBox::Yes)});
        window.findChild<QAction*>(QStringLiteral("ParseZAKMLogs1"))->trigger();
        EXPECT_TRUE(answers.AllAnswered());
    }
    ASSERT_EQ(results.Model(1).rowCount(), 1);
    EXPECT_EQ(results.Model(1).data(results.Model(1).index(0, 4)).toString(),
              QStringLiteral("2006-01-14 20:13:05"));
    EXPECT_EQ(results.Model(0).data(results.Model(0).index(0, 5)).toString(),
              QStringLiteral("2006-01-14 20:11:02"));

    results.Tabs().setCurrentIndex(1);
    results.View(1).selectRow(0);
    EvidencePane& pane = results.Evidence();
    ASSERT_GE(pane.Model().rowCount(), 2);
    EXPECT_EQ(pane.Model().data(pane.Model().index(0, EvidenceModel::FirstColumn)).toString(),
              QStringLiteral("Server-2006-01-14.log:4, 2006-01-14 20:13:05"));
    EXPECT_EQ(pane.Model().data(pane.Model().index(1, EvidenceModel::FirstColumn)).toString(),
              QStringLiteral("Server-2006-01-14.log:2, 2006-01-14 20:11:02"));

    std::vector<Evidence> opened;
    pane.SetOpener([&opened](const Evidence& evidence) { opened.push_back(evidence); });
    // Nothing is chosen in the pane here, so ShowInLog opens the row the pane picked itself: the
    // finding.
    ASSERT_TRUE(pane.ShowInLog());
    ASSERT_EQ(opened.size(), 1u);
    LogView view;
    // The view is opened straight from the evidence's file, byte offset and line number.
    ASSERT_TRUE(view.Open(opened[0].File, opened[0].Offset, opened[0].Line));
    const int marked = view.Model().MarkedRow();
    // Row 3 counts from zero, so it is the log's fourth line; Number is 4, counted from one.
    ASSERT_EQ(marked, 3);
    EXPECT_EQ(view.Model().Text(marked).toStdString(), cheat);
    EXPECT_EQ(view.Model().Line(marked).Number, 4u);
}

} // namespace
} // namespace tovra::testing
