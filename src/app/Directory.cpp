#include "app/Directory.h"

#include <QBoxLayout>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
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
    setSizeGripEnabled(true);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    model_ = new QFileSystemModel(this);
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    model_->setRootPath(QStringLiteral("/"));

    // A path can also be typed or pasted; Enter chooses it, as "Select" does.
    E_Path = new QLineEdit(this);
    E_Path->setObjectName(QStringLiteral("E_Path"));
    E_Path->setPlaceholderText(QStringLiteral("Type or paste a directory"));
    E_Path->setClearButtonEnabled(true);
    auto* completer = new QCompleter(model_, E_Path);
    E_Path->setCompleter(completer);
    connect(E_Path, &QLineEdit::returnPressed, this, &TFrm_Directory::E_PathReturn);

    DirectoryListBox1 = new QTreeView(this);
    DirectoryListBox1->setObjectName(QStringLiteral("DirectoryListBox1"));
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
    B_select->setAutoDefault(false);
    connect(B_select, &QPushButton::clicked, this, &TFrm_Directory::B_selectClick);

    B_Exit = new QPushButton(QStringLiteral("Exit"), this);
    B_Exit->setObjectName(QStringLiteral("B_Exit"));
    B_Exit->setAutoDefault(false);
    connect(B_Exit, &QPushButton::clicked, this, &TFrm_Directory::B_ExitClick);

    // The window may be resized; the list takes the room, the buttons stay below it.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(B_select);
    buttons->addStretch(1);
    buttons->addWidget(B_Exit);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 5, 10, 10);
    layout->addWidget(E_Path);
    layout->addWidget(DirectoryListBox1, 1);
    layout->addLayout(buttons);
    resize(262, 269);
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
    E_Path->setText(SelectedDirectory);
    followSelected_ = true;
    SetListDirectory(SelectedDirectory);
    setWindowTitle(QStringLiteral("Select Log Directory"));
    // Every opening starts in the path field, its text selected so that typing replaces
    // it, not on the button or in the list the last opening ended with.
    E_Path->setFocus();
    E_Path->selectAll();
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
        E_Path->setText(SelectedDirectory);
    }
}

bool TFrm_Directory::TakeTypedDirectory() {
    const QString typed = E_Path->text().trimmed();
    if (typed.isEmpty() || typed == SelectedDirectory) {
        return true;
    }
    const QFileInfo info(QDir::cleanPath(typed));
    if (!info.isDir()) {
        QMessageBox::warning(this, QStringLiteral("Select Log Directory"),
                             QStringLiteral("%1\nis not a directory.").arg(typed));
        return false;
    }
    SelectedDirectory = WithoutTrailingSlash(info.absoluteFilePath());
    E_Path->setText(SelectedDirectory);
    return true;
}

void TFrm_Directory::E_PathReturn() {
    B_selectClick();
}

void TFrm_Directory::B_selectClick() {
    if (!TakeTypedDirectory()) {
        return;
    }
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
