// The window's ban list step: the file dialog, the preview of what will be written, and
// the write, driven through the real dialogs offscreen.
#include "app/BanListDialog.h"

#include "ModalAnswers.h"
#include "app/MainWindow.h"
#include "app/ResultsWindow.h"
#include "app/WrittenFileBar.h"
#include "support/ScriptedHost.h"
#include "support/TempDir.h"
#include "text/IPToValue.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovra::testing {
namespace {

using app::AskAndWriteBanList;
using app::BanPreviewDialog;
using app::MainWindow;
using app::ResultsWindow;
using Strings = std::vector<std::string>;

const std::string kIni = "[Engine.GameInfo]\r\nIPPolicies[0]=ACCEPT,*\r\n"
                         "IPPolicies[1]=ACCEPT,10.0.0.7\r\n";
// One address that gets added and one that the ACCEPT keeps out.
const std::vector<std::string> kAddresses = {"1.2.3.4", "10.0.0.7"};

// Answers the preview: stores its summary, its lines and its buttons' texts, then
// clicks the button with the given role.
ModalAnswers::Step AnswerPreview(QDialogButtonBox::StandardButton button, QString* summary,
                                 QString* lines, QStringList* buttons = nullptr) {
    // The pointers are captured by value; every test declares their targets before the
    // ModalAnswers scope, so they outlive the dialog.
    return [=](QWidget* modal) {
        // Any other modal fails the test here, before anything is stored.
        auto* preview = qobject_cast<BanPreviewDialog*>(modal);
        ASSERT_NE(preview, nullptr)
            << "expected the preview, got " << modal->metaObject()->className();
        *summary = preview->Summary().text();
        *lines = preview->Preview().toPlainText();
        // Texts are appended in the box's order, which the tests compare against, for example
        // Write then Cancel.
        if (buttons != nullptr) {
            for (QAbstractButton* shown : preview->Buttons().buttons()) {
                buttons->append(shown->text());
            }
        }
        // The button is found by its standard role, not its text: the Save role is shown as
        // "Write".
        QPushButton* clicked = preview->Buttons().button(button);
        ASSERT_NE(clicked, nullptr);
        clicked->click();
    };
}

// Run after each scripted call: each step must have been used, and no window may have opened
// without a step.
void ExpectAllAnswered(const ModalAnswers& answers) {
    EXPECT_TRUE(answers.AllAnswered()) << "a scripted window never opened";
    EXPECT_TRUE(answers.Unexpected().isEmpty())
        << answers.Unexpected().join(QStringLiteral("\n")).toStdString();
}

TEST(BanList, ShowsWhatChangesInTheIniAndWritesItWithABackup) {
    TempDir dir;
    const std::string ini = dir / "UnrealTournament.ini";
    WriteFile(ini, kIni);
    ScriptedHost host;
    QString summary;
    QString lines;
    QStringList buttons;
    QString written;
    {
        ModalAnswers answers(
            {ChooseFile(ini), AnswerPreview(QDialogButtonBox::Save, &summary, &lines, &buttons)});
        written = AskAndWriteBanList(nullptr, host, kAddresses);
        ExpectAllAnswered(answers);
    }
    EXPECT_EQ(summary.toStdString(),
              "1 added, 0 already denied, 1 left out for an ACCEPT, 0 over the limit\n"
              "Writes UnrealTournament.ini, the old one kept as UnrealTournament.ini.bak.\n"
              "The server must be stopped while its ini is edited.");
    EXPECT_EQ(lines.toStdString(), "left out for an ACCEPT: 10.0.0.7 (line 3: "
                                   "IPPolicies[1]=ACCEPT,10.0.0.7)\n\n"
                                   "+ IPPolicies[2]=DENY,1.2.3.4\n");
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Write"), QStringLiteral("Cancel")}));
    EXPECT_EQ(written.toStdString(), ini);
    EXPECT_EQ(ReadFile(ini), kIni + "IPPolicies[2]=DENY,1.2.3.4\r\n");
    EXPECT_EQ(ReadFile(ini + ".bak"), kIni);
    EXPECT_TRUE(host.messages.empty());
}

// Three runs share summary and buttons, so the checks at the end describe the last run only, the
// one that needs no change.
TEST(BanList, CancelledOrUnchangedWritesNothing) {
    TempDir dir;
    const std::string ini = dir / "UnrealTournament.ini";
    WriteFile(ini, kIni);
    ScriptedHost host;
    QString summary;
    QString lines;
    QStringList buttons;
    {
        ModalAnswers answers(
            {ChooseFile(ini), AnswerPreview(QDialogButtonBox::Cancel, &summary, &lines)});
        EXPECT_TRUE(AskAndWriteBanList(nullptr, host, kAddresses).isEmpty());
        ExpectAllAnswered(answers);
    }
    {
        // The file dialog is cancelled, so no preview opens.
        ModalAnswers answers({CancelDialog()});
        EXPECT_TRUE(AskAndWriteBanList(nullptr, host, kAddresses).isEmpty());
        ExpectAllAnswered(answers);
    }
    {
        ModalAnswers answers(
            {ChooseFile(ini), AnswerPreview(QDialogButtonBox::Close, &summary, &lines, &buttons)});
        // Only the address kept out by the ACCEPT is given: 0 added, so the preview offers only
        // Close.
        EXPECT_TRUE(AskAndWriteBanList(nullptr, host, {"10.0.0.7"}).isEmpty());
        ExpectAllAnswered(answers);
    }
    EXPECT_EQ(summary.toStdString(),
              "0 added, 0 already denied, 1 left out for an ACCEPT, 0 over the limit\n"
              "UnrealTournament.ini needs no change.\n"
              "The server must be stopped while its ini is edited.");
    EXPECT_EQ(buttons, QStringList{QStringLiteral("Close")});
    EXPECT_EQ(ReadFile(ini), kIni);
    // No backup or other file is left beside the ini.
    EXPECT_EQ(ListNames(dir.Path()), "UnrealTournament.ini\n");
}

// The file does not exist yet, so only the entries are written, numbered from 1 as the expected
// text shows.
TEST(BanList, ANewFileGetsTheEntriesToPaste) {
    TempDir dir;
    const std::string out = dir / "bans.txt";
    ScriptedHost host;
    QString summary;
    QString lines;
    {
        ModalAnswers answers(
            {ChooseFile(out), AnswerPreview(QDialogButtonBox::Save, &summary, &lines)});
        EXPECT_EQ(AskAndWriteBanList(nullptr, host, kAddresses).toStdString(), out);
        ExpectAllAnswered(answers);
    }
    EXPECT_EQ(summary.toStdString(),
              "2 added, 0 already denied, 0 left out for an ACCEPT, 0 over the limit\n"
              "Writes the entries to bans.txt.\n"
              "The server must be stopped while its ini is edited.");
    EXPECT_EQ(lines.toStdString(), "+ IPPolicies[1]=DENY,1.2.3.4\n+ IPPolicies[2]=DENY,10.0.0.7\n");
    EXPECT_EQ(ReadFile(out), "IPPolicies[1]=DENY,1.2.3.4\r\nIPPolicies[2]=DENY,10.0.0.7\r\n");
}

TEST(BanList, ARefusedIniIsNamedAndLeftAsItIs) {
    TempDir dir;
    const std::string ini = dir / "UnrealTournament.ini";
    const std::string bad = "[Engine.GameInfo]\r\nIPPolicies[0]=BAN,1.2.3.4\r\n";
    WriteFile(ini, bad);
    ScriptedHost host;
    QString caption;
    QString text;
    {
        ModalAnswers answers({ChooseFile(ini), ClickButton(QMessageBox::Ok, &caption, &text)});
        EXPECT_TRUE(AskAndWriteBanList(nullptr, host, kAddresses).isEmpty());
        ExpectAllAnswered(answers);
    }
    EXPECT_EQ(caption.toStdString(), "Ban List");
    EXPECT_EQ(text.toStdString(), "The server's ini was left as it is: line 2: "
                                  "\"IPPolicies[0]=BAN,1.2.3.4\": the policy is neither ACCEPT "
                                  "nor DENY. FileName: " +
                                      ini);
    EXPECT_EQ(ReadFile(ini), bad);
    EXPECT_EQ(ListNames(dir.Path()), "UnrealTournament.ini\n");
}

// 10.0.0.7 and 192.168.1.20 share Vexy, 10.0.0.9 stands alone; 192.168.1.20 and
// 10.0.0.9 are cheaters.
ResultsWindow& OpenSample(MainWindow& window) {
    DataStore& store = window.Store();
    for (const auto& [ip, names] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"10.0.0.7", {"Vex", "Vexy"}},
             {"192.168.1.20", {"Vexy", "Kilo"}},
             {"10.0.0.9", {"Zed"}}}) {
        // Each record holds the names, the address text and its numeric value.
        store.Players.Add(PlayerRecord{names, ip, IPToValue(ip)});
    }
    // The cheater reasons carry \r\n line ends.
    store.Cheaters.Add({"Kilo", "Aimbot\r\n", "192.168.1.20", IPToValue("192.168.1.20")});
    store.Cheaters.Add({"Zed", "Wallhack\r\n", "10.0.0.9", IPToValue("10.0.0.9")});
    window.RefreshAnswers(); // the answers are built from the tables when they change
    // The action with this object name opens the results window, which Results() then returns.
    auto* open = window.findChild<QAction*>(QStringLiteral("PlayersAndCheaters1"));
    EXPECT_NE(open, nullptr);
    open->trigger();
    EXPECT_NE(window.Results(), nullptr);
    return *window.Results();
}

