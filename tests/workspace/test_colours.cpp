// Colours on light and dark palettes: every text colour the program sets reads on the background
// it is drawn on (WCAG 2 contrast of at least 4.5:1), and the line-drawn icons show on the
// button face.
#include "common/dark_palette.h"
#include "forms/fformtoast.h"
#include "forms/ovbitbtnicons.h"
#include "forms/ovcolours.h"
#include "forms/ovlibicons.h"
#include "workspace/ufavoritos.h"
#include "workspace/uglyphs.h"
#include "workspace/umain_colours.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTableView>
#include <gtest/gtest.h>

namespace {

using zmtest::darkPalette;

QPalette lightPalette() {
    return QApplication::style()->standardPalette();
}

// Runs with the application's palette set to `pal`, as a desktop theme sets it.
struct TScopedPalette {
    explicit TScopedPalette(const QPalette& pal) : Prev(QApplication::palette()) {
        QApplication::setPalette(pal);
    }
    ~TScopedPalette() { QApplication::setPalette(Prev); }
    QPalette Prev;
};

struct TPair {
    std::string what;
    QColor fore, back;
};

std::vector<TPair> programPairs(const QPalette& pal) {
    TScopedPalette scoped(pal);
    std::vector<TPair> pairs;
    const QColor base = pal.color(QPalette::Base);
    for (auto [style, name] : {std::pair{bcsClave, "browser entry"}, std::pair{bcsGrupo, "browser group"},
                               std::pair{bcsCaducada, "browser expired entry"}})
        pairs.push_back({name, BrowserCellColour(style, pal), base});

    const TFavCardColours fav = FavCardColours(pal);
    pairs.push_back({"favourite's group caption", fav.Group, fav.Face});
    pairs.push_back({"favourite's title", fav.Title, fav.Face});
    pairs.push_back({"favourite's expired title", fav.Expired, fav.Face});

    QLineEdit ro;
    ro.setReadOnly(true);
    ApplyReadonlyEditColor(&ro);
    QPlainTextEdit memo;
    memo.setReadOnly(true);
    ApplyReadonlyEditColor(&memo);
    QLineEdit title; // the key-entry editor's title field
    OvSetEditTint(&title, QColor(224, 247, 250));
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        pairs.push_back(
            {"read-only edit", ro.palette().color(g, QPalette::Text), ro.palette().color(g, QPalette::Base)});
        pairs.push_back({"read-only memo", memo.palette().color(g, QPalette::Text),
                         memo.palette().color(g, QPalette::Base)});
        pairs.push_back({"title edit", title.palette().color(g, QPalette::Text),
                         title.palette().color(g, QPalette::Base)});
    }
    ro.setReadOnly(false);
    ApplyReadonlyEditColor(&ro);
    pairs.push_back(
        {"editable edit again", ro.palette().color(QPalette::Text), ro.palette().color(QPalette::Base)});

    QTableView grid;
    StyleOveltaGrid(&grid);
    pairs.push_back({"grid selection", grid.palette().color(QPalette::HighlightedText),
                     grid.palette().color(QPalette::Highlight)});
    // Hints (the whitelist's help, the empty favourites) and the about box's links.
    pairs.push_back({"hint", OvMutedText(pal.color(QPalette::WindowText), pal.color(QPalette::Window)),
                     pal.color(QPalette::Window)});
    pairs.push_back({"link on a panel",
                     OvReadableOn(pal.color(QPalette::Highlight), pal.color(QPalette::Button)),
                     pal.color(QPalette::Button)});
    pairs.push_back({"expiry date in red", OvReadableOn(QColor(Qt::red), base), base});
    for (TOvToastStyle s : {tsInfo, tsWarning, tsError, tsQuestion})
        pairs.push_back({"toast", Qt::white, OvToastStyleColor(s)});
    return pairs;
}

// Share of an icon's visible pixels that stand out from the button face by at least 3:1.
double shareThatShows(const QImage& icon, const QColor& face) {
    const QImage img = icon.convertToFormat(QImage::Format_ARGB32);
    int shown = 0, stands = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.alpha() < 128) continue;
            ++shown;
            const double a = c.alphaF();
            const QColor over = QColor::fromRgbF(float(c.redF() * a + face.redF() * (1 - a)),
                                                 float(c.greenF() * a + face.greenF() * (1 - a)),
                                                 float(c.blueF() * a + face.blueF() * (1 - a)));
            if (OvContrastRatio(over, face) >= C_OV_MIN_GLYPH_CONTRAST) ++stands;
        }
    return shown ? double(stands) / shown : 0;
}

} // namespace

