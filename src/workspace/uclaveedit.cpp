/*
 * Builds and runs the dialog that edits one password record. The header holds the icon, group,
 * title, user, password, URL and notes; the tabs hold TOTP, scripts, sequences, free text,
 * attachments and configuration. LoadFromRec hands the record to FData (a TClaveEditData), which
 * returns the values to show and keeps the icon and the three item lists. The form edits those
 * lists in place and redraws each grid from FData's rows. On accept, Fields() reads the widgets,
 * FData validates and collects them into a TClaveRec, an optional save procedure writes it, and
 * EditClaveDialog hands back Collected(). ApplyCaptions can run again during the modal run, and
 * the tab index and grid layouts are stored on close.
 */
#include "workspace/uclaveedit.h"

#include "base/uconfig.h"
#include "base/ufiledialogpath.h"
#include "forms/fformnotesedit.h"
#include "forms/ovbitbtnicons.h"
#include "forms/ovcolours.h"
#include "forms/ovdpiscale.h"
#include "forms/ovwindowfit.h"
#include "forms/udialogs.h"
#include "forms/ufiledialogpath_dialog.h"
#include "forms/uilang_forms.h"
#include "forms/uprompt.h"
#include "link/uotpinput.h"
#include "workspace/ueditorfiles.h"
#include "workspace/ueditorwidgets.h"
#include "workspace/uglyphs.h"
#include "workspace/uhistorialclave.h"
#include "workspace/uiconweb.h"
#include "workspace/ukblayouts.h"
#include "workspace/uscriptedit.h"
#include "workspace/uscriptedit_data.h"
#include "workspace/usecuenciaedit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>

namespace {
// The settings section under which both grids' column layouts are stored: loaded in ApplyCaptions,
// saved in DoClose.
constexpr const char* kFormStore = "ClaveEdit";
// The stored index of the current tab. It is written on every tab change and on close, and read in
// FormShow.
constexpr const char* kTabIndexTag = "PgDataTabIndex";
// The background tint that makes the title edit stand out.
const QColor kTitleColor(224, 247, 250);

// A square button: not auto-raised, reachable by Tab, with its icon scaled from the design glyph
// size.
QToolButton* speedButton(QWidget* parent, const QString& hint) {
    auto* b = OvCaption(new QToolButton(parent));
    b->setToolTip(hint);
    b->setAutoRaise(false);
    b->setFocusPolicy(Qt::StrongFocus);
    const int g = OvScalePxFromDesign(C_OV_GLYPH_DESIGN);
    b->setIconSize(QSize(g, g));
    return b;
}

// With autoDefault off, focusing the button does not make it the one that Enter presses.
QPushButton* pushButton(QWidget* parent, const QString& caption, const QString& hint = {}) {
    auto* b = OvCaption(new QPushButton(caption, parent));
    if (!hint.isEmpty()) b->setToolTip(hint);
    b->setAutoDefault(false);
    return b;
}

QLabel* label(QWidget* parent, const QString& caption) {
    return OvCaption(new QLabel(caption, parent));
}

// An edit with a row of buttons after it.
QHBoxLayout* editRow(QWidget* edit, std::initializer_list<QWidget*> buttons) {
    // The edit gets stretch 1, so any extra width goes to it while the buttons keep their own
    // size.
    auto* row = new QHBoxLayout();
    row->setSpacing(OvScalePxFromDesign(6));
    row->addWidget(edit, 1);
    for (QWidget* b : buttons)
        row->addWidget(b);
    return row;
}

QGridLayout* formGrid() {
    auto* g = new QGridLayout();
    g->setHorizontalSpacing(OvScalePxFromDesign(12));
    g->setVerticalSpacing(OvScalePxFromDesign(8));
    // Only column 1 stretches: labels in column 0 keep their width and the fields take the rest.
    g->setColumnStretch(1, 1);
    return g;
}

} // namespace

// ---------------------------------------------------------------- construction

TFormClaveEdit::TFormClaveEdit(QWidget* parent) : TFormBaseEdit(parent) {
    // The dialog gets minimize and maximize buttons as well as close.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    OvCaption(this)->setWindowTitle(QStringLiteral("Zandor Manager — Editar clave"));
    // The client size and minimum size are given in design pixels.
    SetDesignClientSize(1060, 859);
    SetDesignMinimumSize(900, 600);

    auto* outer = new QVBoxLayout(ClientArea());
    outer->setContentsMargins(0, 0, 0, 0);
    // One scroll area holds the header and all the tabs, so a window smaller than the content
    // scrolls as a whole.
    sbMain = new QScrollArea(ClientArea());
    sbMain->setObjectName(QStringLiteral("sbMain"));
    sbMain->setWidgetResizable(true);
    sbMain->setFrameShape(QFrame::NoFrame);
    outer->addWidget(sbMain);
    auto* content = new QWidget(sbMain);
    auto* lay = new QVBoxLayout(content);
    const int m = OvScalePxFromDesign(12);
    lay->setContentsMargins(m, m, m, m);
    lay->setSpacing(OvScalePxFromDesign(10));
    pnCabecera = new QWidget(content);
    pnCabecera->setObjectName(QStringLiteral("pnCabecera"));
    // The header is built before the tabs; both are placed in the scroll area's content widget.
    BuildHeader(pnCabecera);
    lay->addWidget(pnCabecera);
    pgData = OvCaption(new QTabWidget(content));
    pgData->setObjectName(QStringLiteral("pgData"));
    lay->addWidget(pgData, 1);
    sbMain->setWidget(content);
    // Every tab's widgets, including the grids, menus and buttons connected below, exist only
    // after this call.
    BuildTabs();
    // Every tab caption stays readable; a narrow window scrolls instead.
    pgData->setUsesScrollButtons(false);

    // The title stands out; the identifier is shown, never typed.
    OvSetEditTint(edtTitulo, kTitleColor);
    // The identifier can be selected and copied but not changed.
    edtKeepassUuid->setReadOnly(true);
    ApplyReadonlyEditColor(edtKeepassUuid);

    // The password, OTP and PIN edits all start masked. Their buttons are checkable, so the
    // pressed state shows which ones are revealed.
    for (const auto& [e, b] :
         {std::pair{edtClave, btnShowClave}, std::pair{edtOtp, btnShowOtp}, std::pair{edtPin, btnShowPin}}) {
        b->setCheckable(true);
        ApplyRevealEdit(e, b, false);
    }
    connect(btnShowClave, &QToolButton::clicked, this, [this] { ToggleReveal(edtClave, btnShowClave); });
    connect(btnShowOtp, &QToolButton::clicked, this, [this] { ToggleReveal(edtOtp, btnShowOtp); });
    connect(btnShowPin, &QToolButton::clicked, this, [this] { ToggleReveal(edtPin, btnShowPin); });

    // The camera's button is offered, and enabled, only on a PC with a camera.
    const bool camera = HasWebcamDriver();
    // Visibility and enabled state both follow the camera check, made once when the form is built.
    btnOtpCamera->setVisible(camera);
    btnOtpCamera->setEnabled(camera);

    // The free text is capped at C_CLAVE_TEXTO_MAX, the same figure ApplyCaptions puts in its
    // tooltip.
    LimitMemoLength(memoTextoLibre, C_CLAVE_TEXTO_MAX);
    // A double click opens the notes editor, titled from the notes label's current text.
    EditNotesOnDoubleClick(memoNotas, [this] { return NotesSectionCaption(lblNotas->text()); });

    connect(btnLoadIcon, &QPushButton::clicked, this, &TFormClaveEdit::btnLoadIconClick);
    connect(btnClearIcon, &QPushButton::clicked, this, &TFormClaveEdit::btnClearIconClick);
    connect(btnDownloadIcon, &QPushButton::clicked, this, &TFormClaveEdit::btnDownloadIconClick);
    connect(btnOpenWeb, &QToolButton::clicked, this, &TFormClaveEdit::btnOpenWebClick);
    connect(btnGenerateKey, &QToolButton::clicked, this, &TFormClaveEdit::btnGenerateKeyClick);
    connect(btnQrClave, &QToolButton::clicked, this, &TFormClaveEdit::btnQrClaveClick);
    connect(btnQrOtp1, &QToolButton::clicked, this, &TFormClaveEdit::btnQrOtpClick);
    connect(btnOtpFromImage, &QPushButton::clicked, this, &TFormClaveEdit::btnOtpFromImageClick);
    connect(btnOtpCamera, &QPushButton::clicked, this, &TFormClaveEdit::btnOtpCameraClick);
    connect(btnShowTotp, &QPushButton::clicked, this, &TFormClaveEdit::btnShowTotpClick);
    connect(btnKeyboardDetect, &QPushButton::clicked, this, &TFormClaveEdit::btnKeyboardDetectClick);
    connect(btnKeyboardHelp, &QPushButton::clicked, this, &TFormClaveEdit::btnKeyboardHelpClick);
    connect(btnHistorial, &QPushButton::clicked, this, &TFormClaveEdit::btnHistorialClick);
    connect(btnLoadAdjunto, &QPushButton::clicked, this, &TFormClaveEdit::btnLoadAdjuntoClick);
    connect(btnClearAdjunto, &QPushButton::clicked, this, &TFormClaveEdit::btnClearAdjuntoClick);
    connect(btnSaveAdjunto, &QPushButton::clicked, this, &TFormClaveEdit::btnSaveAdjuntoClick);
    connect(btnAddScript, &QPushButton::clicked, this, &TFormClaveEdit::btnAddScriptClick);
    connect(btnClearScript, &QPushButton::clicked, this, &TFormClaveEdit::RemoveSelectedScript);
    connect(miEliminarScript, &QAction::triggered, this, &TFormClaveEdit::RemoveSelectedScript);
    // A double click on any cell edits the selected script; the cell's position is not used.
    connect(gridScripts, &QTableWidget::cellDoubleClicked, this, [this] { EditSelectedScript(); });
    connect(btnAddSecuencia, &QPushButton::clicked, this, &TFormClaveEdit::btnAddSecuenciaClick);
    connect(btnClearSecuencia, &QPushButton::clicked, this, &TFormClaveEdit::RemoveSelectedSecuencia);
    connect(miEliminarSecuencia, &QAction::triggered, this, &TFormClaveEdit::RemoveSelectedSecuencia);
    connect(gridSecuencias, &QTableWidget::cellDoubleClicked, this, [this] { EditSelectedSecuencia(); });
    // textEdited fires only for the user's typing, not for setText, so the upper-casing below does
    // not call itself again. The cursor is put back because setText moves it to the end: typing
    // "aa:b" shows "AA:B" with the cursor still after the B.
    connect(edtMac, &QLineEdit::textEdited, this, [this](const QString& t) {
        const QString up = t.toUpper();
        if (up == t) return;
        const int pos = edtMac->cursorPosition();
        edtMac->setText(up);
        edtMac->setCursorPosition(pos);
    });

    // The form's own layout opens on the Secuencia tab until a tab was stored.
    MoveConfigTabFirst();
    // The Secuencia tab stays current until FormShow applies the stored index.
    pgData->setCurrentWidget(tsSecuencia);
    // Connected after the initial selection, so that choice is never written as the stored tab.
    connect(pgData, &QTabWidget::currentChanged, this, [this] { StoreTabIndex(); });

    // The grids are filled once while the lists are still empty; LoadFromRec fills them again with
    // the record's items.
    UpdateAdjuntoUI();
    UpdateScriptsUI();
    UpdateSecuenciasUI();
    ApplyCaptions();
    // Fields() never reads this box, so its state does not reach the record; ShowFields unchecks
    // and hides it again.
    chkEnviarTab->setChecked(false);
    chkEnviarTab->hide();
}

