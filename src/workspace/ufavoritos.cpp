/*
 * Shows the vault's favourite key entries as a read-only, wrapping grid of cards. TFormFavoritos
 * fills a TFavoritosModel from CollectFavoritos each time it is shown. A QListView in icon mode
 * lays the cards out left to right in rows, and TFavCardDelegate draws each card at a fixed size
 * from the model's data. When there are no cards, a grey notice takes the list's place. Card
 * colours come from the palette through FavCardColours, so the cards follow the current theme.
 */
#include "workspace/ufavoritos.h"

#include "forms/ovcolours.h"
#include "forms/ovdpiscale.h"
#include "forms/uilang_forms.h"
#include "forms/uprompt.h"
#include "vault/udatabase.h"

#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QVBoxLayout>
#include <memory>

namespace {

// Card geometry, in logical pixels.
constexpr int C_CARD_W = 156;
constexpr int C_CARD_H = 148;
constexpr int C_CARD_GAP = 6; // around each card
// Scaled against C_OV_BASE_PPI and used both as the window's margins and as the gap between the
// intro and the cards.
constexpr int C_FLOW_PAD = 8; // around the card area
constexpr int C_ICON_TOP = 10;
// The base colour of an expired title; FavCardColours passes it through OvReadableOn against the
// card face.
constexpr QColor C_EXPIRED_COLOR(128, 0, 0);

} // namespace

TFavCardColours FavCardColours(const QPalette& pal) {
    TFavCardColours c;
    c.Face = pal.color(QPalette::Button);
    // The title uses the button text made readable on the face; the group line uses a muted form
    // of it.
    const QColor text = OvReadableOn(pal.color(QPalette::ButtonText), c.Face);
    c.Group = OvMutedText(text, c.Face);
    c.Title = text;
    c.Expired = OvReadableOn(C_EXPIRED_COLOR, c.Face);
    return c;
}

// ---------------------------------------------------------------------------------------------
// Model and delegate

void TFavoritosModel::SetCards(QList<TFavCardData> cards) {
    // A full reset, so the view drops its current index and repaints every card.
    beginResetModel();
    FCards = std::move(cards);
    endResetModel();
}

const TFavCardData* TFavoritosModel::CardAt(int row) const {
    return row >= 0 && row < FCards.size() ? &FCards.at(row) : nullptr;
}

int TFavoritosModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : int(FCards.size());
}

QVariant TFavoritosModel::data(const QModelIndex& index, int role) const {
    const TFavCardData* c = CardAt(index.row());
    if (!c) return {};
    // Read aloud and shown as a tip: the group and the title.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
        return c->Grupo.trimmed().isEmpty() ? FavCardTitleText(*c)
                                            : c->Grupo + QStringLiteral(" — ") + FavCardTitleText(*c);
    return {};
}

QSize TFavCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // Every card has the same fixed size, which the window's setUniformItemSizes relies on.
    return {C_CARD_W, C_CARD_H};
}

void TFavCardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const auto* model = qobject_cast<const TFavoritosModel*>(index.model());
    const TFavCardData* card = model ? model->CardAt(index.row()) : nullptr;
    // Another model, or a row past the list, draws nothing.
    if (!card) return;
    const QRect r = option.rect;
    const int w = r.width(), h = r.height();
    const QPalette& pal = option.palette;
    const TFavCardColours colours = FavCardColours(pal);
    p->save();
    // From here on, drawing uses card-local coordinates; restore at the end undoes the
    // translation, pen, font and clip.
    p->translate(r.topLeft());
    p->fillRect(QRect(0, 0, w, h), colours.Face);
    p->setPen(pal.color(QPalette::Dark));
    // Width and height less one keep the right and bottom edges inside the card.
    p->drawRect(0, 0, w - 1, h - 1);
    if (option.state & QStyle::State_HasFocus) {
        // Where the keyboard is.
        p->setPen(QPen(pal.color(QPalette::Highlight), 1, Qt::DotLine));
        p->drawRect(2, 2, w - 5, h - 5);
    }

    // Centred across the card: on a 156-pixel card with a 48-pixel icon, x is (156 - 48) / 2 = 54.
    const QRect iconRect((w - C_FAV_ICON_SIZE) / 2, C_ICON_TOP, C_FAV_ICON_SIZE, C_FAV_ICON_SIZE);
    if (card->Icon.isNull())
        p->fillRect(iconRect, Qt::white);
    else
        p->drawImage(iconRect, card->Icon);

    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
    p->setClipRect(QRect(0, 0, w, h));
    if (!card->Grupo.trimmed().isEmpty()) {
        QFont f = option.font;
        f.setBold(false);
        // Pixel sizes keep the text in step with the fixed card geometry, whatever the point size
        // of the view's font.
        f.setPixelSize(12);
        p->setFont(f);
        p->setPen(colours.Group);
        // One line: a long name ends in "…" rather than in half a second line.
        const QRect groupRect(4, 62, w - 8, 20);
        p->drawText(groupRect, Qt::AlignHCenter | Qt::AlignTop,
                    QFontMetrics(f).elidedText(card->Grupo, Qt::ElideRight, groupRect.width()));
    }
    QFont f = option.font;
    f.setBold(true);
    f.setPixelSize(13);
    p->setFont(f);
    p->setPen(card->Expired ? colours.Expired : colours.Title);
    // The title fills the card from below the group line to 4 pixels above the bottom, 62 pixels
    // on a 148-pixel card; the clip cuts wrapped lines that do not fit.
    const QRect titleRect(4, 82, w - 8, h - 86);
    p->setClipRect(titleRect);
    p->drawText(titleRect, flags, FavCardTitleText(*card));
    p->restore();
}

