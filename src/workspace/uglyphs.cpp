#include "workspace/uglyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

namespace {

constexpr int kSize = 64; // drawn once large; the icon scales it down sharply

void drawImport(QPainter& p) {
    // An arrow down into a tray.
    p.drawLine(32, 8, 32, 40);
    p.drawLine(20, 28, 32, 40);
    p.drawLine(44, 28, 32, 40);
    QPainterPath tray;
    tray.moveTo(10, 38);
    tray.lineTo(10, 54);
    tray.lineTo(54, 54);
    tray.lineTo(54, 38);
    p.drawPath(tray);
}

void drawGear(QPainter& p) {
    p.drawEllipse(QPointF(32, 32), 9, 9);
    QPainterPath teeth;
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        teeth.moveTo(32 + 16 * qCos(a), 32 + 16 * qSin(a));
        teeth.lineTo(32 + 25 * qCos(a), 32 + 25 * qSin(a));
    }
    p.drawPath(teeth);
    p.drawEllipse(QPointF(32, 32), 17, 17);
}

void drawInfo(QPainter& p) {
    p.drawEllipse(QPointF(32, 32), 24, 24);
    p.drawLine(32, 28, 32, 46);
    p.setBrush(p.pen().color());
    p.drawEllipse(QPointF(32, 19), 2.5, 2.5);
}

void drawSearch(QPainter& p) {
    p.drawEllipse(QPointF(27, 27), 15, 15);
    p.drawLine(38, 38, 54, 54);
}

void drawStar(QPainter& p) {
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        const double r = (i % 2 == 0) ? 25 : 11;
        const double a = -M_PI / 2 + i * M_PI / 5;
        star << QPointF(32 + r * qCos(a), 34 + r * qSin(a));
    }
    p.setBrush(QColor(240, 180, 0));
    p.drawPolygon(star);
}

} // namespace

QIcon WorkspaceGlyph(TWorkspaceGlyph glyph) {
    QPixmap pm(kSize, kSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(40, 60, 100), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    switch (glyph) {
    case wgImport:
        drawImport(p);
        break;
    case wgAjustes:
        drawGear(p);
        break;
    case wgAcercaDe:
        drawInfo(p);
        break;
    case wgBuscar:
        drawSearch(p);
        break;
    case wgFavoritos:
        drawStar(p);
        break;
    }
    p.end();
    return QIcon(pm);
}
