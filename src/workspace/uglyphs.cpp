/*
 * Each glyph is drawn at run time with QPainter on a transparent 64 x 64 canvas and then wrapped
 * in a QIcon, so the program needs no picture files. The ink comes from OvGlyphInk, which takes a
 * fixed navy or blue and the palette's current button colour; the palette is read on every call,
 * and an icon that already exists keeps the ink it was drawn with. WorkspaceGlyph sets one
 * round-capped pen and passes the painter to a small helper for each shape. EditorGlyph draws its
 * three shapes inline, each with its own pens and fills.
 */
#include "workspace/uglyphs.h"

#include "forms/ovcolours.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

namespace {

constexpr int kSize = 64; // drawn once large; the icon scales it down sharply

void drawImport(QPainter& p) {
    // An arrow down into a tray.
    p.drawLine(32, 8, 32, 40);
    // The two arrowhead strokes meet the shaft's tip at (32, 40), which is inside the tray's
    // opening (y 38 to 54).
    p.drawLine(20, 28, 32, 40);
    p.drawLine(44, 28, 32, 40);
    // The tray is an open path with no top edge, so the arrow enters through the gap. No brush is
    // set, so it is stroked but not filled.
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
    // There are eight spokes, one every 45 degrees (i * pi / 4). Each runs from radius 16 to 25
    // and so starts inside the 17-radius rim drawn afterwards, which joins every tooth to the rim
    // with no gap.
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
    // The brush is switched to the pen's colour so the dot above the stem is filled solid rather
    // than drawn as a ring.
    p.setBrush(p.pen().color());
    p.drawEllipse(QPointF(32, 19), 2.5, 2.5);
}

void drawSearch(QPainter& p) {
    p.drawEllipse(QPointF(27, 27), 15, 15);
    // The handle starts about 15.6 pixels from the lens centre (27, 27), just outside its 15-pixel
    // rim.
    p.drawLine(38, 38, 54, 54);
}

void drawStar(QPainter& p) {
    QPolygonF star;
    // The ten points alternate between an outer radius of 25 and an inner radius of 11, 36 degrees
    // apart. They start at -pi/2, so the first tip points straight up. The star reaches 25 up but
    // only about 20 down, so its centre sits at y 34 to centre it in the box.
    for (int i = 0; i < 10; ++i) {
        const double r = (i % 2 == 0) ? 25 : 11;
        const double a = -M_PI / 2 + i * M_PI / 5;
        star << QPointF(32 + r * qCos(a), 34 + r * qSin(a));
    }
    // The gold fill is fixed and does not pass through OvGlyphInk, so only the outline follows the
    // palette.
    p.setBrush(QColor(240, 180, 0));
    p.drawPolygon(star);
}

} // namespace

QIcon WorkspaceGlyph(TWorkspaceGlyph glyph) {
    QPixmap pm(kSize, kSize);
    // A new QPixmap's contents are undefined, so it is cleared to transparent before drawing.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Navy strokes on a light button face; on a dark one, the same lightened until they show.
    const QColor face = QGuiApplication::palette().color(QPalette::Button);
    QPen pen(OvGlyphInk(QColor(40, 60, 100), face), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    // There is no default case: a value outside the enum returns a blank, transparent icon.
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
    // The painter is ended before the pixmap is copied into the icon, so all drawing is finished
    // and the pixmap is no longer in use.
    p.end();
    return QIcon(pm);
}

QIcon EditorGlyph(TEditorGlyph kind) {
    // These glyphs are drawn on a premultiplied ARGB image, which is converted to a pixmap only at
    // the return.
    QImage img(64, 64, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Strokes readable on the button's face, light on a dark palette.
    const QColor face = QGuiApplication::palette().color(QPalette::Button);
    const QColor ink = OvGlyphInk(QColor(40, 60, 90), face);
    const QColor blue = OvGlyphInk(QColor(30, 110, 190), face);
    switch (kind) {
    case egQr: {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // The three finder squares sit at the top-left, top-right and bottom-left corners. Each is
        // a 20 x 20 ring with a 12 x 12 hole (a 4-pixel wall) and a 6 x 6 dot offset by 7, which
        // leaves a 3-pixel gap on every side.
        for (const QPoint& c : {QPoint(6, 6), QPoint(38, 6), QPoint(6, 38)}) {
            // A finder square: a ring (the button's face shows through) around a dot.
            QPainterPath ring;
            // With OddEvenFill, the inner rectangle added to the same path becomes a hole instead
            // of being filled.
            ring.setFillRule(Qt::OddEvenFill);
            ring.addRect(QRectF(c, QSizeF(20, 20)));
            ring.addRect(QRectF(c + QPoint(4, 4), QSizeF(12, 12)));
            p.drawPath(ring);
            p.drawRect(QRect(c + QPoint(7, 7), QSize(6, 6)));
        }
        // Five 8 x 8 modules fill the free lower-right area and the centre, so the shape reads as
        // a code rather than three squares.
        for (const QPoint& c :
             {QPoint(40, 40), QPoint(50, 50), QPoint(40, 52), QPoint(52, 38), QPoint(30, 30)})
            p.drawRect(QRect(c, QSize(8, 8)));
        break;
    }
    case egGenerate: {
        p.setPen(QPen(ink, 4));
        p.setBrush(QColor(250, 215, 90));
        // The key's bow is centred at (19, 31). The shaft runs along y 31 to x 58, and two teeth
        // hang down at x 42 and x 50.
        p.drawEllipse(QRectF(6, 18, 26, 26));
        p.drawLine(QPointF(32, 31), QPointF(58, 31));
        p.drawLine(QPointF(50, 31), QPointF(50, 42));
        p.drawLine(QPointF(42, 31), QPointF(42, 39));
        // Two blue plus-shaped sparkles are drawn, centred at (48, 10) and (56, 55).
        p.setPen(QPen(blue, 3, Qt::SolidLine, Qt::RoundCap));
        for (const QLineF& l :
             {QLineF(48, 4, 48, 16), QLineF(42, 10, 54, 10), QLineF(56, 50, 56, 60), QLineF(51, 55, 61, 55)})
            p.drawLine(l);
        break;
    }
    case egWeb: {
        p.setPen(QPen(blue, 4));
        p.setBrush(QColor(225, 238, 250));
        p.drawEllipse(QRectF(6, 6, 52, 52));
        // The brush is cleared after the filled disc so the 24-wide meridian ellipse is only
        // outlined over it.
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(20, 6, 24, 52));
        p.drawLine(QPointF(6, 32), QPointF(58, 32));
        p.drawLine(QPointF(32, 6), QPointF(32, 58));
        break;
    }
    }
    return QIcon(QPixmap::fromImage(img));
}
