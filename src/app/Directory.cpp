#include "app/Directory.h"

#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QTreeView>

namespace tovra::app {

namespace {

// A directory as the list reports it: no trailing "/" except for the root.
QString WithoutTrailingSlash(QString directory) {
    while (directory.size() > 1 && directory.endsWith(QLatin1Char('/'))) {
        directory.chop(1);
    }
    return directory;
}

} // namespace

TFrm_Directory::TFrm_Directory(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Frm_Directory"));
    setModal(true);
    setFixedSize(262, 269);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    model_ = new QFileSystemModel(this);
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    model_->setRootPath(QStringLiteral("/"));

    DirectoryListBox1 = new QTreeView(this);
    DirectoryListBox1->setObjectName(QStringLiteral("DirectoryListBox1"));
    DirectoryListBox1->setGeometry(10, 5, 231, 166);
    DirectoryListBox1->setModel(model_);
    for (int column = 1; column < model_->columnCount(); ++column) {
        DirectoryListBox1->hideColumn(column);
    }
    DirectoryListBox1->setHeaderHidden(true);
    DirectoryListBox1->setUniformRowHeights(true);
    DirectoryListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(DirectoryListBox1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TFrm_Directory::DirectoryListBox1Change);
    // The model reads and sorts directories in the background, so the rows above the
    // selected directory keep moving for a moment after the chooser opens: keep the
    // selected directory in view until the user scrolls, clicks or types in the list.
    auto follow = [this] {
        if (followSelected_) {
            DirectoryListBox1->scrollTo(DirectoryListBox1->currentIndex());
        }
    };
    connect(model_, &QFileSystemModel::directoryLoaded, this, follow);
    connect(model_, &QAbstractItemModel::rowsInserted, this, follow);
    connect(model_, &QAbstractItemModel::layoutChanged, this, follow);
    DirectoryListBox1->installEventFilter(this);
    DirectoryListBox1->viewport()->installEventFilter(this);
    DirectoryListBox1->verticalScrollBar()->installEventFilter(this);

    B_select = new QPushButton(QStringLiteral("Select"), this);
    B_select->setObjectName(QStringLiteral("B_select"));
    B_select->setGeometry(40, 190, 75, 25);
    connect(B_select, &QPushButton::clicked, this, &TFrm_Directory::B_selectClick);

    B_Exit = new QPushButton(QStringLiteral("Exit"), this);
    B_Exit->setObjectName(QStringLiteral("B_Exit"));
    B_Exit->setGeometry(145, 190, 75, 25);
    connect(B_Exit, &QPushButton::clicked, this, &TFrm_Directory::B_ExitClick);
}

bool TFrm_Directory::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::Wheel || type == QEvent::KeyPress) {
        followSelected_ = false;
    }
    return QDialog::eventFilter(watched, event);
}

void TFrm_Directory::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        FormShow();
    }
}

void TFrm_Directory::FormShow() {
    InitialDirectory = windowTitle();
    // The main window's directory ends with "/"; the list reports directories without
    // it, so "Select" without moving gives back the same directory.
    SelectedDirectory = WithoutTrailingSlash(InitialDirectory);
    followSelected_ = true;
    SetListDirectory(SelectedDirectory);
    setWindowTitle(QStringLiteral("Select Log Directory"));
}

void TFrm_Directory::SetListDirectory(const QString& directory) {
    const QModelIndex index = model_->index(directory);
    if (!index.isValid()) {
        return; // a directory that is gone: the list stays where it was
    }
    DirectoryListBox1->setCurrentIndex(index);
    DirectoryListBox1->expand(index);
    DirectoryListBox1->scrollTo(index);
}

void TFrm_Directory::DirectoryListBox1Change() {
    const QModelIndex current = DirectoryListBox1->currentIndex();
    if (current.isValid()) {
        SelectedDirectory = WithoutTrailingSlash(model_->filePath(current));
    }
}

void TFrm_Directory::B_selectClick() {
    setWindowTitle(SelectedDirectory + QLatin1Char('/'));
    accept();
}

void TFrm_Directory::B_ExitClick() {
    reject();
}

void TFrm_Directory::reject() {
    setWindowTitle(InitialDirectory);
    QDialog::reject();
}

} // namespace tovra::app