void TFormClaveEdit::FitToContent() {
    // At least what the header and the tabs ask for, within the screen; beyond that the main
    // scroll box takes over. (Asked of the two parts: the scroll box's own layout keeps what it
    // measured while the tabs were still empty.)
    const QMargins m = sbMain->widget()->layout()->contentsMargins();
    // Example: margins 12 on each side, a header hint 700 wide, a tabs hint 900 wide and a scroll
    // bar 17 wide give max(current width, 741, 941).
    const QSize head = pnCabecera->sizeHint(), tabs = pgData->sizeHint();
    const int spacing = sbMain->widget()->layout()->spacing();
    const int scrollBar = sbMain->verticalScrollBar()->sizeHint().width();
    // The scroll bar's width is added to both the wanted width and the wanted height. The current
    // size is a floor, so the window never shrinks here.
    QSize want(std::max({width(), head.width() + m.left() + m.right() + scrollBar,
                         tabs.width() + m.left() + m.right() + scrollBar}),
               std::max(height(), head.height() + spacing + tabs.height() + m.top() + m.bottom() +
                                      pnButtons->height() + scrollBar));
    // Each dimension is capped separately at 90% of the work area: on a 1920×1040 work area, 1728
    // wide and 936 high at most.
    want = want.boundedTo(OvWindowWorkArea(this).size() * 0.9);
    resize(want);
}

TFormClaveEdit::~TFormClaveEdit() = default;

// The icon column spans the seven rows in column 0. Labels sit in column 1, and the fields in
// column 2, which takes the spare width.
void TFormClaveEdit::BuildHeader(QWidget* parent) {
    auto* grid = new QGridLayout(parent);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(OvScalePxFromDesign(12));
    grid->setVerticalSpacing(OvScalePxFromDesign(8));

    auto* iconCol = new QVBoxLayout();
    iconCol->setSpacing(OvScalePxFromDesign(6));
    imgIcon = NewIconBox(parent);
    btnLoadIcon =
        pushButton(parent, QStringLiteral("Cargar icono"), QStringLiteral("Leer icono de un fichero"));
    btnClearIcon = pushButton(parent, QStringLiteral("Elminar icono"));
    btnDownloadIcon =
        pushButton(parent, QStringLiteral("Internet"), QStringLiteral("Leer icono desde internet"));
    btnLoadIcon->setObjectName(QStringLiteral("btnLoadIcon"));
    btnClearIcon->setObjectName(QStringLiteral("btnClearIcon"));
    btnDownloadIcon->setObjectName(QStringLiteral("btnDownloadIcon"));
    iconCol->addWidget(imgIcon, 0, Qt::AlignHCenter);
    for (QPushButton* b : {btnLoadIcon, btnClearIcon, btnDownloadIcon})
        iconCol->addWidget(b);
    iconCol->addStretch(1);
    grid->addLayout(iconCol, 0, 0, 7, 1);

    lblGrupo = label(parent, QStringLiteral("&Grupo"));
    lblGrupo->setToolTip(QStringLiteral("Grupo donde se guardará la clave"));
    cboGrupo = OvCaption(new QComboBox(parent));
    cboGrupo->setObjectName(QStringLiteral("cboGrupo"));
    // The group combo's width comes from at least 20 characters, not from its longest group path.
    cboGrupo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cboGrupo->setMinimumContentsLength(20);
    lblTitulo = label(parent, QStringLiteral("&Titulo"));
    edtTitulo = OvCaption(new QLineEdit(parent));
    edtTitulo->setObjectName(QStringLiteral("edtTitulo"));
    edtTitulo->setToolTip(QStringLiteral("Título"));
    lblUsuario = label(parent, QStringLiteral("&Usuario"));
    edtUsuario = OvCaption(new QLineEdit(parent));
    edtUsuario->setObjectName(QStringLiteral("edtUsuario"));
    edtUsuario->setToolTip(QStringLiteral("Usuario"));
    // "Clave" is also a key entry: here it is the password.
    lblUsuario1 = OvCaptionCtx("contraseña", label(parent, QStringLiteral(OV_TRC("contraseña", "C&lave"))));
    edtClave = OvCaptionCtx("contraseña", new QLineEdit(parent));
    edtClave->setObjectName(QStringLiteral("edtClave"));
    edtClave->setToolTip(QStringLiteral(OV_TRC("contraseña", "Clave")));
    btnShowClave = speedButton(parent, QStringLiteral("Mostrar"));
    btnQrClave = speedButton(parent, QStringLiteral("Mostrar QR"));
    btnQrClave->setIcon(EditorGlyph(egQr));
    btnGenerateKey = speedButton(parent, QStringLiteral("Generar clave"));
    btnGenerateKey->setIcon(EditorGlyph(egGenerate));
    // Marked for the catalogues by hand: a caption without small letters is not taken as a text.
    lblUrl = label(parent, QString::fromUtf8(QT_TR_NOOP("U&RL")));
    edtUrl = OvCaption(new QLineEdit(parent));
    edtUrl->setObjectName(QStringLiteral("edtUrl"));
    edtUrl->setToolTip(QStringLiteral("URL"));
    btnOpenWeb = speedButton(parent, QStringLiteral("Abrir página web"));
    btnOpenWeb->setIcon(EditorGlyph(egWeb));
    chkDesactivada = OvCaption(new QCheckBox(QStringLiteral("Desactivada"), parent));
    lblNotas = label(parent, QStringLiteral("&Notas"));
    memoNotas = new QPlainTextEdit(parent);
    memoNotas->setObjectName(QStringLiteral("memoNotas"));
    memoNotas->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    memoNotas->setTabChangesFocus(true);
    // The notes memo has a fixed height; longer notes scroll inside it.
    memoNotas->setFixedHeight(OvScalePxFromDesign(96));

    // Each pair makes the label's & mnemonic move the focus to its field.
    const std::pair<QLabel*, QWidget*> buddies[] = {{lblGrupo, cboGrupo},     {lblTitulo, edtTitulo},
                                                    {lblUsuario, edtUsuario}, {lblUsuario1, edtClave},
                                                    {lblUrl, edtUrl},         {lblNotas, memoNotas}};
    for (const auto& [l, w] : buddies)
        l->setBuddy(w);

    grid->addWidget(lblGrupo, 0, 1);
    grid->addWidget(cboGrupo, 0, 2);
    grid->addWidget(lblTitulo, 1, 1);
    grid->addWidget(edtTitulo, 1, 2);
    grid->addWidget(lblUsuario, 2, 1);
    grid->addWidget(edtUsuario, 2, 2);
    grid->addWidget(lblUsuario1, 3, 1);
    // The password row holds reveal, QR and generate after the edit, in that order.
    grid->addLayout(editRow(edtClave, {btnShowClave, btnQrClave, btnGenerateKey}), 3, 2);
    grid->addWidget(lblUrl, 4, 1);
    grid->addLayout(editRow(edtUrl, {btnOpenWeb}), 4, 2);
    grid->addWidget(chkDesactivada, 5, 2);
    grid->addWidget(lblNotas, 6, 1, Qt::AlignTop);
    grid->addWidget(memoNotas, 6, 2);
    grid->setColumnStretch(2, 1);
}

