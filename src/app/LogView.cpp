/*
 * Runs a read-only window onto one log. LogLinesModel holds a deque of excerpt lines, shows each
 * one's CP-1252 text with control characters made visible, and marks the line whose byte offset
 * equals the target's. LogView::Open asks the LogExcerpt for the target line, resets the model to
 * that line, then reads kAround lines on each side. After that, Scrolled reads more whenever the
 * vertical bar reaches either end, and once the model holds more than kMostLines rows the far end
 * is trimmed, so the held window slides through the file. loading_ stops a load from starting
 * while another runs, and atStart_/atEnd_ stop reads once an edge of the log is reached.
 */
#include "app/LogView.h"

#include "app/QtHost.h"
#include "identities/Cp1252.h"
#include "platform/FileServices.h"

#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace tovra::app {

namespace {

// Log text as shown in one row: control characters as their visible pictures, a tab
// as spaces to the next stop.
QString Printable(const QString& text) {
    // Example of the tab rule: after "ab" the shown text has 2 characters, so a tab adds 6 spaces
    // and reaches column 8; at exactly 8 characters it adds a full 8 spaces.
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\t')) {
            shown += QString(8 - shown.size() % 8, QLatin1Char(' '));
        } else if (c.unicode() < 0x20) {
            shown += QChar(0x2400 + c.unicode());
        } else if (c.unicode() == 0x7F || (c.unicode() >= 0x80 && c.unicode() < 0xA0)) {
            shown += QChar(0xFFFD);
        } else {
            shown += c;
        }
    }
    return shown;
}

// Filters the table's key presses so Copy goes through LogView::SelectedText, giving whole lines
// instead of cells; parented to the view, so it is deleted with it.
class CopyKeys : public QObject {
  public:
    CopyKeys(LogView* view) : QObject(view), view_(view) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
            const QString text = view_->SelectedText();
            if (!text.isEmpty()) {
                QApplication::clipboard()->setText(text);
            }
            // The Copy key is consumed even when nothing is selected, so the table's own copy
            // never runs.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    LogView* view_;
};

} // namespace

int LogLinesModel::rowCount(const QModelIndex& parent) const {
    // A flat table: a valid parent has no child rows.
    return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

int LogLinesModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QString LogLinesModel::Text(int row) const {
    // Decodes the raw bytes on each call; the ExcerptLine keeps the bytes as read.
    return QString::fromStdString(Cp1252ToUtf8(Line(row).Text));
}

QVariant LogLinesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const ExcerptLine& line = Line(index.row());
    const bool marked = IsMarked(index.row());
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == NumberColumn) {
            // Number 0 means not known (as after the Moved status) and shows an empty cell; the
            // marked row gets a triangle prefix.
            const QString number = line.Number > 0 ? QString::number(line.Number) : QString();
            return marked ? QStringLiteral("\u25B6 ") + number : number;
        }
        // A cut line ends in " …"; Measure counts these 2 characters too.
        return Printable(Text(index.row())) + (line.Cut ? QStringLiteral(" \u2026") : QString());
    case Qt::TextAlignmentRole:
        return index.column() == NumberColumn ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                              : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        return marked ? QVariant(QColor(255, 226, 120)) : QVariant();
    case Qt::ForegroundRole:
        return marked ? QVariant(QColor(Qt::black)) : QVariant();
    case Qt::FontRole:
        if (marked) {
            // The bold font is the same fixed-width system font the table uses, so the marked
            // row's characters line up with the others.
            QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            font.setBold(true);
            return font;
        }
        return {};
    case Qt::ToolTipRole:
        // Text.size() is the count of bytes held, not the line's full length.
        if (line.Cut) {
            return QStringLiteral("This line is longer than shown: only its first %1 bytes "
                                  "are here.")
                .arg(line.Text.size());
        }
        return marked ? QStringLiteral("The line of the evidence, at byte %1 of the log.")
                            .arg(line.Offset)
                      : QVariant();
    default:
        return {};
    }
}

QVariant LogLinesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    return section == NumberColumn ? QStringLiteral("Line") : QStringLiteral("Text");
}

// Linear search; gives -1 once the marked line has been dropped by scrolling far away from it.
int LogLinesModel::MarkedRow() const {
    for (int row = 0; row < rowCount(); ++row) {
        if (IsMarked(row)) {
            return row;
        }
    }
    return -1;
}

