/*
 * Table models for the results window, built over a shared Identities and EvidenceIndex.
 * IdentityTableModel holds the shared data, an order_ of every item sorted by the current column,
 * and rows_, the part of order_ whose identity passes the held filter. Subclasses decide what an
 * item is (an address, a finding or an identity) and supply its cells, its sort keys and its first
 * and last evidence. SetIdentities rebuilds both lists, SetFilter rebuilds rows_ only, and sort
 * re-sorts while moving persistent indexes with their items. The columns from SeenColumn() on hold
 * first and last evidence, shown as times and sorted numerically.
 */
#include "app/IdentityModels.h"

#include "identities/Cp1252.h"
#include "identities/IdentityText.h"

#include <QFont>

#include <algorithm>
#include <numeric>

namespace tovra::app {

namespace {

QString Shown(std::string_view bytes) {
    return QString::fromStdString(Cp1252ToUtf8(bytes));
}

// Lowercases ASCII letters only, so "Bob" and "BOB" give the same key "bob"; bytes outside A to Z,
// including Windows-1252 letters, are kept as they are.
void AppendFolded(std::string& out, std::string_view text) {
    for (const char c : text) {
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
}

QString NamesText(const Identities& ids, const std::vector<int>& names) {
    QStringList shown;
    shown.reserve(static_cast<qsizetype>(names.size()));
    for (const int name : names) {
        shown.append(Shown(ids.NameText(name)));
    }
    return shown.join(QStringLiteral(", "));
}

} // namespace

IdentityTableModel::IdentityTableModel(QStringList headers, QObject* parent)
    : QAbstractTableModel(parent), headers_(std::move(headers)) {}

void IdentityTableModel::SetIdentities(std::shared_ptr<const Identities> identities,
                                       std::shared_ptr<const EvidenceIndex> evidence) {
    beginResetModel();
    identities_ = std::move(identities);
    // A null evidence index is replaced by an empty one, so evidence lookups always have an index
    // to search and simply find nothing.
    evidence_ = evidence ? std::move(evidence) : std::make_shared<EvidenceIndex>();
    // Both filters are dropped along with the old data; SetFilter must be called again to filter
    // the new identities.
    held_ = nullptr;
    marked_ = nullptr;
    Resort();
    endResetModel();
}

// The model keeps only the pointers: held is indexed by identity and marked by item, and both
// vectors must outlive their use here.
void IdentityTableModel::SetFilter(const std::vector<char>* held, const std::vector<char>* marked) {
    beginResetModel();
    held_ = held;
    marked_ = marked;
    Refilter();
    endResetModel();
}

void IdentityTableModel::Resort() {
    const int count = ItemCount();
    order_.resize(static_cast<std::size_t>(count));
    std::iota(order_.begin(), order_.end(), 0);
    // Each item's key is built once, so the comparisons do not rebuild cell text or evidence.
    std::vector<Key> keys(static_cast<std::size_t>(count));
    for (int item = 0; item < count; ++item) {
        KeyOf(item, sortColumn_, keys[static_cast<std::size_t>(item)]);
    }
    const bool numeric = NumericOf(sortColumn_);
    auto less = [&](int a, int b) {
        const Key& ka = keys[static_cast<std::size_t>(a)];
        const Key& kb = keys[static_cast<std::size_t>(b)];
        return numeric ? ka.Number < kb.Number : ka.Text < kb.Text;
    };
    if (sortOrder_ == Qt::AscendingOrder) {
        std::stable_sort(order_.begin(), order_.end(), less);
    } else {
        // Swapping the arguments keeps stable_sort stable in both directions. With keys 5, 3, 5
        // for items 0, 1, 2, ascending gives 1, 0, 2 and descending gives 0, 2, 1, with equal keys
        // staying in item order.
        std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) { return less(b, a); });
    }
    Refilter();
}

