/*
 * Edits one script record in a modal dialog: fields for description and notes, a step-by-step
 * check box and the script memo. Buttons open the token picker on the memo and load or save its
 * text from a file. EditScriptDialog loads the record, runs the dialog and writes the edited data
 * back only on OK. LoadRecord must come first: it keeps the record and the memo texts as shown,
 * which Data relies on, and calls TakeSnapshot.
 */
#include "workspace/uscriptedit.h"

#include "forms/ovdpiscale.h"
#include "forms/ufiledialogpath_dialog.h"
#include "forms/uilang_forms.h"
#include "forms/uprompt.h"
#include "workspace/ueditorwidgets.h"
#include "workspace/uscriptcmds.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

TFormScriptEdit::TFormScriptEdit(QWidget* parent) : TFormBaseEdit(parent) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    OvCaption(this)->setWindowTitle(QStringLiteral("Zandor Manager — Editar script"));
    SetDesignClientSize(1089, 1263);
    SetDesignMinimumSize(640, 520);

    QWidget* c = ClientArea();
    const TDescNotasFields top = AddDescNotasFields(c, 160);
    lblDescripcion = top.lblDescripcion;
    edtDescripcion = top.edtDescripcion;
    lblNotas = top.lblNotas;
    memoNotas = top.memoNotas;

    chkPasoAPaso = OvCaption(new QCheckBox(QStringLiteral("Ejecutar script paso a paso en Zandor"), c));
    chkPasoAPaso->setObjectName(QStringLiteral("chkPasoAPaso"));

    lblScript = OvCaption(new QLabel(QStringLiteral("Script"), c));
    QFont bold = lblScript->font();
    bold.setBold(true);
    lblScript->setFont(bold);
    memoScript = new QPlainTextEdit(c);
    memoScript->setObjectName(QStringLiteral("memoScript"));
    // Without wrapping, each line on screen is one line of the script.
    memoScript->setLineWrapMode(QPlainTextEdit::NoWrap);
    memoScript->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab moves focus instead of putting a tab character into the script.
    memoScript->setTabChangesFocus(true);
    lblScript->setBuddy(memoScript);
    LimitMemoLength(memoScript, C_CLAVE_TEXTO_MAX);

    btnScriptCmds = OvCaption(new QPushButton(QStringLiteral("Comandos especiales disponibles"), c));
    btnLoadScript = OvCaption(new QPushButton(QStringLiteral("Cargar de fichero"), c));
    btnLoadScript->setToolTip(QStringLiteral("Carga el cuerpo del script desde un fichero de texto"));
    btnSaveScript = OvCaption(new QPushButton(QStringLiteral("Guardar a fichero"), c));
    btnSaveScript->setToolTip(QStringLiteral("Guarda el cuerpo del script en un fichero de texto"));
    for (QPushButton* b : {btnScriptCmds, btnLoadScript, btnSaveScript})
        b->setAutoDefault(false);

    // The remaining widgets go into the layout that AddDescNotasFields built, below the
    // description and notes.
    QVBoxLayout* lay = top.Layout;
    lay->addWidget(chkPasoAPaso);
    lay->addSpacing(OvScalePxFromDesign(6));
    auto* bar = new QHBoxLayout();
    bar->addWidget(lblScript);
    bar->addStretch(1);
    bar->addWidget(btnScriptCmds);
    bar->addWidget(btnLoadScript);
    bar->addWidget(btnSaveScript);
    lay->addLayout(bar);
    // Stretch factor 1 gives the script memo all the spare height.
    lay->addWidget(memoScript, 1);

    // Opens the full picker, flow tokens included, with the script memo as its target.
    connect(btnScriptCmds, &QPushButton::clicked, this, [this] { ShowScriptCommandsHelp(memoScript); });
    connect(btnLoadScript, &QPushButton::clicked, this, &TFormScriptEdit::btnLoadScriptClick);
    connect(btnSaveScript, &QPushButton::clicked, this, &TFormScriptEdit::btnSaveScriptClick);
}

