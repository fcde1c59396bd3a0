// The window as a desktop program: the About box, keyboard mnemonics, the log directory
// given at start-up or dropped on the window, its tooltip, the chooser's path field and
// the icons of the message boxes.
#include "ModalAnswers.h"
#include "app/Directory.h"
#include "app/MainWindow.h"
#include "app/QtHost.h"
#include "support/TempDir.h"

#include <TovraVersion.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tovra::testing {
namespace {

using app::MainWindow;

// Reads the text of the line edit with this object name.
QString BoxText(MainWindow& window, const char* name) {
    return window.findChild<QLineEdit*>(QString::fromLatin1(name))->text();
}

// The letter after a single "&", or 0 when the caption has none.
QChar Mnemonic(const QString& caption) {
    // Stops one short of the end, because a trailing "&" has no letter. "&&" is a literal
    // ampersand, so the extra ++i skips its second half. For example, "Save && &Quit" skips "&&"
    // and returns 'q'. The lowercase form makes "&A" and "&a" count as the same key.
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&')) {
            if (caption[i + 1] != QLatin1Char('&')) {
                return caption[i + 1].toLower();
            }
            ++i;
        }
    }
    return QChar();
}

// Keys must differ among the top-level menus, and among the items of any one menu; items in
// different menus may share a key.
TEST(Desktop, EveryMenuAndItemHasItsOwnMnemonic) {
    MainWindow window;
    std::set<QChar> menuKeys;
    for (QAction* menuAction : window.menuBar()->actions()) {
        const QChar key = Mnemonic(menuAction->text());
        EXPECT_FALSE(key.isNull()) << menuAction->text().toStdString();
        EXPECT_TRUE(menuKeys.insert(key).second) << menuAction->text().toStdString();
        std::set<QChar> itemKeys;
        for (QAction* item : menuAction->menu()->actions()) {
            const QChar itemKey = Mnemonic(item->text());
            EXPECT_FALSE(itemKey.isNull()) << item->text().toStdString();
            EXPECT_TRUE(itemKeys.insert(itemKey).second) << item->text().toStdString();
        }
    }
}

TEST(Desktop, AboutShowsNameVersionPurposeLicenseAndQtAndChangesNothing) {
    TempDir logs;
    // The window starts in this directory with one log, so the file count is 1.
    WriteFile(logs / "a.log", "x\r\n");
    MainWindow window(nullptr, QString::fromStdString(logs.Path()));
    // A player added now must still be there after About, which shows the box clears no tables.
    window.Store().Players.Add(PlayerRecord{});
    WriteFile(logs / "b.log", "x\r\n"); // a recount would show 2

    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The step records the box's caption, text and icon, then accepts it so that trigger can
    // return.
    ModalAnswers answers({[&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        box->accept();
    }});
    window.findChild<QAction*>(QStringLiteral("About1"))->trigger();
    // Runs any queued work before the checks, so a recount started by About would already show.
    QCoreApplication::processEvents();

    EXPECT_TRUE(answers.AllAnswered());
    EXPECT_TRUE(caption.contains(QStringLiteral("About"))) << caption.toStdString();
    // The version comes from the build's kVersion, and the Qt version is the one the program runs
    // with, from qVersion().
    for (const QString& part : {QStringLiteral("Tovra Log Parser ") + QString::fromLatin1(kVersion),
                                QStringLiteral("Unreal Tournament"), QStringLiteral("MIT"),
                                QStringLiteral("Qt ") + QString::fromLatin1(qVersion())}) {
        EXPECT_TRUE(text.contains(part)) << part.toStdString() << " in " << text.toStdString();
    }
    // Still 1, though b.log now exists: About did not list the directory again.
    EXPECT_EQ(BoxText(window, "M_FileCount"), QStringLiteral("1"));
    EXPECT_EQ(window.Store().Players.size(), 1u);
    EXPECT_EQ(window.Store().LogDirectory, logs.Path());
}

TEST(Desktop, ADirectoryGivenAtStartUpIsTheLogDirectory) {
    TempDir logs;
    WriteFile(logs / "a.log", "x\r\n");
    WriteFile(logs / "B.LOG", "x\r\n");
    // logs.Path() ends in "/"; dropping that last character gives the form without a slash.
    std::string withoutSlash = logs.Path();
    withoutSlash.pop_back();
    // As the command line may give it: relative, or with a trailing "/" or without.
    const QString relative = QDir::current().relativeFilePath(QString::fromStdString(withoutSlash));
    for (const QString& given :
         {QString::fromStdString(withoutSlash), QString::fromStdString(logs.Path()), relative}) {
        SCOPED_TRACE(given.toStdString());
        // The second constructor argument is the directory, as given on the command line.
        MainWindow window(nullptr, given);
        // All three forms are stored as the same absolute path with its trailing "/".
        EXPECT_EQ(window.Store().LogDirectory, logs.Path());
        EXPECT_EQ(app::PathFromQt(BoxText(window, "E_LogDirectory")), logs.Path());
        // Both a.log and B.LOG are counted, so the ".log" extension is matched whatever its case.
        EXPECT_EQ(BoxText(window, "M_FileCount"), QStringLiteral("2"));
    }
}

