// Colours on light and dark palettes: every text colour the program sets reads on the background
// it is drawn on (WCAG 2 contrast of at least 4.5:1), and the line-drawn icons show on the
// button face. Then the windows themselves, drawn offscreen and measured on their pixels: the
// grids' selected rows, the outlines of the check boxes in grid cells and of the check boxes and
// radio buttons elsewhere, the line icons of the main window and of the key-entry editor.
#include "common/dark_palette.h"
#include "common/window_checks.h"
#include "forms/fformtoast.h"
#include "forms/ovbitbtnicons.h"
#include "forms/ovcolours.h"
#include "forms/ovgriddelegate.h"
#include "forms/ovindicators.h"
#include "forms/ovlibicons.h"
#include "link/upairing.h"
#include "workspace/uajustes.h"
#include "workspace/uapplock.h"
#include "workspace/uclaveedit.h"
#include "workspace/ueditorwidgets.h"
#include "workspace/ufavoritos.h"
#include "workspace/ugenclave.h"
#include "workspace/uglyphs.h"
#include "workspace/ugrupoedit.h"
#include "workspace/uhistorialclave.h"
#include "workspace/uimportkeepass.h"
#include "workspace/umain.h"
#include "workspace/umain_colours.h"
#include "workspace/uscriptedit.h"
#include "workspace/workspace_testutil.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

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

// ---- Measures on drawn pixels ----

// How much of a drawing must reach a contrast for it to count. A text counts by its colour as drawn:
// the strongest tenth of its pixels, its glyphs' cores (WCAG measures a text by its colour, not by
// the anti-aliased edges of its glyphs). A line drawing (icon strokes, a box's outline) counts by
// its strokes: the strongest quarter, since a thin stroke is seen across its whole width.
constexpr double kText = 0.1;
constexpr double kStrokes = 0.25;

// The contrast that the strongest `share` of a drawing's pixels reach against what lies under each.
// Pixels within 1.1:1 of what lies under them (a style's shading) are no part of the drawing; 0
// when nothing was drawn.
double reached(std::vector<double> contrasts, double share) {
    std::erase_if(contrasts, [](double c) { return c < 1.1; });
    if (contrasts.empty()) return 0;
    std::sort(contrasts.begin(), contrasts.end());
    return contrasts[size_t(double(contrasts.size()) * (1 - share))];
}

double reached(const QImage& drawn, double share, const std::function<QColor(int, int)>& under) {
    const QImage img = drawn.convertToFormat(QImage::Format_RGB32);
    std::vector<double> contrasts;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            contrasts.push_back(OvContrastRatio(img.pixelColor(x, y), under(x, y)));
    return reached(contrasts, share);
}

// The colour most of an image shows: the background of a cell.
QColor commonest(const QImage& drawn) {
    const QImage img = drawn.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> count;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ++count[img.pixel(x, y)];
    QRgb best = 0;
    int most = -1;
    for (auto it = count.cbegin(); it != count.cend(); ++it)
        if (it.value() > most) std::tie(best, most) = std::pair{it.key(), it.value()};
    return QColor(best);
}

