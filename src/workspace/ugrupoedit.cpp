/*
 * The group editor's widgets are built here and filled from TGrupoEditData. On Aceptar the form
 * checks its rules, copies its fields into a record, and runs the owner's save callback before
 * closing with OK. EditGrupoDialog creates the form, loads the record, sets the callback and runs
 * it modally. Validar and EditorValues feed the base form's validation and its unsaved-changes
 * test. The icon buttons change FData.Icono directly and redraw the preview. FItems lines up row
 * by row with the combo's entries.
 */
#include "workspace/ugrupoedit.h"

#include "forms/ovdpiscale.h"
#include "forms/udialogs.h"
#include "forms/ufiledialogpath_dialog.h"
#include "forms/uilang_forms.h"
#include "forms/uprompt.h"
#include "workspace/ueditorfiles.h"
#include "workspace/ueditorwidgets.h"
#include "workspace/uiconweb.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <memory>

namespace {
constexpr const char* kPicFilter = "Imágenes|*.png;*.jpg;*.jpeg;*.bmp;*.gif;*.ico|Todos|*.*";

QPushButton* iconButton(QWidget* parent, const char* name, const QString& caption, const QString& hint) {
    auto* b = OvCaption(new QPushButton(caption, parent));
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    // Without autoDefault, giving focus to an icon button does not make it the dialog's default
    // button for Enter.
    b->setAutoDefault(false);
    return b;
}
} // namespace

TFormGrupoEdit::TFormGrupoEdit(QWidget* parent) : TFormBaseEdit(parent) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    OvCaption(this)->setWindowTitle(QStringLiteral("Zandor Manager — Editar grupo"));
    SetButtonBarDesignHeight(58);
    SetDesignClientSize(520, 430);
    SetDesignMinimumSize(480, 400);

    QWidget* c = ClientArea();
    lblGrupo = OvCaption(new QLabel(QStringLiteral("&Grupo"), c));
    cboGrupo = OvCaption(new QComboBox(c));
    cboGrupo->setObjectName(QStringLiteral("cboGrupo"));
    cboGrupo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The combo is sized for 20 characters. FormShow uses that same figure to measure how much of
    // the combo's width is frame rather than text.
    cboGrupo->setMinimumContentsLength(20);
    lblGrupo->setBuddy(cboGrupo);
    imgIcon = NewIconBox(c);
    btnLoadIcon = iconButton(c, "btnLoadIcon", QStringLiteral("Cargar &icono"),
                             QStringLiteral("Leer icono de un fichero"));
    btnClearIcon = iconButton(c, "btnClearIcon", QStringLiteral("&Quitar icono"),
                              QStringLiteral("Quitar icono personalizado"));
    btnDownloadIcon = iconButton(c, "btnDownloadIcon", QStringLiteral("&Descargar iconos…"),
                                 QStringLiteral("Enlaces a sitios de iconos gratuitos"));
    lblTitulo = OvCaption(new QLabel(QStringLiteral("&Título"), c));
    edtTitulo = OvCaption(new QLineEdit(c));
    edtTitulo->setObjectName(QStringLiteral("edtTitulo"));
    edtTitulo->setToolTip(QStringLiteral("Título del grupo"));
    edtTitulo->setMaxLength(C_GRUPO_TITULO_MAX_CHARS);
    lblTitulo->setBuddy(edtTitulo);
    chkDesactivado = OvCaption(new QCheckBox(QStringLiteral("D&esactivado"), c));
    chkDesactivado->setObjectName(QStringLiteral("chkDesactivado"));

    auto* lay = new QVBoxLayout(c);
    const int m = OvScalePxFromDesign(16);
    lay->setContentsMargins(m, m, m, m);
    lay->setSpacing(OvScalePxFromDesign(8));
    lay->addWidget(lblGrupo);
    lay->addWidget(cboGrupo);
    lay->addSpacing(OvScalePxFromDesign(8));
    auto* iconRow = new QHBoxLayout();
    iconRow->setSpacing(OvScalePxFromDesign(12));
    iconRow->addWidget(imgIcon, 0, Qt::AlignTop);
    auto* iconBtns = new QVBoxLayout();
    iconBtns->setSpacing(OvScalePxFromDesign(6));
    for (QPushButton* b : {btnLoadIcon, btnClearIcon, btnDownloadIcon})
        iconBtns->addWidget(b);
    iconBtns->addStretch(1);
    iconRow->addLayout(iconBtns);
    iconRow->addStretch(1);
    lay->addLayout(iconRow);
    lay->addSpacing(OvScalePxFromDesign(8));
    lay->addWidget(lblTitulo);
    lay->addWidget(edtTitulo);
    lay->addWidget(chkDesactivado);
    lay->addStretch(1);

    connect(btnLoadIcon, &QPushButton::clicked, this, &TFormGrupoEdit::btnLoadIconClick);
    connect(btnClearIcon, &QPushButton::clicked, this, &TFormGrupoEdit::btnClearIconClick);
    connect(btnDownloadIcon, &QPushButton::clicked, this, [] { ShowIconWebSourcesDialog(); });
}

