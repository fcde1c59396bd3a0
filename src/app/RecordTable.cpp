/*
 * Builds the read-only record tables the window's views share, and turns one model row into the
 * tab-separated text the clipboard gets.
 */
#include "app/RecordTable.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QStringList>
#include <QTableView>

namespace tovra::app {

QTableView* MakeRecordTable(QWidget* parent, QAbstractItemModel* model, const QString& name,
                            QAbstractItemView::SelectionMode selection,
                            std::initializer_list<int> widths) {
    // The view is owned by parent; setModel does not take ownership of the model.
    auto* table = new QTableView(parent);
    table->setObjectName(name);
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(selection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Every row has the same fixed height, the font height plus 6 pixels (22 for a 16-pixel font),
    // so the view never has to measure rows.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->horizontalHeader()->setStretchLastSection(true);
    // widths are applied from column 0 in order; columns beyond the list keep Qt's default width.
    int column = 0;
    for (const int width : widths) {
        table->setColumnWidth(column++, width);
    }
    return table;
}

QString RowCells(const QAbstractItemModel& model, int row) {
    QStringList cells;
    // Takes the display text of every column the model has, whether or not the view shows it,
    // joined by tabs with no line ending.
    for (int column = 0; column < model.columnCount(); ++column) {
        cells.append(model.data(model.index(row, column)).toString());
    }
    return cells.join(QLatin1Char('\t'));
}

} // namespace tovra::app
