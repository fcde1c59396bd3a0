/*
 * Backs the results window's alert list. AlertModel holds WindowAlert entries in a deque, newest
 * at row 0, and gives each seven columns of text, tooltips, and a bold, coloured kind cell.
 * AlertList owns that model, a record table, a heading and the Show in Log button. Add caps the
 * model at kMostAlerts while raised_ keeps counting, so the heading can say how many alerts were
 * let go. Choosing a row emits the alert's address; a double-click or the button passes the
 * current alert to opener_.
 */
#include "app/AlertList.h"

#include "app/LogView.h"
#include "app/RecordTable.h"
#include "identities/Cp1252.h"

#include <QColor>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace tovra::app {

namespace {

// Log text is Windows-1252 bytes, so it is converted to UTF-8 before it becomes a QString.
QString Shown(std::string_view bytes) {
    return QString::fromStdString(Cp1252ToUtf8(bytes));
}

// Each kind of cheat of the identity once, in the order of its findings.
QString FlaggedText(const Alert& alert) {
    std::vector<std::string_view> types;
    for (const Alert::Flag& flag : alert.FlaggedBy) {
        // A linear search keeps only the first appearance of each type: findings of types A, B, A
        // give "A, B".
        if (std::find(types.begin(), types.end(), flag.Type) == types.end()) {
            types.push_back(flag.Type);
        }
    }
    QStringList shown;
    for (const std::string_view type : types) {
        shown.append(Shown(type));
    }
    return shown.join(QStringLiteral(", "));
}

QString MatchText(const Alert& alert) {
    switch (alert.Matched) {
    case Alert::Match::Address:
        return QStringLiteral("by address");
    case Alert::Match::Name:
        return QStringLiteral("by name");
    case Alert::Match::None:
        break;
    }
    return {};
}

} // namespace

int AlertModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has children, so a valid parent gets no rows or
    // columns.
    return parent.isValid() ? 0 : static_cast<int>(alerts_.size());
}

int AlertModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AlertModel::data(const QModelIndex& index, int role) const {
    // Guards against an index from before a Clear or a trim; a row past the end would read outside
    // the deque in At.
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const WindowAlert& shown = At(index.row());
    const Alert& alert = shown.Raised;
    const bool join = alert.What == Alert::Kind::Join;
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case TimeColumn:
            // An alert without a time shows "-" rather than an empty cell.
            return alert.Time ? QString::fromStdString(*alert.Time) : QStringLiteral("-");
        case KindColumn:
            return join ? QStringLiteral("JOIN") : QStringLiteral("FINDING");
        case NameColumn:
            return Shown(alert.Name);
        case AddressColumn:
            return Shown(alert.Address);
        case MatchColumn:
            return MatchText(alert);
        case FlaggedColumn:
            return FlaggedText(alert);
        default:
            return QStringLiteral("%1:%2").arg(Shown(alert.File)).arg(alert.Line);
        }
    }
    if (role == Qt::ToolTipRole && index.column() == EvidenceColumn) {
        // The tooltip adds the full path and the byte offset that Show in Log uses.
        return QStringLiteral("%1, line %2 (byte %3); double-click to show it")
            .arg(QString::fromStdString(shown.Path))
            .arg(alert.Line)
            .arg(shown.Offset);
    }
    // Identities are numbered by their lowest address: a number can change as the
    // tables grow, so the one of the moment is only a hint.
    if (role == Qt::ToolTipRole && index.column() == MatchColumn && alert.Identity > 0) {
        return QStringLiteral("Identity %1 when the alert was raised; choose the alert to "
                              "see the identity as it is now")
            .arg(alert.Identity);
    }
    if (role == Qt::ToolTipRole && index.column() == FlaggedColumn) {
        // One finding per tooltip line, address first, in recorded order, including repeated types
        // that FlaggedText folds together.
        QStringList findings;
        for (const Alert::Flag& flag : alert.FlaggedBy) {
            findings.append(QStringLiteral("%1  %2: %3")
                                .arg(Shown(flag.Address), Shown(flag.Name), Shown(flag.Type)));
        }
        return findings.join(QLatin1Char('\n'));
    }
    if (role == Qt::FontRole && index.column() == KindColumn) {
        QFont font;
        font.setBold(true);
        return font;
    }
    if (role == Qt::ForegroundRole && index.column() == KindColumn) {
        return join ? QColor(176, 0, 0) : QColor(160, 80, 0);
    }
    return {};
}

QVariant AlertModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    // The captions follow the Column enum's order; a section outside 0 to ColumnCount - 1 gets no
    // caption.
    static const char* const captions[] = {"Time",    "Alert",   "Name",    "Address",
                                           "Matched", "Flagged", "Evidence"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(captions[section])
                                                 : QVariant();
}

