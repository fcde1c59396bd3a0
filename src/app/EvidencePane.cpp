/*
 * Lists the evidence for one identity in a six-column table. EvidenceModel::Show builds one row
 * per finding of the identity, then one row per name seen at each of its addresses, and looks up
 * first and last evidence in the EvidenceIndex by the address text. EvidencePane wraps the model
 * in a record table and keeps "Show in Log" enabled only while the current cell has evidence. It
 * passes that evidence to opener_, which by default opens a LogView at its file, byte offset and
 * line.
 */
#include "app/EvidencePane.h"

#include "app/LogView.h"
#include "app/RecordTable.h"
#include "identities/Cp1252.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace tovra::app {

namespace {

// Names and texts are stored as Windows-1252 bytes; they are converted to UTF-8 before they become
// a QString.
QString Shown(std::string_view bytes) {
    return QString::fromStdString(Cp1252ToUtf8(bytes));
}

// Without evidence an imported finding reads "imported" and every other row reads "not recorded".
QString EvidenceText(const EvidenceModel::Row& row, const std::optional<Evidence>& evidence) {
    if (evidence) {
        return Shown(ShownEvidence(*evidence));
    }
    return row.Imported ? QStringLiteral("imported") : QStringLiteral("not recorded");
}

} // namespace

void EvidenceModel::Show(const Identities& ids, const EvidenceIndex& evidence, int identity) {
    beginResetModel();
    rows_.clear();
    for (const int index : ids.FindingsOfIdentity(identity)) {
        const Finding& finding = ids.Findings()[static_cast<std::size_t>(index)];
        Row row;
        row.IsFinding = true;
        row.Imported = finding.Imported;
        row.What = finding.CheatType;
        row.Address = ids.AddressText(finding.Address);
        row.Name = finding.Name;
        // Imported findings are not looked up, so they keep no evidence and show "imported" in
        // both time columns.
        if (!finding.Imported) {
            if (const std::optional<FindingEvidence> found =
                    evidence.Finding(row.Address, finding.CheatType)) {
                row.First = found->First;
                row.Last = found->Last;
            }
        }
        rows_.push_back(std::move(row));
    }
    for (const int address : ids.AddressesOfIdentity(identity)) {
        for (const int name : ids.NamesOf(address)) {
            Row row;
            row.Address = ids.AddressText(address);
            row.Name = std::string(ids.NameText(name));
            // Sightings are keyed by address text and name, so the same name at two addresses
            // gives two rows, each with its own span.
            if (const std::optional<SightingSpan> span = evidence.Sighting(row.Address, row.Name)) {
                row.First = span->First;
                row.Last = span->Last;
                row.Count = span->Count;
            }
            rows_.push_back(std::move(row));
        }
    }
    endResetModel();
}

void EvidenceModel::Clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

int EvidenceModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int EvidenceModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 6;
}

const Evidence* EvidenceModel::EvidenceAt(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return nullptr;
    }
    const Row& row = RowAt(index.row());
    // Every column other than Last Seen points at the first evidence, so the Name or Address cell
    // opens where the row was first read.
    const std::optional<Evidence>& evidence = index.column() == LastColumn ? row.Last : row.First;
    return evidence ? &*evidence : nullptr;
}

QVariant EvidenceModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Row& row = RowAt(index.row());
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case WhatColumn:
            return row.IsFinding ? QStringLiteral("Finding: ") + Shown(row.What)
                                 : QStringLiteral("Seen");
        case AddressColumn:
            return Shown(row.Address);
        case NameColumn:
            return Shown(row.Name);
        case CountColumn:
            // Findings have no count, and a sighting with a count of zero is left blank rather
            // than showing 0.
            return row.IsFinding || row.Count == 0 ? QString() : QString::number(row.Count);
        case FirstColumn:
            return EvidenceText(row, row.First);
        default:
            return EvidenceText(row, row.Last);
        }
    }
    if (role == Qt::ToolTipRole &&
        (index.column() == FirstColumn || index.column() == LastColumn)) {
        const Evidence* evidence = EvidenceAt(index);
        return evidence == nullptr
                   ? QVariant()
                   : QVariant(QStringLiteral("%1, line %2 (byte %3); double-click to show it")
                                  .arg(QString::fromStdString(evidence->File))
                                  .arg(evidence->Line)
                                  .arg(evidence->Offset));
    }
    if (role == Qt::TextAlignmentRole && index.column() == CountColumn) {
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

QVariant EvidenceModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    // The captions follow the Column enum, with section 0 being WhatColumn.
    static const char* const captions[] = {"Evidence of", "Address",    "Name",
                                           "Count",       "First Seen", "Last Seen"};
    return section >= 0 && section < 6 ? QString::fromLatin1(captions[section]) : QVariant();
}

QString EvidenceModel::RowText(int row) const {
    return RowCells(*this, row);
}

EvidencePane::EvidencePane(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("EvidencePane"));
    model_ = new EvidenceModel(this);
    table_ = MakeRecordTable(this, model_, QStringLiteral("EvidenceTable"),
                             QAbstractItemView::SingleSelection, {170, 105, 100, 50, 300});
    // A double-click acts on the current cell, as the button does.
    connect(table_, &QTableView::doubleClicked, this, [this] { ShowInLog(); });
    connect(table_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &EvidencePane::UpdateButton);
    // After a reset the current index points nowhere, so the button stays disabled until a cell
    // with evidence is chosen.
    connect(model_, &QAbstractItemModel::modelReset, this, &EvidencePane::UpdateButton);

    showInLog_ = new QPushButton(QStringLiteral("Show in Log"), this);
    showInLog_->setObjectName(QStringLiteral("ShowInLog"));
    showInLog_->setToolTip(
        QStringLiteral("Opens the log at the line of the selected evidence (Last Seen when that "
                       "column is chosen), read only"));
    connect(showInLog_, &QPushButton::clicked, this, [this] { ShowInLog(); });

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Evidence of the identity:"), this));
    top->addStretch(1);
    top->addWidget(showInLog_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(table_, 1);

    // opener_ is set here so that ShowInLog works without SetOpener; tests may replace it.
    opener_ = [this](const Evidence& evidence) {
        LogView::Show(window(), evidence.File, evidence.Offset, evidence.Line);
    };
    // The table starts empty with no current cell, so the button starts disabled.
    UpdateButton();
}

void EvidencePane::Show(const Identities& ids, const EvidenceIndex& evidence, int identity) {
    model_->Show(ids, evidence, identity);
    // The first row with evidence is chosen, so that "Show in Log" works at once.
    for (int row = 0; row < model_->rowCount(); ++row) {
        // Rows with no First are skipped: imported findings, and sightings the index lacks. If no
        // row has one, nothing is chosen and the button stays disabled.
        if (model_->RowAt(row).First) {
            table_->setCurrentIndex(model_->index(row, EvidenceModel::FirstColumn));
            break;
        }
    }
    UpdateButton();
}

void EvidencePane::Clear() {
    // The model's reset triggers UpdateButton, which disables the button.
    model_->Clear();
}

void EvidencePane::UpdateButton() {
    showInLog_->setEnabled(model_->EvidenceAt(table_->currentIndex()) != nullptr);
}

bool EvidencePane::ShowInLog() {
    const Evidence* evidence = model_->EvidenceAt(table_->currentIndex());
    // With no current cell, or no evidence in it, nothing is opened.
    if (evidence == nullptr) {
        return false;
    }
    opener_(*evidence);
    return true;
}

} // namespace tovra::app