QImage cellImage(QAbstractItemView* view, const QModelIndex& index) {
    // Inside the grid lines and the focus frame.
    return view->viewport()
        ->grab(view->visualRect(index).adjusted(2, 2, -2, -2))
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// A cell's text against the cell's own colour.
double textContrast(QAbstractItemView* view, const QModelIndex& index) {
    const QImage img = cellImage(view, index);
    const QColor back = commonest(img);
    return reached(img, kText, [&](int, int) { return back; });
}

// The outline of the check box a cell shows against the cell's own colour: the edge of what is
// drawn on the cell (the box, whatever its fill and its mark).
double boxOutlineContrast(QAbstractItemView* view, const QModelIndex& index) {
    const QImage img = cellImage(view, index);
    const QColor back = commonest(img);
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (OvContrastRatio(img.pixelColor(x, y), back) >= 1.1) box |= QRect(x, y, 1, 1);
    std::vector<double> edge;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (x == box.left() || x == box.right() || y == box.top() || y == box.bottom())
                edge.push_back(OvContrastRatio(img.pixelColor(x, y), back));
    return reached(edge, kStrokes);
}

// A button's icon against the face it is drawn on: the button drawn with and without it.
double iconContrast(QAbstractButton* b) {
    const QImage with = b->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QIcon icon = b->icon();
    QPixmap none(b->iconSize());
    none.fill(Qt::transparent);
    b->setIcon(QIcon(none));
    const QImage without = b->grab().toImage().convertToFormat(QImage::Format_RGB32);
    b->setIcon(icon);
    return reached(with, kStrokes, [&](int x, int y) { return without.pixelColor(x, y); });
}

// A check box or radio button as its window draws it: the outline of its box (or circle) and its
// label, each against the surface around the button.
struct TIndicatorLook {
    double outline = 0, label = 0;
};

TIndicatorLook indicatorLook(QWidget* window, QAbstractButton* b) {
    const QImage img = window->grab(QRect(b->mapTo(window, QPoint(0, 0)), b->size()))
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
    const QColor surface = commonest(img);
    QStyleOptionButton opt;
    opt.initFrom(b);
    const QStyle::SubElement element =
        qobject_cast<QRadioButton*>(b) ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator;
    const QRect box = b->style()->subElementRect(element, &opt, b).adjusted(-1, -1, 1, 1) & img.rect();
    // The box's shape is what stands out from the surface; its outline, the pixels of the shape
    // next to the surface.
    const auto inShape = [&](int x, int y) {
        return box.contains(x, y) && OvContrastRatio(img.pixelColor(x, y), surface) >= 1.1;
    };
    std::vector<double> edge;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            if (!inShape(x, y)) continue;
            bool nextToSurface = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    nextToSurface = nextToSurface || !inShape(x + dx, y + dy);
            if (nextToSurface) edge.push_back(OvContrastRatio(img.pixelColor(x, y), surface));
        }
    TIndicatorLook look;
    look.outline = reached(edge, kStrokes);
    const QImage label = img.copy(QRect(box.right() + 1, 0, img.width() - box.right() - 1, img.height()));
    look.label = reached(label, kText, [&](int, int) { return surface; });
    return look;
}

std::vector<std::pair<std::string, QPalette>> palettes() {
    return {{"light", lightPalette()}, {"dark", darkPalette()}};
}

// The windows over a vault, drawn as a desktop with each palette draws them.
class ColoursOnScreen : public wstest::ProgramVaultTest {
protected:
    // Shown, active, with the keyboard in `focus`: the style marks the current cell then.
    static void showFocused(QWidget* window, QWidget* focus) {
        window->show();
        ASSERT_TRUE(wincheck::activate(window));
        focus->setFocus(Qt::TabFocusReason);
        wincheck::settle(window);
    }
    wstest::NoUpdateServer noUpdates;
};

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
    EXPECT_EQ(grid.palette().color(QPalette::HighlightedText), pal.color(QPalette::Text));
    // The icons' design colours show on the light face as they are.
    for (const QColor& design :
         {QColor(40, 60, 100), QColor(30, 110, 190), QColor(30, 140, 60), QColor(200, 40, 40)})
        EXPECT_EQ(OvGlyphInk(design, pal.color(QPalette::Button)), design) << design.name().toStdString();
    // A dark palette shades its own base instead: no light field in a dark window.
    const QPalette dark = darkPalette();
    TScopedPalette scopedDark(dark);
    QLineEdit roDark;
    roDark.setReadOnly(true);
    ApplyReadonlyEditColor(&roDark);
    EXPECT_LT(OvRelativeLuminance(roDark.palette().color(QPalette::Base)), 0.1);
}

