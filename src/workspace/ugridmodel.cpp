/*
 * TTextRowsModel serves rows of texts that SetRows replaces all at once. It gives the same text
 * for display and tooltip, and translates header captions each time the view asks for them.
 * SetupRowGrid prepares a view for such a model.
 */
#include "workspace/ugridmodel.h"

#include "base/ovlang.h"
#include "forms/ovbitbtnicons.h"

#include <QHeaderView>
#include <QTableView>

void SetupRowGrid(QTableView* grid) {
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With Tab key navigation off, Tab moves focus out of the grid instead of from cell to cell.
    grid->setTabKeyNavigation(false);
    grid->setWordWrap(false);
    grid->setTextElideMode(Qt::ElideRight);
    grid->verticalHeader()->hide();
    StyleOveltaGrid(grid);
}

TTextRowsModel::TTextRowsModel(const QStringList& headers, QObject* parent)
    : QAbstractTableModel(parent), FHeaders(headers) {}

void TTextRowsModel::SetRows(QVector<QStringList> rows) {
    // The reset brackets the swap so attached views drop their selection and read every row again.
    beginResetModel();
    FRows = std::move(rows);
    endResetModel();
}

int TTextRowsModel::rowCount(const QModelIndex& parent) const {
    // A valid parent gets no rows, which keeps the model a flat table.
    return parent.isValid() ? 0 : int(FRows.size());
}

int TTextRowsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(FHeaders.size());
}

QVariant TTextRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= FRows.size()) return {};
    // The tooltip returns the full text, so a cell shortened by ElideRight can still be read in
    // full.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    const QStringList& row = FRows.at(index.row());
    // A row shorter than the headers shows blank cells. For example, a row of two texts under
    // three headers leaves the third column empty.
    return index.column() < row.size() ? row.at(index.column()) : QString();
}

QVariant TTextRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section < 0 || section >= FHeaders.size()) return {};
    return TranslateTR(FHeaders.at(section));
}
