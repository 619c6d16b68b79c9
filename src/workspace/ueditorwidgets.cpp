/*
 * Helpers that give the record editors and their windows one shared look and behaviour: string
 * grids set up, sized and selected the same way, one-line edits and memos with bounded lengths,
 * the description-and-notes block and the list-window layout, icon boxes filled from stored bytes
 * or a chosen picture file, and a date edit with a popup calendar. The functions keep no state of
 * their own; each acts on widgets the caller owns, and design sizes go through
 * OvScalePxFromDesign. SetupEditorGrid comes before FitEditorGridColumns, since the widths apply
 * to the columns it creates.
 */
#include "workspace/ueditorwidgets.h"

#include "forms/fformnotesedit.h"
#include "forms/ovbitbtnicons.h"
#include "forms/ovcolours.h"
#include "forms/ovdpiscale.h"
#include "forms/ufiledialogpath_dialog.h"
#include "forms/ufilenameedit.h"
#include "forms/uilang_forms.h"
#include "workspace/ueditorfiles.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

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
    // The row height is the larger of the scaled design height and the font's line plus padding.
    // With a 16-pixel line, a design height of 20 and a scale that leaves values unchanged, rows
    // are max(20, 26) = 26 pixels.
    const int fitted = grid->fontMetrics().height() + OvScalePxFromDesign(10);
    // The default section size cannot be below the minimum section size, so the minimum is lowered
    // to let a small computed height stand.
    grid->verticalHeader()->setMinimumSectionSize(1);
    grid->verticalHeader()->setDefaultSectionSize(std::max(OvScalePxFromDesign(designRowHeight), fitted));
    StyleOveltaGrid(grid);
}

void FitEditorGridColumns(QTableWidget* grid, std::initializer_list<int> designWidths, int stretchColumn) {
    QHeaderView* header = grid->horizontalHeader();
    // Without this the last column would stretch as well as the chosen one.
    header->setStretchLastSection(false);
    int c = 0;
    // Only as many columns as widths given are touched; a stretchColumn outside them leaves no
    // column stretching.
    for (int w : designWidths) {
        if (c == stretchColumn) {
            header->setSectionResizeMode(c, QHeaderView::Stretch);
        } else {
            header->setSectionResizeMode(c, QHeaderView::Interactive);
            grid->setColumnWidth(c, OvScalePxFromDesign(w));
        }
        ++c;
    }
}

void SetEditorGridCell(QTableWidget* grid, int row, int col, const QString& text) {
    auto* it = new QTableWidgetItem(text);
    // Without ItemIsEditable the cell stays read-only even if the edit triggers change.
    it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    grid->setItem(row, col, it);
}

int EditorGridCurrentRow(const QTableWidget* grid) {
    const int r = grid->currentRow();
    // currentRow can be -1, and a row at or past rowCount also gives -1.
    return r >= 0 && r < grid->rowCount() ? r : -1;
}

void SelectEditorGridRow(QTableWidget* grid, int row) {
    if (grid->rowCount() == 0) return;
    // With 5 rows, 7 becomes 4 and -3 becomes 0.
    row = std::clamp(row, 0, grid->rowCount() - 1);
    grid->setCurrentCell(row, 0);
    grid->selectRow(row);
    // Scrolling needs an item in column 0; a row without one is selected but not scrolled to.
    if (QTableWidgetItem* it = grid->item(row, 0)) grid->scrollToItem(it);
}

void SetLoadedLineText(QLineEdit* edit, const QString& text, int typingLimit) {
    // A typing limit of 100 and a loaded text of 250 characters give a limit of 250, so setText
    // keeps the whole text; the length is capped at INT_MAX for the int setter.
    edit->setMaxLength(std::max(typingLimit, int(std::min<qsizetype>(text.size(), INT_MAX))));
    edit->setText(text);
}

void LimitMemoLength(QPlainTextEdit* memo, int maxChars) {
    QObject::connect(memo->document(), &QTextDocument::contentsChange, memo,
                     [memo, maxChars](int pos, int /*removed*/, int added) {
                         // The document counts a final paragraph separator of its own.
                         const int excess = memo->document()->characterCount() - 1 - maxChars;
                         // Only insertions past the limit are trimmed; removals, including the one
                         // below, re-enter this handler with added 0 and stop here.
                         if (excess <= 0 || added <= 0) return;
                         QTextCursor c(memo->document());
                         const int end = pos + added;
                         // The excess is cut from the end of the new text, never from older text:
                         // with a limit of 10, 8 characters and 5 pasted at position 8, the count
                         // is 14, the excess 3, and positions 10 to 13 are removed. An excess
                         // larger than the insertion removes only the insertion.
                         c.setPosition(std::max(pos, end - excess));
                         c.setPosition(end, QTextCursor::KeepAnchor);
                         c.removeSelectedText();
                     });
}

