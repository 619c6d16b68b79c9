/*
 * Turns design pixel values into logical pixels for the primary screen and fits a form's controls
 * to them. The "At" functions take the screen PPI as an argument; the others read it from the
 * primary screen, falling back to 96. OvFitFormButtons walks a window's child widgets. Edits, spin
 * boxes, combo boxes and plain push buttons get the scaled row height, and buttons with an icon go
 * to OvFitGlyphButton, which shrinks the icon and widens the button for glyph and caption.
 * Controls managed by a layout get raised minimum sizes; free-placed ones are resized, and their
 * siblings in the same row are shifted right.
 */
#include "forms/ovdpiscale.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <cmath>

// The product is taken in 64 bits so that a*b cannot overflow before the division, and the result
// is truncated, e.g. OvMulDiv(40, 96, 144) = 3840 / 144 = 26. A zero divisor yields 0.
int OvMulDiv(int a, int b, int c) {
    if (c == 0) return 0;
    return int(qint64(a) * qint64(b) / qint64(c));
}

int OvScreenPixelsPerInch() {
    const QScreen* s = QGuiApplication::primaryScreen();
    // A missing screen or a non-positive reading falls back to 96 PPI.
    const int ppi = s ? int(std::lround(s->logicalDotsPerInch())) : 0;
    return ppi > 0 ? ppi : C_OV_BASE_PPI;
}

int OvScreenScalePercentAt(int screenPpi) {
    // E.g. 120 PPI gives 125 and 144 gives 150.
    return OvMulDiv(screenPpi, 100, C_OV_BASE_PPI);
}
int OvScreenScalePercent() {
    return OvScreenScalePercentAt(OvScreenPixelsPerInch());
}

int OvScalePxFromDesignAt(int designed, int designPpi, int screenPpi) {
    // A non-positive design PPI is taken as 144, so the division is never by zero.
    if (designPpi <= 0) designPpi = C_OV_DESIGN_PPI;
    return OvMulDiv(designed, screenPpi, designPpi);
}
int OvScalePxFromDesign(int designed, int designPpi) {
    return OvScalePxFromDesignAt(designed, designPpi, OvScreenPixelsPerInch());
}

bool OvNeedsButtonScaleFixAt(int screenPpi) {
    // True only below 125 %, e.g. at 110 PPI (114 %); at 120 PPI the percent is exactly 125, so no
    // fix applies.
    return OvScreenScalePercentAt(screenPpi) < C_OV_REF_SCALE_PERCENT;
}
bool OvNeedsButtonScaleFix() {
    return OvNeedsButtonScaleFixAt(OvScreenPixelsPerInch());
}

int OvRowControlHeightAt(int designPpi, int screenPpi) {
    return OvScalePxFromDesignAt(C_OV_ROW_HEIGHT_DESIGN, designPpi, screenPpi);
}
int OvRowControlHeight(int designPpi) {
    return OvRowControlHeightAt(designPpi, OvScreenPixelsPerInch());
}

int DesignPpiOf(const QWidget* ctrl) {
    if (!ctrl) return C_OV_DESIGN_PPI;
    // The property is read from the top-level window, so one value set on a form applies to all of
    // its controls.
    const int v = ctrl->window()->property("ovDesignPpi").toInt();
    return v > 0 ? v : C_OV_DESIGN_PPI;
}

bool BitmapHasValidAlpha(const QImage& bmp) {
    // Alpha counts as real only when some pixel is under half opaque; an image that has an alpha
    // channel but is opaque everywhere returns false.
    if (bmp.isNull() || bmp.width() == 0 || bmp.height() == 0 || !bmp.hasAlphaChannel()) return false;
    const QImage img = bmp.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(line[x]) < 128) return true;
    }
    return false;
}

