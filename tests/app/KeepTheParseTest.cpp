// What the window keeps for the admin: a parse whose list cannot be written, the
// folders its dialogs start in, and the directory it starts in.
#include "ModalAnswers.h"
#include "app/Directory.h"
#include "app/MainWindow.h"
#include "app/QtHost.h"
#include "support/TempDir.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace tovra::testing {
namespace {

using app::MainWindow;

// Drives the main window's Parse Log Files and Get Open Connections items and its directory
// chooser offscreen, and calls app::QtHost::SaveFolder and app::StartDirectory directly. Modals
// are answered by ModalAnswers steps, listed in the order the window is expected to open them.
// ReadBox and ChooseFrom copy what a modal showed into strings the test declares before the
// ModalAnswers scope, so the checks after that scope read them. The first test runs two parses on
// one window in turn, and the second depends on the folder the first wrote into. The last test
// stores a remembered log directory and clears it again before it ends.
const std::string kFixtures = std::string(TOVRA_FIXTURES_DIR) + "/identities/";

// ASSERT_NE in a void helper returns only from this helper, so the calling test goes on after a
// missing item, with the failure recorded.
void Trigger(MainWindow& window, const char* item) {
    auto* action = window.findChild<QAction*>(QString::fromLatin1(item));
    ASSERT_NE(action, nullptr) << item;
    action->trigger();
}

QString BoxText(MainWindow& window, const char* name) {
    return window.findChild<QLineEdit*>(QString::fromLatin1(name))->text();
}

// A message box: its informative text into *informative, then the button.
ModalAnswers::Step ReadBox(int button, QString* text, QString* informative) {
    // The lambda copies the pointers, so the strings they point to must outlive the ModalAnswers
    // that holds this step.
    return [=](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr) << modal->metaObject()->className();
        *text = box->text();
        *informative = box->informativeText();
        // The int is cast back to a QMessageBox::StandardButton such as Ok or Cancel, and the box
        // must offer that button.
        box->button(static_cast<QMessageBox::StandardButton>(button))->click();
    };
}

