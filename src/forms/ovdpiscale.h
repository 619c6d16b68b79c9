#pragma once
// Fitting forms designed at 144 pixels per inch to the screen. Qt's own high-DPI scaling turns
// logical pixels into device pixels; here design values become logical pixels (96 per inch at
// 100 %), so a 40-pixel design row is 26 logical pixels wherever the window is shown. Texts are
// never cut: a control is never made smaller than Qt says its content needs.
#include <QImage>
#include <QSize>
#include <QString>
#include <QVector>

class QAbstractButton;
class QWidget;

inline constexpr int C_OV_BASE_PPI = 96;
inline constexpr int C_OV_REF_SCALE_PERCENT = 125;
inline constexpr int C_OV_DESIGN_PPI = 144;
inline constexpr int C_OV_ROW_HEIGHT_DESIGN = 40;
inline constexpr int C_OV_LABEL_HEIGHT_DESIGN = 25;
inline constexpr int C_GLYPH_MARGIN = 6;
inline constexpr int C_TEXT_PAD = 10;
inline constexpr int C_MIN_GLYPH = 8;
inline constexpr int C_UNSCALED_GLYPH_MIN = 28;
inline constexpr int C_SPACING_SCALE_MIN = 16;

// Scale arithmetic. The "At" forms take the screen resolution and are pure.
int OvMulDiv(int a, int b, int c);
int OvScreenPixelsPerInch();
int OvScreenScalePercentAt(int screenPpi);
int OvScreenScalePercent();
int OvScalePxFromDesignAt(int designed, int designPpi, int screenPpi);
int OvScalePxFromDesign(int designed, int designPpi = C_OV_DESIGN_PPI);
bool OvNeedsButtonScaleFixAt(int screenPpi);
bool OvNeedsButtonScaleFix();
int OvRowControlHeightAt(int designPpi, int screenPpi);
int OvRowControlHeight(int designPpi = C_OV_DESIGN_PPI);
// The design resolution of the control's window (property "ovDesignPpi" when positive), else 144.
int DesignPpiOf(const QWidget* ctrl);

// Glyphs.
bool BitmapHasValidAlpha(const QImage& bmp);
// An image without real alpha whose bottom-left pixel is pure magenta gets every magenta pixel
// transparent and every other one opaque; an image with alpha is left as it is.
void OvNormalizeGlyphAlpha(QImage& bmp);
// The size a glyph is shrunk to on a screen below 125 % (unchanged when no shrinking applies).
QSize OvScaledGlyphSizeAt(const QSize& size, int designPpi, int screenPpi);
void ScaleGlyphIfNeededAt(QImage& bmp, int designPpi, int screenPpi);
void ScaleGlyphIfNeeded(QImage& bmp, int designPpi = C_OV_DESIGN_PPI);

// Fitting.
// Width a glyph button needs: margin + glyph + spacing + text + pad, or 2 x margin + glyph with no text.
int OvGlyphButtonNeedWidth(int margin, int glyphW, int spacing, int textW);
int CaptionTextWidth(const QWidget* ctrl, const QString& caption);
int RoomToTheRight(const QWidget* btn);
void ShiftSiblingsRight(QWidget* btn, int delta);
void GrowControl(QWidget* btn, int newW, int newH);
void EnsureParentBarHeight(QWidget* btn);
void OvFitGlyphButton(QWidget* btn);
void ApplyRowControlHeight(QWidget* ctrl, int rowH);
void FitControlHeights(QWidget* ctrl);
void FitRecursive(QWidget* root);
void OvFitFormButtons(QWidget* root);

// Left positions of buttons centred in a bar: ordered as given, gap pixels apart.
QVector<int> OvCenterButtonsX(int barWidth, const QVector<int>& widths, int gap);
