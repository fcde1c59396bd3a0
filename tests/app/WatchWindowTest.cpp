// View > Watch Log Directory, driven through the real main window offscreen, with real
// files appended to while the watch follows them.
#include "EventWait.h"
#include "ModalAnswers.h"
#include "app/AlertList.h"
#include "app/IdentityModels.h"
#include "app/MainWindow.h"
#include "app/ResultsWindow.h"
#include "app/WindowWatch.h"
#include "support/TempDir.h"

#include <QAction>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTableView>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tovra::testing {
namespace {

using app::MainWindow;
using app::WindowAlert;

// A log with one finding of 10.0.0.7 and a connection from it, there before the watch.
constexpr const char* kStartingLog = "Log: Log file open, 01/15/06 20:13:05\r\n"
                                     "[Cheat Package] Kilo, 10.0.0.7:7777, Pack: Aimbot.u\r\n"
                                     "Log: Kilo] Client IP 10.0.0.7:7777\r\n";

void Settle(int milliseconds) {
    WaitUntil([] { return false; }, milliseconds);
}

void Append(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::app);
    file << bytes;
}

QAction& Item(MainWindow& window, const char* name) {
    auto* action = window.findChild<QAction*>(QString::fromLatin1(name));
    EXPECT_NE(action, nullptr) << name;
    return *action;
}

// Starts the watch on directory and waits until it follows it.
void StartWatching(MainWindow& window, const std::string& directory) {
    window.Store().LogDirectory = directory;
    Item(window, "ClearAllData1").trigger();
    bool following = false;
    const QMetaObject::Connection connection = QObject::connect(
        &window.Watch(), &app::WindowWatch::Following, [&following] { following = true; });
    Item(window, "WatchLogDirectory1").trigger();
    EXPECT_TRUE(window.Watching());
    EXPECT_TRUE(Item(window, "WatchLogDirectory1").isChecked());
    EXPECT_TRUE(WaitUntil([&] { return following; })) << "the watch never followed";
    QObject::disconnect(connection);
}

TEST(WatchWindow, AlertsOfFlaggedJoinsAppearNewestFirstWithTheirEvidence) {
    TempDir logs;
    const std::string log = logs / "Server.log";
    WriteFile(log, kStartingLog);
    ModalAnswers answers({}); // no box expected
    MainWindow window;
    StartWatching(window, logs.Path());
    ASSERT_NE(window.Results(), nullptr);
    app::ResultsWindow& results = *window.Results();
    app::AlertList& alerts = results.Alerts();
    EXPECT_TRUE(alerts.isVisibleTo(&results));
    // No tray offscreen: no notification, and no error either.
    EXPECT_EQ(window.Tray() != nullptr, QSystemTrayIcon::isSystemTrayAvailable());

    // A flagged join written in two pieces, an unflagged one, a second flagged one.
    Append(log, "Log: Kilo2] Client IP 10.0");
    Settle(150);
    Append(log, ".0.7:7777\r\nLog: Bob] Client IP 10.0.0.9:7777\r\n");
    ASSERT_TRUE(WaitUntil([&] { return alerts.Model().rowCount() >= 1; }));
    Append(log, "Log: Kilo3] Client IP 10.0.0.7:7777\r\n");
    ASSERT_TRUE(WaitUntil([&] { return alerts.Model().rowCount() >= 2; }));
    Settle(300);
    ASSERT_EQ(alerts.Model().rowCount(), 2) << "an alert for a line there at the start, or twice";
    EXPECT_EQ(alerts.Model().RowText(0).toStdString(),
              "2006-01-15 20:13:05\tJOIN\tKilo3\t10.0.0.7\tby address\t"
              "[Cheat Package]Aimbot.u\tServer.log:6");
    EXPECT_EQ(alerts.Model().RowText(1).toStdString(),
              "2006-01-15 20:13:05\tJOIN\tKilo2\t10.0.0.7\tby address\t"
              "[Cheat Package]Aimbot.u\tServer.log:4");

    // Show in Log opens the log at the alert's own line.
    WindowAlert opened;
    alerts.SetOpener([&opened](const WindowAlert& alert) { opened = alert; });
    EXPECT_FALSE(alerts.ShowInLogButton().isEnabled());
    alerts.Table().setCurrentIndex(alerts.Model().index(0, 0));
    alerts.ShowInLogButton().click();
    EXPECT_EQ(opened.Path, log);
    EXPECT_EQ(opened.Raised.Line, 6u);
    EXPECT_EQ(ReadFile(log).substr(opened.Offset, 12), "Log: Kilo3] ");
    // Choosing the alert shows its identity.
    EXPECT_TRUE(results.Details().toPlainText().contains(QStringLiteral("Kilo3")));

    // The results window's tables grew with the tables (Bob's address) while watching.
    EXPECT_TRUE(WaitUntil([&] { return results.Model(0).rowCount() == 2; }));
    // So does the evidence the history keeps of the new lines, read again now and then.
    EXPECT_TRUE(WaitUntil(
        [&] { return results.CurrentEvidence().Sighting("10.0.0.7", "Kilo3").has_value(); },
        3 * app::WindowWatch::kEvidenceMilliseconds));
    // The chosen alert's identity stays shown across the refreshes.
    EXPECT_TRUE(results.Details().toPlainText().contains(QStringLiteral("Kilo3")));

    // Unchecking stops the watch: the tables keep what it read, nothing more comes.
    Item(window, "WatchLogDirectory1").trigger();
    EXPECT_FALSE(window.Watching());
    EXPECT_FALSE(Item(window, "WatchLogDirectory1").isChecked());
    EXPECT_EQ(window.Tray(), nullptr);
    Append(log, "Log: Kilo4] Client IP 10.0.0.7:7777\r\n");
    Settle(500);
    EXPECT_EQ(alerts.Model().rowCount(), 2);
    EXPECT_EQ(window.Store().Players.size(), 2u);
    EXPECT_EQ(window.Store().CheaterCount(), 1);
    EXPECT_EQ(window.Answers()->AddressCount(), 2);
    // The evidence of the lines it read went to the history, which the window shows.
    const std::optional<SightingSpan> seen =
        results.CurrentEvidence().Sighting("10.0.0.7", "Kilo3");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->First.Line, 6u);
    EXPECT_TRUE(answers.Unexpected().isEmpty()) << answers.Unexpected().join("\n").toStdString();
}

