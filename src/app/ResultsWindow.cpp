#include "app/ResultsWindow.h"

#include "app/IdentityModels.h"
#include "app/QtHost.h"
#include "app/WrittenFileBar.h"
#include "identities/Cp1252.h"
#include "identities/IdentityText.h"
#include "logs/SaveFile.h"
#include "store/DataStore.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>
#include <set>

namespace tovra::app {

namespace {

QTableView* MakeView(QWidget* parent, IdentityTableModel* model, const char* name) {
    auto* view = new QTableView(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSortingEnabled(true);
    view->sortByColumn(0, Qt::AscendingOrder);
    view->setWordWrap(false);
    view->setAlternatingRowColors(true);
    view->verticalHeader()->hide();
    // Rows of one height, so that scrolling through tens of thousands never measures
    // them.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->horizontalHeader()->setStretchLastSection(true);
    view->horizontalHeader()->setSortIndicatorShown(true);
    return view;
}

} // namespace

ResultsWindow::ResultsWindow(Host& host, QWidget* parent)
    : QWidget(parent, Qt::Window), host_(host) {
    setObjectName(QStringLiteral("ResultsWindow"));
    setWindowTitle(QStringLiteral("Players and Cheaters"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The main window's font is fitted to its fixed layout; this window uses the
    // application's.
    setFont(QApplication::font());

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("Search"));
    search_->setPlaceholderText(
        QStringLiteral("Address (10.0.0.7), prefix (10.0.) or name (* any run, ? one character)"));
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, &ResultsWindow::SetSearchText);

    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("Summary"));

    auto* copy = new QPushButton(QStringLiteral("Copy Rows"), this);
    copy->setObjectName(QStringLiteral("CopyRows"));
    connect(copy, &QPushButton::clicked, this, &ResultsWindow::CopySelectedRows);
    auto* exportCsv = new QPushButton(QStringLiteral("Export CSV..."), this);
    exportCsv->setObjectName(QStringLiteral("ExportCsv"));
    connect(exportCsv, &QPushButton::clicked, this, &ResultsWindow::AskAndExportCsv);

    models_ = {new PlayersModel(this), new CheatersModel(this), new IdentitiesModel(this)};
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("Tables"));
    const char* names[] = {"PlayersTable", "CheatersTable", "IdentitiesTable"};
    const char* captions[] = {"Players", "Cheaters", "Identities"};
    const std::array<std::array<int, 4>, 3> widths = {
        {{120, 320, 110, 70}, {120, 140, 380, 0}, {70, 50, 260, 320}}};
    for (std::size_t tab = 0; tab < models_.size(); ++tab) {
        views_[tab] = MakeView(tabs_, models_[tab], names[tab]);
        // Set widths, never narrower than the column's caption; measuring the cells of
        // tens of thousands of rows would cost more than it shows.
        for (int column = 0; column < 4; ++column) {
            const int width = widths[tab][static_cast<std::size_t>(column)];
            if (width > 0) {
                views_[tab]->setColumnWidth(
                    column,
                    std::max(width, views_[tab]->horizontalHeader()->sectionSizeHint(column)));
            }
        }
        tabs_->addTab(views_[tab], QString::fromLatin1(captions[tab]));
        connect(views_[tab]->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                &ResultsWindow::ShowIdentityOfCurrentRow);
    }
    connect(tabs_, &QTabWidget::currentChanged, this, &ResultsWindow::ShowIdentityOfCurrentRow);

    details_ = new QPlainTextEdit(this);
    details_->setObjectName(QStringLiteral("Details"));
    details_->setReadOnly(true);
    details_->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    details_->setFont(fixed);
    details_->setPlaceholderText(QStringLiteral("Select a row to see its whole identity."));

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(tabs_);
    splitter->addWidget(details_);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);

    fileBar_ = new WrittenFileBar(this);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Search:"), this));
    top->addWidget(search_, 1);
    top->addWidget(copy);
    top->addWidget(exportCsv);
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
    connect(escape, &QShortcut::activated, search_, &QLineEdit::clear);
    auto* copyKeys = new QShortcut(QKeySequence::Copy, this);
    copyKeys->setContext(Qt::WindowShortcut);
    connect(copyKeys, &QShortcut::activated, this, [this] {
        if (search_->hasFocus() || details_->hasFocus()) {
            return; // those copy their own selected text
        }
        CopySelectedRows();
    });

    resize(900, 600);
    UpdateSummary();
}

ResultsWindow::~ResultsWindow() = default;

void ResultsWindow::Refresh(const DataStore& store) {
    identities_ = std::make_shared<const Identities>(Identities::Build(store));
    for (IdentityTableModel* model : models_) {
        model->SetIdentities(identities_);
    }
    found_ = {};
    filtered_ = false;
    ApplyFilter();
}

void ResultsWindow::SetSearchText(const QString& text) {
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
    filtered_ = !typed.empty();
    if (filtered_) {
        // Names are Windows-1252 bytes; what is typed is Unicode.
        found_ = SearchIdentities(*identities_, Utf8ToCp1252(typed).value_or(typed));
        held_.assign(static_cast<std::size_t>(identities_->IdentityCount()), 0);
        for (const int identity : found_.Identities) {
            held_[static_cast<std::size_t>(identity)] = 1;
        }
    }
    for (IdentityTableModel* model : models_) {
        model->SetFilter(filtered_ ? &held_ : nullptr);
    }
    // A search that leaves one identity shows it at once.
    if (filtered_ && found_.Identities.size() == 1) {
        details_->setPlainText(
            QString::fromStdString(DescribeIdentity(*identities_, found_.Identities[0])));
    } else {
        ShowIdentityOfCurrentRow();
    }
    UpdateSummary();
}

void ResultsWindow::ShowIdentityOfCurrentRow() {
    const int tab = tabs_->currentIndex();
    const QModelIndex current = views_[static_cast<std::size_t>(tab)]->currentIndex();
    if (!current.isValid()) {
        if (!(filtered_ && found_.Identities.size() == 1)) {
            details_->clear();
        }
        return;
    }
    const int identity = models_[static_cast<std::size_t>(tab)]->IdentityOfRow(current.row());
    details_->setPlainText(QString::fromStdString(DescribeIdentity(*identities_, identity)));
}

void ResultsWindow::UpdateSummary() {
    const Identities& ids = *identities_;
    QString text = QStringLiteral("%1 addresses, %2 names, %3 cheater records, %4 identities")
                       .arg(ids.AddressCount())
                       .arg(ids.NameCount())
                       .arg(ids.Findings().size())
                       .arg(ids.IdentityCount());
    if (filtered_) {
        text += QStringLiteral("; the search finds %1").arg(found_.Identities.size());
    }
    summary_->setText(text);
}

QString ResultsWindow::SelectedRowsText() const {
    const int tab = tabs_->currentIndex();
    const QTableView* view = views_[static_cast<std::size_t>(tab)];
    const IdentityTableModel* model = models_[static_cast<std::size_t>(tab)];
    std::set<int> rows;
    for (const QModelIndex& index : view->selectionModel()->selectedIndexes()) {
        rows.insert(index.row());
    }
    if (rows.empty()) {
        return {};
    }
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
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"), QString(),
                                                      QStringLiteral("CSV files (*.csv)"));
    if (!path.isEmpty()) {
        ExportCsv(path);
    }
}

} // namespace tovra::app