void TFormClaveEdit::BuildTabs() {
    // Builds each tab page and stores it through the reference into the member pointer, so the
    // tabs exist before their contents are built.
    auto addTab = [this](QWidget*& tab, const char* name, const QString& caption) {
        tab = new QWidget(pgData);
        tab->setObjectName(QString::fromLatin1(name));
        pgData->addTab(tab, caption);
    };
    // The designed order; the Configuración tab is moved to the front afterwards.
    addTab(tsotp, "tsotp", QStringLiteral("TOT&P (Google authenticator)"));
    addTab(tsScript, "tsScript", QStringLiteral("&Script (Comandos)"));
    addTab(tsSecuencia, "tsSecuencia", QStringLiteral("S&ecuencia"));
    addTab(tsTexto, "tsTexto", QStringLiteral("Te&xto libre"));
    addTab(tsAdjunto, "tsAdjunto", QStringLiteral("Ad&juntos"));
    // Configuración is added last; MoveConfigTabFirst later puts it in front.
    addTab(tsConfig, "tsConfig", QStringLiteral("C&onfiguración"));

    BuildConfigTab();
    BuildOtpTab();

    btnAddScript = pushButton(tsScript, QStringLiteral("Añad&ir"));
    btnClearScript = pushButton(tsScript, QStringLiteral("Eli&minar"));
    // BuildListTab creates the grid and stores it through its reference parameter. gridScripts is
    // valid only after this call, which is why the calls below it come after.
    BuildListTab(tsScript, gridScripts,
                 {QStringLiteral("Descripción"), QStringLiteral("Paso a paso"), QStringLiteral("Notas")},
                 {btnAddScript, btnClearScript});
    gridScripts->setObjectName(QStringLiteral("gridScripts"));
    // Each context menu is parented to its grid, so Qt deletes it with the grid.
    pmScripts = new QMenu(gridScripts);
    miEliminarScript = OvCaption(pmScripts->addAction(QStringLiteral("Eliminar")));

    btnAddSecuencia = pushButton(tsSecuencia, QStringLiteral("Añad&ir"));
    btnClearSecuencia = pushButton(tsSecuencia, QStringLiteral("Eli&minar"));
    BuildListTab(tsSecuencia, gridSecuencias,
                 {QStringLiteral("Descripción"), QStringLiteral("Pasos"), QStringLiteral("Notas")},
                 {btnAddSecuencia, btnClearSecuencia});
    gridSecuencias->setObjectName(QStringLiteral("gridSecuencias"));
    pmSecuencias = new QMenu(gridSecuencias);
    miEliminarSecuencia = OvCaption(pmSecuencias->addAction(QStringLiteral("Eliminar")));

    // Plain variables, not structured bindings: lambdas capture them on every compiler.
    for (const auto& gridMenu :
         {std::pair{gridScripts, pmScripts}, std::pair{gridSecuencias, pmSecuencias}}) {
        QTableWidget* grid = gridMenu.first;
        QMenu* menu = gridMenu.second;
        grid->setContextMenuPolicy(Qt::CustomContextMenu);
        // The lambda captures grid and menu by value from the loop variables. A right click on a
        // row selects that row first, so Eliminar acts on the clicked row. A click below the last
        // row keeps the old selection and still shows the menu.
        connect(grid, &QTableWidget::customContextMenuRequested, this, [grid, menu](const QPoint& pos) {
            const int row = grid->rowAt(pos.y());
            if (row >= 0) SelectEditorGridRow(grid, row);
            menu->popup(grid->viewport()->mapToGlobal(pos));
        });
    }

    auto* textLay = new QVBoxLayout(tsTexto);
    const int b = OvScalePxFromDesign(5);
    textLay->setContentsMargins(b, b, b, b);
    // The free text memo fills the whole tab; Tab moves the focus out of it instead of inserting a
    // tab.
    memoTextoLibre = OvCaption(new QPlainTextEdit(tsTexto));
    memoTextoLibre->setObjectName(QStringLiteral("memoTextoLibre"));
    memoTextoLibre->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    memoTextoLibre->setTabChangesFocus(true);
    textLay->addWidget(memoTextoLibre);

    btnLoadAdjunto = pushButton(tsAdjunto, QStringLiteral("Añad&ir"));
    btnClearAdjunto = pushButton(tsAdjunto, QStringLiteral("Eli&minar"));
    btnSaveAdjunto = pushButton(tsAdjunto, QStringLiteral("Guardar a &disco"));
    BuildListTab(tsAdjunto, gridAdjuntos, {QStringLiteral("Nombre"), QStringLiteral("Tamaño")},
                 {btnLoadAdjunto, btnClearAdjunto, btnSaveAdjunto});
    gridAdjuntos->setObjectName(QStringLiteral("gridAdjuntos"));

    // The name, the notes and the steps take the room left by the other columns.
    FitEditorGridColumns(gridAdjuntos, {0, 260}, 0);
    // In each call the zero width and the last argument point to the same column: 0 (Nombre) in
    // attachments, 2 (Notas) in scripts, 1 (Pasos) in sequences.
    FitEditorGridColumns(gridScripts, {340, 150, 0}, 2);
    FitEditorGridColumns(gridSecuencias, {300, 0, 240}, 1);
}

// Puts a bar of buttons above a new grid, creates the grid into the caller's pointer and gives the
// grid the tab's remaining height.
void TFormClaveEdit::BuildListTab(QWidget* tab, QTableWidget*& grid, const QStringList& headers,
                                  QList<QPushButton*> buttons) {
    auto* lay = new QVBoxLayout(tab);
    const int m = OvScalePxFromDesign(8);
    lay->setContentsMargins(m, m, m, m);
    lay->setSpacing(OvScalePxFromDesign(8));
    auto* bar = new QHBoxLayout();
    bar->setSpacing(OvScalePxFromDesign(8));
    for (QPushButton* b : buttons)
        bar->addWidget(b);
    bar->addStretch(1);
    lay->addLayout(bar);
    grid = new QTableWidget(tab);
    SetupEditorGrid(grid, headers, 28);
    StyleOveltaGrid(grid);
    lay->addWidget(grid, 1);
    // The buttons come first in the tab's focus order, as they are laid out.
    QWidget* prev = buttons.isEmpty() ? nullptr : buttons.last();
    // With no buttons, the grid keeps its default place in the focus order.
    if (prev) setTabOrder(prev, grid);
}

