// The evidence of one identity in the results window: each finding and each name seen
// from each address, with where and when it was first and last read
// ("Server-2006-01-14.log:24, 2006-01-14 20:13:05"; "imported" for an imported
// finding). "Show in Log" opens the log at the chosen line (LogView).
#pragma once

#include "evidence/Evidence.h"
#include "identities/Identities.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPushButton;
class QTableView;

namespace tovra::app {

class EvidenceModel : public QAbstractTableModel {
  public:
    using QAbstractTableModel::QAbstractTableModel;

    enum Column { WhatColumn, AddressColumn, NameColumn, CountColumn, FirstColumn, LastColumn };

    struct Row {
        bool IsFinding = false;
        bool Imported = false;
        std::string What;    // the cheat type of a finding
        std::string Address; // as in the tables
        std::string Name;    // bytes, Windows-1252
        std::optional<Evidence> First;
        std::optional<Evidence> Last;
        std::uint64_t Count = 0;
    };

    // The findings of the identity, then the names of each of its addresses.
    void Show(const Identities& ids, const EvidenceIndex& evidence, int identity);
    void Clear();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    const Row& RowAt(int row) const { return rows_[static_cast<std::size_t>(row)]; }
    // The evidence a cell points at: the last for the Last Seen column, the first
    // otherwise; null when there is none.
    const Evidence* EvidenceAt(const QModelIndex& index) const;
    // The row as shown, its cells joined by tabs.
    QString RowText(int row) const;

  private:
    std::vector<Row> rows_;
};

class EvidencePane : public QWidget {
    Q_OBJECT

  public:
    explicit EvidencePane(QWidget* parent = nullptr);

    void Show(const Identities& ids, const EvidenceIndex& evidence, int identity);
    void Clear();

    EvidenceModel& Model() const { return *model_; }
    QTableView& Table() const { return *table_; }
    QPushButton& ShowInLogButton() const { return *showInLog_; }

    // Opens the log at the evidence of the current cell; false when it has none.
    bool ShowInLog();
    // Replaces how a log is opened (tests); by default a LogView window.
    void SetOpener(std::function<void(const Evidence&)> opener) { opener_ = std::move(opener); }

  private:
    void UpdateButton();

    EvidenceModel* model_ = nullptr;
    QTableView* table_ = nullptr;
    QPushButton* showInLog_ = nullptr;
    std::function<void(const Evidence&)> opener_;
};

} // namespace tovra::app
