/*
 * Builds the new-version dialog and fills it from a manifest. The constructor places two buttons
 * on the inherited button bar beside the exit button, adds a title row with the message and an
 * information button, and adds a scrolling panel for the release notes. Each click goes to a
 * lambda or method that reads the kept manifest. SetupFromManifest must run before the buttons do
 * anything, because every handler returns while no manifest is kept. FormShow then sizes the notes
 * panel from text already set, so setup has to come before showing.
 */
#include "appsvc/fformnuevaversion.h"

#include "appsvc/ovmanifest.h"
#include "appsvc/ovupdate.h"
#include "forms/ovdpiscale.h"
#include "forms/uilang_forms.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <memory>

namespace {
// Every geometry value in the file goes through this design-to-device scaling, so the layout keeps
// its proportions at any screen scale.
int px(int design) {
    return OvScalePxFromDesign(design);
}

QPushButton* barButton(QWidget* bar, const QString& caption, const QString& hint, int designLeft) {
    auto* b = OvCaption(new QPushButton(caption, bar));
    b->setToolTip(hint);
    b->setAutoDefault(false);
    // The bar places buttons by absolute position, not by a layout, so each caller supplies its
    // own design left edge.
    b->setGeometry(px(designLeft), px(9), px(200), px(40));
    return b;
}
} // namespace

TFormNuevaVersion::TFormNuevaVersion(QWidget* parent) : TFormBaseSalir(parent) {
    setObjectName(QStringLiteral("FormNuevaVersion"));
    OvCaption(this)->setWindowTitle(QStringLiteral("Nueva versión"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetDesignClientSize(640, 420);
    SetDesignMinimumSize(520, 320);

    btDescargar = barButton(pnButtons, QStringLiteral("&Descargar"), QStringLiteral("Descargar"), 12);
    btDescargar->setObjectName(QStringLiteral("btDescargar"));
    btUrlUpdate =
        barButton(pnButtons, QStringLiteral("&Cambios"), QStringLiteral("Información de la versión"), 220);
    btUrlUpdate->setObjectName(QStringLiteral("btUrlUpdate"));
    // The two 200-wide buttons at 12 and 220 leave an 8-unit gap, and the exit button at 428 keeps
    // the same gap after the second (220 + 200 + 8).
    btSalir->move(px(428), btSalir->y());
    // Tab order is set explicitly to follow the left-to-right placement rather than the order the
    // buttons were created.
    setTabOrder(btDescargar, btUrlUpdate);
    setTabOrder(btUrlUpdate, btSalir);

    auto* lay = new QVBoxLayout(ClientArea());
    lay->setContentsMargins(px(12), px(4), px(12), px(8));
    lay->setSpacing(px(8));

    pnTitulo = new QWidget(ClientArea());
    pnTitulo->setObjectName(QStringLiteral("pnTitulo"));
    auto* top = new QHBoxLayout(pnTitulo);
    top->setContentsMargins(0, 0, 0, 0);
    lbMensaje = new QLabel(pnTitulo); // data: name, date and version
    lbMensaje->setObjectName(QStringLiteral("lbMensaje"));
    lbMensaje->setWordWrap(true);
    // Plain text, so release text from the control file is shown as written and never read as
    // markup.
    lbMensaje->setTextFormat(Qt::PlainText);
    lbMensaje->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lbMensaje->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lbMensaje->setMinimumHeight(px(40));
    btUrlApp = new QPushButton(pnTitulo);
    btUrlApp->setObjectName(QStringLiteral("btUrlApp"));
    OvCaption(btUrlApp)->setToolTip(QStringLiteral("Información de la aplicación"));
    btUrlApp->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    btUrlApp->setFixedSize(px(48), px(40));
    btUrlApp->setAutoDefault(false);
    top->addWidget(lbMensaje, 1);
    top->addWidget(btUrlApp, 0, Qt::AlignTop);
    lay->addWidget(pnTitulo);

    // The release notes scroll when they are longer than the panel's sized height.
    pnInfo = new QScrollArea(ClientArea());
    pnInfo->setObjectName(QStringLiteral("pnInfo"));
    // The label takes the viewport's width, so word wrap breaks against the visible panel.
    pnInfo->setWidgetResizable(true);
    pnInfo->setFrameShape(QFrame::NoFrame);
    lbInfo = new QLabel; // data: the release notes
    lbInfo->setObjectName(QStringLiteral("lbInfo"));
    lbInfo->setWordWrap(true);
    lbInfo->setTextFormat(Qt::PlainText);
    lbInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lbInfo->setContentsMargins(px(8), px(8), px(8), px(8));
    pnInfo->setWidget(lbInfo);
    lay->addWidget(pnInfo);
    lay->addStretch(1);

    connect(btDescargar, &QPushButton::clicked, this, [this] { btDescargarClick(); });
    connect(btUrlUpdate, &QPushButton::clicked, this, [this] {
        // Until SetupFromManifest has kept a manifest, this button does nothing.
        if (mManifest) OvOpenHttp(mManifest->UrlUpdate());
    });
    connect(btUrlApp, &QPushButton::clicked, this, [this] {
        if (mManifest) OvOpenHttp(mManifest->UrlApp());
    });
    OvTranslateWidgetTree(this);
}

void TFormNuevaVersion::SetupFromManifest(const TOvManifest* manifest, const QString& appName) {
    mManifest = manifest;
    mAppName = appName;
    // Visibility and enabled state all come from the view; the title is set again so it appears in
    // the active language.
    const TNuevaVersionView v = NuevaVersionViewFor(manifest, appName);
    lbMensaje->setText(v.Mensaje);
    setWindowTitle(TranslateTR(QStringLiteral("Nueva versión")));
    lbInfo->setText(v.Info);
    pnInfo->setVisible(v.InfoVisible);
    btUrlApp->setVisible(v.UrlAppVisible);
    btUrlUpdate->setVisible(v.UrlUpdateVisible);
    btDescargar->setEnabled(v.DescargarEnabled);
}

void TFormNuevaVersion::FormShow() {
    AdjustInfoPanel();
}

void TFormNuevaVersion::AdjustInfoPanel() {
    // A hidden notes panel keeps its height; nothing is shown that would need room.
    if (pnInfo->isHidden()) return;
    const int lineH = lbInfo->fontMetrics().height();
    // The helper gets the font's line height, the notes text and three scaled design values (80,
    // 280, 16), and its result fixes the panel's height.
    pnInfo->setFixedHeight(NuevaVersionInfoPanelHeight(lineH, lbInfo->text(), px(80), px(280), px(16)));
}

void TFormNuevaVersion::btDescargarClick() {
    // With no manifest or a blank download address there is nothing to fetch, and the bar stays
    // enabled.
    if (!mManifest || mManifest->UrlDownload().trimmed().isEmpty()) return;
    // One download at a time: the dialog stays usable only after this one ended.
    pnButtons->setEnabled(false);
    // The custom deleter re-enables the bar when the scope ends, whether DownloadAndOfferInstall
    // returns or throws; it never deletes the widget.
    const std::unique_ptr<QWidget, void (*)(QWidget*)> reenable(pnButtons,
                                                                [](QWidget* w) { w->setEnabled(true); });
    DownloadAndOfferInstall(mManifest, this);
}
