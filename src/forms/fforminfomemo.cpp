/*
 * A modal, read-only viewer for a caption and a long text. The caller hands in untranslated texts
 * through SetDynamicTexts, and they are only translated and applied in DoShow, so they follow the
 * language in force when the viewer opens. ShowFormInfoMemo wraps the whole sequence: create the
 * viewer, set the texts, run it modally, then free it.
 */
#include "forms/fforminfomemo.h"

#include "forms/ovbitbtnicons.h"
#include "forms/ovdpiscale.h"
#include "forms/uprompt.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <memory>

TFormInfoMemo::TFormInfoMemo(QWidget* parent) : TFormBaseSalir(parent) {
    setWindowTitle(TranslateTR(QStringLiteral("Información")));
    SetDesignClientSize(640, 520);
    SetDesignMinimumSize(480, 400);
    memoHelp = new QPlainTextEdit(ClientArea());
    memoHelp->setObjectName(QStringLiteral("memoHelp"));
    memoHelp->setReadOnly(true);
    memoHelp->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memoHelp->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* lay = new QVBoxLayout(ClientArea());
    // The 16 and 12 design pixels are scaled to the screen, so the memo keeps the same relative
    // border at any DPI.
    lay->setContentsMargins(OvScalePxFromDesign(16), OvScalePxFromDesign(12), OvScalePxFromDesign(16),
                            OvScalePxFromDesign(12));
    lay->addWidget(memoHelp);
}

// Only stores the texts. Nothing visible changes until DoShow, so calling this before the viewer
// opens is enough.
void TFormInfoMemo::SetDynamicTexts(const QString& caption, const QString& message) {
    FPendingCaption = caption;
    FPendingMessage = message;
}

// The base DoShow runs first, and read-only is applied again afterwards. A blank caption keeps the
// "Información" title set in the constructor, and a blank message leaves the memo as it was.
void TFormInfoMemo::DoShow() {
    TFormBaseSalir::DoShow();
    SetEditReadonly(memoHelp, true);
    if (!FPendingCaption.isEmpty()) setWindowTitle(TranslateTR(FPendingCaption));
    if (!FPendingMessage.isEmpty()) memoHelp->setPlainText(TranslateTR(FPendingMessage));
}

void ShowFormInfoMemo(QWidget* owner, const QString& caption, const QString& message) {
    // The unique_ptr frees the viewer when the modal run returns, whatever result it closes with.
    auto f = std::make_unique<TFormInfoMemo>(owner);
    f->SetDynamicTexts(caption, message);
    OvExecModal(f.get());
}

// Same behaviour as ShowFormInfoMemo: the texts are translated in DoShow either way.
void ShowFormInfoMemoTR(QWidget* owner, const QString& caption, const QString& message) {
    ShowFormInfoMemo(owner, caption, message);
}