void TFormGrupoEdit::LoadFromRec(const TGrupoRec& rec, bool isNew) {
    // The title and captions are set again through TranslateTR, so they follow the language in
    // force when the record is loaded.
    setWindowTitle(TranslateTR(isNew ? QStringLiteral("Zandor Manager — Nuevo grupo")
                                     : QStringLiteral("Zandor Manager — Editar grupo")));
    // FData.Load must run first because LoadIconToImage reads FData.Icono and FillGrupoCombo reads
    // FData.ExcludeId.
    const TGrupoEditFields f = FData.Load(rec, isNew);
    SetLoadedLineText(edtTitulo, f.Titulo, C_GRUPO_TITULO_MAX_CHARS);
    LoadIconToImage();
    FillGrupoCombo(f.PadreId);
    lblGrupo->setText(TranslateTR(QStringLiteral("&Grupo")));
    cboGrupo->setToolTip(TranslateTR(QStringLiteral("Grupo padre donde se creará o moverá este grupo")));
    chkDesactivado->setText(TranslateTR(QStringLiteral("D&esactivado")));
    chkDesactivado->setToolTip(TranslateTR(
        QStringLiteral("Si está marcado, el grupo y su contenido no se incluyen en emisiones al móvil.")));
    chkDesactivado->setChecked(f.Desactivado);
    chkDesactivado->setVisible(f.DesactivadoVisible);
    // The snapshot is taken last so that it holds the values exactly as loaded.
    TakeSnapshot();
}

TGrupoEditFields TFormGrupoEdit::Fields() const {
    TGrupoEditFields f;
    f.PadreId = SelectedPadreIdFromCombo();
    f.Titulo = edtTitulo->text();
    // The flag's visibility comes from FData, not the checkbox, because a widget reports itself
    // invisible until its window is shown.
    f.DesactivadoVisible = FData.DesactivadoOffered;
    f.Desactivado = chkDesactivado->isChecked();
    return f;
}

void TFormGrupoEdit::FillGrupoCombo(qint64 selectedId) {
    FItems = BuildGrupoComboItems(Vault, FData.ExcludeId);
    // Signals are blocked so that clearing and refilling the combo fires no index-change handlers.
    const QSignalBlocker block(cboGrupo);
    cboGrupo->clear();
    for (const TGrupoComboItem& it : FItems)
        cboGrupo->addItem(it.Path);
    // With no items the index is -1, which leaves the combo empty. An id not in the list, such as
    // an excluded or missing group, selects row 0, the root.
    cboGrupo->setCurrentIndex(GrupoComboIndexOf(FItems, selectedId));
}

qint64 TFormGrupoEdit::SelectedPadreIdFromCombo() const {
    const int idx = cboGrupo->currentIndex();
    // An index of -1 or out of range gives 0, which Validate rejects with "Grupo no válido.".
    return idx >= 0 && idx < FItems.size() ? FItems[idx].Id : 0;
}