void TFormClaveEdit::BuildConfigTab() {
    QWidget* t = tsConfig;
    auto* outer = new QVBoxLayout(t);
    const int m = OvScalePxFromDesign(12);
    outer->setContentsMargins(m, m, m, m);
    // The fields stand in a two-column grid at the top; the stretch below keeps them from
    // spreading down the tab.
    QGridLayout* g = formGrid();
    outer->addLayout(g);
    outer->addStretch(1);

    lblMac = label(t, QStringLiteral("&MAC dispositivo Zandor autorizado"));
    lblMac->setWordWrap(true);
    edtMac = OvCaption(new QLineEdit(t));
    edtMac->setObjectName(QStringLiteral("edtMac"));
    lblPin = label(t, QStringLiteral("PIN antes de enviar &Zandor"));
    edtPin = OvCaption(new QLineEdit(t));
    edtPin->setObjectName(QStringLiteral("edtPin"));
    edtPin->setToolTip(QStringLiteral("PIN para poder utilizar el dispositivo Zandor"));
    btnShowPin = speedButton(t, QStringLiteral("Mostrar"));
    chkRequiereBiometria =
        OvCaption(new QCheckBox(QStringLiteral("Confirmar biometría antes de enviar Zandor"), t));
    chkEnter = OvCaption(new QCheckBox(QStringLiteral("Enviar tecla Enter tras envío a Zandor"), t));
    chkOcultarClave = OvCaption(new QCheckBox(QStringLiteral("Ocultar clave"), t));
    chkFavorito = OvCaption(new QCheckBox(QStringLiteral("Mostrar en favoritos (móvil)"), t));
    chkFavorito->setToolTip(QStringLiteral("Muestra el registro en los favoritos de movilidad"));
    chkEnviarTab = OvCaption(new QCheckBox(QStringLiteral("Enviar Tab tras usuario (login Windows)"), t));
    lblKeyboardLayout = label(t, QStringLiteral("Teclado PC (&HID)"));
    cboKeyboardLayout = OvCaption(new QComboBox(t));
    cboKeyboardLayout->setObjectName(QStringLiteral("cboKeyboardLayout"));
    btnKeyboardHelp = pushButton(t, QStringLiteral("Ayuda"));
    btnKeyboardHelp->setObjectName(QStringLiteral("btnKeyboardHelp"));
    btnKeyboardDetect = pushButton(t, QStringLiteral("&Detectar teclado"),
                                   QStringLiteral("Detectar distribución del teclado"));
    lblCaducidad = label(t, QStringLiteral("&Fecha de caducidad"));
    edtCaducidad = new TDateEditBlank(t);
    edtCaducidad->setObjectName(QStringLiteral("edtCaducidad"));
    OvCaption(edtCaducidad->Edit())->setToolTip(QStringLiteral("Fecha de caducidad de la clave"));
    edtCaducidad->Edit()->setMaximumWidth(OvScalePxFromDesign(260));
    lblUltimoCambio1 = label(t, QStringLiteral("Último cambio:"));
    lblUltimoCambio = OvCaption(new QLabel(t));
    lblUltimoCambio->setToolTip(QStringLiteral("Último cambio realizado"));
    lblUltimoCambio->setTextFormat(Qt::PlainText);
    btnHistorial = pushButton(t, QStringLiteral("H&istorial de cambios"));
    lblKeepassUuid = label(t, QStringLiteral("ID"));
    lblKeepassUuid->setObjectName(QStringLiteral("lblKeepassUuid"));
    edtKeepassUuid = OvCaption(new QLineEdit(t));
    edtKeepassUuid->setObjectName(QStringLiteral("edtKeepassUuid"));
    edtKeepassUuid->setToolTip(QStringLiteral(
        "Identificador estable (KeePass UUID o generado al crear/abrir). No se emite al móvil."));

    for (auto [l, w] : {std::pair<QLabel*, QWidget*>{lblMac, edtMac},
                        {lblPin, edtPin},
                        {lblKeyboardLayout, cboKeyboardLayout},
                        {lblCaducidad, edtCaducidad->Edit()},
                        {lblKeepassUuid, edtKeepassUuid}})
        l->setBuddy(w);

    // Each row's last widget advances r, so a row inserted anywhere pushes the ones below it down
    // without renumbering.
    int r = 0;
    g->addWidget(lblMac, r, 0);
    g->addWidget(edtMac, r++, 1);
    g->addWidget(lblPin, r, 0);
    g->addLayout(editRow(edtPin, {btnShowPin}), r++, 1);
    // Each check box spans both columns; the hidden chkEnviarTab still takes a grid row.
    for (QCheckBox* c : {chkRequiereBiometria, chkEnter, chkOcultarClave, chkFavorito, chkEnviarTab})
        g->addWidget(c, r++, 0, 1, 2);
    g->addWidget(lblKeyboardLayout, r, 0);
    g->addLayout(editRow(cboKeyboardLayout, {btnKeyboardHelp, btnKeyboardDetect}), r++, 1);
    g->addWidget(lblCaducidad, r, 0);
    auto* dateRow = new QHBoxLayout();
    dateRow->addWidget(edtCaducidad);
    dateRow->addStretch(1);
    // The date editor keeps its own width; the stretch after it takes the rest of the row.
    g->addLayout(dateRow, r++, 1);
    g->addWidget(lblUltimoCambio1, r, 0);
    auto* changeRow = new QHBoxLayout();
    changeRow->addWidget(lblUltimoCambio);
    changeRow->addSpacing(OvScalePxFromDesign(20));
    changeRow->addWidget(btnHistorial);
    changeRow->addStretch(1);
    g->addLayout(changeRow, r++, 1);
    g->addWidget(lblKeepassUuid, r, 0);
    g->addWidget(edtKeepassUuid, r++, 1);
    // The MAC label wraps rather than widening the column.
    g->setColumnMinimumWidth(0, OvScalePxFromDesign(300));
    // The label is capped at 340 design pixels on top of the 300-pixel column minimum, so its long
    // caption wraps.
    lblMac->setMaximumWidth(OvScalePxFromDesign(340));
}

void TFormClaveEdit::BuildOtpTab() {
    auto* outer = new QVBoxLayout(tsotp);
    outer->setContentsMargins(0, 0, 0, 0);
    // The OTP tab has its own scroll area inside the page, besides the form's main one.
    auto* scroll = new QScrollArea(tsotp);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* t = new QWidget(scroll);
    auto* lay = new QVBoxLayout(t);
    const int m = OvScalePxFromDesign(12);
    lay->setContentsMargins(m, m, m, m);
    QGridLayout* g = formGrid();
    lay->addLayout(g);
    lay->addStretch(1);
    scroll->setWidget(t);

    lblOtp1 = label(t, QStringLiteral("Cla&ve OTP"));
    edtOtp = OvCaption(new QLineEdit(t));
    edtOtp->setObjectName(QStringLiteral("edtOtp"));
    edtOtp->setToolTip(QStringLiteral("Clave OTP"));
    btnShowOtp = speedButton(t, QStringLiteral("Mostrar"));
    btnQrOtp1 = speedButton(t, QStringLiteral("Mostrar QR"));
    btnQrOtp1->setIcon(EditorGlyph(egQr));
    lblOtpDesc1 = label(t, QStringLiteral("&Descripción OTP"));
    edtOtpDesc = OvCaption(new QLineEdit(t));
    edtOtpDesc->setObjectName(QStringLiteral("edtOtpDesc"));
    edtOtpDesc->setToolTip(QStringLiteral("Descripción OTP"));
    lblOtpDesc2 = label(t, QStringLiteral("Obtener OTP"));
    btnOtpFromImage =
        pushButton(t, QStringLiteral("Desde i&magen"), QStringLiteral("Obtener desde una imagen"));
    btnOtpCamera =
        pushButton(t, QStringLiteral("Leer &QR con cámara"), QStringLiteral("Leer el QR con la cámara"));
    btnShowTotp = pushButton(t, QStringLiteral("Ver cód&igo OTP"), QStringLiteral("Mostrar el código OTP"));
    lblOtp1->setBuddy(edtOtp);
    lblOtpDesc1->setBuddy(edtOtpDesc);

    g->addWidget(lblOtp1, 0, 0);
    // The OTP secret row has reveal and QR buttons, like the password row.
    g->addLayout(editRow(edtOtp, {btnShowOtp, btnQrOtp1}), 0, 1);
    g->addWidget(lblOtpDesc1, 1, 0);
    g->addWidget(edtOtpDesc, 1, 1);
    g->addWidget(lblOtpDesc2, 2, 0);
    auto* row = new QHBoxLayout();
    row->setSpacing(OvScalePxFromDesign(8));
    row->addWidget(btnOtpFromImage);
    row->addWidget(btnOtpCamera);
    row->addWidget(btnShowTotp);
    row->addStretch(1);
    // The three ways to obtain or show the code share one row, left-aligned by the stretch.
    g->addLayout(row, 2, 1);
}