TEST(Desktop, TheLogDirectoryBoxShowsItsWholePathAsTooltip) {
    TempDir logs;
    const std::string deep = logs / "a-directory-name-long-enough-to-run-past-the-box-end";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(deep)));
    MainWindow window(nullptr, QString::fromStdString(deep));
    auto* box = window.findChild<QLineEdit*>(QStringLiteral("E_LogDirectory"));
    // The tooltip is the whole stored path, trailing "/" included.
    EXPECT_EQ(box->toolTip(), QString::fromStdString(deep + "/"));
    window.Store().LogDirectory = logs.Path();
    window.findChild<QAction*>(QStringLiteral("ClearAllData1"))->trigger();
    // After Clear All Data the tooltip follows the store's new path.
    EXPECT_EQ(box->toolTip(), QString::fromStdString(logs.Path()));
}

// Drops the given local paths on the window, as a file manager would.
void Drop(MainWindow& window, const QStringList& paths) {
    // The mime data lives on this stack frame. The events only point to it, which is enough
    // because sendEvent delivers them before returning.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls.append(QUrl::fromLocalFile(path));
    }
    data.setUrls(urls);
    // First the enter, then the drop, in the order a real drag delivers them, so a window that
    // only takes a drop after accepting the enter still gets it.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
}

TEST(Desktop, AFolderDroppedOnTheWindowBecomesTheLogDirectory) {
    TempDir start;
    TempDir logs;
    WriteFile(logs / "a.log", "x\r\n");
    WriteFile(logs / "b.log", "x\r\n");
    MainWindow window(nullptr, QString::fromStdString(start.Path()));
    // A player and a shown count of 5 are set, so the test can check later that the drop leaves
    // the tables alone.
    window.Store().Players.Add(PlayerRecord{});
    window.WindowHost().Show(Shown::PlayerCount, "5");

    // Not a folder, or more than one: nothing changes.
    for (const QStringList& dropped :
         {QStringList{QString::fromStdString(logs / "a.log")},
          QStringList{QString::fromStdString(logs.Path()), QString::fromStdString(start.Path())},
          QStringList{QString::fromStdString(logs / "missing")}}) {
        Drop(window, dropped);
        EXPECT_EQ(window.Store().LogDirectory, start.Path());
        // Still 0, the count of the empty start directory: none of these drops was taken.
        EXPECT_EQ(BoxText(window, "M_FileCount"), QStringLiteral("0"));
    }

    std::string withoutSlash = logs.Path();
    withoutSlash.pop_back();
    // A folder given without its trailing "/" is stored with it, as at start-up.
    Drop(window, {QString::fromStdString(withoutSlash)});
    EXPECT_EQ(window.Store().LogDirectory, logs.Path());
    EXPECT_EQ(app::PathFromQt(BoxText(window, "E_LogDirectory")), logs.Path());
    EXPECT_EQ(BoxText(window, "M_FileCount"), QStringLiteral("2"));
    // As "Change Directory": the tables stay as they were.
    EXPECT_EQ(window.Store().Players.size(), 1u);
    EXPECT_EQ(BoxText(window, "M_Total_IPAddresses"), QStringLiteral("5"));
}

TEST(Desktop, TheChooserTakesADirectoryTypedIntoItsPathField) {
    TempDir start;
    TempDir other;
    WriteFile(other / "a.log", "x\r\n");
    MainWindow window(nullptr, QString::fromStdString(start.Path()));

    // Returns a step that types the text into the chooser's path field. The click is queued rather
    // than made at once, so that any box it opens comes after this step has returned.
    auto typeAndSelect = [](const std::string& typed) {
        return [typed](QWidget* modal) {
            auto* path = modal->findChild<QLineEdit*>(QStringLiteral("E_Path"));
            ASSERT_NE(path, nullptr);
            path->setText(QString::fromStdString(typed));
            // Clicked once this step has returned: the click may open a box of its own.
            QMetaObject::invokeMethod(modal->findChild<QPushButton*>(QStringLiteral("B_select")),
                                      "click", Qt::QueuedConnection);
        };
    };
    // A name that is not a directory: a warning, and the chooser stays open until Exit.
    QString warning;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* chooser = nullptr;
    // Three steps in order: the chooser with the file typed in, the warning box it raises, then
    // the same chooser again, which leaves by Exit.
    ModalAnswers refused({[&](QWidget* modal) {
                              chooser = modal;
                              typeAndSelect(other / "a.log")(modal);
                          },
                          [&](QWidget* modal) {
                              auto* box = qobject_cast<QMessageBox*>(modal);
                              ASSERT_NE(box, nullptr);
                              warning = box->text();
                              icon = box->icon();
                              box->accept();
                          },
                          [&](QWidget* modal) {
                              EXPECT_EQ(modal, chooser);
                              modal->findChild<QPushButton*>(QStringLiteral("B_Exit"))->click();
                          }});
    window.findChild<QPushButton*>(QStringLiteral("B_ChangeDirectory"))->click();
    EXPECT_TRUE(refused.AllAnswered());
    EXPECT_TRUE(warning.contains(QStringLiteral("not a directory"))) << warning.toStdString();
    EXPECT_EQ(icon, QMessageBox::Warning);
    // The refused choice left the log directory unchanged.
    EXPECT_EQ(window.Store().LogDirectory, start.Path());

    std::string withoutSlash = other.Path();
    withoutSlash.pop_back();
    // One step only: a valid directory closes the chooser with no further box.
    ModalAnswers taken({typeAndSelect(withoutSlash)});
    window.findChild<QPushButton*>(QStringLiteral("B_ChangeDirectory"))->click();
    EXPECT_TRUE(taken.AllAnswered());
    EXPECT_EQ(window.Store().LogDirectory, other.Path());
    // The new directory's single log is counted.
    EXPECT_EQ(BoxText(window, "M_FileCount"), QStringLiteral("1"));
}

