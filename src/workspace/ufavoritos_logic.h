#pragma once
// What the favourites preview shows, without widgets.
//
// The preview shows, read-only, the key entries marked as favourite as the phone's Favourites tab
// will show them after the next deployment: each card holds the entry's icon, its group's name and
// its title. The entries are chosen as the deployment file chooses them (an entry that is disabled,
// or lies in a disabled group or below one, is left out). CollectFavoritos reads the whole vault once
// and changes nothing; a vault that is closed or cannot be read gives no cards and no message.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

class TVaultDB;

inline constexpr const char* rsFavoritosCaption = QT_TR_NOOP("Favoritos");
inline constexpr const char* rsFavoritosIntro =
    QT_TR_NOOP("Así se verán en la pestaña Favoritos del móvil tras la emisión (claves con favorito, no "
               "desactivadas y fuera de grupos desactivados).");
inline constexpr const char* rsFavoritosEmpty = QT_TR_NOOP("No hay claves marcadas como favorito.");

// Size of a card's icon.
inline constexpr int C_FAV_ICON_SIZE = 48;

// One card.
struct TFavCardData {
    QString Grupo; // the name of the entry's group ("Raíz", translated, for the root)
    QString Titulo;
    bool Expired = false; // the entry's expiry has passed
    QImage Icon;          // C_FAV_ICON_SIZE square
};

// The cards of the vault's favourites, in the vault's order of key entries, their icons made for a
// screen of iconPixelRatio. False when the vault is closed or could not be read (cards is then empty).
bool CollectFavoritos(TVaultDB& db, QList<TFavCardData>& cards, qreal iconPixelRatio = 1.0);

// The card icon: a white square with the picture (the built-in key icon when bytes is empty) drawn
// stretched over it; a picture that does not decode leaves the white square. devicePixelRatio gives
// the icon the screen's resolution.
QImage LoadIconBitmap(const QByteArray& bytes, qreal devicePixelRatio = 1.0);

// The title line of a card: the title ("—" when blank) and " (*)" when expired.
QString FavCardTitleText(const TFavCardData& card);