// ---------------------------------------------------------------- captions

void TFormClaveEdit::ApplyCaptions() {
    // Re-sets every text built at runtime or formatted with a number, so calling this again after
    // a language change leaves no text in the old language.
    lblGrupo->setText(TranslateTR(QStringLiteral("&Grupo")));
    cboGrupo->setToolTip(TranslateTR(QStringLiteral("Ruta del grupo donde se grabará el registro")));
    cboKeyboardLayout->setToolTip(TranslateTR(
        QStringLiteral("Debe coincidir con el idioma de teclado del PC donde está enchufado el dongle.")));
    memoTextoLibre->setToolTip(
        FormatTR(QStringLiteral("Texto para volcar al PC por HID (máx. %d caracteres). No va en CRED QR."),
                 C_CLAVE_TEXTO_MAX));
    chkRequiereBiometria->setToolTip(TranslateTR(
        QStringLiteral("Si está activo, Zandor pide biometría (o clave de acceso) antes de enviar por el "
                       "dongle. Se exporta en DEPLOY como requiereBiometria.")));
    chkOcultarClave->setToolTip(TranslateTR(QStringLiteral(
        "Si está activo, Zandor oculta la clave en la ficha. Se exporta en DEPLOY como noVisibleClave.")));
    chkDesactivada->setToolTip(TranslateTR(QStringLiteral(
        "Si está activo, la clave no se incluye al emitir el paquete .zandor al móvil emparejado. "
        "Sirve para conservar claves anuladas sin enviarlas al dispositivo.")));
    chkEnter->setText(TranslateTR(QStringLiteral("Enviar tecla Enter tras envío a Zandor")));
    chkEnter->setToolTip(
        TranslateTR(QStringLiteral("Añade Enter tras el envío de usuario, clave u OTP al dongle.")));
    lblMac->setToolTip(TranslateTR(QStringLiteral(
        "Una sola MAC: el dongle al que va esta clave. Vacío = el usuario elige al enviar. Siempre "
        "dentro de la lista blanca «Dongles permitidos» de la ficha del dispositivo.")));
    edtMac->setToolTip(TranslateTR(
        QStringLiteral("Una MAC (AA:BB:CC:DD:EE:FF). Vacío = selector al enviar. No es la lista blanca de la "
                       "empresa (esa está en la ficha del dispositivo).")));

    // The list tabs.
    btnLoadAdjunto->setText(TranslateTR(QStringLiteral("Añad&ir")));
    // Integer division gives whole kilobytes: 262144 bytes shows as 256 KB, and a limit that is
    // not a multiple of 1024 is rounded down.
    btnLoadAdjunto->setToolTip(FormatTR(QStringLiteral("Añade un fichero adjunto (máx. %d KB cada uno)."),
                                        C_CLAVE_ADJUNTO_MAX / 1024));
    btnClearAdjunto->setText(TranslateTR(QStringLiteral("Eli&minar")));
    btnClearAdjunto->setToolTip(
        TranslateTR(QStringLiteral("Quita el fichero adjunto seleccionado (no borra el fichero en disco).")));
    btnSaveAdjunto->setText(TranslateTR(QStringLiteral("Guardar a &disco")));
    btnSaveAdjunto->setToolTip(
        TranslateTR(QStringLiteral("Guarda el fichero adjunto seleccionado en disco.")));
    gridScripts->setToolTip(FormatTR(
        QStringLiteral("Scripts de tipado HID (máx. %d caracteres cada uno). Todos se exportan en DEPLOY; "
                       "el primero también en columnas legacy. Doble clic o Intro para editar."),
        C_CLAVE_TEXTO_MAX));
    btnAddScript->setText(TranslateTR(QStringLiteral("Añad&ir")));
    btnAddScript->setToolTip(TranslateTR(QStringLiteral("Añade un script a esta clave.")));
    btnClearScript->setText(TranslateTR(QStringLiteral("Eli&minar")));
    miEliminarScript->setText(TranslateTR(QStringLiteral("Eliminar")));
    btnClearScript->setToolTip(TranslateTR(QStringLiteral("Quita el script seleccionado.")));
    miEliminarScript->setToolTip(btnClearScript->toolTip());
    gridSecuencias->setToolTip(TranslateTR(QStringLiteral(
        "Secuencias de login multi-paso (teclas, delays, enviar usuario/clave/OTP…). Se exportan "
        "en DEPLOY. Doble clic o Intro para editar.")));
    btnAddSecuencia->setText(TranslateTR(QStringLiteral("Añad&ir")));
    btnAddSecuencia->setToolTip(TranslateTR(QStringLiteral("Añade una secuencia a esta clave.")));
    btnClearSecuencia->setText(TranslateTR(QStringLiteral("Eli&minar")));
    miEliminarSecuencia->setText(TranslateTR(QStringLiteral("Eliminar")));
    btnClearSecuencia->setToolTip(TranslateTR(QStringLiteral("Quita la secuencia seleccionada.")));
    miEliminarSecuencia->setToolTip(btnClearSecuencia->toolTip());

    // The keyboard combo in the language now in force, keeping its row.
    const int row = std::max(cboKeyboardLayout->currentIndex(), 0);
    {
        // The rebuild happens with signals blocked, so clearing and refilling the combo does not
        // count as a change. A missing selection (-1) becomes row 0.
        const QSignalBlocker block(cboKeyboardLayout);
        cboKeyboardLayout->clear();
        // One row per layout index, in the order KbLayoutCodeAt reads them back.
        for (int i = 0; i < C_KB_LAYOUT_COUNT; ++i)
            cboKeyboardLayout->addItem(KeyboardLayoutItemText(i));
        cboKeyboardLayout->setCurrentIndex(row);
    }
    // The grid layouts are loaded here, after the grids exist, and again on each retranslation.
    LoadGridLayout(QString::fromLatin1(kFormStore), QStringLiteral("gridScripts"), gridScripts);
    LoadGridLayout(QString::fromLatin1(kFormStore), QStringLiteral("gridSecuencias"), gridSecuencias);
}

// ---------------------------------------------------------------- loading and collecting

void TFormClaveEdit::LoadFromRec(const TClaveRec& rec, bool isNew) {
    // FData.Load comes first; the combo, fields, lists and icon are all shown from what it keeps.
    FIsNew = isNew;
    const TClaveEditFields f = FData.Load(rec, isNew);
    // FillGrupoCombo also sets FData.GrupoId when the record's group is found in the list.
    FillGrupoCombo(rec.GrupoId);
    setWindowTitle(TranslateTR(isNew ? QStringLiteral("Zandor Manager — Nueva clave")
                                     : QStringLiteral("Zandor Manager — Editar clave")));
    ShowFields(f);
    SetLoadedLineText(edtKeepassUuid, FData.KeepassUuid);
    edtKeepassUuid->setCursorPosition(0);
    // The last-change label shows the record's UpdatedAt, formatted and then translated.
    lblUltimoCambio->setText(TranslateTR(FormatFechaHoraMs(rec.UpdatedAt)));
    // History is offered only for stored records, with an id of 1 or more.
    btnHistorial->setEnabled(!isNew && rec.Id >= 1);
    UpdateAdjuntoUI();
    UpdateScriptsUI();
    UpdateSecuenciasUI();
    LoadIconToImage();
    // Taken last, so everything loaded above counts as unchanged.
    TakeSnapshot();
}