TEST(Desktop, TheChooserOpensWithItsPathFieldFocusedAndSelected) {
    TempDir start;
    MainWindow window(nullptr, QString::fromStdString(start.Path()));
    QWidget* focused[2] = {};
    QString selected;
    auto* change = window.findChild<QPushButton*>(QStringLiteral("B_ChangeDirectory"));
    // The first opening ends on its Exit button.
    ModalAnswers first({[&](QWidget* modal) {
        focused[0] = modal->focusWidget();
        auto* exit = modal->findChild<QPushButton*>(QStringLiteral("B_Exit"));
        exit->setFocus();
        exit->click();
    }});
    change->click();
    ASSERT_TRUE(first.AllAnswered());
    ModalAnswers second({[&](QWidget* modal) {
        focused[1] = modal->focusWidget();
        selected = modal->findChild<QLineEdit*>(QStringLiteral("E_Path"))->selectedText();
        modal->findChild<QPushButton*>(QStringLiteral("B_Exit"))->click();
    }});
    change->click();
    ASSERT_TRUE(second.AllAnswered());
    // The window keeps one chooser and shows it again each time, so both openings are compared
    // with the same path field.
    auto* path = window.Frm_Directory().findChild<QLineEdit*>(QStringLiteral("E_Path"));
    EXPECT_EQ(focused[0], path);
    EXPECT_EQ(focused[1], path);
    std::string withoutSlash = start.Path();
    withoutSlash.pop_back();
    // The whole path is selected, shown without its trailing "/".
    EXPECT_EQ(selected.toStdString(), withoutSlash);
}

TEST(Desktop, TheChooserCanBeResized) {
    MainWindow window;
    app::TFrm_Directory& chooser = window.Frm_Directory();
    // Minimum below maximum on each axis means the user can resize it both ways.
    EXPECT_LT(chooser.minimumSize().width(), chooser.maximumSize().width());
    EXPECT_LT(chooser.minimumSize().height(), chooser.maximumSize().height());
}

TEST(Desktop, MessageBoxesCarryTheIconOfTheirKind) {
    struct Case {
        const char* caption;
        QMessageBox::Icon icon;
    };
    // Each error caption gets the critical icon, and "Information" gets the information icon.
    const Case cases[] = {{"File Error", QMessageBox::Critical},
                          {"Error", QMessageBox::Critical},
                          {"Error Message", QMessageBox::Critical},
                          {"Information", QMessageBox::Information}};
    MainWindow window;
    for (const Case& c : cases) {
        QMessageBox::Icon shown = QMessageBox::NoIcon;
        ModalAnswers answers({[&shown](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            shown = box->icon();
            box->accept();
        }});
        // Called directly on the host, not through a command. The box is accepted, so the call
        // returns.
        window.WindowHost().ShowMessage("text", c.caption, Buttons::OkCancel);
        EXPECT_TRUE(answers.AllAnswered()) << c.caption;
        EXPECT_EQ(shown, c.icon) << c.caption;
    }
    // A failed file operation, with the system's reason as detail.
    QMessageBox::Icon shown = QMessageBox::NoIcon;
    ModalAnswers answers({[&shown](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        shown = box->icon();
        box->accept();
    }});
    // A file error with the system's reason as detail is shown as critical too.
    window.WindowHost().ShowFileError("text", "File Error", "Permission denied");
    EXPECT_TRUE(answers.AllAnswered());
    EXPECT_EQ(shown, QMessageBox::Critical);
}

} // namespace
} // namespace tovra::testing