// A file dialog: the folder it opened in into *folder, then the file chosen.
ModalAnswers::Step ChooseFrom(const std::string& path, QString* folder) {
    return [=](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
        *folder = dialog->directory().absolutePath();
        dialog->selectFile(app::PathToQt(path));
        // The queued call runs accept only after this step returns and control is back in the
        // dialog's event loop, so the selection is in place when the dialog closes.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    };
}

TEST(KeepTheParse, AListThatCannotBeWrittenIsAskedForAgainWithTheTablesUntouched) {
    TempDir out;
    MainWindow window;
    window.Store().LogDirectory = kFixtures + "logs/";
    QString text;
    QString informative;
    QString secondFolder;
    QString thirdFolder;
    // players.log is a folder: the list cannot take its place.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(out / "players.log")));
    {
        // Replace it? Yes; the write fails; the dialog again, in the home folder, where
        // another name is chosen (and created).
        ModalAnswers answers({ChooseFile(out / "players"), ClickButton(QMessageBox::Yes),
                              ReadBox(QMessageBox::Ok, &text, &informative),
                              ChooseFrom(out / "list", &secondFolder),
                              ClickButton(QMessageBox::Yes)});
        // Parses the fixture logs. The cheater and player tables it fills are what the later
        // checks expect to stay unchanged.
        Trigger(window, "ParseZAKMLogs1");
        EXPECT_TRUE(answers.AllAnswered());
        EXPECT_TRUE(answers.Unexpected().isEmpty())
            << answers.Unexpected().join("\n").toStdString();
    }
    // The list's own message, and in view the file and the reason.
    EXPECT_EQ(text, QStringLiteral(
                        "Can't perform one of the following file operations: Open, Seek, Read, "
                        "Close."));
    // The name chosen was "players", and the message names players.log. The list's extension is
    // added to the chosen name, and that path is the directory created above.
    EXPECT_EQ(informative, QStringLiteral("File: %1\nReason: Is a directory\n\nOK chooses another "
                                          "file; Cancel gives up. What was read stays as it is.")
                               .arg(QString::fromStdString(out / "players.log")));
    // After the failed write the dialog opens again in the home folder, not in out where the
    // failing path was.
    EXPECT_EQ(secondFolder, QDir::homePath());
    EXPECT_EQ(window.Store().CheaterCount(), 1);
    EXPECT_EQ(BoxText(window, "M_CheaterCount"), QStringLiteral("1"));
    // The second name was written as list.log and holds a player from the fixtures.
    EXPECT_NE(ReadFile(out / "list.log").find("Kilo"), std::string::npos);

    // Cancel in the box gives up: no dialog again, the tables as they were; the next
    // save dialog starts where the list was written.
    {
        // No failure has come after list.log was written, so this dialog is expected to start in
        // out, and the folder is recorded before players is chosen.
        ModalAnswers answers({ChooseFrom(out / "players", &thirdFolder),
                              ClickButton(QMessageBox::Yes),
                              ReadBox(QMessageBox::Cancel, &text, &informative)});
        Trigger(window, "ParseZAKMLogs1");
        EXPECT_TRUE(answers.AllAnswered());
        EXPECT_TRUE(answers.Unexpected().isEmpty())
            << answers.Unexpected().join("\n").toStdString();
    }
    // out.Path() ends with "/", and chopped(1) drops it to match absolutePath's form.
    EXPECT_EQ(thirdFolder, QString::fromStdString(out.Path()).chopped(1));
    EXPECT_EQ(window.Store().CheaterCount(), 1);
    // After Cancel the five players and one cheater from the first parse are still held.
    EXPECT_EQ(window.Store().Players.size(), 5u);
}

// SaveFolder gives the last folder noted as written, and falls back to the home folder before any
// note and when the noted folder does not exist.
TEST(KeepTheParse, SaveDialogsNeverStartInAFolderThatCannotBeWritten) {
    QWidget parent;
    QLineEdit boxes[4];
    QProgressBar bars[2];
    // The host gets a parent widget, four line edits and two progress bars. Only its folder choice
    // is checked here.
    app::QtHost host(&parent, {&boxes[0], &boxes[1], &boxes[2], &boxes[3]}, {&bars[0], &bars[1]});
    EXPECT_EQ(host.SaveFolder(), QDir::homePath());
    TempDir written;
    host.NoteWrittenFolder(QString::fromStdString(written.Path()));
    EXPECT_EQ(host.SaveFolder(), QString::fromStdString(written.Path()).chopped(1));
    host.NoteWrittenFolder(QStringLiteral("/nonexistent-folder"));
    EXPECT_EQ(host.SaveFolder(), QDir::homePath());
}

TEST(KeepTheParse, TheServerLogIsChosenWithAnOpenDialog) {
    TempDir logs;
    WriteFile(logs / "server.log", "x\r\n");
    MainWindow window;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptSave;
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    QString title;
    ModalAnswers answers({[&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        mode = dialog->acceptMode();
        fileMode = dialog->fileMode();
        title = dialog->windowTitle();
        // Rejecting the dialog ends the command with no file chosen, so nothing is parsed.
        dialog->reject();
    }});
    Trigger(window, "GetOpenConnections1");
    EXPECT_TRUE(answers.AllAnswered());
    EXPECT_EQ(mode, QFileDialog::AcceptOpen);
    EXPECT_EQ(fileMode, QFileDialog::ExistingFile);
    EXPECT_EQ(title, QStringLiteral("Select the Server Log File to parse"));
}

// The cases trace the order of choices. A given directory wins outright. A remembered one is used
// only if it exists, so "/gone-since" falls through. The current directory is used only if it
// holds a log file, and withLogs qualifies by a.LOG in upper case. Otherwise the program's folder
// is returned.
TEST(StartDirectory, CommandLineThenRememberedThenLogsHereThenTheProgramsFolder) {
    TempDir remembered;
    TempDir withLogs;
    TempDir withoutLogs;
    WriteFile(withLogs / "a.LOG", "x\r\n");
    const QString r = QString::fromStdString(remembered.Path());
    const QString l = QString::fromStdString(withLogs.Path());
    const QString n = QString::fromStdString(withoutLogs.Path());
    const QString program = QStringLiteral("/usr/bin");
    struct Case {
        QString given, remembered, current, expected;
    };
    const Case cases[] = {
        {QStringLiteral("/given"), r, l, QStringLiteral("/given")},
        {{}, r, l, r},
        {{}, QStringLiteral("/gone-since"), l, l},
        {{}, {}, l, l},
        {{}, {}, n, program},
        {{}, QStringLiteral("/gone-since"), n, program},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::StartDirectory(c.given, c.remembered, c.current, program), c.expected)
            << c.given.toStdString() << " | " << c.remembered.toStdString() << " | "
            << c.current.toStdString();
    }
}

// A directory chosen in one window is stored, and a later MainWindow starts there unless a
// directory is passed on its command line.
TEST(StartDirectory, TheDirectoryChosenIsWhereTheNextWindowStarts) {
    TempDir chosen;
    WriteFile(chosen / "a.log", "x\r\n");
    {
        MainWindow window;
        ModalAnswers answers({[&chosen](QWidget* modal) {
            auto* path = modal->findChild<QLineEdit*>(QStringLiteral("E_Path"));
            path->setText(QString::fromStdString(chosen.Path()));
            // Enter in the path field chooses, as "Select" does.
            QTest::keyClick(path, Qt::Key_Return);
        }});
        // The chooser runs as a modal from this click, and the step above answers it by typing the
        // path and pressing Return.
        window.findChild<QPushButton*>("B_ChangeDirectory")->click();
        EXPECT_TRUE(answers.AllAnswered());
        // chosen.Path() keeps its trailing slash, and the stored directory matches it exactly.
        EXPECT_EQ(window.Store().LogDirectory, chosen.Path());
    }
    MainWindow next;
    EXPECT_EQ(next.Store().LogDirectory, chosen.Path());
    // The new window counts the one a.log in the remembered directory at start-up.
    EXPECT_EQ(BoxText(next, "M_FileCount"), QStringLiteral("1"));
    // The command line's directory comes first.
    TempDir given;
    MainWindow fromCommandLine(nullptr, QString::fromStdString(given.Path()));
    EXPECT_EQ(fromCommandLine.Store().LogDirectory, given.Path());
    // Clearing the remembered directory keeps later tests from starting in this TempDir.
    app::RememberLogDirectory({});
}

} // namespace
} // namespace tovra::testing
