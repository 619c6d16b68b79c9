/*
 * Builds and runs the modal sequence editor: description and notes, a two-column grid of steps, a
 * step-type combo with a value field, and buttons that add, move and remove steps. Each step
 * command changes the TSecuenciaPasos in FData, then RefreshGrid rebuilds the grid from it and
 * resets the buttons, so the grid is only a view of FData. EditSecuenciaDialog hands LoadRecord to
 * the modal runner and, only on OK, stores Data(): description and notes read from their controls,
 * steps from FData.
 */
#include "workspace/usecuenciaedit.h"

#include "forms/ovdpiscale.h"
#include "forms/uilang_forms.h"
#include "forms/uprompt.h"
#include "workspace/ueditorwidgets.h"
#include "workspace/uscriptcmds.h"
#include "workspace/uscriptedit_data.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

TFormSecuenciaEdit::TFormSecuenciaEdit(QWidget* parent) : TFormBaseEdit(parent) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    OvCaption(this)->setWindowTitle(QStringLiteral("Zandor Manager — Editar secuencia"));
    SetDesignClientSize(838, 838);
    SetDesignMinimumSize(670, 596);

    QWidget* c = ClientArea();
    const TDescNotasFields top = AddDescNotasFields(c, 130);
    lblDescripcion = top.lblDescripcion;
    edtDescripcion = top.edtDescripcion;
    lblNotas = top.lblNotas;
    memoNotas = top.memoNotas;

    lblPasos = OvCaption(new QLabel(QStringLiteral("Pasos"), c));
    gridPasos = new QTableWidget(c);
    gridPasos->setObjectName(QStringLiteral("gridPasos"));
    SetupEditorGrid(gridPasos, {QStringLiteral("Tipo"), QStringLiteral("Detalle")}, 30);
    gridPasos->setColumnWidth(0, OvScalePxFromDesign(220));
    gridPasos->horizontalHeader()->setStretchLastSection(true);
    lblPasos->setBuddy(gridPasos);

    lblPasoTipo = OvCaption(new QLabel(QStringLiteral("Tipo de paso"), c));
    cmbPasoTipo = new QComboBox(c);
    cmbPasoTipo->setObjectName(QStringLiteral("cmbPasoTipo"));
    lblPasoTipo->setBuddy(cmbPasoTipo);
    lblPasoValor = new QLabel(c);
    edtPasoValor = new QLineEdit(c);
    edtPasoValor->setObjectName(QStringLiteral("edtPasoValor"));
    lblPasoValor->setBuddy(edtPasoValor);

    btnAddPaso = OvCaption(new QPushButton(QStringLiteral("Añadir paso"), c));
    btnAddKey = OvCaption(new QPushButton(QStringLiteral("Elegir tecla…"), c));
    btnAddDelay = OvCaption(new QPushButton(QStringLiteral("Espera…"), c));
    btnUp = OvCaption(new QPushButton(QStringLiteral("Subir"), c));
    btnDown = OvCaption(new QPushButton(QStringLiteral("Bajar"), c));
    btnRemovePaso = OvCaption(new QPushButton(QStringLiteral("Eliminar paso"), c));
    // None of these buttons takes Enter as an auto-default button; Enter is given to btnAddPaso
    // below.
    for (QPushButton* b : {btnAddPaso, btnAddKey, btnAddDelay, btnUp, btnDown, btnRemovePaso})
        b->setAutoDefault(false);
    // The step's type and value are filled in for this button.
    OvSetEnterAction(btnAddPaso);

    QVBoxLayout* lay = top.Layout;
    lay->addWidget(lblPasos);
    lay->addWidget(gridPasos, 1);
    auto* step = new QGridLayout();
    step->setHorizontalSpacing(OvScalePxFromDesign(12));
    step->addWidget(lblPasoTipo, 0, 0);
    step->addWidget(lblPasoValor, 0, 1);
    step->addWidget(cmbPasoTipo, 1, 0);
    step->addWidget(edtPasoValor, 1, 1);
    step->setColumnStretch(0, 2);
    step->setColumnStretch(1, 3);
    lay->addLayout(step);
    auto* btns = new QHBoxLayout();
    btns->addWidget(btnAddPaso);
    btns->addWidget(btnAddKey);
    btns->addWidget(btnAddDelay);
    btns->addStretch(1);
    btns->addWidget(btnUp);
    btns->addWidget(btnDown);
    btns->addWidget(btnRemovePaso);
    lay->addLayout(btns);

    // Fires only when the index changes, including the changes btnAddKeyClick and btnAddDelayClick
    // make from code.
    connect(cmbPasoTipo, &QComboBox::currentIndexChanged, this, [this] { UpdatePasoValorUi(); });
    connect(btnAddPaso, &QPushButton::clicked, this, &TFormSecuenciaEdit::btnAddPasoClick);
    connect(btnAddKey, &QPushButton::clicked, this, &TFormSecuenciaEdit::btnAddKeyClick);
    connect(btnAddDelay, &QPushButton::clicked, this, &TFormSecuenciaEdit::btnAddDelayClick);
    connect(btnUp, &QPushButton::clicked, this, &TFormSecuenciaEdit::btnUpClick);
    connect(btnDown, &QPushButton::clicked, this, &TFormSecuenciaEdit::btnDownClick);
    connect(btnRemovePaso, &QPushButton::clicked, this, &TFormSecuenciaEdit::btnRemovePasoClick);
    connect(gridPasos, &QTableWidget::itemSelectionChanged, this, [this] {
        // The move buttons follow the selection's place in the list.
        const int i = SelectedPaso();
        btnUp->setEnabled(FData.Pasos.CanMove() && i > 0);
        btnDown->setEnabled(FData.Pasos.CanMove() && i >= 0 && i < FData.Pasos.Count() - 1);
    });

    // Rows are added in table order, so a combo index is an index into C_SECUENCIA_PASO_TIPOS and
    // is what TSecuenciaPasos::Add receives.
    for (int i = 0; i < C_PASO_TIPO_COUNT; ++i)
        cmbPasoTipo->addItem(TranslateTR(QString::fromUtf8(C_SECUENCIA_PASO_TIPOS[i].Caption)));
    cmbPasoTipo->setCurrentIndex(0);
    // Row 0 takes no value, so the value field starts hidden; the grid starts empty.
    UpdatePasoValorUi();
    RefreshGrid();
}