TEST(Colours, WcagContrastOfKnownPairs) {
    const struct {
        QColor a, b;
        double ratio;
    } cases[] = {{Qt::black, Qt::white, 21.0},
                 {Qt::white, Qt::white, 1.0},
                 {QColor(119, 119, 119), Qt::white, 4.48},
                 {QColor(Qt::red), Qt::white, 4.0},
                 {QColor(0, 0, 128), QColor(35, 35, 35), 1.02},
                 {QColor(128, 128, 128), QColor(240, 240, 240), 3.47}};
    for (const auto& c : cases) {
        EXPECT_NEAR(OvContrastRatio(c.a, c.b), c.ratio, 0.02)
            << c.a.name().toStdString() << " on " << c.b.name().toStdString();
        EXPECT_NEAR(OvContrastRatio(c.b, c.a), c.ratio, 0.02);
    }
    // A colour that reads is kept; one that does not moves just far enough.
    EXPECT_EQ(OvReadableOn(QColor(0, 0, 128), Qt::white), QColor(0, 0, 128));
    const QColor lifted = OvReadableOn(QColor(0, 0, 128), QColor(35, 35, 35));
    EXPECT_GE(OvContrastRatio(lifted, QColor(35, 35, 35)), 4.5);
    EXPECT_LT(OvContrastRatio(lifted, QColor(35, 35, 35)), 4.8);
    EXPECT_GT(lifted.blue(), lifted.red()) << "still blue";
}

TEST(Colours, EveryColourPairReadsOnLightAndDarkPalettes) {
    for (auto [paletteName, pal] : {std::pair{"light", lightPalette()}, std::pair{"dark", darkPalette()}})
        for (const TPair& p : programPairs(pal))
            EXPECT_GE(OvContrastRatio(p.fore, p.back), C_OV_MIN_TEXT_CONTRAST)
                << paletteName << " palette, " << p.what << ": " << p.fore.name().toStdString() << " on "
                << p.back.name().toStdString();
}

TEST(Colours, LightPalettesKeepTheDesignColours) {
    const QPalette pal = lightPalette();
    TScopedPalette scoped(pal);
    EXPECT_EQ(BrowserCellColour(bcsGrupo, pal), QColor(0, 0, 128));
    QLineEdit ro;
    ro.setReadOnly(true);
    ApplyReadonlyEditColor(&ro);
    EXPECT_EQ(ro.palette().color(QPalette::Base), QColor(251, 254, 199));
    QTableView grid;
    StyleOveltaGrid(&grid);
    EXPECT_EQ(grid.palette().color(QPalette::Highlight), QColor(210, 228, 245));
    // A dark palette shades its own base instead: no light field in a dark window.
    const QPalette dark = darkPalette();
    TScopedPalette scopedDark(dark);
    QLineEdit roDark;
    roDark.setReadOnly(true);
    ApplyReadonlyEditColor(&roDark);
    EXPECT_LT(OvRelativeLuminance(roDark.palette().color(QPalette::Base)), 0.1);
}

TEST(Colours, LineDrawnIconsShowOnLightAndDarkButtons) {
    for (auto [paletteName, pal] : {std::pair{"light", lightPalette()}, std::pair{"dark", darkPalette()}}) {
        TScopedPalette scoped(pal);
        const QColor face = pal.color(QPalette::Button);
        std::vector<std::pair<std::string, QImage>> icons;
        for (auto [g, name] :
             {std::pair{wgImport, "import"}, std::pair{wgAjustes, "settings"}, std::pair{wgAcercaDe, "about"},
              std::pair{wgBuscar, "search"}, std::pair{wgFavoritos, "favourites"}})
            icons.push_back({name, WorkspaceGlyph(g).pixmap(64, 64).toImage()});
        for (auto [g, name] :
             {std::pair{egQr, "QR"}, std::pair{egGenerate, "generator"}, std::pair{egWeb, "web"}})
            icons.push_back({name, EditorGlyph(g).pixmap(64, 64).toImage()});
        // The library's line drawings (its round badges carry a white sign on their own colour).
        for (const char* name :
             {"icon_aceptar", "icon_cancelar", "icon_salir", "icon_guardar", "icon_correo_soporte",
              "icon_mostrar", "icon_ocultar", "icon_vermas", "icon_vermenos", "icon_cutandpaste"})
            icons.push_back({name, OvLibIconImage(QString::fromLatin1(name))});
        for (const auto& [name, img] : icons) {
            ASSERT_FALSE(img.isNull()) << name;
            EXPECT_GE(shareThatShows(img, face), 0.2) << paletteName << " palette, icon " << name;
        }
    }
}