// What a dark palette moves, it moves with room to spare: a glyph colour that does not show goes as
// far as a text's; the grids' selection stays apart from the rows while its text reads at 7:1,
// even where the palette's own text is dim.
TEST(Colours, ColoursMovedForADarkPaletteKeepAMargin) {
    const QColor face(53, 53, 53);
    for (const QColor& design : {QColor(40, 60, 100), QColor(30, 110, 190), QColor(30, 140, 60)})
        EXPECT_GE(OvContrastRatio(OvGlyphInk(design, face), face), C_OV_MIN_TEXT_CONTRAST)
            << design.name().toStdString();
    QPalette dim = darkPalette();
    dim.setColor(QPalette::Text, QColor(170, 170, 170));
    dim.setColor(QPalette::Base, QColor(50, 50, 50));
    for (auto [paletteName, pal] : {std::pair{"dark", darkPalette()}, std::pair{"dim dark", dim}}) {
        QTableView grid;
        grid.setPalette(pal);
        StyleOveltaGrid(&grid);
        const QColor selection = grid.palette().color(QPalette::Highlight);
        EXPECT_GE(OvContrastRatio(grid.palette().color(QPalette::HighlightedText), selection),
                  C_OV_SELECTED_TEXT_CONTRAST)
            << paletteName;
        EXPECT_GE(OvContrastRatio(selection, pal.color(QPalette::Base)), 1.5) << paletteName;
        EXPECT_GT(selection.blue(), selection.red()) << paletteName << ": still blue";
    }
}

