#pragma once
// The string grids of the editors' small windows: one header row, whole-row selection, resizable
// columns, read-only plain-text cells, a row height that never cuts the text.
#include <QString>
#include <QStringList>

class QTableWidget;

// Columns and header captions (Spanish source texts; the form translator translates them), no row
// header, row height from the design height and the font.
void SetupEditorGrid(QTableWidget* grid, const QStringList& headers, int designRowHeight);
// A read-only cell; texts from data stay plain text.
void SetEditorGridCell(QTableWidget* grid, int row, int col, const QString& text);
// The current data row, or -1 without one.
int EditorGridCurrentRow(const QTableWidget* grid);
// Selects a row (clamped into the grid; nothing when it is empty) and shows it.
void SelectEditorGridRow(QTableWidget* grid, int row);