// widest_ only grows: dropping rows never narrows the text column until Reset or Clear.
void LogLinesModel::Measure(const ExcerptLine& line) {
    widest_ = std::max(
        widest_,
        static_cast<int>(Printable(QString::fromStdString(Cp1252ToUtf8(line.Text))).size()) +
            (line.Cut ? 2 : 0));
}

void LogLinesModel::Reset(ExcerptLine marked) {
    beginResetModel();
    lines_.clear();
    widest_ = 0;
    // The marked line is known by its offset, which IsMarked compares on every row.
    marked_ = marked.Offset;
    Measure(marked);
    lines_.push_back(std::move(marked));
    endResetModel();
}

void LogLinesModel::Clear() {
    beginResetModel();
    lines_.clear();
    widest_ = 0;
    // With no rows, marked_ returns to kUnknown as well.
    marked_ = ExcerptLine::kUnknown;
    endResetModel();
}

// Example: 100 lines prepended become rows 0 to 99 and every held row moves down by 100.
void LogLinesModel::Prepend(std::vector<ExcerptLine> lines) {
    if (lines.empty()) {
        return;
    }
    for (const ExcerptLine& line : lines) {
        Measure(line);
    }
    beginInsertRows({}, 0, static_cast<int>(lines.size()) - 1);
    lines_.insert(lines_.begin(), std::make_move_iterator(lines.begin()),
                  std::make_move_iterator(lines.end()));
    endInsertRows();
}

void LogLinesModel::Append(std::vector<ExcerptLine> lines) {
    if (lines.empty()) {
        return;
    }
    for (const ExcerptLine& line : lines) {
        Measure(line);
    }
    // Example: with 150 rows held, 100 appended lines become rows 150 to 249.
    beginInsertRows({}, rowCount(), rowCount() + static_cast<int>(lines.size()) - 1);
    lines_.insert(lines_.end(), std::make_move_iterator(lines.begin()),
                  std::make_move_iterator(lines.end()));
    endInsertRows();
}

void LogLinesModel::DropFront(int count) {
    // Callers pass at most rowCount(), as the excess over kMostLines; nothing here checks the
    // upper bound.
    if (count <= 0) {
        return;
    }
    beginRemoveRows({}, 0, count - 1);
    lines_.erase(lines_.begin(), lines_.begin() + count);
    endRemoveRows();
}

void LogLinesModel::DropBack(int count) {
    if (count <= 0) {
        return;
    }
    beginRemoveRows({}, rowCount() - count, rowCount() - 1);
    lines_.erase(lines_.end() - count, lines_.end());
    endRemoveRows();
}

// Qt::Window makes this a top-level window even when it has a parent.
LogView::LogView(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("LogView"));
    setWindowTitle(QStringLiteral("Log"));
    setFont(QApplication::font());

    heading_ = new QLabel(this);
    heading_->setObjectName(QStringLiteral("LogHeading"));
    heading_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("LogMessage"));
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The message stays hidden until Say gets a non-empty text.
    message_->setStyleSheet(QStringLiteral("QLabel { color: #8b0000; }"));
    message_->hide();

    model_ = new LogLinesModel(this);
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("LogLines"));
    table_->setModel(model_);
    table_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->setShowGrid(false);
    // Scrolling by item makes the vertical bar count rows, which Scrolled compares with the bar's
    // ends.
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->verticalHeader()->hide();
    // Fixed row heights from the font make all rows equal, so the table need not measure each one.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 2);
    table_->horizontalHeader()->setStretchLastSection(false);
    table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Wide enough for the marker and a seven-digit line number, plus a margin.
    table_->setColumnWidth(
        LogLinesModel::NumberColumn,
        table_->fontMetrics().horizontalAdvance(QStringLiteral("\u25B6 9999999")) + 12);
    // The viewport's filter is this window, which refits the text column on each resize.
    table_->installEventFilter(new CopyKeys(this));
    table_->viewport()->installEventFilter(this);
    connect(table_->verticalScrollBar(), &QScrollBar::valueChanged, this, &LogView::Scrolled);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading_);
    layout->addWidget(message_);
    layout->addWidget(table_, 1);
    resize(900, 520);
}