void TFormGrupoEdit::LoadIconToImage() {
    ShowIconInBox(imgIcon, FData.Icono);
}

void TFormGrupoEdit::Validar() {
    TFormBaseEdit::Validar();
    // The base checks run first; the group rules are then added to the same validator.
    FData.Validate(Fields(), *Validaciones());
}

QVariantList TFormGrupoEdit::EditorValues() const {
    return FData.Values(Fields());
}

void TFormGrupoEdit::btAceptarClick() {
    // The result is cleared first, so every early return below leaves the dialog open.
    SetModalResult(mrNone);
    if (!ExecuteAcceptValidation()) return;
    TGrupoRec rec;
    // Store's result is not checked here because the accept validation has already required a
    // title and a parent.
    FData.Store(Fields(), rec);
    QString err;
    // A refused save keeps the form open with everything as typed.
    if (FSaveProc && !FSaveProc(rec, err)) {
        MostrarErrorValidacion(this, TranslateTR(err));
        // A failed write that left the vault closed: nothing can be saved here any more.
        if (!Vault.IsOpen()) done(mrCancel);
        return;
    }
    // FCollected is set only after the callback accepted the record, including anything the
    // callback changed in rec.
    FCollected = rec;
    SetModalResult(mrOk);
}

void TFormGrupoEdit::FormShow() {
    // Wide enough for the longest path offered (within reason) unless the user sized the window.
    if (!Persistencia()->HasSavedFormBounds()) {
        const QFontMetrics fm(cboGrupo->font());
        int widest = 0;
        for (const TGrupoComboItem& it : FItems)
            widest = std::max(widest, fm.horizontalAdvance(it.Path));
        // This is the combo's hinted width minus the width of its 20-character text area, which
        // leaves the arrow and padding.
        const int frame = cboGrupo->sizeHint().width() - fm.horizontalAdvance(QString(20, u'x'));
        int want = widest + std::max(frame, 0) + 2 * OvScalePxFromDesign(16);
        if (const QScreen* scr = screen()) want = std::min(want, scr->availableGeometry().width() * 6 / 10);
        if (want > width()) resize(want, height());
    }
    cboGrupo->setFocus();
}

void TFormGrupoEdit::showEvent(QShowEvent* e) {
    TFormBaseEdit::showEvent(e);
    // The window opens on the parent list: it shows its focus at once, as after a Tab (the style
    // marks a focused drop-down list only for a keyboard user, and showing a window clears that).
    if (focusWidget() == cboGrupo) setAttribute(Qt::WA_KeyboardFocusChange);
}

void TFormGrupoEdit::btnLoadIconClick() {
    // ChooseIconPicture gets the last picture path in FPicFile and writes the bytes into
    // FData.Icono. The preview is redrawn only when it reports success.
    if (ChooseIconPicture(this, TranslateTR(QString::fromUtf8(kPicFilter)), {}, FPicFile, FData.Icono))
        LoadIconToImage();
}

void TFormGrupoEdit::btnClearIconClick() {
    FData.Icono.clear();
    LoadIconToImage();
}

bool EditGrupoDialog(TGrupoRec& Rec, bool IsNew) {
    return EditGrupoDialog(Rec, IsNew, {});
}

bool EditGrupoDialog(TGrupoRec& Rec, bool IsNew, const TGrupoSaveProc& save) {
    // The unique_ptr deletes the form on every return, after Collected has been read.
    auto f = std::make_unique<TFormGrupoEdit>();
    f->LoadFromRec(Rec, IsNew);
    f->SetSaveProc(save);
    if (OvExecModalInAppLanguage(f.get()) != mrOk) return false;
    Rec = f->Collected();
    // The record is checked once more after OK, so the function returns false for an empty title
    // or a non-positive parent even when the form closed with OK.
    return !Rec.Titulo.isEmpty() && Rec.IdPadre > 0;
}
