// The directory chooser: a modal window with the directory tree, "Select" and "Exit".
// The main window hands it the current log directory in its window title and reads
// the chosen directory back from the title once it has closed.
#pragma once

#include <QDialog>
#include <QString>

class QFileSystemModel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QShowEvent;
class QTreeView;

namespace tovra::app {

class TFrm_Directory : public QDialog {
    Q_OBJECT

  public:
    explicit TFrm_Directory(QWidget* parent = nullptr);

    // The directory currently selected in the list, without a trailing "/" except for
    // the root "/".
    QString SelectedDirectory;
    // The directory the chooser was opened with, as the main window wrote it.
    QString InitialDirectory;

  public slots:
    void FormShow();
    void DirectoryListBox1Change();
    void B_selectClick();
    void B_ExitClick();
    // Enter in the path field chooses the directory typed or pasted there (or the
    // list's), as "Select" does; a path that is no directory is refused with a message.
    void E_PathReturn();
    // The close box and Escape leave the directory as it was, like "Exit".
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void SetListDirectory(const QString& directory);
    // Takes the directory named in the path field when it differs from the list's;
    // false, after saying why, when that is not a directory.
    bool TakeTypedDirectory();

    QFileSystemModel* model_;
    // Keep the selected directory in view while the list is still being read.
    bool followSelected_ = false;
    QLineEdit* E_Path;
    QTreeView* DirectoryListBox1;
    QPushButton* B_select;
    QPushButton* B_Exit;
};

} // namespace tovra::app