// Open's result is ignored: on failure the window still appears, with the reason in its message.
LogView* LogView::Show(QWidget* parent, const std::string& path, std::uint64_t offset,
                       std::uint64_t line) {
    auto* view = new LogView(parent);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->Open(path, offset, line);
    view->show();
    view->raise();
    view->activateWindow();
    return view;
}

QString LogView::Heading() const {
    return heading_->text();
}

QString LogView::Message() const {
    return message_->isHidden() ? QString() : message_->text();
}

void LogView::Say(const QString& message) {
    message_->setText(message);
    message_->setVisible(!message.isEmpty());
}

bool LogView::Open(const std::string& path, std::uint64_t offset, std::uint64_t line) {
    path_ = path;
    const QString shown = PathToQt(path);
    const QString name = PathToQt(path.substr(DirectoryPart(path).size()));
    setWindowTitle(QStringLiteral("%1 - Log").arg(name));
    heading_->setText(line > 0 ? QStringLiteral("%1, line %2").arg(shown).arg(line) : shown);
    heading_->setToolTip(QStringLiteral("Byte %1 of the log; read only").arg(offset));
    // Clears any message left from an earlier Open.
    Say({});

    const LogExcerpt::Status status = excerpt_.Open(path, offset, line);
    // The reason is only used by CannotOpen and ReadFailed.
    const QString reason = QString::fromStdString(SystemReason(excerpt_.Error()));
    switch (status) {
    case LogExcerpt::Status::Ok:
        break;
    case LogExcerpt::Status::Moved:
        Say(QStringLiteral("The log has changed since it was read: no line begins at byte %1 "
                           "any more. Marked is the line that holds that byte now; line "
                           "numbers are not known.")
                .arg(offset));
        break;
    case LogExcerpt::Status::CannotOpen:
        Say(QStringLiteral("Can't open the log %1: %2.").arg(shown, reason));
        break;
    case LogExcerpt::Status::Shorter:
        Say(QStringLiteral("The log is shorter now (%1 bytes) than when it was read: the line "
                           "at byte %2 is no longer there.")
                .arg(excerpt_.Size())
                .arg(offset));
        break;
    case LogExcerpt::Status::ReadFailed:
        Say(QStringLiteral("Can't read the log %1: %2.").arg(shown, reason));
        break;
    }
    // Moved still shows the line; other failures empty the model and set both edges so no later
    // scroll tries to read.
    if (status != LogExcerpt::Status::Ok && status != LogExcerpt::Status::Moved) {
        model_->Clear();
        FitTextColumn();
        atStart_ = atEnd_ = true;
        return false;
    }

    // Resetting the model can move the scroll bar and call Scrolled; loading_ keeps that from
    // starting a read before the edges are cleared.
    loading_ = true;
    model_->Reset(excerpt_.Target());
    atStart_ = atEnd_ = false;
    loading_ = false;
    // Reads up to kAround lines on each side, so the view opens with up to 201 rows.
    LoadBefore();
    LoadAfter();
    // Taken after both loads because LoadBefore moves the marked line down by the rows it added.
    const QModelIndex marked = model_->index(model_->MarkedRow(), 0);
    FitTextColumn();
    // Lays the rows out now so that scrollTo and selection act on the current row count.
    table_->doItemsLayout();
    table_->setCurrentIndex(marked);
    table_->selectionModel()->select(marked, QItemSelectionModel::ClearAndSelect |
                                                 QItemSelectionModel::Rows);
    table_->setFocus();
    CenterMarked();
    return true;
}

void LogView::LoadBefore() {
    if (loading_ || atStart_ || model_->rowCount() == 0) {
        return;
    }
    loading_ = true;
    ExcerptLines got = excerpt_.Before(model_->First(), kAround);
    // got.Ends means the first line of the log is now held.
    atStart_ = got.Ends;
    if (got.Error != 0) {
        Say(QStringLiteral("Can't read the log %1: %2.")
                .arg(PathToQt(path_), QString::fromStdString(SystemReason(got.Error))));
    }
    const int added = static_cast<int>(got.Lines.size());
    // rowAt gives -1 when no row is at the top; clamped to 0.
    const int top = std::max(0, table_->rowAt(0));
    model_->Prepend(std::move(got.Lines));
    // Example: 5000 rows plus 100 prepended is 5100, so 100 rows leave the back, and atEnd_ clears
    // because they can be read again.
    const int excess = model_->rowCount() - kMostLines;
    if (excess > 0) {
        model_->DropBack(excess);
        atEnd_ = false;
    }
    FitTextColumn();
    table_->doItemsLayout();
    if (added > 0) {
        // The old top row is now at top + added; scrolling there keeps the same lines in view and
        // moves the bar off its minimum.
        table_->scrollTo(model_->index(top + added, 0), QAbstractItemView::PositionAtTop);
    }
    loading_ = false;
}

