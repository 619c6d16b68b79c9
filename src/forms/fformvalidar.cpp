/*
 * A dialog listing the messages of a TOvValidar: a fixed column showing each kind's icon, a
 * wrapped text column, and a copy-to-clipboard tool button in the button bar. LoadFromValidar
 * fills the grid and keeps the validator pointer. ApplyAcceptVisibility and the copy button read
 * it again later, so the validator must outlive the dialog's use. Aceptar is shown only while the
 * validator has no OVERROR message. Row heights are recomputed whenever the viewport resizes, so
 * long texts keep wrapping.
 */
#include "forms/fformvalidar.h"

#include "base/ovvalidar.h"
#include "forms/ovbitbtnicons.h"
#include "forms/ovdpiscale.h"
#include "forms/ovlibicons.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Draws the kind's icon centred in column 0.
class TIconDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The background (highlight when selected, base otherwise) is painted by hand. Only the image
    // stored under Qt::UserRole is drawn, so the item's text and decoration never appear in this
    // column.
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& idx) const override {
        QStyleOptionViewItem o(opt);
        initStyleOption(&o, idx);
        p->fillRect(o.rect, (o.state & QStyle::State_Selected) ? o.palette.highlight() : o.palette.base());
        const QImage img = idx.data(Qt::UserRole).value<QImage>();
        if (img.isNull()) return;
        // Example: a 48x40 cell gives side = 40 - 6 = 34, centred in the cell. Tiny cells still
        // get at least 8 pixels.
        const int side = std::max(8, std::min(o.rect.width(), o.rect.height()) - 6);
        const QRect r(o.rect.center().x() - side / 2, o.rect.center().y() - side / 2, side, side);
        p->save();
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        p->drawImage(r, img);
        p->restore();
    }
};

} // namespace

// Any kind other than OVERROR and OVCONFIRMATION is labelled "Aviso".
QString TipoLabelTR(int tipo) {
    switch (tipo) {
    case OVERROR:
        return TranslateTR(QStringLiteral("Error"));
    case OVCONFIRMATION:
        return TranslateTR(QStringLiteral("Confirmación"));
    default:
        return TranslateTR(QStringLiteral("Aviso"));
    }
}

