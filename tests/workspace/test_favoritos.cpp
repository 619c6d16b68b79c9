// The favourites preview: which key entries get a card (the deployment's rule), what a card holds,
// and the window with its cards or its empty notice.
#include <QBuffer>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <gtest/gtest.h>

#include "vault/udatabase_records.h"
#include "vault/uiconres.h"
#include "workspace/ufavoritos.h"
#include "workspace/workspace_testutil.h"

using wstest::S;
using wstest::s;

namespace {

// Returns true for an image with no pixels, since neither loop runs. The comparison includes the
// alpha byte, and qRgb sets it opaque. The tests use this to tell the white-square fallback from
// the built-in key icon.
bool AllWhite(const QImage& img) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != qRgb(255, 255, 255)) return false;
    return true;
}

// Masks both sides with 0xFFFFFF so that only red, green and blue are compared and alpha is
// ignored. It returns how many pixels match that colour.
int CountColour(const QImage& img, QRgb colour) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += (img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF) ? 1 : 0;
    return n;
}

class Favoritos : public ::testing::Test {
protected:
    // The tests pass the id returned here as the parent of later groups and entries. They
    // therefore depend on InsertGrupo filling in g.Id. A failed insert is only a non-fatal
    // expectation, so the test goes on.
    qint64 Grupo(const char* title, qint64 parent, bool disabled = false) {
        TGrupoRec g = NewGrupoRec();
        g.Titulo = S(title);
        g.IdPadre = parent;
        g.Desactivado = disabled;
        QString err;
        EXPECT_TRUE(v.db.InsertGrupo(g, err)) << s(err);
        return g.Id;
    }
    // The default "-" means "use the built-in icon bytes". An empty array or any other bytes are
    // stored exactly as given, and the icon test relies on this. A caducidad of 0 is stored as the
    // expiry date.
    void Clave(const char* title, qint64 grupo, bool favorito, bool desactivada = false, qint64 caducidad = 0,
               const QByteArray& icono = QByteArray("-")) {
        TClaveRec c = NewClaveRec();
        c.Titulo = S(title);
        c.GrupoId = grupo;
        c.Favorito = favorito;
        c.Desactivada = desactivada;
        c.FechaCaducidad = caducidad;
        if (icono != "-")
            c.Icono = icono;
        else
            LoadDefaultIconBytes(c.Icono);
        QString err;
        EXPECT_TRUE(v.db.InsertClave(c, err)) << s(err);
    }
    // Keys the collected cards by title, so the tests can look a card up by name. Because
    // QHash::insert replaces, two favourites with the same title would leave only one card here.
    QHash<QString, TFavCardData> Cards() {
        QList<TFavCardData> list;
        EXPECT_TRUE(CollectFavoritos(v.db, list));
        QHash<QString, TFavCardData> out;
        for (const TFavCardData& c : list)
            out.insert(c.Titulo, c);
        return out;
    }

    wstest::TempVault v;
};

} // namespace

// "Apagado" is disabled, and so is everything under it down to the grandchild "Nieto". A disabled
// entry and a non-favourite get no card either. An entry whose 2020 expiry has passed still gets a
// card, flagged as Expired.
TEST_F(Favoritos, TheDeploymentsRuleChoosesTheCards) {
    const qint64 apagado = Grupo("Apagado", v.rootId, true);
    const qint64 debajo = Grupo("Debajo", apagado);
    const qint64 nieto = Grupo("Nieto", debajo);
    const qint64 web = Grupo("Web", v.rootId);
    Clave("En el nieto", nieto, true); // its grandparent is disabled
    Clave("En el apagado", apagado, true);
    Clave("Correo", web, true);
    Clave("En la raíz", v.rootId, true);
    Clave("Desactivada", web, true, true);
    Clave("Normal", web, false);
    Clave("Caducada", web, true, false, UtcDayToUnixMs(2020, 1, 1));

    const auto cards = Cards();
    // The titles are compared as sets, so the order in which CollectFavoritos returns the cards
    // does not matter.
    EXPECT_EQ(QSet<QString>(cards.keyBegin(), cards.keyEnd()),
              (QSet<QString>{S("Correo"), S("En la raíz"), S("Caducada")}));
    EXPECT_EQ(cards.value(S("Correo")).Grupo, S("Web"));
    EXPECT_EQ(cards.value(S("En la raíz")).Grupo, S("Raíz"));
    EXPECT_FALSE(cards.value(S("Correo")).Expired);
    EXPECT_TRUE(cards.value(S("Caducada")).Expired);
    // An expired card's title gets " (*)" appended.
    EXPECT_EQ(FavCardTitleText(cards.value(S("Caducada"))), S("Caducada (*)"));
    // A title of only blanks is shown as an em dash instead.
    EXPECT_EQ(FavCardTitleText(TFavCardData{S("G"), S("  "), false, {}}), S("—"));
}

