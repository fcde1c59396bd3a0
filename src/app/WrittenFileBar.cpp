/*
 * Builds a bar that stays hidden until ShowFile stores a file's absolute path and shows it. The
 * Open and Show Folder buttons both hand a location to Open, which calls the opener set with
 * SetOpener when there is one, and otherwise asks the desktop to open it as a local file URL,
 * warning when that fails. Closing only hides the bar and emits Closed; the stored path stays
 * until the next ShowFile.
 */
#include "app/WrittenFileBar.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace tovra::app {

WrittenFileBar::WrittenFileBar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("WrittenFileBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("WrittenFileText"));
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_->setMinimumWidth(0);
    // With the width policy ignored, a long path cannot widen the window; the label is cut instead
    // and its tooltip keeps the full text.
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    open_ = new QPushButton(QStringLiteral("&Open"), this);
    open_->setObjectName(QStringLiteral("OpenWrittenFile"));
    folder_ = new QPushButton(QStringLiteral("Show &Folder"), this);
    folder_->setObjectName(QStringLiteral("ShowWrittenFileFolder"));
    close_ = new QPushButton(QStringLiteral("x"), this);
    close_->setObjectName(QStringLiteral("CloseWrittenFileBar"));
    close_->setToolTip(QStringLiteral("Close"));
    // Makes the close button square: as wide as its preferred height.
    close_->setFixedWidth(close_->sizeHint().height());
    // With auto-default off, Enter pressed in a dialog that holds the bar does not press one of
    // these buttons; TabFocus lets them take focus from Tab but not from a click.
    for (QPushButton* button : {open_, folder_, close_}) {
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::TabFocus);
    }
    layout->addWidget(text_, 1);
    layout->addWidget(open_);
    layout->addWidget(folder_);
    layout->addWidget(close_);
    connect(open_, &QPushButton::clicked, this, [this] { Open(path_); });
    connect(folder_, &QPushButton::clicked, this,
            [this] { Open(QFileInfo(path_).absoluteDir().absolutePath()); });
    connect(close_, &QPushButton::clicked, this, [this] {
        hide();
        emit Closed();
    });
    // The bar is created hidden and appears only through ShowFile.
    hide();
}

void WrittenFileBar::ShowFile(const QString& path) {
    // A relative path is resolved against the current directory now, so later clicks still reach
    // the same file.
    path_ = QFileInfo(path).absoluteFilePath();
    const QString text = QStringLiteral("Written to %1").arg(QDir::toNativeSeparators(path_));
    text_->setText(text);
    text_->setToolTip(text);
    show();
}

void WrittenFileBar::Open(const QString& location) {
    // A set opener replaces the desktop call entirely, including the warning when nothing opens
    // the location.
    if (opener_) {
        opener_(location);
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(location))) {
        // Without a desktop that opens files (no launcher installed) nothing would
        // happen at all: say so, and where the file is.
        QMessageBox::warning(this, QStringLiteral("Open"),
                             QStringLiteral("No program was found to open\n%1\n\nThe file is "
                                            "there; open it with a program of your choice.")
                                 .arg(QDir::toNativeSeparators(location)));
    }
}

} // namespace tovra::app