void TFormScriptEdit::LoadRecord(const TScriptRec& rec, bool isNew) {
    FLoaded = rec;
    setWindowTitle(TranslateTR(isNew ? QStringLiteral("Zandor Manager — Nuevo script")
                                     : QStringLiteral("Zandor Manager — Editar script")));
    SetLoadedLineText(edtDescripcion, rec.Descripcion);
    memoNotas->setPlainText(rec.Notas);
    memoScript->setPlainText(rec.Script);
    chkPasoAPaso->setChecked(rec.PasoAPaso);
    // The memos keep line breaks their own way: compare with what they show, not the record.
    FLoadedNotasShown = memoNotas->toPlainText();
    FLoadedScriptShown = memoScript->toPlainText();
    TakeSnapshot();
}

TScriptEditData TFormScriptEdit::Data() const {
    TScriptEditData d;
    d.Descripcion = edtDescripcion->text();
    // Each memo is passed with the text it showed at load and the record's original text, the
    // comparison that the note in LoadRecord explains.
    d.Notas = MemoTextForRecord(memoNotas->toPlainText(), FLoadedNotasShown, FLoaded.Notas);
    d.Script = MemoTextForRecord(memoScript->toPlainText(), FLoadedScriptShown, FLoaded.Script);
    d.PasoAPaso = chkPasoAPaso->isChecked();
    return d;
}

void TFormScriptEdit::Validar() {
    TFormBaseEdit::Validar();
    // The base checks run first, then the data's own rules add to the same Validaciones list.
    Data().Validate(*Validaciones());
}

QVariantList TFormScriptEdit::EditorValues() const {
    // The values in a fixed order: the description trimmed, the memo texts as shown and the check
    // box state.
    return {edtDescripcion->text().trimmed(), memoNotas->toPlainText(), memoScript->toPlainText(),
            chkPasoAPaso->isChecked()};
}

void TFormScriptEdit::FormShow() {
    edtDescripcion->setFocus();
}

namespace {
TOvFileDialog scriptFileDialog(TOvFileDialogKind kind, const QString& title) {
    TOvFileDialog dlg;
    dlg.Kind = kind;
    dlg.Title = TranslateTR(title);
    dlg.Filter = TranslateTR(QString::fromUtf8(C_SCRIPT_FILE_FILTER));
    dlg.DefaultExt = QStringLiteral("txt");
    return dlg;
}
} // namespace

void TFormScriptEdit::btnLoadScriptClick() {
    TOvFileDialog dlg = scriptFileDialog(TOvFileDialogKind::fdOpen, QStringLiteral("Cargar script"));
    // Cancelling, or an empty file name, leaves the memo untouched.
    if (!ExecuteFileDialog(&dlg, this) || dlg.FileName.isEmpty()) return;
    QString text, err;
    if (!LoadScriptFile(dlg.FileName, text, err)) {
        ShowMessageTR(err);
        return;
    }
    // A loaded file replaces the whole script instead of going in at the caret.
    memoScript->setPlainText(text);
    // A description is proposed from the file name only when the field is empty or blank, so one
    // the user typed is kept.
    if (edtDescripcion->text().trimmed().isEmpty())
        edtDescripcion->setText(ScriptDescFromFileName(dlg.FileName));
}

void TFormScriptEdit::btnSaveScriptClick() {
    TOvFileDialog dlg = scriptFileDialog(TOvFileDialogKind::fdSave, QStringLiteral("Guardar script"));
    // The save dialog starts with a file name built from the current description.
    dlg.FileName = ProposedScriptFileName(edtDescripcion->text());
    // Replacing a file the user already has asks first.
    dlg.OverwritePrompt = true;
    if (!ExecuteFileDialog(&dlg, this) || dlg.FileName.isEmpty()) return;
    QString err;
    // The memo's text as shown is saved, not the text that Data would build for the record.
    if (!SaveScriptFile(dlg.FileName, memoScript->toPlainText(), err)) ShowMessageTR(err);
}

bool EditScriptDialog(TScriptRec& rec, bool isNew) {
    auto f = std::make_unique<TFormScriptEdit>();
    // Any result other than mrOk returns false and leaves rec unchanged.
    if (OvExecModalInAppLanguage(f.get(), [&] { f->LoadRecord(rec, isNew); }) != mrOk) return false;
    // Only after OK are the edited fields written into the caller's record.
    f->Data().Store(rec);
    return true;
}
