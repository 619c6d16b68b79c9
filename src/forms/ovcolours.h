#pragma once
// Colours that read on light and dark palettes alike. Every colour the program sets is either taken
// from the palette or checked against the background it is drawn on (WCAG 2 contrast), and moved
// towards white or black when it does not read there.
#include <QColor>
#include <QPalette>

class QWidget;

// Least contrast of a text on its background, and of a drawing (icon strokes) on its background.
inline constexpr double C_OV_MIN_TEXT_CONTRAST = 4.5;
inline constexpr double C_OV_MIN_GLYPH_CONTRAST = 3.0;

// WCAG 2 relative luminance, 0 (black) .. 1 (white), and contrast ratio, 1 .. 21.
double OvRelativeLuminance(const QColor& c);
double OvContrastRatio(const QColor& a, const QColor& b);

// True when the palette draws light text on a dark base.
bool OvIsDarkPalette(const QPalette& pal);

// `wanted` when it reads on `background` with at least `minContrast`; otherwise the least step of
// it towards white (on a dark background) or black (on a light one) that does.
QColor OvReadableOn(const QColor& wanted, const QColor& background,
                    double minContrast = C_OV_MIN_TEXT_CONTRAST);

// A secondary text (hints, captions): `text` faded towards `background`, still readable on it.
QColor OvMutedText(const QColor& text, const QColor& background);

// A background that stands out in a colour: the colour itself on a light palette; on a dark one,
// the palette's base shaded towards it (`darkShare` of the colour).
QColor OvTintedBase(const QPalette& pal, const QColor& tint, double darkShare = 0.22);

// Gives an edit (line edit or memo) a tinted background and, with it, the palette's text made
// readable on that background, in every colour group.
void OvSetEditTint(QWidget* edit, const QColor& tint);

// The palette of the running application for item views (the browser's and the grids' base).
QPalette OvViewPalette();