void OvNormalizeGlyphAlpha(QImage& bmp) {
    if (bmp.isNull() || bmp.width() == 0 || bmp.height() == 0) return;
    if (BitmapHasValidAlpha(bmp)) return;
    // The alpha byte is masked off, so only the bottom-left pixel's RGB decides whether the image
    // is converted.
    if ((bmp.pixel(0, bmp.height() - 1) & 0xFFFFFF) != 0xFF00FF) return;
    QImage out = bmp.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] = (line[x] & 0xFFFFFF) == 0xFF00FF ? qRgba(0, 0, 0, 0) : (line[x] | 0xFF000000u);
    }
    bmp = out;
}

QSize OvScaledGlyphSizeAt(const QSize& size, int designPpi, int screenPpi) {
    if (designPpi <= 0) designPpi = C_OV_DESIGN_PPI;
    // Shrinking applies only below 125 %, only when the screen PPI is under the design PPI, and
    // only to glyphs at least 28 pixels tall; smaller glyphs keep their drawn size.
    if (size.isEmpty() || !OvNeedsButtonScaleFixAt(screenPpi) || screenPpi >= designPpi ||
        size.height() < C_UNSCALED_GLYPH_MIN)
        return size;
    const double f = double(screenPpi) / double(designPpi);
    // Factors within 2 % of 1 are ignored. Example: a 32x32 glyph at 144 design and 96 screen PPI
    // gives f = 0.667 and 21x21; no side goes below 8.
    if (f >= 0.98) return size;
    return QSize(std::max(C_MIN_GLYPH, int(std::lround(size.width() * f))),
                 std::max(C_MIN_GLYPH, int(std::lround(size.height() * f))));
}

void ScaleGlyphIfNeededAt(QImage& bmp, int designPpi, int screenPpi) {
    if (bmp.isNull()) return;
    const QSize ns = OvScaledGlyphSizeAt(bmp.size(), designPpi, screenPpi);
    if (ns == bmp.size()) return;
    const QImage src = bmp.convertToFormat(QImage::Format_ARGB32);
    QImage dst(ns, QImage::Format_ARGB32);
    const int ow = src.width(), oh = src.height();
    for (int y = 0; y < ns.height(); ++y) {
        // Nearest-neighbour sampling: each target row and column takes source index floor(i * old
        // / new), clamped to the last index, with no blending between pixels.
        const int sy = std::min(y * oh / ns.height(), oh - 1);
        const QRgb* sl = reinterpret_cast<const QRgb*>(src.constScanLine(sy));
        QRgb* dl = reinterpret_cast<QRgb*>(dst.scanLine(y));
        for (int x = 0; x < ns.width(); ++x)
            dl[x] = sl[std::min(x * ow / ns.width(), ow - 1)];
    }
    bmp = dst;
}

void ScaleGlyphIfNeeded(QImage& bmp, int designPpi) {
    ScaleGlyphIfNeededAt(bmp, designPpi, OvScreenPixelsPerInch());
}

int OvGlyphButtonNeedWidth(int margin, int glyphW, int spacing, int textW) {
    // With a caption, margin 6, glyph 21, spacing 13 and text 60 need 6 + 21 + 13 + 60 + 10 = 110;
    // without one, the glyph sits between two margins, 6 + 21 + 6 = 33.
    return textW > 0 ? margin + glyphW + spacing + textW + C_TEXT_PAD : 2 * margin + glyphW;
}

int CaptionTextWidth(const QWidget* ctrl, const QString& caption) {
    QString t = caption;
    // Ampersands are removed before measuring because they mark mnemonics and are not drawn.
    t.remove(QLatin1Char('&'));
    if (t.isEmpty() || !ctrl) return 0;
    return ctrl->fontMetrics().horizontalAdvance(t);
}

namespace {

bool inLayout(const QWidget* w) {
    const QWidget* p = w->parentWidget();
    return p && p->layout() && p->layout()->indexOf(const_cast<QWidget*>(w)) >= 0;
}

bool sameRow(const QWidget* a, const QWidget* b) {
    // Controls whose tops are within 12 pixels of each other are treated as one row.
    return std::abs(a->y() - b->y()) <= 12;
}

} // namespace