void AlertModel::Add(WindowAlert alert, int most) {
    // The trim comes before the insert, so the model never holds more than most after this call; a
    // most of zero or less means no cap.
    if (most > 0 && static_cast<int>(alerts_.size()) >= most) {
        const int last = static_cast<int>(alerts_.size()) - 1;
        // Rows from first to the end are removed, leaving room for one more. With most 1000 and
        // 1000 held, first is 999, only the oldest row goes, and the insert brings the count back
        // to 1000; with most 1, every row goes.
        const int first = std::max(0, most - 1);
        beginRemoveRows({}, first, last);
        alerts_.resize(static_cast<std::size_t>(first));
        endRemoveRows();
    }
    // The new alert always becomes row 0, which keeps the deque newest first.
    beginInsertRows({}, 0, 0);
    alerts_.push_front(std::move(alert));
    endInsertRows();
}

void AlertModel::Clear() {
    beginResetModel();
    alerts_.clear();
    endResetModel();
}

QString AlertModel::RowText(int row) const {
    return RowCells(*this, row);
}

AlertList::AlertList(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AlertList"));
    model_ = new AlertModel(this);
    table_ = MakeRecordTable(this, model_, QStringLiteral("AlertsTable"),
                             QAbstractItemView::SingleSelection, {140, 70, 120, 110, 90, 300});
    connect(table_, &QTableView::doubleClicked, this, [this] { ShowInLog(); });
    // A change of row re-checks the button and, for a real row, tells the results window the
    // alert's address so that it can show that identity.
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                UpdateButton();
                if (current.isValid()) {
                    emit AlertChosen(model_->At(current.row()).Raised.Address);
                }
            });
    // Resets and inserts also re-check the button, so it follows the current index after the model
    // changes.
    connect(model_, &QAbstractItemModel::modelReset, this, &AlertList::UpdateButton);
    connect(model_, &QAbstractItemModel::rowsInserted, this, &AlertList::UpdateButton);

    heading_ = new QLabel(this);
    heading_->setObjectName(QStringLiteral("AlertsHeading"));
    showInLog_ = new QPushButton(QStringLiteral("Show in Log"), this);
    showInLog_->setObjectName(QStringLiteral("AlertShowInLog"));
    showInLog_->setToolTip(QStringLiteral("Opens the log at the line of the selected alert, "
                                          "read only"));
    connect(showInLog_, &QPushButton::clicked, this, [this] { ShowInLog(); });

    auto* top = new QHBoxLayout;
    top->addWidget(heading_, 1);
    top->addWidget(showInLog_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(table_, 1);

    // The default opener parents the LogView on the top-level window; SetOpener can replace it.
    opener_ = [this](const WindowAlert& alert) {
        LogView::Show(window(), alert.Path, alert.Offset, alert.Raised.Line);
    };
    // Sets the first heading and disables the button, since no row is current yet.
    UpdateHeading();
    UpdateButton();
}

void AlertList::Add(WindowAlert alert) {
    // raised_ is counted before the trim, so it still includes alerts that the cap lets go.
    ++raised_;
    model_->Add(std::move(alert), kMostAlerts);
    UpdateHeading();
}

void AlertList::Clear() {
    raised_ = 0;
    model_->Clear();
    UpdateHeading();
}

void AlertList::SetWatching(bool watching) {
    watching_ = watching;
    UpdateHeading();
}

QString AlertList::Heading() const {
    return heading_->text();
}

void AlertList::UpdateHeading() {
    QString text = QStringLiteral("Alerts: %1").arg(raised_);
    // The note appears only once alerts were let go: with 1200 raised and 1000 held, the heading
    // starts "Alerts: 1200 (the latest 1000 shown)".
    if (raised_ > static_cast<std::uint64_t>(model_->rowCount())) {
        text += QStringLiteral(" (the latest %1 shown)").arg(model_->rowCount());
    }
    text += watching_ ? QStringLiteral(", newest first; watching the log directory")
                      : QStringLiteral(", newest first; not watching");
    heading_->setText(text);
}

void AlertList::UpdateButton() {
    showInLog_->setEnabled(table_->currentIndex().isValid());
}

bool AlertList::ShowInLog() {
    const QModelIndex current = table_->currentIndex();
    if (!current.isValid()) {
        return false;
    }
    // Passes the alert, with its path and offset, to opener_; by default this is a read-only
    // LogView.
    opener_(model_->At(current.row()));
    return true;
}

} // namespace tovra::app
