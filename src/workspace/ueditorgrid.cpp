/*
 * Gives the record editors' QTableWidget grids a common setup: read-only, whole-row single
 * selection, and DPI-aware row heights. The helpers fill non-editable cells, report the current
 * row as -1 when there is none, and select a row clamped into range.
 */
#include "workspace/ueditorgrid.h"

#include "forms/ovdpiscale.h"
#include "forms/uilang_forms.h"

#include <QHeaderView>
#include <QTableWidget>
#include <algorithm>

void SetupEditorGrid(QTableWidget* grid, const QStringList& headers, int designRowHeight) {
    OvCaption(grid);
    grid->setColumnCount(int(headers.size()));
    grid->setHorizontalHeaderLabels(headers);
    grid->verticalHeader()->hide();
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setTabKeyNavigation(false);
    grid->setWordWrap(false);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->horizontalHeader()->setHighlightSections(false);
    // For example, a 20 px design height and a 16 px font at 1x give max(20, 16 + 10) = 26 px
    // rows.
    const int fitted = grid->fontMetrics().height() + OvScalePxFromDesign(10);
    // The minimum is lowered so the header's own minimum section size does not raise small default
    // heights.
    grid->verticalHeader()->setMinimumSectionSize(1);
    grid->verticalHeader()->setDefaultSectionSize(std::max(OvScalePxFromDesign(designRowHeight), fitted));
}

void SetEditorGridCell(QTableWidget* grid, int row, int col, const QString& text) {
    auto* it = new QTableWidgetItem(text);
    // The item has no ItemIsEditable flag, so cells stay read-only even if edit triggers change.
    it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    grid->setItem(row, col, it);
}

int EditorGridCurrentRow(const QTableWidget* grid) {
    const int r = grid->currentRow();
    // The row is -1 both when there is no current cell and when it lies beyond rowCount.
    return r >= 0 && r < grid->rowCount() ? r : -1;
}

void SelectEditorGridRow(QTableWidget* grid, int row) {
    if (grid->rowCount() == 0) return;
    // An out-of-range row is clamped: row 10 in a three-row grid selects row 2, and -5 selects row
    // 0.
    row = std::clamp(row, 0, grid->rowCount() - 1);
    grid->setCurrentCell(row, 0);
    grid->selectRow(row);
    if (QTableWidgetItem* it = grid->item(row, 0)) grid->scrollToItem(it);
}