int RoomToTheRight(const QWidget* btn) {
    const QWidget* p = btn ? btn->parentWidget() : nullptr;
    if (!p) return 0;
    // Starts from the free space up to the parent's content edge less 4 pixels, then narrows it to
    // reach the nearest visible same-row sibling on the right, less 6; negative room is reported
    // as 0.
    int room = p->contentsRect().width() - (btn->x() + btn->width()) - 4;
    for (const QObject* o : p->children()) {
        const auto* w = qobject_cast<const QWidget*>(o);
        if (!w || w == btn || w->isWindow() || !w->isVisibleTo(p) || !sameRow(w, btn)) continue;
        if (w->x() > btn->x()) room = std::min(room, w->x() - (btn->x() + btn->width()) - 6);
    }
    return std::max(room, 0);
}

void ShiftSiblingsRight(QWidget* btn, int delta) {
    QWidget* p = btn ? btn->parentWidget() : nullptr;
    // Widgets in a layout are left alone, because the layout positions them itself.
    if (!p || delta == 0 || inLayout(btn)) return;
    for (QObject* o : p->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w == btn || w->isWindow() || !w->isVisibleTo(p) || !sameRow(w, btn)) continue;
        if (w->x() > btn->x()) w->move(w->x() + delta, w->y());
    }
}

void EnsureParentBarHeight(QWidget* btn) {
    QWidget* p = btn ? btn->parentWidget() : nullptr;
    // Only parents marked with the ovButtonBar property are grown, to fit the button plus 4 pixels
    // below it; the bar is never made shorter here.
    if (!p || !p->property("ovButtonBar").toBool()) return;
    const int need = btn->y() + btn->height() + 4;
    if (p->height() < need) p->setFixedHeight(need);
}

void GrowControl(QWidget* btn, int newW, int newH) {
    if (!btn) return;
    if (inLayout(btn)) {
        // In a layout only the minimum size is raised, never lowered, and the layout applies it.
        btn->setMinimumSize(std::max(btn->minimumWidth(), newW), std::max(btn->minimumHeight(), newH));
        return;
    }
    const int h = std::max(btn->height(), newH);
    const int dw = newW - btn->width();
    // When the button grows, every later sibling in its row moves right by the same amount; a
    // smaller requested width leaves the width as it is.
    if (dw > 0) {
        btn->resize(newW, h);
        ShiftSiblingsRight(btn, dw);
    } else {
        btn->resize(btn->width(), h);
    }
    EnsureParentBarHeight(btn);
}

void ApplyRowControlHeight(QWidget* ctrl, int rowH) {
    if (!ctrl || rowH <= 0) return;
    // Never below what the control's content needs (the font may be larger than designed).
    const int h = std::max(rowH, ctrl->minimumSizeHint().height());
    if (inLayout(ctrl)) {
        if (ctrl->minimumHeight() < h) ctrl->setMinimumHeight(h);
    } else if (ctrl->height() != h) {
        ctrl->resize(ctrl->width(), h);
    }
}