// The grids' delegate leaves the style's check box alone where its outline shows on the cell, and
// draws it again only where it does not.
TEST(Colours, AGridRedrawsOnlyABoxOutlineThatDoesNotShow) {
    QPalette showing = darkPalette(); // an outline derived from a light window shows on a dark base
    showing.setColor(QPalette::Window, QColor(240, 240, 240));
    const struct {
        const char* what;
        QPalette pal;
        bool redrawn;
    } cases[] = {{"dark desktop", darkPalette(), true}, {"outline that shows", showing, false}};
    for (const auto& c : cases) {
        QStandardItemModel model(1, 1);
        auto* item = new QStandardItem();
        item->setCheckable(true);
        item->setCheckState(Qt::Unchecked);
        model.setItem(0, 0, item);
        QImage drawn[2];
        for (int withDelegate = 0; withDelegate < 2; ++withDelegate) {
            QTableView view;
            view.setPalette(c.pal);
            view.setModel(&model);
            if (withDelegate) view.setItemDelegate(new TOvGridDelegate(&view));
            view.resize(200, 100);
            drawn[withDelegate] = view.viewport()->grab(view.visualRect(model.index(0, 0))).toImage();
        }
        EXPECT_EQ(drawn[0] != drawn[1], c.redrawn) << c.what;
    }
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

// The main window: the selected row of the tree reads on the selection (its current cell under the
// style's focus mark too), as do the group and expiry colours on the plain rows; the top strip's
// icons and the search and favourites buttons show on the window.
TEST_F(ColoursOnScreen, MainWindowRowsAndLineIconsOnTheirPixels) {
    const qint64 banca = wstest::addGrupo(root, QStringLiteral("Banca"));
    wstest::addClave(banca, QStringLiteral("Banco online"), QStringLiteral("ana.garcia"));
    wstest::addClave(banca, QStringLiteral("Seguro caducado"), QStringLiteral("ana"), QDate(2021, 3, 1));
    TOvScriptedPrompt prompt;
    for (const auto& [paletteName, pal] : palettes()) {
        TScopedPalette scoped(pal);
        if (!Vault.IsOpen())
            ASSERT_TRUE(Vault.OpenVault(dir.filePath(QStringLiteral("prueba.zandordb")), wstest::kPw, err));
        TFormMain m;
        ASSERT_TRUE(m.VaultReady());
        showFocused(&m, m.grid);
        const QAbstractItemModel* model = m.grid->model();
        int entry = -1, grupo = -1, expired = -1;
        for (int r = 0; r < model->rowCount(); ++r) {
            const QString title = model->index(r, 1).data().toString();
            if (title.contains(QStringLiteral("Banco online"))) entry = r;
            if (title.contains(QStringLiteral("Banca"))) grupo = r;
            if (title.contains(QStringLiteral("Seguro caducado"))) expired = r;
        }
        ASSERT_TRUE(entry >= 0 && grupo >= 0 && expired >= 0) << paletteName;
        m.grid->setCurrentIndex(model->index(entry, 1));
        m.grid->selectRow(entry);
        wincheck::settle(&m);
        for (int c = 1; c < model->columnCount(); ++c) {
            if (model->index(entry, c).data().toString().isEmpty()) continue;
            EXPECT_GE(textContrast(m.grid, model->index(entry, c)), C_OV_MIN_TEXT_CONTRAST)
                << paletteName << " palette, selected row, column " << c;
        }
        EXPECT_GE(textContrast(m.grid, model->index(grupo, 1)), C_OV_MIN_TEXT_CONTRAST)
            << paletteName << ", group";
        EXPECT_GE(textContrast(m.grid, model->index(expired, 3)), C_OV_MIN_TEXT_CONTRAST)
            << paletteName << ", expiry date";
        for (QToolButton* b : {m.btnImport, m.btnAjustes, m.btnAcercaDe, m.btnBuscar, m.btnFavoritos})
            EXPECT_GE(iconContrast(b), C_OV_MIN_GLYPH_CONTRAST)
                << paletteName << " palette, icon of " << b->objectName().toStdString();
        m.hide();
    }
}

// The KeePass import list: the boxes the administrator ticks show on every row, the selected one
// included, ticked or not; the selected row's text reads.
TEST_F(ColoursOnScreen, KeePassImportBoxesShowOnEveryRow) {
    for (const auto& [paletteName, pal] : palettes()) {
        TScopedPalette scoped(pal);
        TOvScriptedPrompt prompt;
        prompt.AnswerDialog(int(mrOk)); // the attachment notice
        TFormImportKeePass f(nullptr, &Vault);
        showFocused(&f, f.grid);
        f.LoadFile(wstest::Fixture("keepass/", "fixture-export.xml"));
        TImportKeePassGridModel& model = *f.gridModel;
        ASSERT_GE(model.rowCount(), 3) << paletteName;
        // The third row selected, the last one ticked.
        f.grid->setCurrentIndex(model.index(2, 1));
        f.grid->selectRow(2);
        model.setData(model.index(model.rowCount() - 1, 0), Qt::Checked, Qt::CheckStateRole);
        wincheck::settle(&f);
        for (int r = 0; r < model.rowCount(); ++r)
            EXPECT_GE(boxOutlineContrast(f.grid, model.index(r, 0)), C_OV_MIN_GLYPH_CONTRAST)
                << paletteName << " palette, box of row " << r;
        for (int c = 1; c < model.columnCount(); ++c)
            if (!model.index(2, c).data().toString().isEmpty())
                EXPECT_GE(textContrast(f.grid, model.index(2, c)), C_OV_MIN_TEXT_CONTRAST)
                    << paletteName << " palette, selected row, column " << c;
        f.done(mrCancel);
    }
}

// The key-entry editor's icon buttons: QR (password and TOTP), generator, web page, show/hide.
TEST_F(ColoursOnScreen, KeyEntryEditorIconsShowOnTheirButtons) {
    for (const auto& [paletteName, pal] : palettes()) {
        TScopedPalette scoped(pal);
        TFormClaveEdit f;
        TClaveRec rec = NewClaveRec();
        rec.GrupoId = root;
        f.LoadFromRec(rec, true);
        showFocused(&f, f.edtClave);
        for (QToolButton* b : {f.btnQrClave, f.btnGenerateKey, f.btnOpenWeb, f.btnShowClave})
            EXPECT_GE(iconContrast(b), C_OV_MIN_GLYPH_CONTRAST)
                << paletteName << " palette, icon of " << b->toolTip().toStdString();
        // The TOTP page's QR button, on its page.
        for (QTabWidget* tabs : f.findChildren<QTabWidget*>())
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->widget(i)->isAncestorOf(f.btnQrOtp1)) tabs->setCurrentIndex(i);
        wincheck::settle(&f);
        ASSERT_TRUE(f.btnQrOtp1->isVisible());
        EXPECT_GE(iconContrast(f.btnQrOtp1), C_OV_MIN_GLYPH_CONTRAST) << paletteName << " palette, TOTP QR";
        f.done(mrCancel);
    }
}

