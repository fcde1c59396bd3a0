// Table models over the identities for the results window: players (one row per
// address), cheaters (one row per finding) and identities. Each keeps its rows sorted
// by the chosen column and shows only the rows of the identities a search found. The
// last two columns of each are First Seen and Last Seen, from the evidence.
#pragma once

#include "evidence/Evidence.h"
#include "identities/Identities.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovra::app {

class IdentityTableModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    explicit IdentityTableModel(QStringList headers, QObject* parent = nullptr);

    // New identities and their evidence: every row again, in the current sort order.
    void SetIdentities(std::shared_ptr<const Identities> identities,
                       std::shared_ptr<const EvidenceIndex> evidence = {});
    // Shows only the rows whose identity is marked in held (indexed by identity); all
    // rows when held is null. The rows whose item is set in marked (indexed by item:
    // address, finding or identity) are shown in bold; none when marked is null.
    void SetFilter(const std::vector<char>* held, const std::vector<char>* marked = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The identity shown in a row.
    int IdentityOfRow(int row) const { return IdentityOf(rows_[static_cast<std::size_t>(row)]); }
    // The addresses (indexes of the identities) a row stands for: its address, its
    // finding's address, or every address of its identity.
    std::vector<int> AddressesOfRow(int row) const {
        return AddressesOf(rows_[static_cast<std::size_t>(row)]);
    }
    // The item (address, finding or identity) shown in a row.
    int ItemOfRow(int row) const { return rows_[static_cast<std::size_t>(row)]; }
    // Whether the row matched the search itself.
    bool RowMarked(int row) const;
    // The row's cells as shown, joined by tabs.
    QString RowText(int row) const;
    QString HeaderText() const { return headers_.join(QLatin1Char('\t')); }

  protected:
    // What a sort compares: a number, or text compared byte by byte after folding
    // ASCII letters.
    struct Key {
        std::uint64_t Number = 0;
        std::string Text;
    };

    virtual int ItemCount() const = 0;
    virtual int IdentityOf(int item) const = 0;
    virtual std::vector<int> AddressesOf(int item) const = 0;
    // The cells of the columns before First Seen and Last Seen.
    virtual QString Cell(int item, int column) const = 0;
    // True when the column sorts by Key::Number.
    virtual bool NumericColumn(int column) const = 0;
    virtual void SortKey(int item, int column, Key& key) const = 0;
    // The first and last evidence of an item; null when there is none.
    virtual std::optional<Evidence> Seen(int item, bool last) const = 0;

    const Identities& Ids() const { return *identities_; }
    const EvidenceIndex& Proof() const { return *evidence_; }

  private:
    void Resort();
    void Refilter();
    // The column's cell, First Seen and Last Seen included.
    QString CellOf(int item, int column) const;
    void KeyOf(int item, int column, Key& key) const;
    bool NumericOf(int column) const;
    // Index of the First Seen column.
    int SeenColumn() const { return static_cast<int>(headers_.size()) - 2; }

    QStringList headers_;
    std::shared_ptr<const Identities> identities_ = std::make_shared<Identities>();
    std::shared_ptr<const EvidenceIndex> evidence_ = std::make_shared<EvidenceIndex>();
    int sortColumn_ = 0;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    std::vector<int> order_; // every item, sorted
    std::vector<int> rows_;  // the items shown, in sort order
    const std::vector<char>* held_ = nullptr;
    const std::vector<char>* marked_ = nullptr;
};

// Address, names, number of names, identity, cheater ("yes" for an address with a
// finding of its own, "linked" for one whose identity holds a finding elsewhere).
class PlayersModel : public IdentityTableModel {
    Q_OBJECT
  public:
    explicit PlayersModel(QObject* parent = nullptr);

  protected:
    int ItemCount() const override { return Ids().AddressCount(); }
    int IdentityOf(int item) const override { return Ids().IdentityOf(item); }
    std::vector<int> AddressesOf(int item) const override { return {item}; }
    QString Cell(int item, int column) const override;
    bool NumericColumn(int column) const override { return column != 1 && column != 4; }
    void SortKey(int item, int column, Key& key) const override;
    std::optional<Evidence> Seen(int item, bool last) const override;
};

// Address, name, cheat type, source (imported or found).
class CheatersModel : public IdentityTableModel {
    Q_OBJECT
  public:
    explicit CheatersModel(QObject* parent = nullptr);

  protected:
    int ItemCount() const override { return static_cast<int>(Ids().Findings().size()); }
    int IdentityOf(int item) const override;
    std::vector<int> AddressesOf(int item) const override {
        return {Ids().Findings()[static_cast<std::size_t>(item)].Address};
    }
    QString Cell(int item, int column) const override;
    bool NumericColumn(int column) const override { return column == 0; }
    void SortKey(int item, int column, Key& key) const override;
    std::optional<Evidence> Seen(int item, bool last) const override;
};

// Identity number, size, addresses, names, flagged.
class IdentitiesModel : public IdentityTableModel {
    Q_OBJECT
  public:
    explicit IdentitiesModel(QObject* parent = nullptr);

  protected:
    int ItemCount() const override { return Ids().IdentityCount(); }
    int IdentityOf(int item) const override { return item; }
    std::vector<int> AddressesOf(int item) const override {
        const std::span<const int> addresses = Ids().AddressesOfIdentity(item);
        return {addresses.begin(), addresses.end()};
    }
    QString Cell(int item, int column) const override;
    bool NumericColumn(int column) const override { return column <= 1; }
    void SortKey(int item, int column, Key& key) const override;
    std::optional<Evidence> Seen(int item, bool last) const override;
};

} // namespace tovra::app
