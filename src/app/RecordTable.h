// The look every table of records in the window shares.
#pragma once

#include <QAbstractItemView>
#include <QString>

#include <initializer_list>

class QAbstractItemModel;
class QTableView;
class QWidget;

namespace tovra::app {

// A read-only table over model named name: whole rows chosen, no word wrap, rows of one
// height (so that scrolling through tens of thousands never measures them), the last
// column stretched, the first columns as wide as widths says.
QTableView* MakeRecordTable(QWidget* parent, QAbstractItemModel* model, const QString& name,
                            QAbstractItemView::SelectionMode selection,
                            std::initializer_list<int> widths = {});

// The cells of a row as the clipboard gets them: joined by tabs.
QString RowCells(const QAbstractItemModel& model, int row);

} // namespace tovra::app
