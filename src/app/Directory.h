// The directory chooser: a modal window with the directory tree, "Select" and "Exit".
// The main window hands it the current log directory in its window title and reads
// the chosen directory back from the title once it has closed.
#pragma once

#include <QDialog>
#include <QString>

class QFileSystemModel;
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
    // The close box and Escape leave the directory as it was, like "Exit".
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void SetListDirectory(const QString& directory);

    QFileSystemModel* model_;
    // Keep the selected directory in view while the list is still being read.
    bool followSelected_ = false;
    QTreeView* DirectoryListBox1;
    QPushButton* B_select;
    QPushButton* B_Exit;
};

} // namespace tovra::app