// The other grids and lists: the editors' grids (steps, command picker, icon sources, scripts) and
// the history's list of dates keep a selected row that reads under the focus mark.
TEST_F(ColoursOnScreen, EveryGridsSelectedRowReads) {
    for (const auto& [paletteName, pal] : palettes()) {
        TScopedPalette scoped(pal);
        QWidget window;
        auto* grid = new QTableWidget(&window);
        SetupEditorGrid(grid, {QStringLiteral("Tipo"), QStringLiteral("Detalle")}, 28);
        grid->setRowCount(3);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 2; ++c)
                SetEditorGridCell(grid, r, c, QStringLiteral("Enviar usuario %1").arg(r));
        grid->resize(400, 200);
        showFocused(&window, grid);
        SelectEditorGridRow(grid, 1);
        wincheck::settle(&window);
        for (int c = 0; c < 2; ++c)
            EXPECT_GE(textContrast(grid, grid->model()->index(1, c)), C_OV_MIN_TEXT_CONTRAST)
                << paletteName << " palette, editor grid, column " << c;

        TFormHistorialClave history;
        history.lstFechas->addItems(
            {QStringLiteral("13/12/2026 08:13:27"), QStringLiteral("13/12/2026 08:13:26")});
        showFocused(&history, history.lstFechas);
        history.lstFechas->setCurrentRow(0);
        wincheck::settle(&history);
        EXPECT_GE(textContrast(history.lstFechas, history.lstFechas->model()->index(0, 0)),
                  C_OV_MIN_TEXT_CONTRAST)
            << paletteName << " palette, history dates";
        history.hide();
    }
}

// The palette of the buttons outside grids changes only the window colour the style derives their
// outline from, and only where the style's own box does not show; a style whose enabled box does not
// take its outline from the window colour keeps its look.
TEST(Colours, ButtonsGetAWindowColourOnlyWhereTheirBoxDoesNotShow) {
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
    ASSERT_TRUE(fusion && windows);
    QPalette whiteFields = darkPalette(); // a box filled with white shows on a dark window
    whiteFields.setColor(QPalette::Base, Qt::white);
    const struct {
        const char* what;
        QStyle* style;
        QPalette pal;
        bool changed;
    } cases[] = {{"Fusion, dark desktop", fusion.get(), darkPalette(), true},
                 {"Fusion, its light palette", fusion.get(), fusion->standardPalette(), true},
                 {"Fusion, white fields", fusion.get(), whiteFields, false},
                 {"Windows, dark desktop", windows.get(), darkPalette(), false}};
    for (const auto& c : cases)
        for (QStyle::PrimitiveElement indicator :
             {QStyle::PE_IndicatorCheckBox, QStyle::PE_IndicatorRadioButton}) {
            const QPalette got = OvIndicatorPalette(c.pal, c.style, indicator);
            EXPECT_EQ(got.color(QPalette::Active, QPalette::Window) !=
                          c.pal.color(QPalette::Active, QPalette::Window),
                      c.changed)
                << c.what << ", indicator " << int(indicator);
            QPalette back = got;
            for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
                back.setColor(g, QPalette::Window, c.pal.color(g, QPalette::Window));
            EXPECT_TRUE(back == c.pal) << c.what << ": only the window colour changes";
        }
}

