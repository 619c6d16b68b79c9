/*
 * A confirmation dialog built on the editor form: a word-wrapped plain-text message above an
 * Aceptar/Cancelar bar, with an optional third button. Callers store the caption, message and
 * button texts through SetDynamicTexts and SetThirdButton. Those texts are applied, translated,
 * only inside DoShow, after the inherited show work; then the bar is refitted and the dialog grows
 * to fit the message. Esc on a form whose Cancelar is hidden presses OK instead.
 */
#include "forms/fformconfirm.h"

#include "forms/ovbitbtnicons.h"
#include "forms/ovdpiscale.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TFormConfirm::TFormConfirm(QWidget* parent) : TFormBaseEdit(parent) {
    setWindowTitle(TranslateTR(QStringLiteral("Confirmar")));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetButtonBarDesignHeight(58);
    // The client height adds the 58-high button bar set just above to 240 design pixels for the
    // message.
    SetDesignClientSize(520, 240 + 58);
    SetDesignMinimumSize(400, 180);

    // OK takes the focus when shown, which makes it the default (Enter) until the focus moves on.
    btAceptar->setToolTip(TranslateTR(QStringLiteral("Confirmar")));
    btCancelar->setToolTip(TranslateTR(QStringLiteral("Cancelar")));
    OvSetButtonModalResult(btAceptar, mrOk);
    OvSetButtonModalResult(btCancelar, mrCancel);

    lblMensaje = new QLabel(TranslateTR(QStringLiteral("Mensaje")), ClientArea());
    lblMensaje->setObjectName(QStringLiteral("lblMensaje"));
    lblMensaje->setAlignment(Qt::AlignCenter);
    lblMensaje->setWordWrap(true);
    // Messages may carry file names and titles: never markup.
    lblMensaje->setTextFormat(Qt::PlainText);
    lblMensaje->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* lay = new QVBoxLayout(ClientArea());
    const int m = OvScalePxFromDesign(16);
    lay->setContentsMargins(m, m, m, m);
    lay->addWidget(lblMensaje);
}

// Only stores the texts, so it may be called before showing; nothing changes on screen until the
// next DoShow applies them.
void TFormConfirm::SetDynamicTexts(const QString& caption, const QString& message, const QString& ok,
                                   const QString& cancel, bool hideCancel) {
    FPendingCaption = caption;
    FPendingMessage = message;
    FPendingOk = ok;
    FPendingCancel = cancel;
    FHideCancel = hideCancel;
}

// A second call reuses the same third button and only replaces its pending caption and result.
void TFormConfirm::SetThirdButton(const QString& caption, TModalResult result) {
    FPendingThird = caption;
    if (!btTercero) {
        btTercero = new QPushButton(pnButtons);
        btTercero->setObjectName(QStringLiteral("btTercero"));
        // Left of Cancelar: the bar is laid out, and walked with Tab, by position.
        btTercero->setGeometry(OvScalePxFromDesign(81), OvScalePxFromDesign(1), OvScalePxFromDesign(200),
                               OvScalePxFromDesign(40));
        ApplyBitBtnIcon(btTercero, ibiSalir);
    }
    OvSetButtonModalResult(btTercero, result);
}

// An empty caption or message keeps the current one; a blank or whitespace-only OK or Cancel text
// falls back to "&Aceptar" or "&Cancelar".
void TFormConfirm::ApplyPendingDynamicTexts() {
    if (!FPendingCaption.isEmpty()) setWindowTitle(TranslateTR(FPendingCaption));
    if (!FPendingMessage.isEmpty()) lblMensaje->setText(TranslateTR(FPendingMessage));
    if (FHideCancel) {
        btCancelar->hide();
    } else {
        btCancelar->show();
        btCancelar->setText(
            TranslateTR(FPendingCancel.trimmed().isEmpty() ? QStringLiteral("&Cancelar") : FPendingCancel));
    }
    btAceptar->setText(TranslateTR(FPendingOk.trimmed().isEmpty() ? QStringLiteral("&Aceptar") : FPendingOk));
    if (btTercero) btTercero->setText(TranslateTR(FPendingThird));
}

void TFormConfirm::DoShow() {
    TFormBaseEdit::DoShow();
    // The captions are set before the buttons are fitted and centred, so the bar's widths follow
    // the final texts.
    ApplyPendingDynamicTexts();
    OvFitFormButtons(this);
    RefreshButtonBarWidths();
    CenterButtonBar();
    // A long message makes the dialog taller rather than being cut.
    const QMargins mg = ClientArea()->layout()->contentsMargins();
    const int labelW = width() - mg.left() - mg.right();
    // Takes the larger of the label's height-for-width and a word-wrapped bounding box at that
    // width; the 100000-high rectangle leaves the height unbounded. With a 300-high label, margins
    // of 16 each and a 58-high bar, need is 390: a 340-high dialog grows to 390, and a taller one
    // is kept.
    const int labelH = std::max(
        lblMensaje->heightForWidth(labelW),
        lblMensaje->fontMetrics()
            .boundingRect(QRect(0, 0, labelW, 100000), Qt::TextWordWrap | Qt::AlignCenter, lblMensaje->text())
            .height());
    lblMensaje->setMinimumHeight(std::max(labelH, 0));
    const int need = labelH + mg.top() + mg.bottom() + pnButtons->height();
    if (need > height()) resize(width(), need);
}

void TFormConfirm::FormShow() {
    if (btAceptar->isEnabled()) btAceptar->setFocus();
}

bool TFormConfirm::DoEscapeKey() {
    // Here Esc reports unhandled when OK is hidden or disabled.
    if (FHideCancel) {
        // A plain message: its OK is the cancel button as well.
        if (btAceptar->isVisibleTo(this) && btAceptar->isEnabled()) {
            btAceptar->click();
            return true;
        }
        return false;
    }
    return TFormBaseEdit::DoEscapeKey();
}

// Overrides the inherited accept flow, so Validar is not run; the non-zero result closes the form
// once CloseQuery allows it.
void TFormConfirm::btAceptarClick() {
    SetModalResult(mrOk);
}
