/*
 * Shows the players, cheaters and identities as three sortable tabs over one shared Identities
 * snapshot and one EvidenceIndex, each tab with its own model. Every Refresh replaces the snapshot
 * in all three models, then reapplies the current search. The search fills per-identity and
 * per-row flag vectors that the models filter and highlight by. Selecting a row shows its identity
 * in the details text and the evidence pane, and scrolls to that row's own line. Evidence from the
 * history file is read on background threads, and evidenceRequest_ decides which result may still
 * be applied. The export and ban buttons write through the QtHost and report the file written in
 * fileBar_.
 */
#include "app/ResultsWindow.h"

#include "app/AlertList.h"
#include "app/BanListDialog.h"
#include "app/EvidencePane.h"
#include "app/IdentityModels.h"
#include "app/QtHost.h"
#include "app/RecordTable.h"
#include "app/WrittenFileBar.h"
#include "commands/CommandResult.h"
#include "commands/IdentityAnswer.h"
#include "history/History.h"
#include "identities/Cp1252.h"
#include "identities/IdentityText.h"
#include "output/SaveFile.h"
#include "platform/FileServices.h"
#include "text/IPToValue.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <list>
#include <numeric>
#include <set>
#include <thread>

namespace tovra::app {

namespace {

QTableView* MakeView(QWidget* parent, IdentityTableModel* model, const char* name) {
    // Extended selection lets several rows be copied, exported or banned together. Sorting starts
    // on the first column, ascending.
    QTableView* view = MakeRecordTable(parent, model, QString::fromLatin1(name),
                                       QAbstractItemView::ExtendedSelection);
    view->setSortingEnabled(true);
    view->sortByColumn(0, Qt::AscendingOrder);
    view->horizontalHeader()->setSortIndicatorShown(true);
    // Tab leaves the table for the next control; the arrow keys move between cells.
    view->setTabKeyNavigation(false);
    return view;
}

} // namespace

ResultsWindow::ResultsWindow(QtHost& host, QWidget* parent)
    : QWidget(parent, Qt::Window), host_(host) {
    setObjectName(QStringLiteral("ResultsWindow"));
    setWindowTitle(QStringLiteral("Players and Cheaters"));
    // Closing only hides the window, so its tables, search and evidence stay in place for the next
    // time it is shown.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The main window's font is fitted to its fixed layout; this window uses the
    // application's.
    setFont(QApplication::font());

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("Search"));
    search_->setPlaceholderText(
        QStringLiteral("Address (10.0.0.7), prefix (10.0. or 10.0) or name (* any run, ? one "
                       "character)"));
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, &ResultsWindow::SetSearchText);

    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("Summary"));
    summary_->setWordWrap(true);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* copy = new QPushButton(QStringLiteral("&Copy Rows"), this);
    copy->setObjectName(QStringLiteral("CopyRows"));
    connect(copy, &QPushButton::clicked, this, &ResultsWindow::CopySelectedRows);
    auto* exportCsv = new QPushButton(QStringLiteral("&Export CSV..."), this);
    exportCsv->setObjectName(QStringLiteral("ExportCsv"));
    connect(exportCsv, &QPushButton::clicked, this, &ResultsWindow::AskAndExportCsv);
    ban_ = new QPushButton(QStringLiteral("Ban..."), this);
    ban_->setObjectName(QStringLiteral("Ban"));
    ban_->setToolTip(QStringLiteral("Deny the addresses of the selected rows in the server's ban "
                                    "list; with Shift, every address of their identities"));
    // Shift is read when the click arrives: with Shift the ban list covers every address of the
    // selected rows' identities.
    connect(ban_, &QPushButton::clicked, this, [this] {
        BanSelectedRows(QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier));
    });
    auto* exportBans = new QPushButton(QStringLiteral("Export Ban List..."), this);
    exportBans->setObjectName(QStringLiteral("ExportBanList"));
    exportBans->setToolTip(
        QStringLiteral("Deny every address with a cheater finding in the server's ban list"));
    connect(exportBans, &QPushButton::clicked, this, &ResultsWindow::ExportBanList);

    // The order must match names, captions and widths. Tab index and model index are used as the
    // same number throughout, with 0 for players, 1 for cheaters and 2 for identities.
    models_ = {new PlayersModel(this), new CheatersModel(this), new IdentitiesModel(this)};
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("Tables"));
    const char* names[] = {"PlayersTable", "CheatersTable", "IdentitiesTable"};
    const char* captions[] = {"&Players", "C&heaters", "I&dentities"};
    // The columns before First Seen and Last Seen, which take the rest.
    const std::array<std::array<int, 5>, 3> widths = {
        {{120, 210, 110, 70, 70}, {120, 140, 280, 80, 0}, {70, 50, 200, 230, 70}}};
    // The last two columns, First Seen and Last Seen, get 150 pixels each; the columns before them
    // take their widths from the table. A width of 0, such as the cheaters' fifth entry, keeps
    // Qt's default width. Each width is raised to at least the header caption's size hint.
    for (std::size_t tab = 0; tab < models_.size(); ++tab) {
        views_[tab] = MakeView(tabs_, models_[tab], names[tab]);
        // Set widths, never narrower than the column's caption; measuring the cells of
        // tens of thousands of rows would cost more than it shows.
        const int columns = models_[tab]->columnCount();
        for (int column = 0; column < columns; ++column) {
            const int width =
                column < columns - 2 ? widths[tab][static_cast<std::size_t>(column)] : 150;
            if (width > 0) {
                views_[tab]->setColumnWidth(
                    column,
                    std::max(width, views_[tab]->horizontalHeader()->sectionSizeHint(column)));
            }
        }
        tabs_->addTab(views_[tab], QString::fromLatin1(captions[tab]));
        // A new current row shows its identity, and any change of selection enables or disables
        // Ban.
        connect(views_[tab]->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                &ResultsWindow::ShowIdentityOfCurrentRow);
        connect(views_[tab]->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &ResultsWindow::UpdateBanButton);
    }
    // A tab switch does both for the newly shown tab's current row and selection.
    connect(tabs_, &QTabWidget::currentChanged, this, &ResultsWindow::ShowIdentityOfCurrentRow);
    connect(tabs_, &QTabWidget::currentChanged, this, &ResultsWindow::UpdateBanButton);

    details_ = new QPlainTextEdit(this);
    details_->setObjectName(QStringLiteral("Details"));
    details_->setReadOnly(true);
    details_->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    details_->setFont(fixed);
    details_->setPlaceholderText(QStringLiteral("Select a row to see its whole identity."));

    evidencePane_ = new EvidencePane(this);

    alerts_ = new AlertList(this);
    alerts_->hide();
    // The alert list stays hidden until ShowAlerts; choosing an alert shows the identity of its
    // address.
    connect(alerts_, &AlertList::AlertChosen, this, &ResultsWindow::ShowIdentityOfAddress);

    // Each at the window's full width: the evidence is wide.
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(alerts_);
    splitter->addWidget(tabs_);
    splitter->addWidget(details_);
    splitter->addWidget(evidencePane_);
    // The panes share the height in the ratio 2:4:2:3, in the order alerts, tables, details,
    // evidence.
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 4);
    splitter->setStretchFactor(2, 2);
    splitter->setStretchFactor(3, 3);

    fileBar_ = new WrittenFileBar(this);

    auto* top = new QHBoxLayout;
    auto* searchLabel = new QLabel(QStringLiteral("&Search:"), this);
    searchLabel->setBuddy(search_);
    top->addWidget(searchLabel);
    top->addWidget(search_, 1);
    top->addWidget(copy);
    top->addWidget(exportCsv);
    top->addWidget(ban_);
    top->addWidget(exportBans);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(summary_);
    layout->addWidget(splitter, 1);
    layout->addWidget(fileBar_);

    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
    });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape empties the search, and through textChanged that removes the filter.
    connect(escape, &QShortcut::activated, search_, &QLineEdit::clear);
    auto* copyKeys = new QShortcut(QKeySequence::Copy, this);
    // Ctrl+C works anywhere in the window, but leaves the search box and the details text to copy
    // their own selection.
    copyKeys->setContext(Qt::WindowShortcut);
    connect(copyKeys, &QShortcut::activated, this, [this] {
        if (search_->hasFocus() || details_->hasFocus()) {
            return; // those copy their own selected text
        }
        CopySelectedRows();
    });

    resize(1100, 720);
    UpdateSummary();
    UpdateBanButton();
}

