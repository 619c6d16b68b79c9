#pragma once
// Widget helpers shared by the record editors and their small windows.
// - String grids: one header row, whole-row selection, resizable columns, read-only plain-text
//   cells, a row height that never cuts the text.
// - A date edit that may stay blank (TDateEditBlank).
// - Memos: a double click that opens something (the notes editor), a limit on the characters
//   typed, and the caption of the notes editor's section.
#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <initializer_list>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QToolButton;
class QVBoxLayout;

// Columns and header captions (Spanish source texts; the form translator translates them), no row
// header, row height from the design height and the font.
void SetupEditorGrid(QTableWidget* grid, const QStringList& headers, int designRowHeight);
// Column widths from their design widths (the stretching column's is ignored): the stretching
// column takes the room the others leave, so the grid fits its place without a horizontal scroll bar;
// the others stay resizable.
void FitEditorGridColumns(QTableWidget* grid, std::initializer_list<int> designWidths, int stretchColumn);
// A read-only cell; texts from data stay plain text.
void SetEditorGridCell(QTableWidget* grid, int row, int col, const QString& text);
// The current data row, or -1 without one.
int EditorGridCurrentRow(const QTableWidget* grid);
// Selects a row (clamped into the grid; nothing when it is empty) and shows it.
void SelectEditorGridRow(QTableWidget* grid, int row);

// Qt's own limit of a one-line edit that sets none.
inline constexpr int C_LINE_EDIT_TYPING_LIMIT = 32767;
// Shows a stored value whole in a one-line edit: a typing limit limits typing, never what was
// loaded, so the edit's limit grows to a longer value's length (the edit can then not grow it further).
void SetLoadedLineText(QLineEdit* edit, const QString& text, int typingLimit = C_LINE_EDIT_TYPING_LIMIT);

// Keeps the memo's text at most maxChars characters long: what goes past is dropped as it arrives.
void LimitMemoLength(QPlainTextEdit* memo, int maxChars);

// The description edit and the notes memo that open a record editor, added to its client area's
// new layout (returned for the rest); a double click on the notes opens the notes editor.
struct TDescNotasFields {
    QLabel* lblDescripcion = nullptr;
    QLineEdit* edtDescripcion = nullptr;
    QLabel* lblNotas = nullptr;
    QPlainTextEdit* memoNotas = nullptr;
    QVBoxLayout* Layout = nullptr;
};
TDescNotasFields AddDescNotasFields(QWidget* client, int notesDesignHeight);

// The layout of a small list window: intro text, the grid filling the window, one button below at
// the right.
void LayOutIntroGridButton(QWidget* client, QLabel* intro, QTableWidget* grid, QPushButton* button);

// Picture boxes of stored icons: a framed label of the designed size (136 x 127), and the icon's
// picture in it, fitted without distortion (bytes that cannot be decoded leave it empty).
QLabel* NewIconBox(QWidget* parent);
void ShowIconInBox(QLabel* box, const QByteArray& bytes);
// "Cargar icono": a picture chosen in the open dialog (filter, the dialog's current file, the
// default folder) becomes the icon's BMP bytes. True when the icon changed; a file that is no
// picture gets its message and leaves the icon as it was.
bool ChooseIconPicture(QWidget* form, const QString& filter, const QString& defaultDir, QString& currentFile,
                       QByteArray& icon);

// A date edit that may stay blank: a line edit for a typed date ("dd/mm/yyyy" or any text the owner
// reads) with a button that opens a calendar; a date picked there is written as "dd/mm/yyyy".
class TDateEditBlank : public QWidget {
public:
    explicit TDateEditBlank(QWidget* parent = nullptr);

    QLineEdit* Edit() const { return FEdit; }
    QToolButton* Button() const { return FButton; }
    QString text() const;
    void setText(const QString& text);
    // The colour of the typed text (an invalid colour restores the normal one).
    void SetTextColor(const QColor& color);
    // Opens the calendar on the edit's date ("d/M/yyyy"), today when it reads none.
    void ShowCalendar();

private:
    QLineEdit* FEdit = nullptr;
    QToolButton* FButton = nullptr;
};