void OvFitGlyphButton(QWidget* w) {
    auto* btn = qobject_cast<QAbstractButton*>(w);
    if (!btn || !(qobject_cast<QPushButton*>(btn) || qobject_cast<QToolButton*>(btn))) return;
    const int dppi = DesignPpiOf(btn);
    // At 96 screen and 144 design PPI the row height is 26, raised to the button's own size hint
    // when that is taller.
    const int rowH = std::max(OvRowControlHeight(dppi), btn->sizeHint().height());
    if (inLayout(btn))
        btn->setMinimumHeight(rowH);
    else
        btn->resize(btn->width(), rowH);
    if (btn->icon().isNull()) {
        EnsureParentBarHeight(btn);
        return;
    }
    // The glyph's design size (set when the glyph was loaded) is shrunk for the screen.
    const QSize design = btn->property("ovGlyphDesignSize").toSize();
    // Each fit starts from the stored design size rather than from the current icon size, so
    // fitting again does not shrink the icon twice.
    if (design.isValid()) btn->setIconSize(OvScaledGlyphSizeAt(design, dppi, OvScreenPixelsPerInch()));
    // Tool buttons without a caption keep their width; only their bar's height is checked.
    if (qobject_cast<QToolButton*>(btn) && btn->text().trimmed().isEmpty()) {
        EnsureParentBarHeight(btn);
        return;
    }
    // Spacing defaults to 4. Values of 16 or more are design pixels and are scaled (20 at 144 to
    // 96 PPI gives 13), smaller ones are used as they are, and negative ones become 4.
    int spacing = btn->property("ovGlyphSpacing").isValid() ? btn->property("ovGlyphSpacing").toInt() : 4;
    if (spacing >= C_SPACING_SCALE_MIN)
        spacing = OvScalePxFromDesign(spacing, dppi);
    else if (spacing < 0)
        spacing = 4;
    const int textW = CaptionTextWidth(btn, btn->text());
    const int needW =
        std::max(OvGlyphButtonNeedWidth(C_GLYPH_MARGIN, btn->iconSize().width(), spacing, textW),
                 btn->sizeHint().width());
    int newW = btn->width();
    // Only a button narrower than it needs grows, and only as far as the room to its right allows.
    if (btn->width() < needW) {
        newW = std::min(needW, btn->width() + RoomToTheRight(btn));
        // A caption is never cut, even where the row has no free space left.
        newW = std::max(newW, btn->sizeHint().width());
    }
    // GrowControl also applies the row height to a button that is already wide enough.
    GrowControl(btn, newW, rowH);
}

void FitControlHeights(QWidget* ctrl) {
    if (!ctrl) return;
    const int rowH = OvRowControlHeight(DesignPpiOf(ctrl));
    // Buttons with an icon go through glyph fitting, and plain push buttons get the row height;
    // tool buttons without an icon are left as they are.
    if (qobject_cast<QPushButton*>(ctrl) || qobject_cast<QToolButton*>(ctrl)) {
        auto* b = static_cast<QAbstractButton*>(ctrl);
        if (!b->icon().isNull())
            OvFitGlyphButton(b);
        else if (qobject_cast<QPushButton*>(ctrl))
            ApplyRowControlHeight(ctrl, rowH);
    } else if (qobject_cast<QLineEdit*>(ctrl) || qobject_cast<QAbstractSpinBox*>(ctrl) ||
               qobject_cast<QComboBox*>(ctrl)) {
        ApplyRowControlHeight(ctrl, rowH);
    }
}

void FitRecursive(QWidget* root) {
    if (!root) return;
    for (QObject* o : root->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // Child widgets that are windows of their own are skipped.
        if (!w || w->isWindow()) continue;
        FitControlHeights(w);
        // Composite controls keep their inner parts as Qt made them.
        if (qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
            qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractButton*>(w))
            continue;
        // The content widget is reached through widget() because it sits under the viewport, not
        // among the scroll area's direct children; other scroll areas are not descended into.
        if (auto* sa = qobject_cast<QScrollArea*>(w)) {
            FitRecursive(sa->widget());
            continue;
        }
        if (qobject_cast<QAbstractScrollArea*>(w)) continue;
        FitRecursive(w);
    }
}

void OvFitFormButtons(QWidget* root) {
    if (!root) return;
    const bool updates = root->updatesEnabled();
    // Updates are suspended while controls are resized and moved, then set back to their earlier
    // state rather than forced on.
    root->setUpdatesEnabled(false);
    FitRecursive(root);
    root->setUpdatesEnabled(updates);
}

QVector<int> OvCenterButtonsX(int barWidth, const QVector<int>& widths, int gap) {
    QVector<int> xs;
    // A non-positive bar width or an empty list yields no positions.
    if (barWidth <= 0 || widths.isEmpty()) return xs;
    int total = gap * (int(widths.size()) - 1);
    for (int w : widths)
        total += w;
    // A row wider than the bar starts at 0 rather than at a negative x. E.g. bar 300, widths 80
    // and 100, gap 10: total 190, so x is 55 and then 145.
    int x = std::max((barWidth - total) / 2, 0);
    for (int w : widths) {
        xs.append(x);
        x += w + gap;
    }
    return xs;
}