TEST(BanList, TheResultsWindowBansTheSelectedRowsOrTheirIdentities) {
    MainWindow window;
    ResultsWindow& results = OpenSample(window);
    auto* ban = results.findChild<QPushButton*>(QStringLiteral("Ban"));
    ASSERT_NE(ban, nullptr);
    EXPECT_FALSE(ban->isEnabled()); // nothing selected

    // Players, ascending by address: 10.0.0.7 is no cheater, but Shift takes its identity.
    results.View(0).selectRow(0);
    EXPECT_TRUE(ban->isEnabled());
    EXPECT_EQ(results.SelectedAddresses(false), Strings{"10.0.0.7"});
    EXPECT_EQ(results.SelectedAddresses(true), (Strings{"10.0.0.7", "192.168.1.20"}));
    // Cheaters: the finding's address; Identities: every address of the identity.
    results.Tabs().setCurrentIndex(1);
    // The new tab's view has no selection, so Ban is disabled again.
    EXPECT_FALSE(ban->isEnabled());
    results.View(1).selectAll();
    EXPECT_EQ(results.SelectedAddresses(false), (Strings{"10.0.0.9", "192.168.1.20"}));
    results.Tabs().setCurrentIndex(2);
    results.View(2).selectRow(0);
    EXPECT_EQ(results.SelectedAddresses(false), (Strings{"10.0.0.7", "192.168.1.20"}));

    TempDir dir;
    const std::string ini = dir / "UnrealTournament.ini";
    WriteFile(ini, kIni);
    results.Tabs().setCurrentIndex(0);
    QString summary;
    QString lines;
    {
        ModalAnswers answers(
            {ChooseFile(ini), AnswerPreview(QDialogButtonBox::Save, &summary, &lines)});
        results.BanSelectedRows(true);
        ExpectAllAnswered(answers);
    }
    // The admin's own ACCEPT keeps 10.0.0.7 in.
    EXPECT_EQ(lines.toStdString(), "left out for an ACCEPT: 10.0.0.7 (line 3: "
                                   "IPPolicies[1]=ACCEPT,10.0.0.7)\n\n"
                                   "+ IPPolicies[2]=DENY,192.168.1.20\n");
    EXPECT_EQ(ReadFile(ini), kIni + "IPPolicies[2]=DENY,192.168.1.20\r\n");
    // After a write, the file bar shows the path that was written.
    EXPECT_EQ(results.FileBar().FilePath().toStdString(), ini);

    // The button: a click bans the selected address, a click with Shift its identity.
    for (const bool shift : {true, false}) { // ends with no key held
        // Each click writes a new file, so the entries are numbered from 1.
        const std::string entries = dir / (shift ? "identity.txt" : "address.txt");
        {
            ModalAnswers answers(
                {ChooseFile(entries), AnswerPreview(QDialogButtonBox::Save, &summary, &lines)});
            QTest::mouseClick(ban, Qt::LeftButton, shift ? Qt::ShiftModifier : Qt::NoModifier);
            ExpectAllAnswered(answers);
        }
        EXPECT_EQ(ReadFile(entries), shift ? "IPPolicies[1]=DENY,10.0.0.7\r\n"
                                             "IPPolicies[2]=DENY,192.168.1.20\r\n"
                                           : "IPPolicies[1]=DENY,10.0.0.7\r\n");
    }
}

TEST(BanList, ExportBanListTakesEveryFlaggedAddress) {
    MainWindow window;
    ResultsWindow& results = OpenSample(window);
    TempDir dir;
    const std::string out = dir / "bans.txt";
    QString summary;
    QString lines;
    {
        ModalAnswers answers(
            {ChooseFile(out), AnswerPreview(QDialogButtonBox::Save, &summary, &lines)});
        results.findChild<QPushButton*>(QStringLiteral("ExportBanList"))->click();
        ExpectAllAnswered(answers);
    }
    EXPECT_EQ(ReadFile(out), "IPPolicies[1]=DENY,10.0.0.9\r\nIPPolicies[2]=DENY,192.168.1.20\r\n");
    EXPECT_EQ(results.FileBar().FilePath().toStdString(), out);
}

} // namespace
} // namespace tovra::testing
