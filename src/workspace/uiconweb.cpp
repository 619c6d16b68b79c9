/*
 * Lists the icon websites of the constant table in a two-column grid and opens the chosen one in
 * the default browser. The constructor builds the intro label, the grid and the open button, then
 * fills one row per table entry and selects the first. The button, a double click on a cell, and
 * Enter, Return or Space while the grid holds the focus all go through OpenSelected, which passes
 * the grid's current row to OpenIconWebSource. The window stays open after a site opens, so
 * several sites can be tried in turn.
 */
#include "workspace/uiconweb.h"

#include "forms/ovdpiscale.h"
#include "forms/uilang_forms.h"
#include "forms/uprompt.h"
#include "workspace/ueditorwidgets.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <memory>

const TWebIconSource C_WEB_ICON_SOURCES[C_WEB_ICON_SOURCE_COUNT] = {
    {"Iconmonstr", "https://iconmonstr.com/"},
    {"Iconos8", "https://iconos8.es/icons"},
    {"Pixabay", "https://pixabay.com/es/"},
    {"Magnific", "https://www.magnific.com/es"},
    {"Google Material Icons", "https://fonts.google.com/icons"},
    {"Lucide", "https://lucide.dev/icons/"},
    {"Heroicons", "https://heroicons.com/"},
    {"Tabler Icons", "https://tabler.io/icons"},
    {"Bootstrap Icons", "https://icons.getbootstrap.com/"},
    {"Phosphor Icons", "https://phosphoricons.com/"},
};

bool OpenIconWebSource(int index) {
    // The range check comes first, so a negative row or one past the table returns false before
    // the table is read.
    if (index < 0 || index >= C_WEB_ICON_SOURCE_COUNT) return false;
    const QString url = QString::fromLatin1(C_WEB_ICON_SOURCES[index].Url);
    if (url.isEmpty()) return false;
    // Only a browser that fails to start reaches the message, which adds the address on a line of
    // its own so the user still sees where the site is.
    if (OvOpenUrl(QUrl(url))) return true;
    ShowMessageTR(TranslateTR(QStringLiteral("No se pudo abrir el navegador.")) + QLatin1Char('\n') + url);
    return false;
}

TFormIconWeb::TFormIconWeb(QWidget* parent) : TFormBaseSalir(parent) {
    OvCaption(this)->setWindowTitle(QStringLiteral("Zandor Manager — Descargar icono de internet"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetButtonBarDesignHeight(44);
    resize(520, 401);
    setMinimumSize(420, 320);

    lblIntro = OvCaption(new QLabel(
        QStringLiteral(
            "Elija un sitio y ábralo en el navegador (doble clic, Enter/Espacio o «Abrir»). Descargue "
            "la imagen (PNG/JPG) y luego use «Cargar icono…» en la ficha de la clave."),
        ClientArea()));
    lblIntro->setObjectName(QStringLiteral("lblIntro"));
    lblIntro->setWordWrap(true);

    grid = new QTableWidget(ClientArea());
    grid->setObjectName(QStringLiteral("grid"));
    SetupEditorGrid(grid, {QStringLiteral(QT_TR_NOOP("Nº")), QStringLiteral("Sitio")}, 28);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setColumnWidth(0, 48);

    btnAbrir = OvCaption(new QPushButton(QStringLiteral("Abrir sitio"), ClientArea()));
    btnAbrir->setObjectName(QStringLiteral("btnAbrir"));
    btnAbrir->setToolTip(QStringLiteral("Abrir sitio web"));
    btnAbrir->setAutoDefault(false);

    LayOutIntroGridButton(ClientArea(), lblIntro, grid, btnAbrir);

    connect(btnAbrir, &QPushButton::clicked, this, &TFormIconWeb::OpenSelected);
    // The lambda drops the cell's row and column and opens whatever row is current in the grid.
    connect(grid, &QTableWidget::cellDoubleClicked, this, [this] { OpenSelected(); });
    FillSources();
}

void TFormIconWeb::FillSources() {
    grid->setRowCount(C_WEB_ICON_SOURCE_COUNT);
    for (int i = 0; i < C_WEB_ICON_SOURCE_COUNT; ++i) {
        SetEditorGridCell(grid, i, 0, QString::number(i + 1));
        SetEditorGridCell(grid, i, 1, QString::fromUtf8(C_WEB_ICON_SOURCES[i].Title));
    }
    SelectEditorGridRow(grid, 0);
}

void TFormIconWeb::OpenSelected() {
    OpenIconWebSource(EditorGridCurrentRow(grid));
}

void TFormIconWeb::FormShow() {
    grid->setFocus();
}

bool TFormIconWeb::FormKeyDown(QKeyEvent* e) {
    // The keypad flag is masked out so that the keypad Enter, which carries it, counts as a plain
    // key.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    // Only while the grid holds the focus; elsewhere Enter and Space go to the base form with
    // their usual meaning.
    if (focusWidget() == grid && mods == Qt::NoModifier &&
        (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space)) {
        OpenSelected();
        return true;
    }
    return TFormBaseSalir::FormKeyDown(e);
}

void ShowIconWebSourcesDialog() {
    // The form is owned here and destroyed when the modal run returns.
    auto f = std::make_unique<TFormIconWeb>();
    OvExecModalInAppLanguage(f.get());
}