TDescNotasFields AddDescNotasFields(QWidget* client, int notesDesignHeight) {
    TDescNotasFields f;
    f.lblDescripcion = OvCaption(new QLabel(QStringLiteral("Descripción"), client));
    f.edtDescripcion = new QLineEdit(client);
    f.edtDescripcion->setObjectName(QStringLiteral("edtDescripcion"));
    f.lblDescripcion->setBuddy(f.edtDescripcion);
    f.lblNotas = OvCaption(new QLabel(QStringLiteral("Notas"), client));
    f.memoNotas = new QPlainTextEdit(client);
    f.memoNotas->setObjectName(QStringLiteral("memoNotas"));
    f.memoNotas->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    f.memoNotas->setTabChangesFocus(true);
    f.memoNotas->setMaximumHeight(OvScalePxFromDesign(notesDesignHeight));
    f.lblNotas->setBuddy(f.memoNotas);
    // The label itself is captured, so its caption is read at double-click time and follows a
    // later translation.
    QLabel* label = f.lblNotas;
    EditNotesOnDoubleClick(f.memoNotas, [label] { return NotesSectionCaption(label->text()); });

    // The layout is installed on client and returned, so callers add their own fields below the
    // notes.
    f.Layout = new QVBoxLayout(client);
    const int m = OvScalePxFromDesign(16);
    f.Layout->setContentsMargins(m, m, m, m);
    f.Layout->setSpacing(OvScalePxFromDesign(6));
    f.Layout->addWidget(f.lblDescripcion);
    f.Layout->addWidget(f.edtDescripcion);
    f.Layout->addSpacing(OvScalePxFromDesign(6));
    f.Layout->addWidget(f.lblNotas);
    f.Layout->addWidget(f.memoNotas);
    f.Layout->addSpacing(OvScalePxFromDesign(6));
    return f;
}

void LayOutIntroGridButton(QWidget* client, QLabel* intro, QTableWidget* grid, QPushButton* button) {
    auto* lay = new QVBoxLayout(client);
    const int m = OvScalePxFromDesign(12);
    lay->setContentsMargins(m, m, m, m);
    lay->setSpacing(OvScalePxFromDesign(10));
    lay->addWidget(intro);
    lay->addWidget(grid, 1);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    row->addWidget(button);
    lay->addLayout(row);
}

QLabel* NewIconBox(QWidget* parent) {
    auto* box = new QLabel(parent);
    box->setObjectName(QStringLiteral("imgIcon"));
    box->setFixedSize(OvScalePxFromDesign(136), OvScalePxFromDesign(127));
    box->setAlignment(Qt::AlignCenter);
    box->setFrameShape(QFrame::StyledPanel);
    return box;
}

void ShowIconInBox(QLabel* box, const QByteArray& bytes) {
    // Cleared first, so a picture that does not decode leaves the box empty, not showing the
    // previous icon.
    box->clear();
    const QImage img = IconImageFromBytes(bytes);
    if (img.isNull()) return;
    const QSize room = box->contentsRect().size() - QSize(4, 4);
    box->setPixmap(QPixmap::fromImage(img.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

bool ChooseIconPicture(QWidget* form, const QString& filter, const QString& defaultDir, QString& currentFile,
                       QByteArray& icon) {
    TOvFileDialog dlg;
    dlg.Kind = TOvFileDialogKind::fdOpen;
    dlg.Filter = filter;
    dlg.FileName = currentFile;
    if (!ExecuteFileDialog(&dlg, form, currentFile, defaultDir) || dlg.FileName.trimmed().isEmpty())
        return false;
    // The chosen file is remembered even when the conversion below fails; the icon changes only on
    // success.
    currentFile = dlg.FileName;
    QByteArray bmp;
    QString err;
    if (!IconBmpFromPictureFile(dlg.FileName, bmp, err)) {
        ShowMessageTR(err);
        return false;
    }
    icon = bmp;
    return true;
}

TDateEditBlank::TDateEditBlank(QWidget* parent) : QWidget(parent) {
    FEdit = new QLineEdit(this);
    FButton = LayOutEditWithChooser(this, FEdit, 4);
    QObject::connect(FButton, &QToolButton::clicked, this, [this] { ShowCalendar(); });
}

QString TDateEditBlank::text() const {
    return FEdit->text();
}

void TDateEditBlank::setText(const QString& text) {
    FEdit->setText(text);
}

void TDateEditBlank::SetTextColor(const QColor& color) {
    QPalette pal = FEdit->palette();
    // The normal colour comes from this widget's palette, because the edit's own may still hold an
    // earlier custom colour.
    const QColor text = palette().color(QPalette::Text);
    pal.setColor(QPalette::Text, color.isValid() ? OvReadableOn(color, pal.color(QPalette::Base)) : text);
    FEdit->setPalette(pal);
}

void TDateEditBlank::ShowCalendar() {
    auto* cal = new QCalendarWidget(this);
    cal->setWindowFlags(Qt::Popup);
    // Each call builds a fresh calendar; the popup closes on an outside click, and
    // WA_DeleteOnClose then frees it.
    cal->setAttribute(Qt::WA_DeleteOnClose);
    cal->setGridVisible(true);
    // When the text is not such a date, the calendar opens on today.
    const QDate typed = QDate::fromString(FEdit->text().trimmed(), QStringLiteral("d/M/yyyy"));
    cal->setSelectedDate(typed.isValid() ? typed : QDate::currentDate());
    const auto pick = [this, cal](const QDate& d) {
        FEdit->setText(d.toString(QStringLiteral("dd/MM/yyyy")));
        cal->close();
        FEdit->setFocus();
    };
    // Enter or a click on a day picks it.
    QObject::connect(cal, &QCalendarWidget::activated, this, pick);
    QObject::connect(cal, &QCalendarWidget::clicked, this, pick);
    cal->adjustSize();
    // Placed just under the edit, in screen coordinates, because a popup is a top-level window.
    cal->move(FEdit->mapToGlobal(QPoint(0, FEdit->height())));
    cal->show();
    cal->setFocus();
}