void TFormSecuenciaEdit::LoadRecord(const TSecuenciaRec& rec, bool isNew) {
    setWindowTitle(TranslateTR(isNew ? QStringLiteral("Zandor Manager — Nueva secuencia")
                                     : QStringLiteral("Zandor Manager — Editar secuencia")));
    // Captions of the step types in the language now in force.
    for (int i = 0; i < C_PASO_TIPO_COUNT; ++i)
        cmbPasoTipo->setItemText(i, TranslateTR(QString::fromUtf8(C_SECUENCIA_PASO_TIPOS[i].Caption)));
    UpdatePasoValorUi();
    FData.Load(rec);
    SetLoadedLineText(edtDescripcion, rec.Descripcion);
    memoNotas->setPlainText(rec.Notas);
    // FLoadedNotasShown is what the memo made of the record's notes; while the memo still shows
    // it, Data() returns FLoadedNotas unchanged, so untouched notes keep their original line
    // breaks.
    FLoadedNotas = rec.Notas;
    FLoadedNotasShown = memoNotas->toPlainText();
    // Selects the first step when there is one; the snapshot comes last, once every control holds
    // the loaded values.
    RefreshGrid(0);
    TakeSnapshot();
}

TSecuenciaEditData TFormSecuenciaEdit::Data() const {
    TSecuenciaEditData d = FData;
    d.Descripcion = edtDescripcion->text();
    d.Notas = MemoTextForRecord(memoNotas->toPlainText(), FLoadedNotasShown, FLoadedNotas);
    return d;
}

int TFormSecuenciaEdit::SelectedPaso() const {
    // A current row counts only when it is also selected and within the step list; otherwise -1,
    // which MoveUp, MoveDown and Remove all refuse.
    const int r = EditorGridCurrentRow(gridPasos);
    return r < FData.Pasos.Count() && gridPasos->selectionModel()->isRowSelected(r, QModelIndex()) ? r : -1;
}

void TFormSecuenciaEdit::Validar() {
    TFormBaseEdit::Validar();
    Data().Validate(*Validaciones());
}

QVariantList TFormSecuenciaEdit::EditorValues() const {
    // Unlike Data(), notes are the memo's text as shown, not converted to CR LF breaks.
    return {edtDescripcion->text().trimmed(), memoNotas->toPlainText(), FData.Pasos.BuildJson()};
}

void TFormSecuenciaEdit::FormShow() {
    edtDescripcion->setFocus();
}

void TFormSecuenciaEdit::UpdatePasoValorUi() {
    const int tipo = cmbPasoTipo->currentIndex();
    // Only key, text and delay steps take a value; for the others the field is hidden and emptied.
    const bool needs = TipoNeedsValue(tipo);
    lblPasoValor->setText(TranslateTR(PasoValueLabel(tipo)));
    lblPasoValor->setVisible(needs);
    edtPasoValor->setVisible(needs);
    edtPasoValor->setEnabled(needs);
    if (!needs) edtPasoValor->clear();
}