void TFormClaveEdit::ShowFields(const TClaveEditFields& f) {
    SetLoadedLineText(edtTitulo, f.Titulo);
    SetLoadedLineText(edtUsuario, f.Usuario);
    SetLoadedLineText(edtClave, f.Clave);
    SetLoadedLineText(edtOtp, f.Otp);
    SetLoadedLineText(edtOtpDesc, f.OtpDesc);
    SetLoadedLineText(edtUrl, f.Url);
    SetLoadedLineText(edtPin, f.Pin);
    // The MAC is shown upper-cased, matching the upper-casing applied while the user types.
    SetLoadedLineText(edtMac, f.Mac.toUpper());
    memoNotas->setPlainText(f.Notas);
    memoTextoLibre->setPlainText(f.TextoLibre);
    // The memos keep line breaks their own way: compare with what they show, not the record.
    FNotasLoaded = f.Notas;
    // FNotasShown holds what the memo returns right after loading; Fields() gives it to
    // MemoTextForRecord together with the loaded text.
    FNotasShown = memoNotas->toPlainText();
    FTextoLoaded = f.TextoLibre;
    FTextoShown = memoTextoLibre->toPlainText();
    chkDesactivada->setChecked(f.Desactivada);
    chkEnter->setChecked(f.EnviarEnter);
    chkFavorito->setChecked(f.Favorito);
    chkRequiereBiometria->setChecked(f.RequiereBiometria);
    chkOcultarClave->setChecked(f.OcultarClave);
    chkEnviarTab->setChecked(false);
    chkEnviarTab->hide();
    SelectKeyboardLayout(f.KeyboardLayout);
    edtCaducidad->setText(f.Caducidad);
    // expiry starts at 0, and the parse result and err are not checked: text that fails to parse
    // is coloured from whatever value expiry is left with.
    qint64 expiry = 0;
    QString err;
    CaducidadFromText(f.Caducidad, expiry, err);
    ApplyCaducidadColor(expiry);
}

void TFormClaveEdit::ApplyCaducidadColor(qint64 expiry) {
    // Red for an expired date; otherwise an empty QColor is passed.
    edtCaducidad->SetTextColor(IsFechaCaducada(expiry) ? QColor(Qt::red) : QColor());
}

TClaveEditFields TFormClaveEdit::Fields() const {
    TClaveEditFields f;
    // The group comes from the combo when its row is valid, otherwise from FData.GrupoId.
    f.GrupoId = SelectedGrupoIdFromCombo();
    f.Titulo = edtTitulo->text();
    f.Usuario = edtUsuario->text();
    f.Clave = edtClave->text();
    f.Otp = edtOtp->text();
    f.OtpDesc = edtOtpDesc->text();
    f.Url = edtUrl->text();
    f.Pin = edtPin->text();
    // Both memos go through MemoTextForRecord with what they showed at load and the loaded text.
    f.Notas = MemoTextForRecord(memoNotas->toPlainText(), FNotasShown, FNotasLoaded);
    f.TextoLibre = MemoTextForRecord(memoTextoLibre->toPlainText(), FTextoShown, FTextoLoaded);
    f.Mac = edtMac->text();
    f.KeyboardLayout = SelectedKeyboardLayout();
    f.Caducidad = edtCaducidad->text();
    f.Desactivada = chkDesactivada->isChecked();
    f.EnviarEnter = chkEnter->isChecked();
    f.Favorito = chkFavorito->isChecked();
    f.RequiereBiometria = chkRequiereBiometria->isChecked();
    f.OcultarClave = chkOcultarClave->isChecked();
    return f;
}

// Shows back any OTP, OTP description or title that differs from the edits after FData has seen f.
// Only differing edits are set, so unchanged ones keep their cursor and undo history.
void TFormClaveEdit::ShowOtpNormalization(const TClaveEditFields& f) {
    if (edtOtp->text() != f.Otp) edtOtp->setText(f.Otp);
    if (edtOtpDesc->text() != f.OtpDesc) edtOtpDesc->setText(f.OtpDesc);
    if (edtTitulo->text() != f.Titulo) edtTitulo->setText(f.Titulo);
}

bool TFormClaveEdit::Collect(TClaveRec& rec, QString& err) {
    TClaveEditFields f = Fields();
    const bool ok = FData.Collect(f, rec, err);
    // The values are shown back even when collecting failed, so the user sees what FData made of
    // the input.
    ShowOtpNormalization(f);
    return ok;
}

void TFormClaveEdit::Validar() {
    // The base form's checks run first, then FData adds its own to the same Validaciones() list.
    TFormBaseEdit::Validar();
    TClaveEditFields f = Fields();
    FData.Validate(f, *Validaciones());
    ShowOtpNormalization(f);
}

// Returns whatever FData.Values gives for the current widget values.
QVariantList TFormClaveEdit::EditorValues() const {
    return FData.Values(Fields());
}

void TFormClaveEdit::btAceptarClick() {
    // Cleared first, so any failure below leaves the dialog open.
    SetModalResult(mrNone);
    if (!ExecuteAcceptValidation()) return;
    // Whatever fails from here on keeps the form open with everything as typed.
    TClaveRec rec;
    QString err;
    // Nothing is saved when collecting fails; the error is shown translated.
    if (!Collect(rec, err)) {
        MostrarErrorValidacion(this, TranslateTR(err));
        return;
    }
    // An empty FSaveProc, as the overload without a save passes, skips writing: the record is only
    // collected.
    if (FSaveProc && !FSaveProc(rec, err)) {
        MostrarErrorValidacion(this, TranslateTR(err));
        // A failed write that left the vault closed: nothing can be saved here any more.
        if (!Vault.IsOpen()) done(mrCancel);
        return;
    }
    // Collected() returns this copy after the modal run ends with OK.
    FCollected = rec;
    SetModalResult(mrOk);
}

// ---------------------------------------------------------------- combos

void TFormClaveEdit::FillGrupoCombo(qint64 selectedId) {
    // The group items are built anew from the vault on each fill. Signals are blocked while the
    // combo is rebuilt.
    FGrupoItems = BuildGrupoComboItems(Vault, 0);
    const QSignalBlocker block(cboGrupo);
    cboGrupo->clear();
    for (const TGrupoComboItem& it : FGrupoItems)
        cboGrupo->addItem(it.Path);
    const int idx = GrupoComboIndexOf(FGrupoItems, selectedId);
    cboGrupo->setCurrentIndex(idx);
    // A group that is not found gives -1, which leaves the combo without a selection and
    // FData.GrupoId as loaded.
    if (idx >= 0) FData.GrupoId = FGrupoItems[idx].Id;
}

qint64 TFormClaveEdit::SelectedGrupoIdFromCombo() const {
    const int idx = cboGrupo->currentIndex();
    // An out-of-range or missing selection falls back to FData.GrupoId.
    return idx >= 0 && idx < FGrupoItems.size() ? FGrupoItems[idx].Id : FData.GrupoId;
}

void TFormClaveEdit::SelectKeyboardLayout(const QString& code) {
    cboKeyboardLayout->setCurrentIndex(SelectKeyboardLayoutIndex(code));
}

// Maps the combo row back to a layout code through KbLayoutCodeAt.
QString TFormClaveEdit::SelectedKeyboardLayout() const {
    return KbLayoutCodeAt(cboKeyboardLayout->currentIndex());
}

// ---------------------------------------------------------------- tabs and closing

void TFormClaveEdit::MoveConfigTabFirst() {
    // Signals are blocked so the move does not store a tab index. If the tab is already first
    // (index 0) or missing (-1), nothing moves, so the second call from FormShow does nothing.
    const QSignalBlocker block(pgData);
    const int at = pgData->indexOf(tsConfig);
    if (at > 0) pgData->tabBar()->moveTab(at, 0);
}

// An index of -1 (no tabs) is never stored.
void TFormClaveEdit::StoreTabIndex() {
    if (pgData->currentIndex() >= 0)
        Persistencia()->SaveDataInteger(QString::fromLatin1(kTabIndexTag), pgData->currentIndex());
}

