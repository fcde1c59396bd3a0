/*
 * Previews and writes a ban list. AskAndWriteBanList asks for a target with a save dialog, and
 * IsServerIni decides whether that target is a server ini to edit in place or a file of entries.
 * The matching plan is shown in BanPreviewDialog. The plan is written only if the dialog is
 * accepted, and the chosen path is returned only when the write reports Written.
 */
#include "app/BanListDialog.h"

#include "app/QtHost.h"
#include "identities/Cp1252.h"
#include "platform/FileServices.h"
#include "text/Messages.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovra::app {

namespace {

// An ini's lines are the game's Windows-1252 bytes.
QString FromBytes(const std::string& text) {
    return QString::fromStdString(Cp1252ToUtf8(text));
}

} // namespace

BanPreviewDialog::BanPreviewDialog(const BanPlan& plan, const QString& target, bool ini,
                                   int maxEntries, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("BanPreview"));
    setWindowTitle(QString::fromLatin1(kBanListCaption.data(),
                                       static_cast<qsizetype>(kBanListCaption.size())));
    setModal(true);

    // Decides whether anything will be written: an ini only when the plan changed it, and an
    // entries file only when there are entries to add.
    const bool writes = ini ? plan.Changed : !plan.Added.empty();
    const QString name = QFileInfo(target).fileName();
    QString what;
    if (!writes) {
        what = ini ? QStringLiteral("%1 needs no change.").arg(name)
                   : QStringLiteral("There are no entries to write; %1 is not written.").arg(name);
    } else if (ini) {
        // The summary names the backup that the write keeps, derived by BackupPath from the same
        // target.
        what = QStringLiteral("Writes %1, the old one kept as %2.")
                   .arg(name, QFileInfo(PathToQt(BackupPath(PathFromQt(target)))).fileName());
    } else {
        what = QFileInfo::exists(target) ? QStringLiteral("Replaces %1 with the entries.").arg(name)
                                         : QStringLiteral("Writes the entries to %1.").arg(name);
    }
    QString reminder = FromBytes(std::string(kStopServerReminder));
    // The reminder stands as a sentence of its own, so its first letter is raised to upper case.
    reminder[0] = reminder[0].toUpper();
    summary_ = new QLabel(FromBytes(BanCounts(plan)) + QLatin1Char('\n') + what +
                              QLatin1Char('\n') + reminder + QLatin1Char('.'),
                          this);
    summary_->setObjectName(QStringLiteral("BanSummary"));
    summary_->setWordWrap(true);

    QString lines;
    for (const std::string& line : BanDetails(plan, maxEntries)) {
        lines += FromBytes(line) + QLatin1Char('\n');
    }
    // A blank line separates the details from the preview lines, but only when both are shown.
    if (!lines.isEmpty() && writes) {
        lines += QLatin1Char('\n');
    }
    if (writes) {
        for (const std::string& line : BanPreviewLines(plan)) {
            lines += FromBytes(line) + QLatin1Char('\n');
        }
    }
    preview_ = new QPlainTextEdit(lines, this);
    preview_->setObjectName(QStringLiteral("BanPreviewLines"));
    preview_->setReadOnly(true);
    preview_->setLineWrapMode(QPlainTextEdit::NoWrap);
    preview_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    buttons_ = new QDialogButtonBox(this);
    // Save, renamed Write, gives Accepted; Cancel and the lone Close both reject, so exec returns
    // Accepted only when something will be written.
    if (writes) {
        buttons_->addButton(QDialogButtonBox::Save)->setText(QStringLiteral("Write"));
        buttons_->addButton(QDialogButtonBox::Cancel);
    } else {
        buttons_->addButton(QDialogButtonBox::Close);
    }
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary_);
    layout->addWidget(preview_, 1);
    layout->addWidget(buttons_);
    resize(640, 400);
}

bool IsServerIni(const std::string& path) {
    // The size check comes first so that substr never starts before the path. A name that does not
    // exist yet, such as new.ini, is treated as a file for the entries, not an ini to edit.
    if (path.size() < 4 || !FileExists(path)) {
        return false;
    }
    std::string end = path.substr(path.size() - 4);
    for (char& c : end) {
        // The lowering is ASCII only: "Server.INI" ends in ".ini" and counts as an ini.
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return end == ".ini";
}

QString AskAndWriteBanList(QWidget* parent, Host& host, const std::vector<std::string>& addresses,
                           int maxEntries) {
    // The save dialog's overwrite confirmation is turned off because the preview says whether the
    // file is replaced and asks before writing.
    const QString chosen = QFileDialog::getSaveFileName(
        parent, QStringLiteral("Ban List: the server's ini, or a new file for the entries"),
        QString(), QStringLiteral("Server ini (*.ini);;Entries to paste (*.txt);;All files (*)"),
        nullptr, QFileDialog::DontConfirmOverwrite);
    if (chosen.isEmpty()) {
        return {};
    }
    const std::string path = PathFromQt(chosen);
    const QString caption =
        QString::fromLatin1(kBanListCaption.data(), static_cast<qsizetype>(kBanListCaption.size()));
    if (IsServerIni(path)) {
        const std::optional<IniBanStep> step = PlanIniFile(host, path, addresses, maxEntries);
        if (!step) {
            return {}; // the host showed why
        }
        // A refused plan is explained in a warning, and nothing is previewed or written.
        if (step->Plan.Refused) {
            QMessageBox::warning(parent, caption, FromBytes(RefusalText(*step)));
            return {};
        }
        // With no change, the preview offers only Close, so an ini that needs no change also
        // returns an empty string here.
        BanPreviewDialog preview(step->Plan, chosen, true, maxEntries, parent);
        if (preview.exec() != QDialog::Accepted) {
            return {};
        }
        return WriteIniBans(host, *step) == BanWrite::Written ? chosen : QString();
    }
    // A file of entries, numbered after the ACCEPT,* that a list starts with.
    const BanPlan plan = PlanBanEntries(addresses, 1, maxEntries);
    BanPreviewDialog preview(plan, chosen, false, maxEntries, parent);
    if (preview.exec() != QDialog::Accepted) {
        return {};
    }
    // A failed write returns an empty string, just as a cancel does.
    return WriteBanEntries(host, path, plan) == BanWrite::Written ? chosen : QString();
}

} // namespace tovra::app