// The threads that read the history's evidence: each one ends on its own; the finished
// ones are joined when another starts, and all of them when the window goes.
struct ResultsWindow::EvidenceLoads {
    // Done is shared, so the thread can mark itself finished after it has posted its result while
    // the Load stays in the list.
    struct Load {
        std::thread Thread;
        std::shared_ptr<std::atomic<bool>> Done = std::make_shared<std::atomic<bool>>(false);
    };
    std::list<Load> Running;

    // Only joins threads that have set Done; those are past their work, so the join returns almost
    // at once.
    void JoinFinished() {
        for (auto it = Running.begin(); it != Running.end();) {
            if (it->Done->load()) {
                it->Thread.join();
                it = Running.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Blocks until every read still under way has finished.
    ~EvidenceLoads() {
        for (Load& load : Running) {
            load.Thread.join();
        }
    }
};

// After the threads are joined nothing can post to the window any more, and the QPointer in a
// queued result still waiting turns it into a no-op.
ResultsWindow::~ResultsWindow() {
    // Joined before the window is gone: a result handed over later finds no window.
    loads_.reset();
}

void ResultsWindow::Refresh(const DataStore& store) {
    Refresh(std::make_shared<const Identities>(AnswerFromTables(store)), store);
}

void ResultsWindow::Refresh(std::shared_ptr<const Identities> identities, const DataStore& store) {
    // The run's own evidence is in memory: shown at once.
    std::string error;
    // The last run's evidence is in memory, so it is shown at once. The request number is raised,
    // so any history read started earlier is dropped when it arrives.
    evidence_ = std::make_shared<const EvidenceIndex>(
        LoadEvidence({}, store.LastRunEvidence.get(), &error));
    evidenceError_.clear();
    ++evidenceRequest_;
    loadingEvidence_ = false;
    // The history is read in the background only when its file exists; otherwise the run's own
    // evidence is all the window shows.
    if (!store.HistoryPath.empty() && FileExists(store.HistoryPath)) {
        LoadHistoryEvidence(store);
    }
    Refresh(std::move(identities));
}

void ResultsWindow::LoadHistoryEvidence(const DataStore& store) {
    if (loads_ == nullptr) {
        loads_ = std::make_unique<EvidenceLoads>();
    }
    loads_->JoinFinished();
    loadingEvidence_ = true;
    // The Load sits in a std::list, so its address and Done flag stay valid while other loads are
    // added or erased.
    EvidenceLoads::Load& load = loads_->Running.emplace_back();
    // Example: this read gets request 3. If Refresh runs again before it ends, evidenceRequest_
    // becomes 4, and the result of 3 is discarded when it arrives.
    const std::uint64_t request = evidenceRequest_;
    QPointer<ResultsWindow> window(this);
    // The thread captures copies of the history path and the shared run evidence, so it never
    // reads the store after this call returns.
    load.Thread = std::thread(
        [window, request, path = store.HistoryPath, run = store.LastRunEvidence, done = load.Done] {
            std::string error;
            auto evidence =
                std::make_shared<const EvidenceIndex>(LoadEvidence(path, run.get(), &error));
            // Handed to the window's thread; dropped there when a newer one was asked for.
            QMetaObject::invokeMethod(
                window.data(),
                [window, request, evidence = std::move(evidence), error = std::move(error)] {
                    // Runs on the window's thread through the queued connection. The result is
                    // ignored when the window is gone or a newer request was made.
                    if (window == nullptr || request != window->evidenceRequest_) {
                        return;
                    }
                    window->loadingEvidence_ = false;
                    window->evidence_ = evidence;
                    window->evidenceError_ = QString::fromStdString(error);
                    // Redraws the current identities with the new evidence and keeps the current
                    // search.
                    window->Refresh(window->identities_);
                },
                Qt::QueuedConnection);
            done->store(true);
        });
}

void ResultsWindow::Refresh(std::shared_ptr<const Identities> identities,
                            std::shared_ptr<const EvidenceIndex> evidence, const QString& error) {
    // Evidence handed in supersedes any read of the history still under way.
    ++evidenceRequest_;
    // Evidence handed in directly cancels any pending history read; a null evidence becomes an
    // empty index.
    loadingEvidence_ = false;
    evidence_ = evidence ? std::move(evidence) : std::make_shared<const EvidenceIndex>();
    evidenceError_ = error;
    Refresh(std::move(identities));
}

void ResultsWindow::Refresh(std::shared_ptr<const Identities> identities) {
    // A null snapshot becomes an empty one, so the rest of the class can always dereference
    // identities_.
    identities_ = identities ? std::move(identities) : std::make_shared<const Identities>();
    for (IdentityTableModel* model : models_) {
        model->SetIdentities(identities_, evidence_);
    }
    // The old results are cleared, and ApplyFilter rebuilds them from searchText_ against the new
    // snapshot, so the search survives a refresh.
    found_ = {};
    filtered_ = false;
    ApplyFilter();
    // The tables were refreshed under a chosen alert: its identity stays shown.
    const int tab = tabs_->currentIndex();
    // keptAddress_ is set by a chosen alert and cleared when a row is shown. With no current row
    // after the refresh, the alert's identity is looked up again.
    if (!keptAddress_.empty() && !views_[static_cast<std::size_t>(tab)]->currentIndex().isValid()) {
        ShowIdentityOfAddress(std::string(keptAddress_));
    }
}

void ResultsWindow::ShowAlerts() {
    alerts_->show();
}

void ResultsWindow::ShowIdentityOfAddress(const std::string& address) {
    keptAddress_ = address;
    // An address not in the snapshot gives a negative result, and both panes are emptied.
    const int found = identities_->FindAddress(IPToValue(address));
    if (found < 0) {
        details_->clear();
        evidencePane_->Clear();
        return;
    }
    ShowIdentity(identities_->IdentityOf(found));
    ShowDetailLine(QStringLiteral("  ") + QString::fromStdString(Cp1252ToUtf8(address)) +
                   QLatin1Char(' '));
}

void ResultsWindow::SetSearchText(const QString& text) {
    // A call from outside with new text only sets the box; textChanged brings the same text back
    // here, where the filter runs once.
    if (search_->text() != text) {
        search_->setText(text); // comes back here through textChanged
        return;
    }
    searchText_ = text;
    ApplyFilter();
}

void ResultsWindow::ApplyFilter() {
    const QByteArray utf8 = searchText_.toUtf8();
    const std::string typed(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    // An empty search turns the filter off, and the models get null filters and show every row.
    filtered_ = !typed.empty();
    if (filtered_) {
        // Names are Windows-1252 bytes; what is typed is Unicode.
        found_ = SearchIdentities(*identities_, Utf8ToCp1252(typed).value_or(typed));
        // One flag per identity: 1 where the search found it. All three models hide the rows of
        // the other identities.
        held_.assign(static_cast<std::size_t>(identities_->IdentityCount()), 0);
        for (const int identity : found_.Identities) {
            held_[static_cast<std::size_t>(identity)] = 1;
        }
        // The rows that matched themselves, not only through their identity: an
        // address that matched or holds a matching name, a finding whose address or
        // name matched.
        const Identities& ids = *identities_;
        // addressMatched holds only addresses that matched the query directly. markedAddresses_
        // also adds every address of a matching name, and those rows are shown in bold on the
        // players tab.
        std::vector<char> addressMatched(static_cast<std::size_t>(ids.AddressCount()), 0);
        for (const int address : found_.Addresses) {
            addressMatched[static_cast<std::size_t>(address)] = 1;
        }
        markedAddresses_ = addressMatched;
        for (const int name : found_.Names) {
            for (const int address : ids.AddressesOf(name)) {
                markedAddresses_[static_cast<std::size_t>(address)] = 1;
            }
        }
        // A finding is marked when its own address matched directly, or when its name matches the
        // pattern and its identity was found through some name.
        markedFindings_.assign(ids.Findings().size(), 0);
        const std::string query = Utf8ToCp1252(typed).value_or(typed);
        for (std::size_t f = 0; f < ids.Findings().size(); ++f) {
            const Finding& finding = ids.Findings()[f];
            const bool byAddress = addressMatched[static_cast<std::size_t>(finding.Address)] != 0;
            // Only identities a search found hold findings worth testing by name.
            const bool byName =
                !byAddress && !found_.Names.empty() &&
                held_[static_cast<std::size_t>(ids.IdentityOf(finding.Address))] != 0 &&
                !finding.Name.empty() && NamePatternMatches(query, finding.Name);
            markedFindings_[f] = byAddress || byName ? 1 : 0;
        }
    }
    // The identities tab gets no row marks: every identity still shown is a match.
    models_[0]->SetFilter(filtered_ ? &held_ : nullptr, filtered_ ? &markedAddresses_ : nullptr);
    models_[1]->SetFilter(filtered_ ? &held_ : nullptr, filtered_ ? &markedFindings_ : nullptr);
    models_[2]->SetFilter(filtered_ ? &held_ : nullptr); // every identity shown matched
    // A search that leaves one identity shows it at once.
    if (filtered_ && found_.Identities.size() == 1) {
        // A search that finds exactly one identity shows it without any row being selected.
        ShowIdentity(found_.Identities[0]);
    } else {
        ShowIdentityOfCurrentRow();
    }
    UpdateSummary();
}

void ResultsWindow::ShowIdentityOfCurrentRow() {
    const int tab = tabs_->currentIndex();
    const QModelIndex current = views_[static_cast<std::size_t>(tab)]->currentIndex();
    // Without a current row, a single-identity search result stays shown; otherwise both panes are
    // emptied.
    if (!current.isValid()) {
        if (!(filtered_ && found_.Identities.size() == 1)) {
            details_->clear();
            evidencePane_->Clear();
        }
        return;
    }
    const IdentityTableModel& model = *models_[static_cast<std::size_t>(tab)];
    // Selecting a row replaces a chosen alert, so a later refresh does not jump back to that
    // alert.
    keptAddress_.clear();
    ShowIdentity(model.IdentityOfRow(current.row()));
    // The identity is shown at the row's own line: its address, or its finding.
    const int item = model.ItemOfRow(current.row());
    if (tab == 0) {
        ShowDetailLine(QStringLiteral("  ") +
                       QString::fromStdString(Cp1252ToUtf8(identities_->AddressText(item))) +
                       QLatin1Char(' '));
    } else if (tab == 1) {
        const Finding& finding = identities_->Findings()[static_cast<std::size_t>(item)];
        ShowDetailLine(
            QStringLiteral("  finding ") +
            QString::fromStdString(Cp1252ToUtf8(identities_->AddressText(finding.Address))) +
            QLatin1Char(' '));
    }
}

void ResultsWindow::ShowIdentity(int identity) {
    details_->setPlainText(QString::fromStdString(DescribeIdentity(*identities_, identity)));
    evidencePane_->Show(*identities_, *evidence_, identity);
}

void ResultsWindow::ShowDetailLine(const QString& text) {
    const QTextDocument* document = details_->document();
    // Selects the first line that begins with text and centres it. If no line matches, the view
    // stays where it is.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.text().startsWith(text)) {
            QTextCursor cursor(block);
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            details_->setTextCursor(cursor);
            details_->centerCursor();
            return;
        }
    }
}

void ResultsWindow::UpdateSummary() {
    summary_->setText(SummaryText());
}

QString ResultsWindow::SummaryText() const {
    const Identities& ids = *identities_;
    QString text = QStringLiteral("%1 addresses, %2 names, %3 cheater records, %4 identities")
                       .arg(ids.AddressCount())
                       .arg(ids.NameCount())
                       .arg(ids.Findings().size())
                       .arg(ids.IdentityCount());
    // Reports how many findings were dropped beyond the limit kept past the player list.
    if (ids.MissedFindings() > 0) {
        text += QStringLiteral(" (%1 findings past the %2 kept beyond the player list are missing)")
                    .arg(ids.MissedFindings())
                    .arg(kMaxExtraFindings);
    }
    if (!evidenceError_.isEmpty()) {
        text += QStringLiteral(" (no evidence from the history: %1)").arg(evidenceError_);
    }
    if (!filtered_) {
        return text;
    }
    if (!found_.Identities.empty()) {
        return text + QStringLiteral("; the search finds %1 (matching rows in bold)")
                          .arg(found_.Identities.size());
    }
    QString none = QStringLiteral("No player matches \u201C%1\u201D.").arg(searchText_);
    const QString query = searchText_.trimmed();
    const QByteArray bytes = query.toUtf8();
    if (LooksLikeAddress(
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
        // A wider prefix may find what a whole or longer one does not.
        QString prefix = query;
        if (prefix.endsWith(QLatin1Char('.'))) {
            prefix.chop(1);
        }
        prefix = prefix.left(prefix.lastIndexOf(QLatin1Char('.')) + 1);
        none += QStringLiteral(" An address matches whole or by its first numbers, as a prefix "
                               "(203.0.113. or 203.0.113)");
        none += prefix.isEmpty() ? QStringLiteral(".")
                                 : QStringLiteral(": try \u201C%1\u201D.").arg(prefix);
    }
    return none;
}

QString ResultsWindow::SelectedRowsText() const {
    const int tab = tabs_->currentIndex();
    const QTableView* view = views_[static_cast<std::size_t>(tab)];
    const IdentityTableModel* model = models_[static_cast<std::size_t>(tab)];
    std::set<int> rows;
    // selectedIndexes lists every cell, so the std::set turns them into unique rows in ascending
    // order.
    for (const QModelIndex& index : view->selectionModel()->selectedIndexes()) {
        rows.insert(index.row());
    }
    if (rows.empty()) {
        return {};
    }
    // The header line comes first, so pasted rows keep their column names.
    QString text = model->HeaderText() + QLatin1Char('\n');
    for (const int row : rows) {
        text += model->RowText(row) + QLatin1Char('\n');
    }
    return text;
}

void ResultsWindow::CopySelectedRows() {
    const QString text = SelectedRowsText();
    if (!text.isEmpty()) {
        QApplication::clipboard()->setText(text);
    }
}

// Writes without a dialog. The export holds the identities the search found, or all of them when
// there is no search. Returns false when WriteOutputFile fails, and the file bar then stays as it
// was.
bool ResultsWindow::ExportCsv(const QString& path) {
    std::vector<int> shown;
    if (filtered_) {
        shown = found_.Identities;
    } else {
        shown.resize(static_cast<std::size_t>(identities_->IdentityCount()));
        std::iota(shown.begin(), shown.end(), 0);
    }
    const std::string csv = IdentitiesCsv(*identities_, shown);
    if (!WriteOutputFile(host_, PathFromQt(path), [&csv](OutputFile& file) { file.Write(csv); })) {
        return false;
    }
    fileBar_->ShowFile(path);
    return true;
}

void ResultsWindow::AskAndExportCsv() {
    // The Content callback keeps this snapshot, so a Refresh during the dialog does not change
    // what is written.
    const std::shared_ptr<const Identities> identities = identities_;
    std::vector<int> shown;
    if (filtered_) {
        shown = found_.Identities;
    } else {
        shown.resize(static_cast<std::size_t>(identities->IdentityCount()));
        std::iota(shown.begin(), shown.end(), 0);
    }
    OutputStep step;
    step.Request = {FileUse::ReportToWrite, "Export CSV", "CSV files (*.csv)|*.csv", true};
    // A name without ".csv" gets it, as a spreadsheet expects ("ids" chosen, "ids.csv"
    // written; the dialog asks before that file is replaced).
    step.PathFor = [](std::string_view chosen) {
        // Only the last four characters of the name after the final '/' are compared, ignoring
        // case, so "IDS.CSV" is kept and "ids" becomes "ids.csv".
        const std::string path(chosen);
        const std::size_t slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        std::string last = name.size() > 4 ? name.substr(name.size() - 4) : std::string();
        std::transform(last.begin(), last.end(), last.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return last == ".csv" ? path : path + ".csv";
    };
    step.Content = [identities, shown](OutputFile& file) {
        file.Write(IdentitiesCsv(*identities, shown));
    };
    // false skips the question about creating a new file; the dialog still asks before an existing
    // target is replaced.
    const CommandResult result = host_.AskAndWriteOutput(step, false);
    if (result.outcome == Outcome::Written) {
        fileBar_->ShowFile(PathToQt(result.path));
    }
}

std::vector<std::string> ResultsWindow::SelectedAddresses(bool wholeIdentities) const {
    const auto tab = static_cast<std::size_t>(tabs_->currentIndex());
    std::set<int> rows;
    for (const QModelIndex& index : views_[tab]->selectionModel()->selectedIndexes()) {
        rows.insert(index.row());
    }
    std::vector<int> addresses;
    for (const int row : rows) {
        // Each model says which addresses a row stands for; AddressesToBan then turns them into
        // the list to deny, widening it to whole identities when asked.
        const std::vector<int> ofRow = models_[tab]->AddressesOfRow(row);
        addresses.insert(addresses.end(), ofRow.begin(), ofRow.end());
    }
    return AddressesToBan(*identities_, addresses, wholeIdentities);
}

void ResultsWindow::UpdateBanButton() {
    const auto tab = static_cast<std::size_t>(tabs_->currentIndex());
    // Ban works only on a selection of the visible tab, so it is disabled without one.
    ban_->setEnabled(views_[tab]->selectionModel()->hasSelection());
}

void ResultsWindow::BanSelectedRows(bool wholeIdentities) {
    const std::vector<std::string> addresses = SelectedAddresses(wholeIdentities);
    if (addresses.empty()) {
        return;
    }
    // An empty result means nothing was written, and the file bar keeps its last file.
    const QString written = AskAndWriteBanList(this, host_, addresses);
    if (!written.isEmpty()) {
        fileBar_->ShowFile(written);
    }
}

void ResultsWindow::ExportBanList() {
    const QString written = AskAndWriteBanList(this, host_, FlaggedAddresses(*identities_, false));
    if (!written.isEmpty()) {
        fileBar_->ShowFile(written);
    }
}

} // namespace tovra::app
