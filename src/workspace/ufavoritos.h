#pragma once
// The favourites preview: the vault's favourite key entries as wrapping cards, as the phone's
// Favourites tab will show them. What it shows comes from CollectFavoritos (ufavoritos_logic.h).
#include "forms/fformbase.h"
#include "workspace/ufavoritos_logic.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

class QLabel;
class QListView;
class TVaultDB;

class TFavoritosModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void SetCards(QList<TFavCardData> cards);
    const QList<TFavCardData>& Cards() const { return FCards; }
    const TFavCardData* CardAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<TFavCardData> FCards;
};

// A card's colours on a palette: its face (the button colour) and the texts drawn on it, each
// readable there.
struct TFavCardColours {
    QColor Face, Group, Title, Expired;
};
TFavCardColours FavCardColours(const QPalette& pal);

// Paints one card: frame, icon, group line and title.
class TFavCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class TFormFavoritos : public TFormBaseSalir {
    Q_OBJECT
public:
    explicit TFormFavoritos(QWidget* owner = nullptr, TVaultDB* db = nullptr);

    QLabel* lblIntro = nullptr;
    QLabel* lblEmpty = nullptr;
    QListView* sbCards = nullptr;
    TFavoritosModel* cardsModel = nullptr;

    // Reads the vault again and shows its cards (or the empty notice).
    void FillFavoritos();

protected:
    void FormShow() override;

private:
    TVaultDB& FDb;
};

// Shows the preview over owner; always true.
bool ShowFavoritosPreviewDialog(QWidget* owner);