void TFormClaveEdit::FormShow() {
    // The window is sized to its content only when no bounds were stored for the form.
    if (!Persistencia()->HasSavedFormBounds()) FitToContent();
    const qint64 stored = Persistencia()->ReadDataInteger(QString::fromLatin1(kTabIndexTag), -1);
    // The move comes before the stored index is applied, because indexes are stored in the moved
    // order: a stored 2 selects the third tab as shown.
    MoveConfigTabFirst();
    {
        const QSignalBlocker block(pgData);
        // A stored index outside the current tab count is ignored, keeping the Secuencia tab
        // chosen at construction. Signals are blocked so restoring does not write the index again.
        if (stored >= 0 && stored < pgData->count())
            pgData->setCurrentIndex(int(stored));
        else if (pgData->currentIndex() < 0)
            pgData->setCurrentWidget(tsConfig);
    }
    // Focus always starts on the title, whatever tab is shown.
    edtTitulo->setFocus();
}

// The tab index and both grid layouts are stored before the base class closes the form.
void TFormClaveEdit::DoClose() {
    StoreTabIndex();
    SaveGridLayout(QString::fromLatin1(kFormStore), QStringLiteral("gridScripts"), gridScripts);
    SaveGridLayout(QString::fromLatin1(kFormStore), QStringLiteral("gridSecuencias"), gridSecuencias);
    TFormBaseEdit::DoClose();
}

bool TFormClaveEdit::FormKeyDown(QKeyEvent* e) {
    // The keypad modifier is dropped, so the keypad's Enter counts as plain Enter. Any other
    // modifier passes the key on.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    QWidget* fw = focusWidget();
    if (mods == Qt::NoModifier && (fw == gridScripts || fw == gridSecuencias)) {
        const bool scripts = fw == gridScripts;
        const int key = e->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        const int sel = scripts ? SelectedScriptIndex() : SelectedSecuenciaIndex();
        // Enter edits the selected item in either grid; Space edits only in the scripts grid.
        if (sel >= 0 && (enter || (scripts && key == Qt::Key_Space))) {
            scripts ? EditSelectedScript() : EditSelectedSecuencia();
            return true;
        }
        // Delete removes the selected item after the usual confirmation. With nothing selected,
        // every key passes on to the base class.
        if (sel >= 0 && key == Qt::Key_Delete) {
            scripts ? RemoveSelectedScript() : RemoveSelectedSecuencia();
            return true;
        }
    }
    return TFormBaseEdit::FormKeyDown(e);
}

// ---------------------------------------------------------------- lists

void TFormClaveEdit::FillGrid(QTableWidget* grid, const QList<QStringList>& rows, int selectRow) {
    // Signals and repainting are off while cells are rewritten. The row count is set to the list
    // size, so rows of removed items disappear.
    const QSignalBlocker block(grid);
    grid->setUpdatesEnabled(false);
    grid->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            SetEditorGridCell(grid, r, c, rows[r][c]);
    grid->setUpdatesEnabled(true);
    // A negative selectRow leaves the selection alone.
    if (selectRow >= 0) SelectEditorGridRow(grid, selectRow);
}

namespace {
// Runs an item's own editor; accepted, the item goes into the list (at the end when new). Its
// index, or -1 when the editor was cancelled.
template <class Rec> int runEditor(bool (*editor)(Rec&, bool), std::vector<Rec>& list, int index, Rec rec) {
    // rec is a copy taken by value, so a cancelled editor leaves the list untouched. A negative
    // index tells the editor the item is new.
    if (!editor(rec, index < 0)) return -1;
    return TClaveEditData::PutItem(list, index, rec);
}

// The name shown in the removal question: an attachment's file name, or the description of a
// script or sequence.
QString itemName(const TAdjuntoRec& a) {
    return a.Nombre;
}
QString itemName(const TScriptRec& s) {
    return s.Descripcion;
}
QString itemName(const TSecuenciaRec& s) {
    return s.Descripcion;
}

int selectedIn(const QTableWidget* grid, size_t count) {
    const int r = EditorGridCurrentRow(grid);
    // A current row at or beyond the list's size counts as no selection, since the grid can be
    // longer than the list until it is refilled.
    return r >= 0 && size_t(r) < count ? r : -1;
}
} // namespace

int TFormClaveEdit::SelectedAdjuntoIndex() const {
    return selectedIn(gridAdjuntos, FData.Adjuntos.size());
}

int TFormClaveEdit::SelectedScriptIndex() const {
    return selectedIn(gridScripts, FData.Scripts.size());
}

int TFormClaveEdit::SelectedSecuenciaIndex() const {
    return selectedIn(gridSecuencias, FData.Secuencias.size());
}

// Shows selectMsg when nothing is selected. A blank item name uses the plain question; otherwise
// the name goes into askNamed. A declined question changes nothing; after a removal, refresh
// redraws the grid.
template <class Rec>
void TFormClaveEdit::RemoveFromList(std::vector<Rec>& list, int index, const QString& selectMsg,
                                    const QString& askNamed, const QString& askPlain,
                                    const std::function<void()>& refresh) {
    if (index < 0) {
        ShowMessageTR(selectMsg);
        return;
    }
    const QString name = itemName(list[size_t(index)]).trimmed();
    const bool ok = name.isEmpty() ? ConfirmEs(QStringLiteral("Eliminar"), askPlain)
                                   : ConfirmEsFmt(QStringLiteral("Eliminar"), askNamed, name);
    if (!ok) return;
    TClaveEditData::RemoveItem(list, index);
    refresh();
}

void TFormClaveEdit::UpdateAdjuntoUI() {
    // The selection is read before refilling. For example, with three attachments and row 2
    // selected, removing that row leaves two items: row 2 is now out of range, so the selection
    // goes to row 0.
    FillGrid(gridAdjuntos, FData.AdjuntoRows(), std::max(SelectedAdjuntoIndex(), 0));
    const bool any = !FData.Adjuntos.empty();
    btnClearAdjunto->setEnabled(any);
    btnSaveAdjunto->setEnabled(any);
}

void TFormClaveEdit::UpdateScriptsUI() {
    FillGrid(gridScripts, FData.ScriptRows(), std::max(SelectedScriptIndex(), 0));
    const bool any = !FData.Scripts.empty();
    btnClearScript->setEnabled(any);
    miEliminarScript->setEnabled(any);
}

void TFormClaveEdit::UpdateSecuenciasUI() {
    FillGrid(gridSecuencias, FData.SecuenciaRows(), std::max(SelectedSecuenciaIndex(), 0));
    const bool any = !FData.Secuencias.empty();
    btnClearSecuencia->setEnabled(any);
    miEliminarSecuencia->setEnabled(any);
}

void TFormClaveEdit::btnLoadAdjuntoClick() {
    TOvFileDialog dlg;
    dlg.Kind = TOvFileDialogKind::fdOpen;
    dlg.Title = TranslateTR(QStringLiteral("Seleccionar fichero adjunto"));
    dlg.Filter = TranslateTR(QStringLiteral("Todos los ficheros (*.*)|*.*"));
    // The dialog starts at the last attachment file chosen in this form.
    dlg.FileName = FAdjuntoFile;
    if (!ExecuteFileDialog(&dlg, this, FAdjuntoFile)) return;
    // A chosen name that is blank after trimming adds nothing.
    const QString path = dlg.FileName.trimmed();
    if (path.isEmpty()) return;
    FAdjuntoFile = path;
    QByteArray bytes;
    QString err;
    if (!LoadAdjuntoFromPath(path, bytes, err)) {
        ShowMessageTR(err);
        return;
    }
    // AddAdjunto returns the new item's index, which is selected after the grid is refilled.
    const int i = FData.AddAdjunto(QFileInfo(path).fileName(), bytes);
    UpdateAdjuntoUI();
    SelectEditorGridRow(gridAdjuntos, i);
}

void TFormClaveEdit::btnClearAdjuntoClick() {
    RemoveFromList(
        FData.Adjuntos, SelectedAdjuntoIndex(), QStringLiteral("Seleccione un fichero adjunto en la lista."),
        QStringLiteral("¿Quitar el fichero adjunto «%s» de esta clave?"),
        QStringLiteral("¿Quitar el fichero adjunto de esta clave?"), [this] { UpdateAdjuntoUI(); });
}