// Every check box and radio button outside a grid, in the windows that have them: its box or circle
// stands out from the window around it and its label reads, under a light and a dark desktop
// palette, for a window opened under the palette and for one open while the desktop switches.
TEST_F(ColoursOnScreen, CheckBoxesAndRadioButtonsShowOnTheirWindows) {
    using TWindow = std::pair<std::unique_ptr<QWidget>, std::vector<QAbstractButton*>>;
    const std::vector<std::pair<const char*, std::function<TWindow()>>> windows = {
        {"KeePass import",
         [this] {
             auto f = std::make_unique<TFormImportKeePass>(nullptr, &Vault);
             std::vector<QAbstractButton*> named{f->chkUpdateExistingOnly, f->chkSelectAll};
             return TWindow{std::move(f), named};
         }},
        {"key-entry editor",
         [this] {
             auto f = std::make_unique<TFormClaveEdit>();
             TClaveRec rec = NewClaveRec();
             rec.GrupoId = root;
             f->LoadFromRec(rec, true);
             std::vector<QAbstractButton*> named{f->chkDesactivada, f->chkFavorito, f->chkEnter,
                                                 f->chkOcultarClave};
             return TWindow{std::move(f), named};
         }},
        {"group editor",
         [] {
             auto f = std::make_unique<TFormGrupoEdit>();
             std::vector<QAbstractButton*> named{f->chkDesactivado};
             return TWindow{std::move(f), named};
         }},
        {"script editor",
         [] {
             auto f = std::make_unique<TFormScriptEdit>();
             std::vector<QAbstractButton*> named{f->chkPasoAPaso};
             return TWindow{std::move(f), named};
         }},
        {"password generator",
         [] {
             auto f = std::make_unique<TFormGenClave>();
             std::vector<QAbstractButton*> named{f->chkUpper, f->chkLower, f->chkDigits, f->chkSpecial};
             return TWindow{std::move(f), named};
         }},
        {"main window",
         [] {
             auto f = std::make_unique<TFormMain>();
             std::vector<QAbstractButton*> named{f->chkEdicion, f->chkBackup, f->chkAnadir};
             return TWindow{std::move(f), named};
         }},
        {"settings",
         [this] {
             auto f = std::make_unique<TFormAjustes>(Vault, nullptr);
             std::vector<QAbstractButton*> named{f->chkDefaultEnviarEnter};
             return TWindow{std::move(f), named};
         }},
        {"pairing",
         [this] {
             auto f = std::make_unique<TFormPairing>(Vault);
             std::vector<QAbstractButton*> named{f->chkConfirmed};
             return TWindow{std::move(f), named};
         }},
        {"start form",
         [] {
             auto f = std::make_unique<TFormVaultStart>();
             std::vector<QAbstractButton*> named{f->rbOpen, f->rbCreate};
             return TWindow{std::move(f), named};
         }},
    };
    const auto check = [](QWidget* window, const std::vector<QAbstractButton*>& named,
                          const std::string& where) {
        std::vector<QAbstractButton*> measured;
        for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
            if (!qobject_cast<QCheckBox*>(b) && !qobject_cast<QRadioButton*>(b)) continue;
            if (wincheck::skipped(b, window)) continue;
            // On its tab page.
            for (QTabWidget* tabs : window->findChildren<QTabWidget*>())
                for (int i = 0; i < tabs->count(); ++i)
                    if (tabs->widget(i)->isAncestorOf(b)) tabs->setCurrentIndex(i);
            wincheck::settle(window);
            if (!b->isVisible()) continue;
            const TIndicatorLook look = indicatorLook(window, b);
            const std::string name = where + ", " + b->text().toStdString();
            EXPECT_GE(look.outline, C_OV_MIN_GLYPH_CONTRAST) << name << ": box";
            // A disabled label is faint on purpose.
            if (b->isEnabled()) EXPECT_GE(look.label, C_OV_MIN_TEXT_CONTRAST) << name << ": label";
            measured.push_back(b);
        }
        for (QAbstractButton* b : named)
            EXPECT_TRUE(std::ranges::find(measured, b) != measured.end())
                << where << ": " << b->text().toStdString() << " not measured";
    };
    TOvScriptedPrompt prompt;
    const auto all = palettes();
    for (const auto& [opened, pal] : all) {
        TScopedPalette scoped(pal);
        const auto& [switched, other] = all[opened == "light" ? 1 : 0];
        for (const auto& [what, make] : windows) {
            if (!Vault.IsOpen())
                ASSERT_TRUE(
                    Vault.OpenVault(dir.filePath(QStringLiteral("prueba.zandordb")), wstest::kPw, err));
            auto [window, named] = make();
            window->show();
            ASSERT_TRUE(wincheck::activate(window.get())) << what;
            wincheck::settle(window.get());
            check(window.get(), named, std::string(what) + ", opened under the " + opened + " palette");
            TScopedPalette switching(other);
            wincheck::settle(window.get());
            check(window.get(), named,
                  std::string(what) + ", opened under the " + opened + " palette, then " + switched);
            window->hide();
        }
    }
}
