// The "Alerts" list of the results window: what the watch of the log directory raised,
// newest first, each with its evidence (the log and line, and the line's time), and
// "Show in Log" to open the log at that line (LogView). It holds the most recent
// kMostAlerts; older ones are let go, and the heading says how many.
#pragma once

#include "watch/Alert.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

class QLabel;
class QPushButton;
class QTableView;

namespace tovra::app {

// An alert with the place of its line, for "Show in Log".
struct WindowAlert {
    Alert Raised;
    std::string Path;         // the log's path as the watch read it
    std::uint64_t Offset = 0; // of the line's first byte
};

class AlertModel : public QAbstractTableModel {
  public:
    using QAbstractTableModel::QAbstractTableModel;

    enum Column {
        TimeColumn,
        KindColumn,
        NameColumn,
        AddressColumn,
        MatchColumn,
        FlaggedColumn,
        EvidenceColumn,
        ColumnCount
    };

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Puts alert at the top; the oldest goes when more than most are held.
    void Add(WindowAlert alert, int most);
    void Clear();
    const WindowAlert& At(int row) const { return alerts_[static_cast<std::size_t>(row)]; }
    // The row as shown, its cells joined by tabs.
    QString RowText(int row) const;

  private:
    std::deque<WindowAlert> alerts_; // newest first
};

class AlertList : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kMostAlerts = 1000;

    explicit AlertList(QWidget* parent = nullptr);

    void Add(WindowAlert alert);
    void Clear();
    // Says whether the watch runs, in the heading.
    void SetWatching(bool watching);

    AlertModel& Model() const { return *model_; }
    QTableView& Table() const { return *table_; }
    QPushButton& ShowInLogButton() const { return *showInLog_; }
    QString Heading() const;
    // Every alert raised since the list was last cleared, also those let go.
    std::uint64_t Raised() const { return raised_; }

    // Opens the log at the line of the selected alert; false when none is selected.
    bool ShowInLog();
    // Replaces how a log is opened (tests); by default a LogView window.
    void SetOpener(std::function<void(const WindowAlert&)> opener) { opener_ = std::move(opener); }

  signals:
    // An alert was selected: the results window shows the identity of its address.
    void AlertChosen(const std::string& address);

  private:
    void UpdateHeading();
    void UpdateButton();

    AlertModel* model_ = nullptr;
    QTableView* table_ = nullptr;
    QLabel* heading_ = nullptr;
    QPushButton* showInLog_ = nullptr;
    std::function<void(const WindowAlert&)> opener_;
    std::uint64_t raised_ = 0;
    bool watching_ = false;
};

} // namespace tovra::app
