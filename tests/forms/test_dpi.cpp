/*
 * Checks the scaling arithmetic for screen resolution, the shrinking and transparency of button
 * glyphs, the library icon set and the colours of read-only edits. Several helpers come in an "At"
 * form that takes the design and screen resolutions explicitly, so the expected numbers do not
 * depend on the screen of the machine running the tests.
 */
#include "forms/ovbitbtnicons.h"
#include "forms/ovdpiscale.h"
#include "forms/ovlibicons.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

TEST(Dpi, ScaleArithmetic) {
    // A zero divisor yields 0 instead of a division fault.
    EXPECT_EQ(OvMulDiv(40, 96, 0), 0);
    EXPECT_EQ(OvMulDiv(-40, 96, 144), -26); // truncated toward zero
    struct Row {
        int ppi, rowH, percent;
        bool fix;
    } rows[] = {{96, 26, 100, true}, {120, 33, 125, false}, {144, 40, 150, false}, {192, 53, 200, false}};
    for (const auto& r : rows) {
        EXPECT_EQ(OvRowControlHeightAt(144, r.ppi), r.rowH) << r.ppi;
        EXPECT_EQ(OvRowControlHeightAt(0, r.ppi), r.rowH) << r.ppi; // no design resolution: 144
        EXPECT_EQ(OvScreenScalePercentAt(r.ppi), r.percent);
        EXPECT_EQ(OvNeedsButtonScaleFixAt(r.ppi), r.fix);
    }
    // 1153 x 96 / 144 = 768.7, truncated to 768.
    EXPECT_EQ(OvScalePxFromDesignAt(1153, 144, 96), 768);
}

TEST(Dpi, GlyphShrinking) {
    // 32 x 96 / 144 = 21.3, which gives 21.
    EXPECT_EQ(OvScaledGlyphSizeAt(QSize(32, 32), 144, 96), QSize(21, 21));
    EXPECT_EQ(OvScaledGlyphSizeAt(QSize(24, 24), 144, 96), QSize(24, 24));  // below 28: kept
    EXPECT_EQ(OvScaledGlyphSizeAt(QSize(32, 32), 144, 120), QSize(32, 32)); // 125 %: kept
    EXPECT_EQ(OvScaledGlyphSizeAt(QSize(30, 30), 96, 96), QSize(30, 30));
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::red);
    img.setPixel(30, 30, qRgb(0, 0, 255)); // what (20, 20) samples: 20 x 32 / 21
    ScaleGlyphIfNeededAt(img, 144, 96);
    EXPECT_EQ(img.size(), QSize(21, 21));
    EXPECT_EQ(img.pixel(20, 20), qRgb(0, 0, 255) | 0xFF000000u);
    EXPECT_EQ(img.pixel(0, 0), qRgb(255, 0, 0) | 0xFF000000u);
    // A button at 100 % with glyph 32 (21), spacing 20 (13), margin 6.
    EXPECT_EQ(OvGlyphButtonNeedWidth(6, 21, OvScalePxFromDesignAt(20, 144, 96), 50), 6 + 21 + 13 + 50 + 10);
    // With a caption width of 0 the result is 33, which is less than margin, glyph and spacing
    // together. So the spacing and the extra 10 are not counted the way they are with a caption.
    EXPECT_EQ(OvGlyphButtonNeedWidth(6, 21, 13, 0), 33);
}

TEST(Dpi, MagentaBecomesTransparent) {
    QImage m(4, 4, QImage::Format_RGB32);
    m.fill(QColor(255, 0, 255));
    m.setPixel(1, 1, qRgb(10, 20, 30));
    // An RGB32 image has no alpha channel, so it is not taken as a glyph with its own
    // transparency.
    EXPECT_FALSE(BitmapHasValidAlpha(m));
    OvNormalizeGlyphAlpha(m);
    EXPECT_TRUE(m.hasAlphaChannel());
    // The magenta fill becomes fully transparent, while the one other pixel stays opaque and keeps
    // its colour.
    EXPECT_EQ(qAlpha(m.pixel(0, 3)), 0);
    EXPECT_EQ(qAlpha(m.pixel(1, 1)), 255);
    EXPECT_EQ(m.pixel(1, 1) & 0xFFFFFF, 0x0A141Eu);

    QImage other(4, 4, QImage::Format_RGB32);
    other.fill(QColor(255, 0, 255));
    // The only difference from the first image is pixel (0, 3), at the bottom left. With that
    // pixel not magenta, no pixel becomes transparent, so this pixel decides whether magenta is
    // treated as background.
    other.setPixel(0, 3, qRgb(1, 2, 3));
    OvNormalizeGlyphAlpha(other);
    EXPECT_FALSE(other.hasAlphaChannel()); // every pixel stays opaque
    // A null image never counts as having alpha.
    EXPECT_FALSE(BitmapHasValidAlpha(QImage()));
}

TEST(Dpi, LibraryIconsAndReadOnlyColours) {
    for (const char* n :
         {"icon_aceptar", "icon_cancelar", "icon_salir", "icon_guardar", "icon_correo_soporte",
          "icon_mostrar", "icon_ocultar", "icon_vermas", "icon_vermenos", "icon_info", "icon_warning",
          "icon_error", "icon_question", "icon_pregunta", "icon_atencion", "icon_cutandpaste"}) {
        EXPECT_TRUE(OvLibIconExists(QString::fromLatin1(n))) << n;
        // Every listed icon must exist and carry real alpha, so none of them depends on the
        // magenta rule.
        EXPECT_TRUE(BitmapHasValidAlpha(OvLibIconImage(QString::fromLatin1(n)))) << n;
    }
    EXPECT_FALSE(OvLibIconExists(QStringLiteral("icon_nada")));
    EXPECT_FALSE(OvLibIconExists(QStringLiteral("  ")));

    QLineEdit e;
    const QColor normal = e.palette().color(QPalette::Base);
    SetEditReadonly(&e, true);
    // A read-only edit gets a fixed base colour; clearing the flag restores the palette colour the
    // widget had before.
    EXPECT_EQ(e.palette().color(QPalette::Base), QColor(251, 254, 199));
    SetEditReadonly(&e, false);
    EXPECT_EQ(e.palette().color(QPalette::Base), normal);
    QPlainTextEdit m;
    SetEditReadonly(&m, true);
    // For QPlainTextEdit, the same call also makes the widget read-only.
    EXPECT_TRUE(m.isReadOnly());
    EXPECT_EQ(m.palette().color(QPalette::Base), QColor(251, 254, 199));
}