void LogView::LoadAfter() {
    if (loading_ || atEnd_ || model_->rowCount() == 0) {
        return;
    }
    loading_ = true;
    ExcerptLines got = excerpt_.After(model_->Last(), kAround);
    atEnd_ = got.Ends;
    if (got.Error != 0) {
        Say(QStringLiteral("Can't read the log %1: %2.")
                .arg(PathToQt(path_), QString::fromStdString(SystemReason(got.Error))));
    } else if (got.Ends && (got.Lines.empty() ? model_->Last() : got.Lines.back()).End ==
                               ExcerptLine::kUnknown) {
        Say(QStringLiteral("The lines after the last one shown are not read: its end lies "
                           "more than %1 MiB further.")
                .arg(LogExcerpt::Limits{}.ScanBytes >> 20));
    }
    const int top = std::max(0, table_->rowAt(0));
    model_->Append(std::move(got.Lines));
    const int excess = model_->rowCount() - kMostLines;
    if (excess > 0) {
        // Dropping rows from the front moves every row up by excess. Example: top 4950 with excess
        // 100 scrolls to row 4850, the same line.
        model_->DropFront(excess);
        atStart_ = false;
        table_->doItemsLayout();
        table_->scrollTo(model_->index(std::max(0, top - excess), 0),
                         QAbstractItemView::PositionAtTop);
    }
    FitTextColumn();
    table_->doItemsLayout();
    loading_ = false;
}

void LogView::FitTextColumn() {
    const int numbers = table_->columnWidth(LogLinesModel::NumberColumn);
    // Example: 'M' 8 pixels wide and 120 characters widest gives 984 pixels; the column is never
    // narrower than the viewport minus the number column.
    const int widest =
        table_->fontMetrics().horizontalAdvance(QLatin1Char('M')) * model_->Widest() + 24;
    table_->setColumnWidth(LogLinesModel::TextColumn,
                           std::max(widest, table_->viewport()->width() - numbers));
}

void LogView::CenterMarked() {
    // Before the window is shown its height is not known; it centres again then.
    centerOnShow_ = !isVisible();
    // -1 when the marked line is no longer held; nothing scrolls then.
    const int row = model_->MarkedRow();
    if (row >= 0) {
        table_->doItemsLayout();
        table_->scrollTo(model_->index(row, 0), QAbstractItemView::PositionAtCenter);
    }
}

void LogView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Set when CenterMarked ran while hidden; the viewport's width is known only now, so the
    // column is refitted first.
    if (centerOnShow_) {
        FitTextColumn();
        CenterMarked();
    }
}

bool LogView::eventFilter(QObject* watched, QEvent* event) {
    // The text column fills the lines' view at least, whatever its size.
    if (watched == table_->viewport() && event->type() == QEvent::Resize) {
        FitTextColumn();
    }
    return QWidget::eventFilter(watched, event);
}

void LogView::Scrolled(int value) {
    const QScrollBar* bar = table_->verticalScrollBar();
    // Only the exact ends trigger a read; scrolls made during a load reach here too and are turned
    // away by loading_.
    if (value == bar->minimum()) {
        LoadBefore();
    } else if (value == bar->maximum()) {
        LoadAfter();
    }
}

QString LogView::SelectedText() const {
    // The set puts rows in file order and removes duplicates, whatever order the selection gives.
    std::set<int> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
        rows.insert(index.row());
    }
    QString text;
    for (const int row : rows) {
        // Uses Text, not Printable: the copy keeps the tabs and control characters, and no
        // ellipsis; every line, the last included, ends in a newline.
        text += model_->Text(row) + QLatin1Char('\n');
    }
    return text;
}

} // namespace tovra::app