void IdentityTableModel::Refilter() {
    rows_.clear();
    rows_.reserve(order_.size());
    for (const int item : order_) {
        // With no held filter every item is a row; otherwise an item shows only when its
        // identity's entry is non-zero.
        if (held_ == nullptr || (*held_)[static_cast<std::size_t>(IdentityOf(item))] != 0) {
            rows_.push_back(item);
        }
    }
}

int IdentityTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int IdentityTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant IdentityTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) {
        return {};
    }
    const int item = rows_[static_cast<std::size_t>(index.row())];
    // In the time columns the tooltip shows where the evidence was read, while the cell itself
    // shows its time.
    if (role == Qt::ToolTipRole && index.column() >= SeenColumn()) {
        const std::optional<Evidence> seen = Seen(item, index.column() > SeenColumn());
        return seen ? QVariant(Shown(ShownEvidence(*seen))) : QVariant();
    }
    // Other cells repeat their own text as the tooltip.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        return CellOf(item, index.column());
    }
    // Column 0 is left aligned even when it is numeric, and the time columns are left aligned too.
    if (role == Qt::TextAlignmentRole && index.column() != 0 && index.column() < SeenColumn() &&
        NumericColumn(index.column())) {
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    // A marked row is bold in every column.
    if (role == Qt::FontRole && RowMarked(index.row())) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    return {};
}

bool IdentityTableModel::RowMarked(int row) const {
    if (marked_ == nullptr || row < 0 || row >= static_cast<int>(rows_.size())) {
        return false;
    }
    const auto item = static_cast<std::size_t>(rows_[static_cast<std::size_t>(row)]);
    // An item beyond the end of the marked vector counts as unmarked.
    return item < marked_->size() && (*marked_)[item] != 0;
}

QVariant IdentityTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (orientation == Qt::Horizontal) {
        return section < headers_.size() ? headers_[section] : QVariant();
    }
    // Rows are numbered from 1 in the vertical header.
    return section + 1;
}

void IdentityTableModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= headers_.size()) {
        return;
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The item under each persistent index is remembered before Resort changes rows_.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> items;
    items.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& index : before) {
        items.push_back(rows_[static_cast<std::size_t>(index.row())]);
    }
    sortColumn_ = column;
    sortOrder_ = order;
    Resort();
    // Selections and the current row follow their items to the new rows.
    std::vector<int> rowOf(static_cast<std::size_t>(ItemCount()), -1);
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        rowOf[static_cast<std::size_t>(rows_[row])] = static_cast<int>(row);
    }
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        const int row = rowOf[static_cast<std::size_t>(items[static_cast<std::size_t>(i)])];
        after.append(row < 0 ? QModelIndex() : index(row, before[i].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QString IdentityTableModel::RowText(int row) const {
    QStringList cells;
    // The cells are built from CellOf, so the time columns are copied as shown.
    const int item = rows_[static_cast<std::size_t>(row)];
    for (int column = 0; column < headers_.size(); ++column) {
        cells.append(CellOf(item, column));
    }
    return cells.join(QLatin1Char('\t'));
}

QString IdentityTableModel::CellOf(int item, int column) const {
    if (column < SeenColumn()) {
        return Cell(item, column);
    }
    const std::optional<Evidence> seen = Seen(item, column > SeenColumn());
    if (!seen) {
        return {};
    }
    // A line read before any time stamp of its log shows where it is instead.
    return seen->Time ? QString::fromStdString(FormatTime(*seen->Time))
                      : Shown(ShownEvidence(*seen));
}

void IdentityTableModel::KeyOf(int item, int column, Key& key) const {
    if (column < SeenColumn()) {
        SortKey(item, column, key);
        return;
    }
    // By time; evidence without a time before all times, no evidence before that.
    const std::optional<Evidence> seen = Seen(item, column > SeenColumn());
    key.Number = !seen ? 0 : seen->Time ? static_cast<std::uint64_t>(seen->Time->Key()) : 1;
}

bool IdentityTableModel::NumericOf(int column) const {
    // The time columns sort numerically whatever the subclass says about its own columns.
    return column >= SeenColumn() || NumericColumn(column);
}

PlayersModel::PlayersModel(QObject* parent)
    : IdentityTableModel({QStringLiteral("Address"), QStringLiteral("Names"),
                          QStringLiteral("Number of Names"), QStringLiteral("Identity"),
                          QStringLiteral("Cheater"), QStringLiteral("First Seen"),
                          QStringLiteral("Last Seen")},
                         parent) {}

// Items are addresses. Column 3 shows the identity numbered from 1, and the Cheater column says
// "yes" when the address has its own findings and "linked" when only its identity is flagged.
QString PlayersModel::Cell(int item, int column) const {
    const Identities& ids = Ids();
    switch (column) {
    case 0:
        return Shown(ids.AddressText(item));
    case 1:
        return QString::fromStdString(ShownNamesOf(ids, item));
    case 2:
        return QString::number(ids.NamesOf(item).size());
    case 3:
        return QString::number(ids.IdentityOf(item) + 1);
    default:
        if (!ids.FindingsOf(item).empty()) {
            return QStringLiteral("yes");
        }
        return ids.Flagged(ids.IdentityOf(item)) ? QStringLiteral("linked") : QString();
    }
}

void PlayersModel::SortKey(int item, int column, Key& key) const {
    const Identities& ids = Ids();
    switch (column) {
    case 0:
        key.Number = ids.AddressValue(item);
        break;
    case 1:
        for (const int name : ids.NamesOf(item)) {
            AppendFolded(key.Text, ids.NameText(name));
            // The '\0' after each name makes a list whose first name ends sooner sort first.
            // "ab","c" folds to "ab\0c\0" and "a","bc" to "a\0bc\0"; at the second byte '\0' is
            // below 'b', so the second list comes first.
            key.Text.push_back('\0');
        }
        break;
    case 2:
        key.Number = ids.NamesOf(item).size();
        break;
    case 3:
        key.Number = static_cast<std::uint64_t>(ids.IdentityOf(item));
        break;
    default:
        // The Cheater column sorts by its text: empty first, then "linked", then "yes".
        key.Text = Cell(item, column).toStdString();
        break;
    }
}

std::optional<Evidence> PlayersModel::Seen(int item, bool last) const {
    // Sightings are looked up by the address's text, and only the requested end of the span is
    // returned.
    std::optional<SightingSpan> span = Proof().AddressSpan(Ids().AddressText(item));
    if (!span) {
        return std::nullopt;
    }
    return std::move(last ? span->Last : span->First);
}

CheatersModel::CheatersModel(QObject* parent)
    : IdentityTableModel({QStringLiteral("Address"), QStringLiteral("Name"),
                          QStringLiteral("Cheat Type"), QStringLiteral("Source"),
                          QStringLiteral("First Seen"), QStringLiteral("Last Seen")},
                         parent) {}

// Items are indices into Findings(); the held filter is applied to the identity of the finding's
// address.
int CheatersModel::IdentityOf(int item) const {
    return Ids().IdentityOf(Ids().Findings()[static_cast<std::size_t>(item)].Address);
}

QString CheatersModel::Cell(int item, int column) const {
    const Finding& finding = Ids().Findings()[static_cast<std::size_t>(item)];
    switch (column) {
    case 0:
        return Shown(Ids().AddressText(finding.Address));
    case 1:
        return Shown(finding.Name);
    case 2:
        return Shown(finding.CheatType);
    default:
        return finding.Imported ? QStringLiteral("imported") : QStringLiteral("found");
    }
}

void CheatersModel::SortKey(int item, int column, Key& key) const {
    const Finding& finding = Ids().Findings()[static_cast<std::size_t>(item)];
    switch (column) {
    case 0:
        key.Number = Ids().AddressValue(finding.Address);
        break;
    case 1:
        AppendFolded(key.Text, finding.Name);
        break;
    case 2:
        AppendFolded(key.Text, finding.CheatType);
        break;
    default:
        // Sorting by source puts "found" before "imported".
        key.Text = finding.Imported ? "imported" : "found";
        break;
    }
}

std::optional<Evidence> CheatersModel::Seen(int item, bool last) const {
    const Finding& finding = Ids().Findings()[static_cast<std::size_t>(item)];
    // Imported findings carry no evidence, so both time cells stay empty.
    if (finding.Imported) {
        return std::nullopt;
    }
    std::optional<FindingEvidence> found =
        Proof().Finding(Ids().AddressText(finding.Address), finding.CheatType);
    if (!found) {
        return std::nullopt;
    }
    return std::move(last ? found->Last : found->First);
}

IdentitiesModel::IdentitiesModel(QObject* parent)
    : IdentityTableModel({QStringLiteral("Identity"), QStringLiteral("Size"),
                          QStringLiteral("Addresses"), QStringLiteral("Names"),
                          QStringLiteral("Flagged"), QStringLiteral("First Seen"),
                          QStringLiteral("Last Seen")},
                         parent) {}

QString IdentitiesModel::Cell(int item, int column) const {
    const Identities& ids = Ids();
    switch (column) {
    case 0:
        // Identity numbers are shown from 1, while the items and sort keys count from 0.
        return QString::number(item + 1);
    case 1:
        return QString::number(ids.AddressesOfIdentity(item).size());
    case 2: {
        QStringList addresses;
        for (const int address : ids.AddressesOfIdentity(item)) {
            addresses.append(Shown(ids.AddressText(address)));
        }
        return addresses.join(QStringLiteral(", "));
    }
    case 3:
        return NamesText(ids, ids.NamesOfIdentity(item));
    default:
        return ids.Flagged(item) ? QStringLiteral("yes") : QString();
    }
}

void IdentitiesModel::SortKey(int item, int column, Key& key) const {
    const Identities& ids = Ids();
    switch (column) {
    case 0:
        key.Number = static_cast<std::uint64_t>(item);
        break;
    case 1:
        key.Number = ids.AddressesOfIdentity(item).size();
        break;
    case 2:
        // By the lowest address, then the next: the addresses are ascending.
        for (const int address : ids.AddressesOfIdentity(item)) {
            const std::uint32_t value = ids.AddressValue(address);
            for (int shift = 24; shift >= 0; shift -= 8) {
                // Each address adds its four bytes highest first, so a byte-wise comparison orders
                // the addresses as numbers do. A value of 2 gives 00 00 00 02 and sorts before 10,
                // which gives 00 00 00 0A.
                key.Text.push_back(static_cast<char>((value >> shift) & 0xFF));
            }
        }
        break;
    case 3:
        for (const int name : ids.NamesOfIdentity(item)) {
            AppendFolded(key.Text, ids.NameText(name));
            key.Text.push_back('\0');
        }
        break;
    default:
        // In ascending order flagged identities sort after unflagged ones, since "" is below
        // "yes".
        key.Text = ids.Flagged(item) ? "yes" : "";
        break;
    }
}

std::optional<Evidence> IdentitiesModel::Seen(int item, bool last) const {
    // The earliest first sighting of its addresses, or the latest last one.
    std::optional<Evidence> seen;
    // An identity with no sightings at any of its addresses gets no evidence, so its time cells
    // stay empty.
    for (const int address : Ids().AddressesOfIdentity(item)) {
        std::optional<SightingSpan> span = Proof().AddressSpan(Ids().AddressText(address));
        if (!span) {
            continue;
        }
        Evidence& candidate = last ? span->Last : span->First;
        // For first seen, a candidate replaces the kept evidence when EarlierThan puts the
        // candidate first. For last seen, it replaces it when EarlierThan puts the kept evidence
        // first.
        if (!seen || (last ? EarlierThan(*seen, candidate) : EarlierThan(candidate, *seen))) {
            seen = std::move(candidate);
        }
    }
    return seen;
}

} // namespace tovra::app
