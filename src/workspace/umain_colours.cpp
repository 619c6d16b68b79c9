/*
 * Picks a row's text colour by cell style; each hue goes through OvReadableOn with the palette's
 * base colour.
 */
#include "workspace/umain_colours.h"

#include "forms/ovcolours.h"

QColor BrowserCellColour(TBrowserCellStyle style, const QPalette& pal) {
    const QColor base = pal.color(QPalette::Base);
    switch (style) {
    case bcsGrupo:
        return OvReadableOn(QColor(0, 0, 128), base);
    case bcsCaducada:
        return OvReadableOn(QColor(Qt::red), base);
    default:
        return OvReadableOn(pal.color(QPalette::Text), base);
    }
}
