// Commands started from the menu of the real window, their file dialogs and the
// "create a new file?" question answered as a user would.
#include "commands/Commands.h"
#include "ModalAnswers.h"
#include "app/MainWindow.h"
#include "support/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace tovra::testing {
namespace {

using app::MainWindow;

// Reads the text of the line edit with this object name, which is where the commands leave their
// counts.
QString BoxText(MainWindow& window, const char* name) {
    return window.findChild<QLineEdit*>(QString::fromLatin1(name))->text();
}

// Fires the menu item with this object name as a click on the menu would. ASSERT_NE inside a void
// helper only returns from the helper, so a missing item is recorded as a failure and the calling
// test goes on.
void Trigger(MainWindow& window, const char* item) {
    auto* action = window.findChild<QAction*>(QString::fromLatin1(item));
    ASSERT_NE(action, nullptr) << item;
    action->trigger();
}

// Used after a scripted command. It checks that every queued step was used, which shows each
// expected dialog opened, and that no modal window appeared without a step; any unexpected ones
// are printed one per line.
void ExpectAllAnswered(const ModalAnswers& answers) {
    EXPECT_TRUE(answers.AllAnswered()) << "a scripted window never opened";
    EXPECT_TRUE(answers.Unexpected().isEmpty())
        << answers.Unexpected().join(QStringLiteral("\n")).toStdString();
}

// A window whose log directory is logs, listed as at start-up.
void UseLogDirectory(MainWindow& window, const TempDir& logs) {
    // The store's path is set first and Clear All Data is triggered after it, so the directory the
    // window then shows and counts is the new one; the tooltip test shows the box following the
    // store only after this trigger.
    window.Store().LogDirectory = logs.Path();
    Trigger(window, "ClearAllData1");
}

// Records whether the menu, "Change Directory" or the close box were usable while a
// step ran.
ModalAnswers::Step NotingControls(MainWindow& window, bool* usable, ModalAnswers::Step step) {
    // The lambda holds the window by reference, so the window must outlive the step. The check
    // runs before the wrapped step answers the dialog, so it sees the state while the command is
    // still waiting. A close() that succeeds counts the close box as usable, so if any one of the
    // three answers true, the test's expectation fails.
    return [&window, usable, step](QWidget* modal) {
        *usable = window.menuBar()->isEnabled() ||
                  window.findChild<QPushButton*>("B_ChangeDirectory")->isEnabled() ||
                  window.close();
        step(modal);
    };
}

TEST(Commands, ParseLogFilesWritesThePlayerListAndShowsTheCounts) {
    TempDir logs;
    TempDir out;
    WriteFile(logs / "server.log", "[ZKs] Zed] Client IP 10.0.0.7:7777\r\n"
                                   "Log: Bob] Client IP 192.168.1.20:7777\r\n"
                                   "[Cheat Package] Kilo, 192.168.1.20:7777, Pack: Aimbot.u\r\n"
                                   "[ZKs] Zed] Client IP 10.0.0.7:7777\r\n");
    MainWindow window;
    UseLogDirectory(window, logs);

    // This starts true, so the expectation below fails unless the step really ran and found every
    // control blocked.
    bool usableDuringRun = true;
    QString title;
    QStringList filters;
    // The steps are taken in order: first the save dialog for the new player list, then "Yes" to
    // the question whether to create the file.
    ModalAnswers answers({NotingControls(window, &usableDuringRun,
                                         ChooseFile(out / "players.log", &title, &filters)),
                          ClickButton(QMessageBox::Yes)});
    // The checks below run straight after trigger, so the whole parse, dialogs included, must be
    // done when it returns.
    Trigger(window, "ParseZAKMLogs1");

    ExpectAllAnswered(answers);
    EXPECT_EQ(title, QStringLiteral("Select the New Player List File file"));
    EXPECT_EQ(filters, QStringList{QStringLiteral("Log files (*.log *.LOG)")});
    EXPECT_FALSE(usableDuringRun);
    // After the run the menu and "Change Directory" are usable again, and Busy is cleared.
    EXPECT_TRUE(window.menuBar()->isEnabled());
    EXPECT_TRUE(window.findChild<QPushButton*>("B_ChangeDirectory")->isEnabled());
    EXPECT_FALSE(window.Busy());

    // Cheaters come first, with padded columns, then a blank line and the players header with its
    // trailing colon. Every line ends in CRLF.
    EXPECT_EQ(ReadFile(out / "players.log"), "**********Cheaters**********\r\n"
                                             "192.168.1.20    Name: Kilo                    "
                                             "CheatType: [Cheat Package]Aimbot.u\r\n"
                                             "\r\n"
                                             "**********Players**********:\r\n"
                                             "10.0.0.7 Zed \r\n"
                                             "192.168.1.20 Bob \r\n");
    // One log file was read, 2 distinct addresses were found (Zed's repeat is not counted), and
    // there is 1 cheater.
    EXPECT_EQ(BoxText(window, "M_FileCount"), QStringLiteral("1"));
    EXPECT_EQ(BoxText(window, "M_Total_IPAddresses"), QStringLiteral("2"));
    EXPECT_EQ(BoxText(window, "M_CheaterCount"), QStringLiteral("1"));
    const auto* files = window.findChild<QProgressBar*>("ProgressBar1");
    // The first bar stops at its own maximum, while the second always ends at 100.
    EXPECT_EQ(files->value(), files->maximum());
    EXPECT_EQ(window.findChild<QProgressBar*>("ProgressBar2")->value(), 100);
}

TEST(Commands, ImportAsksForTheListUnderTheBusyCursorThenShowsTheCounts) {
    TempDir dir;
    WriteFile(dir / "in.log", "**********Cheaters**********\r\n"
                              "10.0.0.7        Name: Vex                     CheatType: TYPE-A\r\n"
                              "\r\n**********Players**********:\r\n"
                              "10.0.0.7 Vex \r\n"
                              "10.0.0.8 \r\n");
    MainWindow window;
    UseLogDirectory(window, dir);

    QString title;
    QStringList filters;
    bool busyAtDialog = false;
    bool busyAtMessage = false;
    QString caption;
    // The command counts as busy only while an override cursor is set and its shape is the wait
    // cursor.
    const auto busy = [] {
        return QApplication::overrideCursor() != nullptr &&
               QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    };
    const ModalAnswers::Step choose = ChooseFile(dir / "in.log", &title, &filters);
    const ModalAnswers::Step ok = ClickButton(QMessageBox::Ok, &caption);
    // Each wrapper records the cursor before it answers, because answering lets the command go on
    // and could restore the cursor.
    ModalAnswers answers({[&](QWidget* modal) {
                              busyAtDialog = busy();
                              choose(modal);
                          },
                          [&](QWidget* modal) {
                              busyAtMessage = busy();
                              ok(modal);
                          }});
    Trigger(window, "ImportPlayerListFile1");

    ExpectAllAnswered(answers);
    EXPECT_EQ(title, QStringLiteral("Select the Existing Player List file"));
    EXPECT_EQ(filters, QStringList{QStringLiteral("Log files (*.log *.LOG)")});
    EXPECT_TRUE(busyAtDialog);
    EXPECT_TRUE(busyAtMessage);
    EXPECT_EQ(caption, QStringLiteral("Information"));
    // Once the import has ended the override cursor is gone again.
    EXPECT_FALSE(busy());
    EXPECT_EQ(BoxText(window, "M_Total_IPAddresses"), QStringLiteral("2"));
    EXPECT_EQ(BoxText(window, "M_CheaterCount"), QStringLiteral("1"));
}

TEST(Commands, ConsoleTimeoutsAndAllCheatsPickTheirMarkers) {
    struct Case {
        const char* item;
        std::string report;
    };
    const Case cases[] = {
        {"GetConsoleTimeouts1", "detail one\r\nAlpha 10.0.0.7; \r\n\r\n"},
        {"AllCheats1", "aimbot\r\nBeta 10.0.0.8; \r\n\r\n"},
    };
    TempDir logs;
    WriteFile(logs / "server.log", "[Console Timeout] Alpha, 10.0.0.7:123, Dir\\Word detail one\r\n"
                                   "[Cheat Package Info] Beta, 10.0.0.8:123, Dir\\Word aimbot\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // A fresh output directory and window for each case, so the listing check below sees only
        // this case's report.
        TempDir out;
        MainWindow window;
        UseLogDirectory(window, logs);
        QString title;
        QStringList filters;
        ModalAnswers answers(
            {ChooseFile(out / "report", &title, &filters), ClickButton(QMessageBox::Yes)});
        Trigger(window, c.item);

        ExpectAllAnswered(answers);
        EXPECT_EQ(title, QStringLiteral("Save Package Info"));
        EXPECT_EQ(filters, QStringList{QStringLiteral("Package Files (*.pkg *.PKG)")});
        EXPECT_EQ(ListNames(out.Path()), "report.pkg\n");
        EXPECT_EQ(ReadFile(out / "report.pkg"), c.report);
    }
}

TEST(Commands, NoToCreatingANewFileCancelsTheSave) {
    TempDir logs;
    TempDir out;
    WriteFile(logs / "server.log", "[Cheat Package Info] Beta, 10.0.0.8:123, Dir\\Word aimbot\r\n");
    MainWindow window;
    UseLogDirectory(window, logs);
    QString question;
    ModalAnswers answers(
        {ChooseFile(out / "report.pkg"), ClickButton(QMessageBox::No, nullptr, &question)});
    Trigger(window, "AllCheats1");

    ExpectAllAnswered(answers);
    EXPECT_TRUE(question.contains(QStringLiteral("report.pkg"))) << question.toStdString();
    // Answering No leaves the output directory empty.
    EXPECT_EQ(ListNames(out.Path()), "");
}

TEST(Commands, AnExistingFileIsReplacedOnlyWhenTheUserConfirms) {
    struct Case {
        const char* name;
        const char* chosen; // ".pkg" is appended to a name without it
        bool replace;
        std::string expected;
    };
    for (const Case& c :
         {Case{"yes", "report.pkg", true, "aimbot\r\nBeta 10.0.0.8; \r\n\r\n"},
          Case{"no, then cancel", "report.pkg", false, "old content"},
          Case{"without its extension, yes", "report", true, "aimbot\r\nBeta 10.0.0.8; \r\n\r\n"},
          Case{"without its extension, no, then cancel", "report", false, "old content"}}) {
        SCOPED_TRACE(c.name);
        TempDir logs;
        TempDir out;
        WriteFile(logs / "server.log",
                  "[Cheat Package Info] Beta, 10.0.0.8:123, Dir\\Word aimbot\r\n");
        WriteFile(out / "report.pkg", "old content");
        MainWindow window;
        UseLogDirectory(window, logs);
        QString caption;
        QString text;
        // This is a deque so that the cancel step can be appended when the replace question is
        // answered No.
        std::deque<ModalAnswers::Step> steps = {
            ChooseFile(out / c.chosen),
            ClickButton(c.replace ? QMessageBox::Yes : QMessageBox::No, &caption, &text)};
        if (!c.replace) {
            steps.push_back(CancelDialog()); // "No" goes back to the file dialog
        }
        ModalAnswers answers(std::move(steps));
        Trigger(window, "AllCheats1");

        ExpectAllAnswered(answers);
        // The question names "report.pkg" even when "report" was chosen, so the extension is added
        // before the file is checked for existence.
        EXPECT_TRUE(text.contains(QStringLiteral("report.pkg"))) << text.toStdString();
        EXPECT_EQ(ReadFile(out / "report.pkg"), c.expected);
        // A single file in both outcomes: no "report" without an extension is ever made.
        EXPECT_EQ(ListNames(out.Path()), "report.pkg\n");
    }
}

TEST(Commands, GetOpenConnectionsReadsTheChosenLogAndWritesTheCounts) {
    TempDir logs;
    TempDir out;
    WriteFile(logs / "server.log", "NetComeGo: Open Alpha 2005 10.0.0.9:123\r\n"
                                   "NetComeGo: Open Alpha 2005 10.0.0.7:124\r\n"
                                   "Alpha 2005 10.0.0.8:123\r\n"
                                   "NetComeGo: Open Beta 2005 10.0.0.9:125\r\n");
    // No log directory is set: the log to read is chosen in its own dialog, before the storage
    // file.
    MainWindow window;
    QString inputTitle;
    QString storageTitle;
    // The input dialog completes a name without extension with "log".
    ModalAnswers answers({ChooseFile(logs / "server", &inputTitle),
                          ChooseFile(out / "conns", &storageTitle), ClickButton(QMessageBox::Yes)});
    Trigger(window, "GetOpenConnections1");

    ExpectAllAnswered(answers);
    EXPECT_EQ(inputTitle, QStringLiteral("Select the Server Log File to parse"));
    EXPECT_EQ(storageTitle, QStringLiteral("Select the Storage file"));
    // The storage name "conns" gains ".log", as the input name did.
    EXPECT_EQ(ListNames(out.Path()), "conns.log\n");
    EXPECT_EQ(ReadFile(out / "conns.log"), "10.0.0.7:1\r\n10.0.0.9:2\r\n");
}

} // namespace
} // namespace tovra::testing
