#pragma once
// Colours that read on light and dark palettes alike. Every colour the program sets is either taken
// from the palette or checked against the background it is drawn on (WCAG 2 contrast), and moved
// towards white or black when it does not read there.
#include <QColor>
#include <QPalette>

class QImage;
class QWidget;

// Least contrast of a text on its background, and of a drawing (icon strokes) on its background.
inline constexpr double C_OV_MIN_TEXT_CONTRAST = 4.5;
inline constexpr double C_OV_MIN_GLYPH_CONTRAST = 3.0;
// Least contrast of a text on a selection the program chooses itself: a margin over the text
// minimum, since the style's focus frame tints the current cell and glyph edges blend into it.
inline constexpr double C_OV_SELECTED_TEXT_CONTRAST = 7.0;

// WCAG 2 relative luminance, 0 (black) .. 1 (white), and contrast ratio, 1 .. 21.
double OvRelativeLuminance(const QColor& c);
double OvContrastRatio(const QColor& a, const QColor& b);
// `share` of the way from a to b (0..1), rounded to 8 bits a channel as the colour is drawn: a mix
// found readable stays readable.
QColor OvMix(const QColor& a, const QColor& b, double share);
// The contrast of the pixel of `drawn` that stands out most from `background` (1 when none does).
double OvStrongestContrast(const QImage& drawn, const QColor& background);

// True when the palette draws light text on a dark base.
bool OvIsDarkPalette(const QPalette& pal);

// `wanted` when it reads on `background` with at least `minContrast`; otherwise the least step of
// it towards white (on a dark background) or black (on a light one) that does.
QColor OvReadableOn(const QColor& wanted, const QColor& background,
                    double minContrast = C_OV_MIN_TEXT_CONTRAST);

// A drawing's colour (icon strokes, a box's outline) on `face`: `design` when it shows there (3:1);
// otherwise moved until it reads as text does (4.5:1). A stroke drawn smaller than its picture
// blends into the face at its edges, so a colour moved only to 3:1 shows at less on the screen.
QColor OvGlyphInk(const QColor& design, const QColor& face);

// The outline of an item's check box on its cell: half way from the cell's text colour to the
// cell, readable as text is, so that the line still shows where a fractional scale blends it.
QColor OvCheckOutline(const QColor& text, const QColor& cell);

// A secondary text (hints, captions): `text` faded towards `background`, still readable on it.
QColor OvMutedText(const QColor& text, const QColor& background);

// A background that stands out in a colour: the colour itself on a light palette; on a dark one,
// the palette's base shaded towards it (`darkShare` of the colour).
QColor OvTintedBase(const QPalette& pal, const QColor& tint, double darkShare = 0.22);

// A selection in `tint` that `text` reads on with C_OV_SELECTED_TEXT_CONTRAST: the tint itself on a
// light palette; on a dark one the base shaded towards it, by at most `darkShare` and only as far
// as `text` keeps that contrast (by half of it at least, where the text must then be lifted).
QColor OvSelectionBase(const QPalette& pal, const QColor& tint, const QColor& text, double darkShare);

// Gives an edit (line edit or memo) a tinted background and, with it, the palette's text made
// readable on that background, in every colour group.
void OvSetEditTint(QWidget* edit, const QColor& tint);

// The palette of the running application for item views (the browser's and the grids' base).
QPalette OvViewPalette();
