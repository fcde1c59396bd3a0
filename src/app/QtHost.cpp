/*
 * Implements the Host interface on Qt for the main window: message boxes, file dialogs, the four
 * status boxes, the two progress bars and the busy cursor. A file request goes through
 * FileDialogs::For, which picks one of three lasting FileDialog settings and fills in what the
 * request needs. ExecuteDialog then builds a Qt dialog from those settings and writes the chosen
 * path back into FileName. AskAndWriteOutput runs the dialog and the write in a loop; during the
 * write it shares fileBeingWritten_ with ShowFileError, and ShowFileError's answer in lastErrorOk_
 * decides whether the dialog is offered again. Each progress call first updates bars_ and then
 * redraws the widget from it.
 */
#include "app/QtHost.h"

#include "output/SaveFile.h"
#include "text/Text.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QWidget>

#include <algorithm>

namespace tovra::app {

namespace {

// Core texts are bytes in the local 8-bit encoding. The size is passed explicitly, so a
// string_view that is not null-terminated still converts whole.
QString Local8Bit(std::string_view text) {
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// Only the ASCII letters change and every other byte is copied unchanged, so "*.Log" gives "*.log"
// and "*.LOG".
std::string AsciiCase(std::string_view text, bool upper) {
    std::string result(text);
    for (char& c : result) {
        if (upper && c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (!upper && c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return result;
}

// The description without the pattern list it may already show, "Log files (*.log)"
// giving "Log files".
std::string_view BareDescription(std::string_view description) {
    // Blanks are stripped first, so a blank after the closing ")" does not hide the pattern list.
    // Only a final parenthesised part is cut off; a description without one comes back stripped
    // but otherwise whole.
    description = StripBlanks(description);
    const std::size_t open = description.rfind('(');
    if (!description.empty() && description.back() == ')' && open != std::string_view::npos) {
        description = StripBlanks(description.substr(0, open));
    }
    return description;
}

// The toolkit's icon for a message of this caption: the errors ("File Error", "Error",
// "Error Message") and the information.
QMessageBox::Icon IconFor(std::string_view caption) {
    // Any caption that contains "Error" gets the critical icon, "Information" must match exactly,
    // and every other caption shows no icon.
    if (caption.find("Error") != std::string_view::npos) {
        return QMessageBox::Critical;
    }
    if (caption == "Information") {
        return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

} // namespace

// Walks the filter one description and pattern pair at a time. Trace: "Log files (*.log)|*.LOG"
// gives the description "Log files (*.log)", the patterns "*.LOG", the globs "*.log" and "*.LOG",
// and the entry "Log files (*.log *.LOG)". An empty filter gives an empty list.
QStringList QtNameFilters(std::string_view filter) {
    QStringList result;
    while (!filter.empty()) {
        const std::size_t bar = filter.find('|');
        if (bar == std::string_view::npos) {
            break; // a description without a pattern offers nothing to pick
        }
        const std::string_view description = filter.substr(0, bar);
        filter.remove_prefix(bar + 1);
        const std::size_t next = filter.find('|');
        std::string_view patterns = filter.substr(0, next);
        // The last pattern field has no bar after it, so the whole rest is consumed and the outer
        // loop ends.
        filter.remove_prefix(next == std::string_view::npos ? filter.size() : next + 1);

        QStringList globs;
        while (!patterns.empty()) {
            const std::size_t semicolon = patterns.find(';');
            const std::string_view pattern = StripBlanks(patterns.substr(0, semicolon));
            patterns.remove_prefix(semicolon == std::string_view::npos ? patterns.size()
                                                                       : semicolon + 1);
            // Empty parts, as in "*.a;;*.b" or after a trailing ";", are skipped.
            if (pattern.empty()) {
                continue;
            }
            for (bool upper : {false, true}) {
                const QString glob = Local8Bit(AsciiCase(pattern, upper));
                // The lower-case form is added first, then the upper-case one. The contains check
                // drops repeats, so a pattern without letters, such as "*", and a pattern listed
                // twice each appear once.
                if (!globs.contains(glob)) {
                    globs.append(glob);
                }
            }
        }
        // A pair whose patterns are all blank yields no entry rather than an empty "()".
        if (globs.isEmpty()) {
            continue;
        }
        QString name = Local8Bit(BareDescription(description));
        // With an empty description the entry is only the parenthesised globs, with no leading
        // blank.
        if (!name.isEmpty()) {
            name += QLatin1Char(' ');
        }
        result.append(name + QLatin1Char('(') + globs.join(QLatin1Char(' ')) + QLatin1Char(')'));
    }
    return result;
}

// Goes through QFile's file name codec, the counterpart of PathFromQt, so a path passes between
// the core's bytes and QString unchanged.
QString PathToQt(std::string_view path) {
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

std::string PathFromQt(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Both bars are drawn once from bars_, so the widgets agree with ProgressOf before any command
// sets a range. The arrays are indexed by the values of Shown and Progress, so they must be given
// in that order.
QtHost::QtHost(QWidget* window, std::array<QLineEdit*, 4> statusBoxes,
               std::array<QProgressBar*, 2> progressBars)
    : window_(window), statusBoxes_(statusBoxes), progressBars_(progressBars) {
    for (int i = 0; i < 2; ++i) {
        ShowProgress(static_cast<Progress>(i));
    }
}

// The chosen button is not passed back to the caller. Ok is the default button, so Enter accepts.
void QtHost::ShowMessage(std::string_view text, std::string_view caption, Buttons buttons) {
    QMessageBox box(
        IconFor(caption), Local8Bit(caption), Local8Bit(text),
        buttons == Buttons::Ok ? QMessageBox::Ok : QMessageBox::Ok | QMessageBox::Cancel, window_);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

// Unlike ShowMessage, this box offers both OK and Cancel. The answer is kept in lastErrorOk_, and
// AskAndWriteOutput reads it after the write returns.
void QtHost::ShowFileError(std::string_view text, std::string_view caption,
                           std::string_view reason) {
    QMessageBox box(IconFor(caption), Local8Bit(caption), Local8Bit(text),
                    QMessageBox::Ok | QMessageBox::Cancel, window_);
    box.setDefaultButton(QMessageBox::Ok);
    // The message stays as the command gives it; below it, in view, the file being
    // written (when the window knows it) and the system's reason.
    QString more;
    // fileBeingWritten_ is set only while AskAndWriteOutput writes. A file error raised by any
    // other caller therefore shows only the reason, without the path or the retry hint.
    if (!fileBeingWritten_.empty()) {
        more =
            QStringLiteral("File: %1\n").arg(QDir::toNativeSeparators(PathToQt(fileBeingWritten_)));
    }
    more += QStringLiteral("Reason: %1").arg(Local8Bit(reason));
    if (!fileBeingWritten_.empty()) {
        more += QStringLiteral("\n\nOK chooses another file; Cancel gives up. What was read "
                               "stays as it is.");
    }
    box.setInformativeText(more);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    lastErrorOk_ = box.exec() == QMessageBox::Ok;
}

// Tries the folder a file was last written to, then the home folder. A candidate is used only if
// it is non-empty, an existing directory and writable; if neither qualifies, the home path is
// returned anyway.
QString QtHost::SaveFolder() const {
    for (const QString& folder : {writtenFolder_, QDir::homePath()}) {
        const QFileInfo info(folder);
        if (!folder.isEmpty() && info.isDir() && info.isWritable()) {
            return QDir::cleanPath(info.absoluteFilePath());
        }
    }
    return QDir::homePath();
}

// Each Name serves as the Qt object name and as the key into lastFolder_. ExecuteDialog also
// compares it with "FileSelectorDlg" when it picks the file mode.
FileDialogs::FileDialogs() {
    existingPlayers_.Name = "ExistingPlayersDialog";
    existingPlayers_.DialogKind = FileDialog::Kind::Open;
    fileSave_.Name = "FileSaveDlg";
    fileSave_.DialogKind = FileDialog::Kind::Save;
    fileSelector_.Name = "FileSelectorDlg";
    fileSelector_.DialogKind = FileDialog::Kind::Save;
}

// Only the per-request fields are copied in; everything else in the chosen FileDialog carries over
// from earlier requests.
FileDialog& FileDialogs::For(const FileRequest& request) {
    FileDialog& dialog = request.Use == FileUse::PlayerListToImport ? existingPlayers_
                         : request.Use == FileUse::ReportToWrite    ? fileSave_
                                                                    : fileSelector_;
    dialog.Title = request.Title;
    dialog.Filter = request.Filter;
    dialog.PromptCreate = request.PromptCreate;
    // The server log keeps its last FileName, so the log chosen last is offered again; every other
    // request starts with an empty name. DefaultExt is not cleared here, so once it is set on
    // fileSelector_ it stays set.
    if (request.Use == FileUse::ServerLogToRead) {
        dialog.DefaultExt = "log";
    } else {
        dialog.FileName.clear();
    }
    // The server log is read: its dialog opens an existing file, the same dialog
    // saves the player list.
    if (&dialog == &fileSelector_) {
        // fileSelector_ serves both reading the server log and saving the player list, so its kind
        // is switched on each request.
        dialog.DialogKind = request.Use == FileUse::ServerLogToRead ? FileDialog::Kind::Open
                                                                    : FileDialog::Kind::Save;
    }
    return dialog;
}

std::optional<std::string> QtHost::AskFileName(const FileRequest& request) {
    FileDialog& dialog = dialogs_.For(request);
    // Clears an OutputPath that an earlier output step may have left on the same dialog, so
    // ExecuteDialog does not run its replace check for a plain file request.
    dialog.OutputPath = nullptr;
    if (!ExecuteDialog(dialog)) {
        return std::nullopt;
    }
    return dialog.FileName;
}

std::optional<std::string> QtHost::AskOutputName(const OutputStep& step,
                                                 const std::string& suggested) {
    FileDialog& dialog = dialogs_.For(step.Request);
    dialog.FileName = suggested;
    // PathFor lets ExecuteDialog warn when the file actually written, not only the name chosen,
    // already exists. It is cleared again afterwards because the FileDialog outlives the step.
    dialog.OutputPath = step.PathFor;
    const bool chosen = ExecuteDialog(dialog);
    dialog.OutputPath = nullptr;
    if (!chosen) {
        return std::nullopt;
    }
    return dialog.FileName;
}

// Repeats dialog and write until the file is written or the user gives up. Example: the user picks
// "report" in a folder that refuses the write. ShowFileError shows the path and the reason, OK
// sets lastErrorOk_, and the loop offers "report" again in SaveFolder's folder, because the failed
// folder was never recorded.
CommandResult QtHost::AskAndWriteOutput(const OutputStep& step, bool askCreate) {
    std::string suggested;
    for (;;) {
        askCreate_ = askCreate;
        const std::optional<std::string> chosen = AskOutputName(step, suggested);
        // askCreate_ applies only to the dialog just shown. It is restored to true at once, so
        // other dialogs still ask before they create a file.
        askCreate_ = true;
        if (!chosen) {
            return {Outcome::Cancelled, {}};
        }
        // The path actually written, which may be the chosen name with an extension added;
        // ShowFileError shows this path.
        const std::string path = step.PathFor(*chosen);
        fileBeingWritten_ = path;
        // Reset on each try, so only a Cancel in ShowFileError ends the loop after a failed write.
        lastErrorOk_ = true;
        const CommandResult result = tovra::WriteOutput(*this, step, *chosen);
        fileBeingWritten_.clear();
        if (result.outcome == Outcome::Written) {
            // Recorded so that the next save dialog opens in the folder that just accepted a file.
            NoteWrittenFolder(QFileInfo(PathToQt(path)).absolutePath());
            return result;
        }
        if (!lastErrorOk_) {
            return result; // the user gave up; the tables are as they were
        }
        // The same name offered again, in a folder this user may write.
        suggested = PathFromQt(QFileInfo(PathToQt(*chosen)).fileName());
    }
}

// Builds a new QFileDialog on every call; only the FileDialog and lastFolder_ carry state between
// calls. Returns false on Cancel, on an empty selection or when the create question is not
// answered Yes, and FileName is then left as it was.
bool QtHost::ExecuteDialog(FileDialog& settings) {
    QFileDialog dialog(window_, Local8Bit(settings.Title));
    dialog.setObjectName(QString::fromStdString(settings.Name));
    // Qt's own dialog behaves the same on every desktop. A dialog that names an output
    // (one that asks before a new file is created) also asks before an existing file is
    // replaced, so that a list or report is never lost by accident.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // Qt's own overwrite question is shown only when PromptCreate is set; without it an existing
    // file is replaced without asking.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !settings.PromptCreate);
    dialog.setAcceptMode(settings.DialogKind == FileDialog::Kind::Open ? QFileDialog::AcceptOpen
                                                                       : QFileDialog::AcceptSave);
    // Any name may be chosen in the import's open dialog: the import reports a missing
    // file itself, in its own words. The server log must exist.
    dialog.setFileMode(settings.Name == "FileSelectorDlg" &&
                               settings.DialogKind == FileDialog::Kind::Open
                           ? QFileDialog::ExistingFile
                           : QFileDialog::AnyFile);
    // An empty list leaves Qt's default filter in place.
    const QStringList filters = QtNameFilters(settings.Filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
    }
    // DefaultExt is stored without the dot. Qt appends it to a name typed without a suffix, so
    // "server" becomes "server.log".
    dialog.setDefaultSuffix(Local8Bit(settings.DefaultExt));
    if (settings.DialogKind == FileDialog::Kind::Save) {
        // Never where this user cannot write (the program's folder, a folder that just
        // refused a file).
        dialog.setDirectory(SaveFolder());
    } else if (const auto folder = lastFolder_.find(settings.Name); folder != lastFolder_.end()) {
        // An open dialog starts in the folder of the file last chosen through the same dialog
        // name. A dialog name not used before opens wherever Qt chooses.
        dialog.setDirectory(folder->second);
    }
    if (!settings.FileName.empty()) {
        dialog.selectFile(PathToQt(settings.FileName));
    }

    QString path;
    bool replaceConfirmed = false;
    // Loops only when the user declines to replace the file the output rule would write; the
    // dialog is then shown again.
    for (;;) {
        if (dialog.exec() != QDialog::Accepted) {
            return false;
        }
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.isEmpty() || chosen.first().isEmpty()) {
            return false;
        }
        path = chosen.first();
        // "list" chosen, "list.log" written: the dialog could not see that this file is
        // replaced. "No" goes back to the dialog, as it does for the name chosen itself.
        if (!settings.PromptCreate || !settings.OutputPath) {
            break;
        }
        // Example with the CSV rule: choosing "ids" gives "ids.csv", and if that file exists the
        // question names it. When the written path equals the chosen one, Qt's own overwrite check
        // has already covered it.
        const QString written = PathToQt(settings.OutputPath(PathFromQt(path)));
        if (written == path || !QFileInfo::exists(written)) {
            break;
        }
        const auto answer =
            QMessageBox::question(&dialog, Local8Bit(settings.Title),
                                  QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                      .arg(QFileInfo(written).fileName()),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::Yes) {
            // Remembered so that the create question below is skipped: the file exists, and
            // replacing it was just confirmed.
            replaceConfirmed = true;
            break;
        }
    }
    // Only open dialogs remember their folder; save dialogs start in SaveFolder.
    if (settings.DialogKind == FileDialog::Kind::Open) {
        lastFolder_[settings.Name] = QFileInfo(path).absolutePath();
    }

    // The flag passed combines PromptCreate and askCreate_. A question is shown only when
    // CreateFileQuestion returns one; Yes is the default, and any other answer cancels the whole
    // dialog.
    if (const std::optional<std::string> question =
            replaceConfirmed
                ? std::nullopt
                : CreateFileQuestion(settings.PromptCreate && askCreate_, PathFromQt(path))) {
        const auto answer =
            QMessageBox::question(window_, Local8Bit(settings.Title), PathToQt(*question),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        if (answer != QMessageBox::Yes) {
            return false;
        }
    }
    // FileName is written only on success, so a cancelled dialog keeps the earlier name for its
    // next request.
    settings.FileName = PathFromQt(path);
    return true;
}

// The log directory is a path and goes through the file name codec, while the other boxes hold
// plain text. The cursor goes to position 0 so that the start of a long directory is visible.
void QtHost::Show(Shown box, std::string_view text) {
    QLineEdit* edit = statusBoxes_[static_cast<int>(box)];
    edit->setText(box == Shown::LogDirectory ? PathToQt(text) : Local8Bit(text));
    edit->setCursorPosition(0);
}

// bars_ is the single record of range and position. Example: Min 0 and Max 0 (no log files) draw
// an empty bar with range 0 to 1, instead of Qt's busy animation.
void QtHost::ShowProgress(Progress bar) {
    const ProgressState& state = bars_[static_cast<int>(bar)];
    QProgressBar* widget = progressBars_[static_cast<int>(bar)];
    if (state.Max > state.Min) {
        widget->setRange(state.Min, state.Max);
        widget->setValue(state.Position);
    } else {
        // An empty range (no log files) shows an empty bar; Qt would animate a busy bar.
        widget->setRange(0, 1);
        widget->setValue(0);
    }
}

void QtHost::SetProgressRange(Progress bar, int minimum, int maximum) {
    bars_[static_cast<int>(bar)].SetRange(minimum, maximum);
    ShowProgress(bar);
}

// Only records the step that StepProgress uses; nothing is redrawn, because the bar's look does
// not depend on the step.
void QtHost::SetProgressStep(Progress bar, int step) {
    bars_[static_cast<int>(bar)].Step = step;
}

void QtHost::SetProgressPosition(Progress bar, int position) {
    bars_[static_cast<int>(bar)].SetPosition(position);
    ShowProgress(bar);
}

void QtHost::StepProgress(Progress bar) {
    bars_[static_cast<int>(bar)].StepIt();
    ShowProgress(bar);
}

// Qt's override cursors stack, and busyDepth_ counts the ones this host pushed. A false without a
// matching true is therefore ignored rather than popping a cursor set elsewhere.
void QtHost::SetBusyCursor(bool busy) {
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++busyDepth_;
    } else if (busyDepth_ > 0) {
        QApplication::restoreOverrideCursor();
        --busyDepth_;
    }
}

// Pops every busy cursor the command left pushed, however many calls went unmatched.
void QtHost::EndCommand() {
    while (busyDepth_ > 0) {
        SetBusyCursor(false);
    }
}

} // namespace tovra::app
