// "Ban..." and "Export Ban List..." of the results window: asks for the server's ini (or
// a new file for the entries), shows what writing it will do with the lines that change,
// and writes it when the user agrees.
#pragma once

#include "bans/BanFiles.h"

#include <QDialog>
#include <QString>

#include <string>
#include <vector>

class QDialogButtonBox;
class QLabel;
class QPlainTextEdit;

namespace tovra {
class Host;
} // namespace tovra

namespace tovra::app {

// The summary of a plan before it is written, with the lines that change. Write (the
// Save button) or Cancel; only Close when there is nothing to write.
class BanPreviewDialog : public QDialog {
    Q_OBJECT

  public:
    // target: the file to write; ini: whether it is the server's ini (edited in place)
    // or a file of entries to paste.
    BanPreviewDialog(const BanPlan& plan, const QString& target, bool ini, int maxEntries,
                     QWidget* parent = nullptr);

    QLabel& Summary() const { return *summary_; }
    QPlainTextEdit& Preview() const { return *preview_; }
    QDialogButtonBox& Buttons() const { return *buttons_; }

  private:
    QLabel* summary_ = nullptr;
    QPlainTextEdit* preview_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

// The whole step: the file dialog, then the plan (a refused or unreadable ini shown as a
// message), the preview, and the write. Returns the path written, or an empty string
// when nothing was (cancelled, refused, failed or no change needed).
QString AskAndWriteBanList(QWidget* parent, Host& host, const std::vector<std::string>& addresses,
                           int maxEntries = kDefaultMaxBans);

// What the chosen file is: an existing file whose name ends in ".ini" (any case) is a
// server's ini to edit; any other is a file for the entries.
bool IsServerIni(const std::string& path);

} // namespace tovra::app