// Refuses to save when no attachment is selected or the selected one has no data.
void TFormClaveEdit::btnSaveAdjuntoClick() {
    const int i = SelectedAdjuntoIndex();
    if (i < 0) {
        ShowMessageTR(QStringLiteral("Seleccione un fichero adjunto en la lista."));
        return;
    }
    const TAdjuntoRec& a = FData.Adjuntos[size_t(i)];
    if (a.Datos.isEmpty()) {
        ShowMessageTR(QStringLiteral("No hay fichero adjunto que guardar."));
        return;
    }
    TOvFileDialog dlg;
    dlg.Kind = TOvFileDialogKind::fdSave;
    dlg.Title = TranslateTR(QStringLiteral("Guardar fichero adjunto"));
    dlg.Filter = TranslateTR(QStringLiteral("Todos los ficheros (*.*)|*.*"));
    // The stored name comes from data (an import, another program): only a bare, harmless name is
    // proposed. Replacing a file the user already has asks first.
    dlg.FileName = SafeBareFileName(a.Nombre.trimmed(), QStringLiteral("adjunto"));
    // The overwrite prompt asks before an existing file is replaced.
    dlg.OverwritePrompt = true;
    // A cancelled dialog or a blank name writes nothing.
    if (!ExecuteFileDialog(&dlg, this) || dlg.FileName.trimmed().isEmpty()) return;
    QString err;
    // Only a failed write shows a message; success is silent.
    if (!SaveBytesToFile(dlg.FileName, a.Datos, err)) ShowMessageTR(err);
}

// An index of -1 adds a new script. A cancelled editor gives -1, and AfterItemEdit then does
// nothing.
void TFormClaveEdit::btnAddScriptClick() {
    AfterItemEdit(gridScripts, runEditor(EditScriptDialog, FData.Scripts, -1, NewScriptRec()));
}

// Edits a copy of the selected script; nothing happens when no script is selected.
void TFormClaveEdit::EditSelectedScript() {
    const int i = SelectedScriptIndex();
    if (i >= 0)
        AfterItemEdit(gridScripts, runEditor(EditScriptDialog, FData.Scripts, i, FData.Scripts[size_t(i)]));
}

void TFormClaveEdit::RemoveSelectedScript() {
    RemoveFromList(FData.Scripts, SelectedScriptIndex(), QStringLiteral("Seleccione un script en la lista."),
                   QStringLiteral("¿Quitar el script «%s» de esta clave?"),
                   QStringLiteral("¿Quitar el script de esta clave?"), [this] { UpdateScriptsUI(); });
}

void TFormClaveEdit::btnAddSecuenciaClick() {
    AfterItemEdit(gridSecuencias, runEditor(EditSecuenciaDialog, FData.Secuencias, -1, NewSecuenciaRec()));
}

// Same as for scripts: a copy is edited and replaces the item only if the editor is accepted.
void TFormClaveEdit::EditSelectedSecuencia() {
    const int i = SelectedSecuenciaIndex();
    if (i >= 0)
        AfterItemEdit(gridSecuencias,
                      runEditor(EditSecuenciaDialog, FData.Secuencias, i, FData.Secuencias[size_t(i)]));
}

void TFormClaveEdit::RemoveSelectedSecuencia() {
    RemoveFromList(FData.Secuencias, SelectedSecuenciaIndex(),
                   QStringLiteral("Seleccione una secuencia en la lista."),
                   QStringLiteral("¿Quitar la secuencia «%s» de esta clave?"),
                   QStringLiteral("¿Quitar la secuencia de esta clave?"), [this] { UpdateSecuenciasUI(); });
}

void TFormClaveEdit::AfterItemEdit(QTableWidget* grid, int row) {
    if (row < 0) return;
    // Any grid other than gridScripts is taken as the sequences grid.
    grid == gridScripts ? UpdateScriptsUI() : UpdateSecuenciasUI();
    // The edited or added row is selected after the grid is refilled.
    SelectEditorGridRow(grid, row);
}

// ---------------------------------------------------------------- icon

void TFormClaveEdit::LoadIconToImage() {
    // The icon box is redrawn from FData.Icono; the icon buttons change only that field.
    ShowIconInBox(imgIcon, FData.Icono);
}

// FPicFile remembers the last picture chosen, and the box is redrawn only when a picture was
// actually loaded.
void TFormClaveEdit::btnLoadIconClick() {
    if (ChooseIconPicture(this, PictureFileFilter(), AppIconsDir(), FPicFile, FData.Icono)) LoadIconToImage();
}

void TFormClaveEdit::btnClearIconClick() {
    FData.Icono.clear();
    LoadIconToImage();
}

void TFormClaveEdit::btnDownloadIconClick() {
    ShowIconWebSourcesDialog();
}

// ---------------------------------------------------------------- other buttons

void TFormClaveEdit::btnOpenWebClick() {
    // An empty URL shows a message and moves the focus to the URL field when it can take it.
    if (edtUrl->text().trimmed().isEmpty()) {
        ShowMessageTR(QStringLiteral("Indique una URL en el campo URL."));
        if (edtUrl->isEnabled() && edtUrl->isVisible()) edtUrl->setFocus();
        return;
    }
    const QString target = UrlForOpening(edtUrl->text());
    // A target starting with two backslashes is opened as a local network path; anything else is
    // parsed as a URL in tolerant mode.
    const QUrl url = target.startsWith(QLatin1String("\\\\"))
                         ? QUrl::fromLocalFile(QDir::fromNativeSeparators(target))
                         : QUrl(target, QUrl::TolerantMode);
    // On failure, the message ends with the target that was tried.
    if (!OvOpenUrl(url))
        ShowMessageTR(TranslateTR(QStringLiteral("No se pudo abrir el navegador.")) + QLatin1Char('\n') +
                      target);
}

void TFormClaveEdit::btnKeyboardDetectClick() {
    // An empty code means the layout was not detected or is not in the list; the combo is then
    // left as it was.
    const QString code = DetectWindowsKeyboardLayout();
    if (code.isEmpty()) {
        ShowMessageTR(QStringLiteral("No se pudo detectar el teclado de Windows o no está en el catálogo."));
        return;
    }
    SelectKeyboardLayout(code);
}

void TFormClaveEdit::btnKeyboardHelpClick() {
    ShowKeyboardCompatHelp();
}

// The history is opened with the record's id and the title as currently typed.
void TFormClaveEdit::btnHistorialClick() {
    ShowHistorialClave(FData.Id, edtTitulo->text());
}

void TFormClaveEdit::ToggleReveal(QLineEdit* edit, QToolButton* btn) {
    // Reveals when the edit is masked, and masks it otherwise.
    ApplyRevealEdit(edit, btn, edit->echoMode() == QLineEdit::Password);
}

void TFormClaveEdit::ApplyGeneratedClave(bool accepted, const QString& clave) {
    // Accepting the generator before generating hands back nothing: the password stays.
    if (!accepted || clave.isEmpty()) return;
    edtClave->setText(clave);
    // Re-applies the current reveal state, so the new password stays masked or shown as the old
    // one was.
    ApplyRevealEdit(edtClave, btnShowClave, edtClave->echoMode() == QLineEdit::Normal);
}

void TFormClaveEdit::btnGenerateKeyClick() {
    QString clave;
    const bool accepted = RunGenClaveDialog(clave);
    ApplyGeneratedClave(accepted, clave);
}

// ---------------------------------------------------------------- entry points

bool EditClaveDialog(TClaveRec& Rec, bool IsNew) {
    // Without a save procedure, the record is only collected and handed back; nothing is written
    // here.
    return EditClaveDialog(Rec, IsNew, {});
}

bool EditClaveDialog(TClaveRec& Rec, bool IsNew, const TClaveSaveProc& save) {
    auto f = std::make_unique<TFormClaveEdit>();
    f->LoadFromRec(Rec, IsNew);
    f->SetSaveProc(save);
    // ApplyCaptions is passed as the hook that re-sets the texts while the dialog runs. Any result
    // but OK returns false and leaves Rec untouched.
    if (OvExecModalInAppLanguage(f.get(), [&f] { f->ApplyCaptions(); }) != mrOk) return false;
    // Rec is replaced only after OK; the form is destroyed when the function returns.
    Rec = f->Collected();
    return true;
}
