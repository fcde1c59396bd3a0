// "Show in Log": a read-only window on one log at one line. It opens at the line's byte
// offset and reads only the lines around it (LogExcerpt), the line marked and selected;
// scrolling to either edge reads more. A file that is gone or changed since gets a
// clear message in the window; nothing is ever written to the log.
#pragma once

#include "logs/LogExcerpt.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <string>

class QLabel;
class QTableView;

namespace tovra::app {

// The lines held, with their numbers; the marked one stands out.
class LogLinesModel : public QAbstractTableModel {
  public:
    using QAbstractTableModel::QAbstractTableModel;

    enum Column { NumberColumn, TextColumn };

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Holds only the marked line, or no line at all.
    void Reset(ExcerptLine marked);
    void Clear();
    void Prepend(std::vector<ExcerptLine> lines);
    void Append(std::vector<ExcerptLine> lines);
    // Drops count lines from the start or the end.
    void DropFront(int count);
    void DropBack(int count);

    const ExcerptLine& Line(int row) const { return lines_[static_cast<std::size_t>(row)]; }
    const ExcerptLine& First() const { return lines_.front(); }
    const ExcerptLine& Last() const { return lines_.back(); }
    bool IsMarked(int row) const { return Line(row).Offset == marked_; }
    // The row of the marked line; -1 when it is not held.
    int MarkedRow() const;
    // The text of a row as shown, in Unicode.
    QString Text(int row) const;
    // The most characters a row shown so far takes.
    int Widest() const { return widest_; }

  private:
    std::deque<ExcerptLine> lines_;
    std::uint64_t marked_ = ExcerptLine::kUnknown;
    int widest_ = 0;

    void Measure(const ExcerptLine& line);
};

class LogView : public QWidget {
    Q_OBJECT

  public:
    // Lines read around the marked one when the view opens, and at each edge reached.
    static constexpr int kAround = 100;
    // The most lines held; scrolling far lets go of the lines at the other end.
    static constexpr int kMostLines = 5000;

    explicit LogView(QWidget* parent = nullptr);

    // Shows path at the line that begins at offset, numbered line (1-based; 0 when not
    // known). False when the line cannot be shown; Message() then says why.
    bool Open(const std::string& path, std::uint64_t offset, std::uint64_t line);

    // A new window, deleted when closed, showing path at that line.
    static LogView* Show(QWidget* parent, const std::string& path, std::uint64_t offset,
                         std::uint64_t line);

    LogLinesModel& Model() const { return *model_; }
    QTableView& Table() const { return *table_; }
    // What the window says above the lines: the file and line, or why they are missing.
    QString Heading() const;
    QString Message() const;
    // Reads more lines when the view is scrolled to either edge.
    void LoadBefore();
    void LoadAfter();
    // The selected lines as text, one per line; copied with Ctrl+C.
    QString SelectedText() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void Scrolled(int value);
    // Makes the text column as wide as the widest line, for scrolling sideways.
    void FitTextColumn();
    // Scrolls the marked line to the middle of the view.
    void CenterMarked();
    void Say(const QString& message);

    LogExcerpt excerpt_;
    std::string path_;
    LogLinesModel* model_ = nullptr;
    bool atStart_ = true;
    bool atEnd_ = true;
    bool loading_ = false;
    bool centerOnShow_ = false;

    QLabel* heading_ = nullptr;
    QLabel* message_ = nullptr;
    QTableView* table_ = nullptr;
};

} // namespace tovra::app