TEST(WatchWindow, AMenuCommandStopsTheWatchFirstAndSaysSo) {
    TempDir logs;
    const std::string log = logs / "Server.log";
    WriteFile(log, kStartingLog);
    ModalAnswers answers({});
    MainWindow window;
    StartWatching(window, logs.Path());

    Item(window, "ClearAllData1").trigger();
    EXPECT_FALSE(window.Watching());
    EXPECT_FALSE(Item(window, "WatchLogDirectory1").isChecked());
    EXPECT_TRUE(window.statusBar()->currentMessage().contains(QStringLiteral("Stopped watching")))
        << window.statusBar()->currentMessage().toStdString();
    EXPECT_EQ(window.Store().CheaterCount(), 0); // the command ran on the tables

    Append(log, "Log: Kilo2] Client IP 10.0.0.7:7777\r\n");
    Settle(500);
    EXPECT_EQ(window.Results()->Alerts().Model().rowCount(), 0);
    EXPECT_EQ(window.Store().PlayerCount() + window.Store().NewPlayerCount(), 0);
    EXPECT_TRUE(answers.Unexpected().isEmpty()) << answers.Unexpected().join("\n").toStdString();

    // It can be started again, and a new finding is an alert too.
    StartWatching(window, logs.Path());
    Append(log, "[Cheat Package] Kilo, 10.0.0.7:7777, Pack: Wall.u\r\n");
    ASSERT_TRUE(WaitUntil([&] { return window.Results()->Alerts().Model().rowCount() == 1; }));
    EXPECT_EQ(window.Results()->Alerts().Model().RowText(0).toStdString(),
              "2006-01-15 20:13:05\tFINDING\tKilo\t10.0.0.7\t\t"
              "[Cheat Package]Aimbot.u, [Cheat Package]Wall.u\tServer.log:5");
}

TEST(WatchWindow, ADirectoryThatDisappearsStopsTheWatchWithAMessage) {
    TempDir parent;
    const std::string directory = parent / "Logs/";
    std::filesystem::create_directory(directory);
    WriteFile(directory + "Server.log", kStartingLog);
    QString caption;
    QString text;
    ModalAnswers answers({ClickButton(QMessageBox::Ok, &caption, &text)});
    MainWindow window;
    StartWatching(window, directory);

    std::filesystem::remove_all(directory);
    ASSERT_TRUE(WaitUntil([&] { return answers.AllAnswered(); }));
    EXPECT_FALSE(window.Watching());
    EXPECT_FALSE(Item(window, "WatchLogDirectory1").isChecked());
    EXPECT_EQ(caption, QStringLiteral("File Error"));
    EXPECT_EQ(text.toStdString(), "The log directory " + directory +
                                      " is gone (it was removed or renamed): watching it has "
                                      "stopped. Alerts raised before are kept.");
    EXPECT_TRUE(answers.Unexpected().isEmpty()) << answers.Unexpected().join("\n").toStdString();
}

} // namespace
} // namespace tovra::testing
