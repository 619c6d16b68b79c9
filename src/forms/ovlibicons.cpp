/*
 * Returns named icon images. A PNG found in the resources under the trimmed name is used when it
 * loads; otherwise a lambda from a fixed name table paints the icon on a transparent 64×64 canvas.
 * OvLibIconImage does the work, and the existence check, image loader and label loader all go
 * through it or the same two sources. Stroke colours pass through ink, which reads the application
 * palette's button colour when the icon is drawn, so only icons drawn after a palette change pick
 * up the new colours. Nothing is cached: each call draws again.
 */
#include "forms/ovlibicons.h"

#include "forms/ovcolours.h"

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <functional>
#include <map>

namespace {

// Every drawer uses coordinates in this 64-unit square: for example the discs span 4 to 60.
constexpr int S = 64; // drawn size; buttons and cells scale it down

using Drawer = std::function<void(QPainter&)>;

// A stroke colour readable on the palette's button face (lightened on a dark palette). Filled
// badges keep their colours: their white sign reads on them whatever the palette.
QColor ink(const QColor& c) {
    // The palette is read on every call, so each image follows the button colour current when it
    // is made.
    return OvGlyphInk(c, QGuiApplication::palette().color(QPalette::Button));
}

// The sign is drawn in bold at 40 px, centred in the whole square rather than in the disc, and in
// fixed white on the filled disc.
void circleWithText(QPainter& p, const QColor& c, const QString& text) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(4, 4, S - 8, S - 8));
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    f.setPixelSize(40);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, S, S), Qt::AlignCenter, text);
}

// The apex is at (32,5) and the base at y=57. The bar (y 22–44) and the dot (y 47–55) are a fixed
// dark grey whatever the palette.
void triangle(QPainter& p, const QColor& c) {
    QPainterPath path;
    path.moveTo(S / 2.0, 5);
    path.lineTo(S - 4, S - 7);
    path.lineTo(4, S - 7);
    path.closeSubpath();
    p.setPen(QPen(c.darker(130), 2));
    p.setBrush(c);
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 40, 40));
    p.drawRoundedRect(QRectF(S / 2.0 - 3.5, 22, 7, 22), 3, 3);
    p.drawEllipse(QRectF(S / 2.0 - 4, 47, 8, 8));
}

// Inset 16 units on each side, so the strokes run corner to corner from (16,16) to (48,48).
void cross(QPainter& p, const QColor& c, qreal w) {
    p.setPen(QPen(c, w, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(16, 16), QPointF(S - 16, S - 16));
    p.drawLine(QPointF(S - 16, 16), QPointF(16, S - 16));
}

// The lid is two quadratic curves that meet at x=4 and x=60. The slash runs from the lower left to
// the upper right, over the iris.
void eye(QPainter& p, bool slashed) {
    QPainterPath lid;
    lid.moveTo(4, S / 2.0);
    lid.quadTo(S / 2.0, 6, S - 4, S / 2.0);
    lid.quadTo(S / 2.0, S - 6, 4, S / 2.0);
    p.setPen(QPen(QColor(50, 60, 80), 4));
    p.setBrush(Qt::white);
    p.drawPath(lid);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 90, 160));
    p.drawEllipse(QPointF(S / 2.0, S / 2.0), 11, 11);
    p.setBrush(QColor(20, 20, 20));
    p.drawEllipse(QPointF(S / 2.0, S / 2.0), 5, 5);
    if (slashed) {
        p.setPen(QPen(QColor(190, 30, 30), 6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(10, S - 10), QPointF(S - 10, 10));
    }
}

