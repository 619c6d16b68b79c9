/*
 * A modal editor for notes, and the helpers that open it. SetNotes keeps the text exactly as given
 * next to the text as the memo shows it, so Notes can return the untouched original when nothing
 * was edited. SetReadOnly must follow SetNotes or be applied before showing. It hides Aceptar and
 * turns Cancelar into "Cerrar", and HasUnsavedChanges is then always false. EditNotesDialog runs
 * the form and writes the text back only on mrOk. EditNotesFromMemo and the double-click helpers
 * hook a memo so that a double click edits its contents in place.
 */
#include "forms/fformnotesedit.h"

#include "forms/ovbitbtnicons.h"
#include "forms/ovdpiscale.h"
#include "forms/uprompt.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace {
// Runs an action on a double click in the watched widget.
class TDoubleClickAction : public QObject {
public:
    TDoubleClickAction(QObject* parent, std::function<void()> action)
        : QObject(parent), FAction(std::move(action)) {}

protected:
    // Returning true consumes the double click, so the memo's own double-click handling (such as
    // word selection) does not also run. All other events pass through untouched.
    bool eventFilter(QObject* obj, QEvent* ev) override {
        if (ev->type() == QEvent::MouseButtonDblClick) {
            FAction();
            return true;
        }
        return QObject::eventFilter(obj, ev);
    }

private:
    std::function<void()> FAction;
};
} // namespace

TFormNotesEdit::TFormNotesEdit(QWidget* parent) : TFormBaseEdit(parent) {
    setWindowTitle(TranslateTR(QStringLiteral("Editor de notas")));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetButtonBarDesignHeight(58);
    SetDesignClientSize(720, 560);
    SetDesignMinimumSize(520, 400);
    // Aceptar first, then Cancelar; Cancelar asks before discarding, so it is not a plain cancel.
    btAceptar->move(OvScalePxFromDesign(20), btAceptar->y());
    // Both buttons are given no modal result, so neither closes the form on its own. Aceptar
    // closes through btAceptarClick.
    btCancelar->move(OvScalePxFromDesign(240), btCancelar->y());
    OvSetButtonModalResult(btAceptar, mrNone);
    OvSetButtonModalResult(btCancelar, mrNone);

    memoNotas = new QPlainTextEdit(ClientArea());
    memoNotas->setObjectName(QStringLiteral("memoNotas"));
    memoNotas->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memoNotas->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* lay = new QVBoxLayout(ClientArea());
    const int m = OvScalePxFromDesign(8);
    lay->setContentsMargins(m, m, m, m);
    lay->addWidget(memoNotas);
}

// Example: given "a\r\nb", FLoadedText keeps "a\r\nb" while FLoadedShown holds the memo's LF
// version, which is what Notes compares against.
void TFormNotesEdit::SetNotes(const QString& text) {
    FLoadedText = text;
    memoNotas->setPlainText(text);
    // The memo keeps line breaks as LF; comparing with what it shows avoids false changes.
    FLoadedShown = memoNotas->toPlainText();
    // Taken after the memo is filled, so the base editor's baseline is the loaded text rather than
    // an empty memo.
    TakeSnapshot();
}

QString TFormNotesEdit::Notes() const {
    const QString shown = memoNotas->toPlainText();
    // An untouched memo returns the caller's own text, line breaks included. Any edit returns the
    // memo's text with its LF breaks.
    return shown == FLoadedShown ? FLoadedText : shown;
}

void TFormNotesEdit::SetReadOnly(bool readOnly) {
    FReadOnly = readOnly;
    ApplyReadOnlyMode();
}

// Hiding and disabling Aceptar together keeps it from being triggered as a default button while it
// is hidden.
void TFormNotesEdit::ApplyReadOnlyMode() {
    SetEditReadonly(memoNotas, FReadOnly);
    if (FReadOnly) {
        btAceptar->hide();
        btAceptar->setEnabled(false);
        btCancelar->setText(TranslateTR(QStringLiteral("&Cerrar")));
        btCancelar->setToolTip(TranslateTR(QStringLiteral("Cerrar")));
        btCancelar->setProperty("ovCancelButton", true);
    } else {
        btAceptar->show();
        btAceptar->setEnabled(true);
    }
}

bool TFormNotesEdit::HasUnsavedChanges() const {
    return !FReadOnly && ChangedSinceLoad();
}

QVariantList TFormNotesEdit::EditorValues() const {
    return {memoNotas->toPlainText()};
}

void TFormNotesEdit::btAceptarClick() {
    // Read-only mode never closes with mrOk, even if this is reached some other way than a visible
    // Aceptar.
    if (FReadOnly) return;
    SetModalResult(mrOk);
}

void TFormNotesEdit::FormShow() {
    memoNotas->setFocus();
}

// The form has no parent and is freed by the unique_ptr. On any result other than mrOk, text is
// left unchanged.
bool EditNotesDialog(QString& text, const QString& sectionCaption, bool readOnly) {
    auto f = std::make_unique<TFormNotesEdit>();
    QString caption = TranslateTR(QStringLiteral("Editor de notas"));
    // Example: the section "  Cliente " gives "Editor de notas — Cliente". A blank or
    // whitespace-only section adds nothing.
    if (!sectionCaption.trimmed().isEmpty()) caption += QStringLiteral(" — ") + sectionCaption.trimmed();
    f->setWindowTitle(caption);
    f->SetNotes(text);
    // Applied after SetNotes. Both run before the modal call, so the form opens already in its
    // final mode.
    f->SetReadOnly(readOnly);
    if (OvExecModal(f.get()) != mrOk) return false;
    text = f->Notes();
    return true;
}

bool EditNotesFromMemo(QPlainTextEdit* memo, const QString& sectionCaption) {
    if (!memo) return false;
    QString text = memo->toPlainText();
    if (!EditNotesDialog(text, sectionCaption, memo->isReadOnly())) return false;
    memo->setPlainText(text);
    return true;
}

void OnMemoDoubleClick(QPlainTextEdit* memo, std::function<void()> action) {
    if (!memo) return;
    // The filter is installed on the viewport because QPlainTextEdit receives its mouse events
    // there. Its parent is the memo, so the filter is deleted along with the memo.
    memo->viewport()->installEventFilter(new TDoubleClickAction(memo, std::move(action)));
}

void EditNotesOnDoubleClick(QPlainTextEdit* memo, std::function<QString()> sectionCaption) {
    // The caption function is called at double-click time, so headings changed later are picked
    // up. An empty function gives a blank section.
    OnMemoDoubleClick(memo, [memo, caption = std::move(sectionCaption)] {
        EditNotesFromMemo(memo, caption ? caption() : QString());
    });
}

QString NotesSectionCaption(const QString& heading, const QString& fallback) {
    QString t = heading;
    // Removes every '&', so "&Notas:" becomes "Notas:". A doubled "&&" is removed entirely as
    // well.
    t.remove(QLatin1Char('&'));
    t = t.trimmed();
    return t.isEmpty() ? TranslateTR(fallback) : t;
}