void TFormSecuenciaEdit::RefreshGrid(int selectRow) {
    // The blocker lasts to the end of the method, so neither the rebuild nor the selection below
    // runs the itemSelectionChanged handler.
    const QSignalBlocker block(gridPasos);
    gridPasos->setUpdatesEnabled(false);
    const QStringList& pasos = FData.Pasos.Items();
    gridPasos->setRowCount(int(pasos.size()));
    for (int r = 0; r < pasos.size(); ++r) {
        SetEditorGridCell(gridPasos, r, 0, PasoTipoCell(pasos[r]));
        SetEditorGridCell(gridPasos, r, 1, PasoSummary(pasos[r]));
    }
    // The type column is never narrower than its captions.
    gridPasos->resizeColumnToContents(0);
    // Example: captions needing 180 px leave the scaled 220; captions needing 260 px keep 260.
    gridPasos->setColumnWidth(0, std::max(OvScalePxFromDesign(220), gridPasos->columnWidth(0)));
    gridPasos->setUpdatesEnabled(true);
    if (selectRow >= 0) SelectEditorGridRow(gridPasos, selectRow);
    // The buttons are set here because the blocked selection signal cannot do it; remove depends
    // only on the list, moving on the selected row's place.
    const int i = SelectedPaso();
    btnRemovePaso->setEnabled(FData.Pasos.CanRemove());
    btnUp->setEnabled(FData.Pasos.CanMove() && i > 0);
    btnDown->setEnabled(FData.Pasos.CanMove() && i >= 0 && i < FData.Pasos.Count() - 1);
}

void TFormSecuenciaEdit::btnAddPasoClick() {
    const int tipo = cmbPasoTipo->currentIndex();
    if (tipo < 0) return;
    QString msg;
    if (!FData.Pasos.Add(tipo, edtPasoValor->text(), msg)) {
        // Add leaves the message empty for a type outside the table, and then nothing is shown.
        if (!msg.isEmpty()) ShowMessageTR(msg);
        return;
    }
    // The new step is always last, so the last row is selected and the field emptied for the next
    // one.
    edtPasoValor->clear();
    RefreshGrid(FData.Pasos.Count() - 1);
}

void TFormSecuenciaEdit::btnAddKeyClick() {
    // The picker inserts into a scratch memo that lives only for this choice.
    auto scratch = std::make_unique<QPlainTextEdit>(this);
    scratch->hide();
    ShowScriptKeyCommandsHelp(scratch.get());
    const QString chosen = scratch->toPlainText().trimmed();
    // Nothing chosen adds nothing; a choice becomes a key step at once, Add wrapping it in braces
    // when it lacks a leading '{'.
    if (chosen.isEmpty()) return;
    cmbPasoTipo->setCurrentIndex(C_PASO_KEY);
    edtPasoValor->setText(chosen);
    btnAddPasoClick();
}

void TFormSecuenciaEdit::btnAddDelayClick() {
    cmbPasoTipo->setCurrentIndex(C_PASO_DELAY);
    // Nothing is added here: 500 is only proposed for an empty field, and the step is added with
    // the add button.
    if (edtPasoValor->text().trimmed().isEmpty()) edtPasoValor->setText(QStringLiteral("500"));
    edtPasoValor->setFocus();
}

void TFormSecuenciaEdit::btnUpClick() {
    const int i = SelectedPaso();
    // On success the moved step stays selected at its new row.
    if (FData.Pasos.MoveUp(i)) RefreshGrid(i - 1);
}

void TFormSecuenciaEdit::btnDownClick() {
    const int i = SelectedPaso();
    if (FData.Pasos.MoveDown(i)) RefreshGrid(i + 1);
}

void TFormSecuenciaEdit::btnRemovePasoClick() {
    const int i = SelectedPaso();
    // Removing row 2 of 3 selects row 1; removing the only step gives -1 and no selection.
    if (FData.Pasos.Remove(i)) RefreshGrid(std::min(i, FData.Pasos.Count() - 1));
}

bool EditSecuenciaDialog(TSecuenciaRec& rec, bool isNew) {
    auto f = std::make_unique<TFormSecuenciaEdit>();
    // The record is written only on mrOk; the form is still alive, so Data() can read its
    // controls.
    if (OvExecModalInAppLanguage(f.get(), [&] { f->LoadRecord(rec, isNew); }) != mrOk) return false;
    f->Data().Store(rec);
    return true;
}