// The point of the chevron sits at y=42 when pointing down and at y=24 when pointing up.
void chevron(QPainter& p, bool down) {
    p.setPen(QPen(ink(QColor(40, 90, 160)), 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPolygonF poly;
    if (down)
        poly << QPointF(14, 24) << QPointF(S / 2.0, 42) << QPointF(S - 14, 24);
    else
        poly << QPointF(14, 42) << QPointF(S / 2.0, 24) << QPointF(S - 14, 42);
    p.drawPolyline(poly);
}

// The map is built once on first use. Lookups are exact and case-sensitive, and some names share
// one drawing (icon_question and icon_pregunta, icon_warning and icon_atencion).
const std::map<QString, Drawer>& drawers() {
    static const std::map<QString, Drawer> m = {
        {QStringLiteral("icon_aceptar"),
         [](QPainter& p) {
             // A tick of three points whose stroke colour goes through ink.
             p.setPen(QPen(ink(QColor(30, 140, 60)), 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
             QPolygonF poly;
             poly << QPointF(12, 34) << QPointF(26, 48) << QPointF(52, 16);
             p.drawPolyline(poly);
         }},
        {QStringLiteral("icon_cancelar"), [](QPainter& p) { cross(p, ink(QColor(200, 40, 40)), 9); }},
        {QStringLiteral("icon_salir"),
         [](QPainter& p) {
             // A framed panel on the left with an arrow leaving it to the right, whose head is at
             // x=56.
             p.setPen(QPen(QColor(70, 80, 100), 5));
             p.setBrush(QColor(225, 230, 240));
             p.drawRect(QRectF(8, 8, 30, S - 16));
             p.setPen(QPen(ink(QColor(30, 110, 190)), 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
             p.drawLine(QPointF(24, S / 2.0), QPointF(S - 8, S / 2.0));
             QPolygonF head;
             head << QPointF(S - 20, S / 2.0 - 12) << QPointF(S - 8, S / 2.0)
                  << QPointF(S - 20, S / 2.0 + 12);
             p.drawPolyline(head);
         }},
        {QStringLiteral("icon_guardar"),
         [](QPainter& p) {
             // A filled rounded square with a white strip at the top and a pale panel below, all
             // in fixed colours.
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(40, 80, 150));
             p.drawRoundedRect(QRectF(6, 6, S - 12, S - 12), 6, 6);
             p.setBrush(Qt::white);
             p.drawRect(QRectF(16, 8, S - 32, 18));
             p.setBrush(QColor(210, 220, 235));
             p.drawRect(QRectF(14, 36, S - 28, 20));
         }},
        {QStringLiteral("icon_correo_soporte"),
         [](QPainter& p) {
             // A rectangle with a V-shaped flap from its top corners down to the centre at y=38.
             p.setPen(QPen(QColor(60, 70, 90), 4));
             p.setBrush(QColor(250, 250, 245));
             p.drawRect(QRectF(6, 14, S - 12, S - 28));
             QPolygonF flap;
             flap << QPointF(6, 14) << QPointF(S / 2.0, 38) << QPointF(S - 6, 14);
             p.drawPolyline(flap);
         }},
        {QStringLiteral("icon_mostrar"), [](QPainter& p) { eye(p, false); }},
        {QStringLiteral("icon_ocultar"), [](QPainter& p) { eye(p, true); }},
        {QStringLiteral("icon_vermas"), [](QPainter& p) { chevron(p, true); }},
        {QStringLiteral("icon_vermenos"), [](QPainter& p) { chevron(p, false); }},
        {QStringLiteral("icon_info"),
         [](QPainter& p) { circleWithText(p, QColor(30, 110, 200), QStringLiteral("i")); }},
        {QStringLiteral("icon_question"),
         [](QPainter& p) { circleWithText(p, QColor(30, 110, 200), QStringLiteral("?")); }},
        {QStringLiteral("icon_pregunta"),
         [](QPainter& p) { circleWithText(p, QColor(30, 110, 200), QStringLiteral("?")); }},
        {QStringLiteral("icon_warning"), [](QPainter& p) { triangle(p, QColor(245, 190, 30)); }},
        {QStringLiteral("icon_atencion"), [](QPainter& p) { triangle(p, QColor(245, 190, 30)); }},
        {QStringLiteral("icon_error"),
         [](QPainter& p) {
             // The cross is fixed white because it sits on the filled red disc, so it does not go
             // through ink.
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(200, 40, 40));
             p.drawEllipse(QRectF(4, 4, S - 8, S - 8));
             cross(p, Qt::white, 7);
         }},
        {QStringLiteral("icon_cutandpaste"),
         [](QPainter& p) {
             // Two overlapping sheets. The three lines are drawn on the front sheet with the same
             // 3-unit pen as its border.
             p.setPen(QPen(QColor(60, 70, 90), 3));
             p.setBrush(QColor(225, 232, 245));
             p.drawRoundedRect(QRectF(8, 6, 32, 40), 3, 3);
             p.setBrush(Qt::white);
             p.drawRoundedRect(QRectF(24, 18, 32, 40), 3, 3);
             p.drawLine(QPointF(30, 30), QPointF(50, 30));
             p.drawLine(QPointF(30, 38), QPointF(50, 38));
             p.drawLine(QPointF(30, 46), QPointF(44, 46));
         }},
    };
    return m;
}

QString resourcePath(const QString& name) {
    // For example "icon_info" becomes ":/resources/icons/icon_info.png".
    return QStringLiteral(":/resources/icons/") + name + QStringLiteral(".png");
}

} // namespace

bool OvLibIconExists(const QString& resName) {
    const QString n = resName.trimmed();
    if (n.isEmpty()) return false;
    // This is true for either source, without loading anything, so a resource that exists but
    // cannot be decoded still counts.
    return QFile::exists(resourcePath(n)) || drawers().count(n) > 0;
}

QImage OvLibIconImage(const QString& resName) {
    const QString n = resName.trimmed();
    if (n.isEmpty()) return {};
    QImage img;
    // A resource that exists but fails to load falls through to the drawn icon, or to a null image
    // when no drawer has that name.
    if (QFile::exists(resourcePath(n)) && img.load(resourcePath(n))) return img;
    const auto it = drawers().find(n);
    if (it == drawers().end()) return {};
    // The canvas is premultiplied and cleared to transparent, so only the drawn shapes are opaque.
    img = QImage(S, S, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    it->second(p);
    p.end();
    return img;
}

// On failure the caller's image is left untouched.
bool OvLibIconLoadImage(QImage& image, const QString& resName) {
    QImage img = OvLibIconImage(resName);
    if (img.isNull()) return false;
    image = img;
    return true;
}

bool OvLibIconLoadPicture(QLabel* picture, const QString& resName) {
    if (!picture) return false;
    const QImage img = OvLibIconImage(resName);
    if (img.isNull()) return false;
    // A label with an empty size gets the image at its natural size. Otherwise the image is scaled
    // keeping its aspect ratio: a 32×48 label shows a 64×64 icon at 32×32.
    const QSize sz = picture->size().isEmpty() ? img.size() : picture->size();
    picture->setPixmap(QPixmap::fromImage(img.scaled(sz, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    picture->setAlignment(Qt::AlignCenter);
    return true;
}
