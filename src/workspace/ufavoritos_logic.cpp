/*
 * Builds the favourites preview's cards from the vault's groups and key entries, leaving out the
 * entries that the deployment rule drops, and makes each card's icon at the screen's pixel ratio.
 */
#include "workspace/ufavoritos_logic.h"

#include "base/ovlang.h"
#include "vault/udatabase.h"
#include "vault/udatabase_deploy.h"
#include "vault/uiconres.h"

#include <QHash>
#include <QPainter>

bool CollectFavoritos(TVaultDB& db, QList<TFavCardData>& cards, qreal iconPixelRatio) {
    cards.clear();
    if (!db.IsOpen()) return false;
    TGrupoList grupos;
    TClaveList claves;
    QString err;
    if (!db.LoadAllGrupos(grupos, err) || !db.LoadClaves(claves, err)) return false;

    QHash<qint64, const TGrupoRec*> byId;
    for (const TGrupoRec& g : grupos)
        if (!byId.contains(g.Id)) byId.insert(g.Id, &g);
    // The deployment's own rule decides, once per group.
    QHash<qint64, bool> excluded;
    // Results are cached by group id, so each group is checked once however many entries it holds.
    const auto isExcluded = [&](qint64 grupoId) {
        const auto it = excluded.constFind(grupoId);
        if (it != excluded.constEnd()) return *it;
        const bool out = GrupoExcludedFromDeploy(grupoId, grupos);
        excluded.insert(grupoId, out);
        return out;
    };

    for (const TClaveRec& c : claves) {
        if (!c.Favorito || c.Desactivada || isExcluded(c.GrupoId)) continue;
        TFavCardData card;
        if (const TGrupoRec* g = byId.value(c.GrupoId, nullptr))
            card.Grupo = g->IdPadre < 1 ? TranslateTR(QStringLiteral("Raíz")) : g->Titulo;
        card.Titulo = c.Titulo;
        card.Expired = IsFechaCaducada(c.FechaCaducidad);
        card.Icon = LoadIconBitmap(c.Icono, iconPixelRatio);
        cards.append(card);
    }
    return true;
}

QImage LoadIconBitmap(const QByteArray& bytes, qreal devicePixelRatio) {
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // A ratio of 1.5 gives a side of 72 pixels; a zero or negative ratio counts as 1.
    const int side = qRound(C_FAV_ICON_SIZE * dpr);
    QImage bmp(side, side, QImage::Format_ARGB32_Premultiplied);
    // The white fill shows through any transparent parts of the picture.
    bmp.fill(Qt::white);
    QByteArray data = bytes;
    if (data.isEmpty()) LoadDefaultIconBytes(data);
    QImage pic;
    if (!data.isEmpty() && pic.loadFromData(data) && !pic.isNull()) {
        QPainter p(&bmp);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(0, 0, side, side), pic);
    }
    // With the ratio set, the image paints at C_FAV_ICON_SIZE logical pixels.
    bmp.setDevicePixelRatio(dpr);
    return bmp;
}

QString FavCardTitleText(const TFavCardData& card) {
    // The title is trimmed only for the blank test; a title that is not blank keeps its spaces.
    QString t = card.Titulo.trimmed().isEmpty() ? QStringLiteral("—") : card.Titulo;
    if (card.Expired) t += QStringLiteral(" (*)");
    return t;
}