TEST_F(Favoritos, IconsFallBackToTheBuiltInKeyOrAWhiteSquare) {
    // Empty bytes fall back to the built-in key icon. Bytes that are not an image fall back to a
    // plain white square.
    Clave("Sin icono", v.rootId, true, false, 0, QByteArray());
    Clave("Icono roto", v.rootId, true, false, 0, QByteArray("esto no es una imagen"));
    QImage red(10, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    {
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        red.save(&buf, "PNG");
    }
    Clave("Roja", v.rootId, true, false, 0, png);

    const auto cards = Cards();
    // Asserted so that a missing card stops the test before value() hands back an empty default.
    ASSERT_EQ(cards.size(), 3);
    for (const TFavCardData& c : cards)
        EXPECT_EQ(c.Icon.size(), QSize(C_FAV_ICON_SIZE, C_FAV_ICON_SIZE)) << s(c.Titulo);
    EXPECT_FALSE(AllWhite(cards.value(S("Sin icono")).Icon)); // the built-in key
    EXPECT_TRUE(AllWhite(cards.value(S("Icono roto")).Icon));
    EXPECT_EQ(cards.value(S("Roja")).Icon.pixel(24, 24), qRgb(255, 0, 0)); // stretched over the square
    // The scale argument multiplies the side: at 2.0 it is twice C_FAV_ICON_SIZE.
    EXPECT_EQ(LoadIconBitmap(png, 2.0).size(), QSize(2 * C_FAV_ICON_SIZE, 2 * C_FAV_ICON_SIZE));
}

TEST_F(Favoritos, TheWindowShowsCardsOrItsNotice) {
    {
        TFormFavoritos f(nullptr, &v.db);
        f.show();
        EXPECT_FALSE(f.lblEmpty->isHidden());
        EXPECT_TRUE(f.sbCards->isHidden());
        EXPECT_EQ(f.lblEmpty->text(), S(rsFavoritosEmpty));
    }
    Clave("Correo", v.rootId, true);
    Clave("Caducada", v.rootId, true, false, UtcDayToUnixMs(2020, 1, 1));
    TFormFavoritos f(nullptr, &v.db);
    f.show();
    EXPECT_TRUE(f.lblEmpty->isHidden());
    EXPECT_FALSE(f.sbCards->isHidden());
    ASSERT_EQ(f.cardsModel->rowCount(), 2);
    // Each card occupies a fixed 156×148 cell in the list view.
    EXPECT_EQ(f.sbCards->visualRect(f.cardsModel->index(0, 0)).size(), QSize(156, 148));

    // An expired entry's title is drawn in maroon; the other one has none of it.
    const auto draw = [&](int row) {
        // Same size as a card cell, filled white, so any maroon pixels counted can only come from
        // the delegate's painting.
        QImage img(156, 148, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        QStyleOptionViewItem opt;
        opt.initFrom(f.sbCards);
        opt.rect = img.rect();
        f.sbCards->itemDelegate()->paint(&p, opt, f.cardsModel->index(row, 0));
        return img;
    };
    // The row order is not asserted, so the expired card's row is found by asking the model.
    const int caducada = f.cardsModel->CardAt(0)->Expired ? 0 : 1;
    // A threshold above 10 pixels requires visible maroon text, not just a stray pixel.
    EXPECT_GT(CountColour(draw(caducada), qRgb(128, 0, 0)), 10);
    EXPECT_EQ(CountColour(draw(1 - caducada), qRgb(128, 0, 0)), 0);

    // Without an open vault: only the notice.
    TVaultDB closed;
    TFormFavoritos none(nullptr, &closed);
    none.show();
    EXPECT_FALSE(none.lblEmpty->isHidden());
    EXPECT_EQ(none.cardsModel->rowCount(), 0);
}

TEST(FavoritosDialog, OpensModallyAndAlwaysAnswersTrue) {
    TOvScriptedPrompt prompt;
    QString title;
    prompt.AnswerDialog([&](QDialog* d) {
        title = d->windowTitle();
        return int(mrClose);
    });
    // The scripted prompt answers mrClose, yet the call still reports true.
    EXPECT_TRUE(ShowFavoritosPreviewDialog(nullptr));
    ASSERT_EQ(prompt.Dialogs.size(), 1);
    EXPECT_EQ(prompt.Dialogs[0].ClassName, S("TFormFavoritos"));
    EXPECT_EQ(title, S("Favoritos"));
}