// A null validator gives an empty string, even when a caption is given.
QString OvValidarCopyText(const QString& callerCaption, const TOvValidar* validar, const QString& lineBreak) {
    if (!validar) return {};
    QStringList lines;
    // Only a blank check is made; a non-blank caption is copied untrimmed.
    if (!callerCaption.trimmed().isEmpty()) lines << callerCaption;
    for (int i = 0; i < validar->Mensajes(); ++i) {
        const TOvItemMensaje* it = validar->GetItem(i);
        // Example: an error "Falta el nombre" becomes "(Error) Falta el nombre", with the kind
        // label translated but the message copied as stored.
        lines << QStringLiteral("(") + TipoLabelTR(it->Tipo()) + QStringLiteral(") ") + it->Mensaje();
    }
    QString text = lines.join(lineBreak);
    // Strips trailing white space character by character. This includes a trailing line break left
    // by an empty last message.
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

TFormValidar::TFormValidar(QWidget* parent) : TFormBaseEdit(parent) {
    setWindowTitle(TranslateTR(QStringLiteral("Mensajes")));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // The 52 added to the 320 is the button bar set just below, so the grid area itself starts at
    // 320 design pixels high.
    SetDesignClientSize(640, 320 + 52);
    SetDesignMinimumSize(400, 200);
    SetButtonBarDesignHeight(52);

    sbCopiar = new QToolButton(pnButtons);
    sbCopiar->setObjectName(QStringLiteral("sbCopiar"));
    sbCopiar->setToolTip(TranslateTR(QStringLiteral("Copiar los mensajes al portapapeles")));
    // The y = 0 here is provisional. DoShow centres the button vertically once the bar has its
    // real height.
    sbCopiar->setGeometry(OvScalePxFromDesign(12), 0, OvScalePxFromDesign(40), OvScalePxFromDesign(40));
    LoadGlyphFromResource(sbCopiar, QString::fromLatin1(C_OV_ICON_CUTANDPASTE));
    connect(sbCopiar, &QToolButton::clicked, this, [this] { sbCopiarClick(); });

    gridMensajes = new QTableWidget(0, 2, ClientArea());
    gridMensajes->setObjectName(QStringLiteral("gridMensajes"));
    gridMensajes->horizontalHeader()->hide();
    gridMensajes->verticalHeader()->hide();
    gridMensajes->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridMensajes->setSelectionMode(QAbstractItemView::SingleSelection);
    gridMensajes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the grid, as in every other grid; the arrows move between the messages.
    gridMensajes->setTabKeyNavigation(false);
    gridMensajes->setWordWrap(true);
    gridMensajes->setShowGrid(true);
    // This is a column-0 delegate. It takes precedence over any grid-wide delegate that
    // StyleOveltaGrid installs later.
    gridMensajes->setItemDelegateForColumn(0, new TIconDelegate(gridMensajes));
    gridMensajes->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    gridMensajes->horizontalHeader()->setStretchLastSection(true);
    gridMensajes->setColumnWidth(0, OvScalePxFromDesign(48));
    gridMensajes->verticalHeader()->setDefaultSectionSize(OvScalePxFromDesign(40));
    gridMensajes->verticalHeader()->setMinimumSectionSize(OvScalePxFromDesign(40));
    gridMensajes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gridMensajes->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    StyleOveltaGrid(gridMensajes);
    // Viewport resizes reach eventFilter, which recomputes the wrapped row heights.
    gridMensajes->viewport()->installEventFilter(this);
    auto* lay = new QVBoxLayout(ClientArea());
    // The grid keeps the same border from the window's edges as the other dialogs' contents.
    const int m = OvScalePxFromDesign(8);
    lay->setContentsMargins(m, 0, m, m);
    lay->addWidget(gridMensajes);

    OvSetButtonModalResult(btAceptar, mrNone);
    // Neither button closes by a modal result of its own. Aceptar's mrOk comes from
    // btAceptarClick.
    OvSetButtonModalResult(btCancelar, mrNone);
}

// A null validator clears the grid and leaves mSource null, which later shows Aceptar and makes
// copying do nothing.
void TFormValidar::LoadFromValidar(TOvValidar* validar) {
    mSource = validar;
    const int n = validar ? validar->Mensajes() : 0;
    // Updates are paused so that filling many rows does not repaint row by row. The table takes
    // ownership of every item set.
    gridMensajes->setUpdatesEnabled(false);
    gridMensajes->setRowCount(n);
    for (int i = 0; i < n; ++i) {
        const TOvItemMensaje* it = validar->GetItem(i);
        auto* icon = new QTableWidgetItem();
        // The image is stored under Qt::UserRole, which is the role TIconDelegate reads.
        icon->setData(Qt::UserRole, OvLibIconImage(it->Icono()));
        gridMensajes->setItem(i, 0, icon);
        // Message texts are shown exactly as they were added (callers translate them).
        gridMensajes->setItem(i, 1, new QTableWidgetItem(it->Mensaje()));
    }
    gridMensajes->setUpdatesEnabled(true);
    ApplyAcceptVisibility();
}

void TFormValidar::ApplyAcceptVisibility() {
    // A null source, or no OVERROR message, shows and enables Aceptar. Any error hides and
    // disables it.
    const bool ok = !mSource || mSource->Contar(OVERROR) == 0;
    btAceptar->setVisible(ok);
    btAceptar->setEnabled(ok);
    // Modal results are re-applied here because this also runs from DoShow, at every show.
    OvSetButtonModalResult(btAceptar, mrNone);
    OvSetButtonModalResult(btCancelar, mrNone);
}

void TFormValidar::FormShow() {
    // The first message is selected so the arrow keys start from the top.
    if (gridMensajes->rowCount() > 0) gridMensajes->selectRow(0);
    // Only a notice moves focus to Aceptar, and only when Aceptar is both visible and enabled.
    if (mNotice && !btAceptar->isHidden() && btAceptar->isEnabled()) btAceptar->setFocus();
}

void TFormValidar::DoShow() {
    TFormBaseEdit::DoShow();
    // Texts are retranslated at every show, so they follow a language change made while the dialog
    // was hidden.
    setWindowTitle(TranslateTR(QStringLiteral("Mensajes")));
    sbCopiar->setToolTip(TranslateTR(QStringLiteral("Copiar los mensajes al portapapeles")));
    ApplyAcceptVisibility();
    RefreshButtonBarWidths();
    CenterButtonBar();
    // Example: a 52-pixel bar and a 40-pixel button give y = 6. A bar shorter than the button
    // gives 0.
    sbCopiar->move(OvScalePxFromDesign(12), std::max((pnButtons->height() - sbCopiar->height()) / 2, 0));
    // Long messages wrap onto more lines instead of being cut.
    gridMensajes->resizeRowsToContents();
}

// The resize itself is not consumed; the event is still passed to the base filter.
bool TFormValidar::eventFilter(QObject* obj, QEvent* ev) {
    // Rows follow the message column's width, so long messages wrap instead of being cut.
    if (gridMensajes && obj == gridMensajes->viewport() && ev->type() == QEvent::Resize)
        QTimer::singleShot(0, gridMensajes, [g = gridMensajes] { g->resizeRowsToContents(); });
    return TFormBaseEdit::eventFilter(obj, ev);
}

void TFormValidar::btAceptarClick() {
    // Reached only while Aceptar is visible, which means the validator has no error.
    SetModalResult(mrOk);
}

void TFormValidar::sbCopiarClick() {
    // Without a loaded validator, clicking does nothing and the clipboard is left unchanged.
    if (!mSource) return;
#ifdef Q_OS_WIN
    const QString br = QStringLiteral("\r\n");
#else
    const QString br = QStringLiteral("\n");
#endif
    QGuiApplication::clipboard()->setText(OvValidarCopyText(mCallerCaption, mSource, br));
}
