/*
 * Computes WCAG 2 luminance and contrast and uses them to choose colours that read on a given
 * background. OvReadableOn does most of the work: it keeps a colour that already reaches the
 * contrast, and otherwise bisects, through leastShare, the smallest mix towards white or black
 * that does. The glyph, outline, muted-text and edit-tint helpers are built on it. A palette
 * counts as dark when its base is darker than its text, and OvTintedBase and OvSelectionBase then
 * shade the palette's base towards a tint instead of using the tint itself.
 */
#include "forms/ovcolours.h"

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

// Linearises one sRGB channel given in 0..1: it is a straight line below 0.04045 and a 2.4 power
// above it.
double channel(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The least share of `towards` mixed into `wanted` that reads on `background`; -1 when even
// `towards` itself does not.
double leastShare(const QColor& wanted, const QColor& towards, const QColor& background, double minContrast) {
    // The endpoint is checked first: the bisection looks for the boundary between failing and
    // passing shares, and that boundary only exists when share 1 passes.
    if (OvContrastRatio(towards, background) < minContrast) return -1;
    double lo = 0, hi = 1;
    // Twenty halvings narrow the share to within 1/2^20 of the boundary.
    for (int i = 0; i < 20; ++i) {
        const double m = (lo + hi) / 2;
        if (OvContrastRatio(OvMix(wanted, towards, m), background) >= minContrast)
            hi = m;
        else
            lo = m;
    }
    // Returning hi rather than lo keeps the answer on the passing side.
    return hi;
}

} // namespace

QColor OvMix(const QColor& a, const QColor& b, double share) {
    const double s = std::clamp(share, 0.0, 1.0);
    // Each channel is rounded to an integer, e.g. mixing 0 and 255 at share 0.5 gives
    // lround(127.5) = 128.
    const auto ch = [s](int x, int y) { return int(std::lround(x * (1 - s) + y * s)); };
    const QColor ra = a.toRgb(), rb = b.toRgb();
    return QColor(ch(ra.red(), rb.red()), ch(ra.green(), rb.green()), ch(ra.blue(), rb.blue()));
}

double OvStrongestContrast(const QImage& drawn, const QColor& background) {
    // Starts at 1, the contrast of a colour with itself, so an empty image yields 1.
    double strongest = 1;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            strongest = std::max(strongest, OvContrastRatio(drawn.pixelColor(x, y), background));
    return strongest;
}

double OvRelativeLuminance(const QColor& c) {
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

double OvContrastRatio(const QColor& a, const QColor& b) {
    const double la = OvRelativeLuminance(a), lb = OvRelativeLuminance(b);
    // The lighter luminance over the darker, each plus 0.05: black on white gives 1.05 / 0.05 =
    // 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool OvIsDarkPalette(const QPalette& pal) {
    // Equal luminances count as a light palette.
    return OvRelativeLuminance(pal.color(QPalette::Base)) < OvRelativeLuminance(pal.color(QPalette::Text));
}

QColor OvReadableOn(const QColor& wanted, const QColor& background, double minContrast) {
    if (OvContrastRatio(wanted, background) >= minContrast) return wanted;
    // Tries first whichever of white and black contrasts more with the background, then the other.
    const bool darkBack = OvContrastRatio(Qt::white, background) >= OvContrastRatio(Qt::black, background);
    const QColor first = darkBack ? QColor(Qt::white) : QColor(Qt::black);
    const QColor second = darkBack ? QColor(Qt::black) : QColor(Qt::white);
    double s = leastShare(wanted, first, background, minContrast);
    if (s >= 0) return OvMix(wanted, first, s);
    s = leastShare(wanted, second, background, minContrast);
    if (s >= 0) return OvMix(wanted, second, s);
    return first; // a mid-grey background: the better of white and black
}

QColor OvGlyphInk(const QColor& design, const QColor& face) {
    // There are two thresholds: the design colour is kept at 3:1, but once it has to move, it is
    // moved up to the 4.5:1 text level.
    if (OvContrastRatio(design, face) >= C_OV_MIN_GLYPH_CONTRAST) return design;
    return OvReadableOn(design, face, C_OV_MIN_TEXT_CONTRAST);
}

QColor OvCheckOutline(const QColor& text, const QColor& cell) {
    return OvReadableOn(OvMix(text, cell, 0.5), cell);
}

QColor OvMutedText(const QColor& text, const QColor& background) {
    return OvReadableOn(OvMix(text, background, 0.35), background);
}

QColor OvTintedBase(const QPalette& pal, const QColor& tint, double darkShare) {
    if (!OvIsDarkPalette(pal)) return tint;
    return OvMix(pal.color(QPalette::Base), tint, darkShare);
}

QColor OvSelectionBase(const QPalette& pal, const QColor& tint, const QColor& text, double darkShare) {
    if (!OvIsDarkPalette(pal)) return tint;
    const QColor base = pal.color(QPalette::Base);
    const auto reads = [&](double share) {
        return OvContrastRatio(text, OvMix(base, tint, share)) >= C_OV_SELECTED_TEXT_CONTRAST;
    };
    // A pale tint lightens the base, so the text reads less the more of it there is. Half the share
    // at least, so that the selection still stands out from the rows (the text is then made
    // readable on it instead).
    double lo = darkShare / 2, hi = darkShare;
    // The full share is used when the text still reads on it, and half the share is used, whatever
    // the contrast, when even that fails.
    if (reads(hi)) return OvMix(base, tint, hi);
    if (!reads(lo)) return OvMix(base, tint, lo);
    // Otherwise the share is bisected between the two: lo always reads and hi never does, so lo
    // ends as the largest share found that keeps the contrast.
    for (int i = 0; i < 20; ++i) {
        const double m = (lo + hi) / 2;
        if (reads(m))
            lo = m;
        else
            hi = m;
    }
    return OvMix(base, tint, lo);
}

void OvSetEditTint(QWidget* edit, const QColor& tint) {
    if (!edit) return;
    // Colours come from the application palette for this widget, not from the edit's own, so
    // applying a tint again starts from the same base instead of tinting the tinted one.
    const QPalette app = QApplication::palette(edit);
    QPalette pal = edit->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // A copy switched to group g makes OvTintedBase's pal.color(role) calls read that group's
        // colours.
        QPalette grp = app;
        grp.setCurrentColorGroup(g);
        const QColor base = OvTintedBase(grp, tint);
        pal.setColor(g, QPalette::Base, base);
        // Disabled text stays as faint as the palette makes it.
        if (g != QPalette::Disabled)
            pal.setColor(g, QPalette::Text, OvReadableOn(app.color(g, QPalette::Text), base));
    }
    edit->setPalette(pal);
}

QPalette OvViewPalette() {
    // QApplication::palette needs a QApplication; under a plain QCoreApplication, or with none, a
    // default QPalette is returned.
    return qobject_cast<QApplication*>(QCoreApplication::instance())
               ? QApplication::palette("QAbstractItemView")
               : QPalette();
}