// ---------------------------------------------------------------------------------------------
// The window

TFormFavoritos::TFormFavoritos(QWidget* owner, TVaultDB* db) : TFormBaseSalir(owner), FDb(db ? *db : Vault) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    OvCaption(this)->setWindowTitle(QString::fromUtf8(rsFavoritosCaption));
    resize(720, 540);
    setMinimumSize(560, 420);

    lblIntro = OvCaption(new QLabel(QString::fromUtf8(rsFavoritosIntro), ClientArea()));
    lblIntro->setObjectName(QStringLiteral("lblIntro"));
    lblIntro->setWordWrap(true);
    lblEmpty = OvCaption(new QLabel(QString::fromUtf8(rsFavoritosEmpty), ClientArea()));
    lblEmpty->setObjectName(QStringLiteral("lblEmpty"));
    lblEmpty->setAlignment(Qt::AlignCenter);
    lblEmpty->setWordWrap(true);
    QPalette grey = lblEmpty->palette();
    grey.setColor(QPalette::WindowText,
                  OvMutedText(grey.color(QPalette::WindowText), grey.color(QPalette::Window)));
    lblEmpty->setPalette(grey);
    // Hidden until FillFavoritos decides whether the notice or the cards are shown.
    lblEmpty->hide();

    cardsModel = new TFavoritosModel(this);
    sbCards = new QListView(ClientArea());
    sbCards->setObjectName(QStringLiteral("sbCards"));
    sbCards->setModel(cardsModel);
    sbCards->setItemDelegate(new TFavCardDelegate(sbCards));
    sbCards->setViewMode(QListView::IconMode);
    sbCards->setFlow(QListView::LeftToRight);
    sbCards->setWrapping(true);
    sbCards->setResizeMode(QListView::Adjust);
    sbCards->setMovement(QListView::Static);
    sbCards->setUniformItemSizes(true);
    sbCards->setSpacing(C_CARD_GAP);
    // Cards cannot be selected, but a current index still exists, so the focused card draws its
    // dotted frame.
    sbCards->setSelectionMode(QAbstractItemView::NoSelection);
    sbCards->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Cards wrap into rows, so the list scrolls only vertically.
    sbCards->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sbCards->setFrameShape(QFrame::NoFrame);
    // The cards sit on the window's own colour, as on a panel.
    QPalette back = sbCards->palette();
    back.setColor(QPalette::Base, back.color(QPalette::Window));
    sbCards->setPalette(back);

    auto* lay = new QVBoxLayout(ClientArea());
    const int m = OvScalePxFromDesign(C_FLOW_PAD, C_OV_BASE_PPI);
    lay->setContentsMargins(m, m, m, m);
    lay->setSpacing(m);
    lay->addWidget(lblIntro);
    // The notice and the list both stretch; only one of them is visible at a time.
    lay->addWidget(lblEmpty, 1);
    lay->addWidget(sbCards, 1);
}

void TFormFavoritos::FormShow() {
    FillFavoritos();
    sbCards->setFocus();
}

void TFormFavoritos::FillFavoritos() {
    QList<TFavCardData> cards;
    const bool read = CollectFavoritos(FDb, cards, devicePixelRatioF());
    // An open vault that could not be read leaves the card area empty, without the notice.
    const bool any = !cards.isEmpty() || (!read && FDb.IsOpen());
    cardsModel->SetCards(std::move(cards));
    // Row 0 becomes current, so the focus frame starts on the first card.
    if (any) sbCards->setCurrentIndex(cardsModel->index(0, 0));
    lblEmpty->setVisible(!any);
    sbCards->setVisible(any);
}

bool ShowFavoritosPreviewDialog(QWidget* owner) {
    // The form is owned here and deleted as soon as the modal run ends.
    auto f = std::make_unique<TFormFavoritos>(owner);
    OvExecModalInAppLanguage(f.get());
    return true;
}
