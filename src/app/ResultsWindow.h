// "Players and Cheaters": the identities of the tables in three sortable tables with a
// search box that filters as one types, and the whole identity of the selected row with
// the evidence of its findings and sightings (from the history and the last parse run).
// The rows that match the search are marked; a search without a hit says so. A view
// only: it shows the identities the main window built after the last parse run, import
// or "Clear All Data" (reports leave them) and changes no table and no output file.
#pragma once

#include "evidence/Evidence.h"
#include "identities/Identities.h"
#include "identities/IdentitySearch.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;

namespace tovra::app {

class AlertList;
class EvidencePane;
class IdentityTableModel;
class QtHost;
class WrittenFileBar;

class ResultsWindow : public QWidget {
    Q_OBJECT

  public:
    // host asks for the export's file and reports a failed one, as for every other
    // output file.
    ResultsWindow(QtHost& host, QWidget* parent = nullptr);
    ~ResultsWindow() override;

    // Shows these identities with the evidence of the store's last run at once, and
    // that of its history when a thread of its own has read it (never on the window's
    // thread); the search stays.
    void Refresh(std::shared_ptr<const Identities> identities, const DataStore& store);
    // True while the history's evidence of the last Refresh is being read.
    bool LoadingEvidence() const { return loadingEvidence_; }
    // The same with the identities built anew from the tables.
    void Refresh(const DataStore& store);
    // Shows these identities (with the evidence read last); the search stays.
    void Refresh(std::shared_ptr<const Identities> identities);
    // Shows these identities with this evidence, read where error says why it could
    // not be read (empty when it could); the search stays.
    void Refresh(std::shared_ptr<const Identities> identities,
                 std::shared_ptr<const EvidenceIndex> evidence, const QString& error);
    // Filters the tables to the identities the text finds; all rows for an empty text.
    void SetSearchText(const QString& text);

    const Identities& CurrentIdentities() const { return *identities_; }
    const EvidenceIndex& CurrentEvidence() const { return *evidence_; }
    IdentityTableModel& Model(int tab) const { return *models_[static_cast<std::size_t>(tab)]; }
    QTableView& View(int tab) const { return *views_[static_cast<std::size_t>(tab)]; }
    QLineEdit& SearchBox() const { return *search_; }
    QPlainTextEdit& Details() const { return *details_; }
    EvidencePane& Evidence() const { return *evidencePane_; }
    QTabWidget& Tabs() const { return *tabs_; }
    WrittenFileBar& FileBar() const { return *fileBar_; }
    // The alerts of the watch of the log directory, above the tables once the watch
    // has started.
    AlertList& Alerts() const { return *alerts_; }
    void ShowAlerts();

    // The selected rows of the current table as text: a header line, then one line per
    // row with the cells separated by tabs.
    QString SelectedRowsText() const;
    // Copies SelectedRowsText() to the clipboard.
    void CopySelectedRows();
    // Writes the identities shown as CSV to path; true when it was written.
    bool ExportCsv(const QString& path);
    // Export CSV...: asks for the file (".csv" appended to a name without it), writes
    // it, and asks again while it cannot be written until the user gives up.
    void AskAndExportCsv();
    // The summary line above the tables (counts, what the search found, or that it
    // found nothing).
    QString SummaryText() const;

    // The addresses of the selected rows of the current table, ascending; with
    // wholeIdentities, every address of their identities.
    std::vector<std::string> SelectedAddresses(bool wholeIdentities) const;
    // "Ban...": the ban list step (BanListDialog.h) for the selected rows' addresses, or
    // with wholeIdentities (Shift held) their identities'.
    void BanSelectedRows(bool wholeIdentities);
    // "Export Ban List...": the same for every flagged address.
    void ExportBanList();

  private:
    void ApplyFilter();
    void ShowIdentityOfCurrentRow();
    void ShowIdentity(int identity);
    // Shows the identity that holds address (as the tables write it), if any; it stays
    // shown while the tables are refreshed and no row is selected.
    void ShowIdentityOfAddress(const std::string& address);
    void UpdateSummary();
    void UpdateBanButton();
    // Puts the details' cursor on the first line that starts with text and keeps it
    // in view.
    void ShowDetailLine(const QString& text);

    // Reads the history's evidence on a thread of its own and hands it to the window's
    // thread; the window waits for it only when it closes.
    void LoadHistoryEvidence(const DataStore& store);
    struct EvidenceLoads;
    std::unique_ptr<EvidenceLoads> loads_;
    std::uint64_t evidenceRequest_ = 0; // the latest; older results are dropped
    bool loadingEvidence_ = false;

    QtHost& host_;
    std::shared_ptr<const Identities> identities_ = std::make_shared<Identities>();
    std::shared_ptr<const EvidenceIndex> evidence_ = std::make_shared<EvidenceIndex>();
    QString evidenceError_; // why the history could not be read
    QString searchText_;
    SearchResult found_;
    std::vector<char> held_;            // by identity: found by the search
    std::vector<char> markedAddresses_; // by address: matched the search itself
    std::vector<char> markedFindings_;  // by finding: matched the search itself
    bool filtered_ = false;
    std::string keptAddress_; // the address whose identity ShowIdentityOfAddress showed

    QLineEdit* search_ = nullptr;
    QLabel* summary_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    std::array<IdentityTableModel*, 3> models_{};
    std::array<QTableView*, 3> views_{};
    QPlainTextEdit* details_ = nullptr;
    EvidencePane* evidencePane_ = nullptr;
    WrittenFileBar* fileBar_ = nullptr;
    QPushButton* ban_ = nullptr;
    AlertList* alerts_ = nullptr;
};

} // namespace tovra::app
