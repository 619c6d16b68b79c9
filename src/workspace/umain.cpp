#include "workspace/umain.h"

#include "appsvc/uappzandor.h"
#include "base/uconfig.h"
#include "forms/fformbase.h"
#include "forms/ovbitbtnicons.h"
#include "forms/ovdpiscale.h"
#include "forms/ovwindowfit.h"
#include "forms/udialogs.h"
#include "forms/uilang_forms.h"
#include "vault/ucrypto_payload.h"
#include "workspace/uclavesearch.h"
#include "workspace/uglyphs.h"
#include "workspace/uhelp.h"
#include "workspace/umain_model.h"

#include <QAction>
#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

TFormMain* FormMain = nullptr;

namespace {

constexpr const char* kLayoutName = "Main";
constexpr const char* kGridName = "grid";
constexpr const char* kMacGridName = "gridMacAutorizadas";
constexpr int kDefWidth = 1040, kDefHeight = 730, kMinWidth = 900, kMinHeight = 620;

QPushButton* makeButton(QWidget* parent, const char* name, const char* caption, const char* hint) {
    auto* b = OvCaption(new QPushButton(QString::fromUtf8(caption), parent));
    b->setObjectName(QString::fromLatin1(name));
    if (hint) b->setToolTip(QString::fromUtf8(hint));
    return b;
}

// A bar of the window: a panel whose controls stand in a row.
QHBoxLayout* makeBar(QWidget* window, QWidget*& panel, const char* name) {
    panel = new QWidget(window);
    panel->setObjectName(QString::fromLatin1(name));
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

QToolButton* makeToolButton(QWidget* parent, const char* name, TWorkspaceGlyph glyph, const char* hint) {
    auto* b = OvCaption(new QToolButton(parent));
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(WorkspaceGlyph(glyph));
    b->setToolTip(QString::fromUtf8(hint));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

QList<int> columnWidths(const QTableView* grid) {
    QList<int> w;
    for (int i = 0; i < grid->model()->columnCount(); ++i)
        w.append(grid->columnWidth(i));
    return w;
}

void applyColumnWidths(QTableView* grid, const QList<int>& widths) {
    for (int i = 0; i < widths.size() && i < grid->model()->columnCount(); ++i)
        grid->setColumnWidth(i, widths.at(i));
}

} // namespace

TFormMain::TFormMain(QWidget* parent) : QDialog(parent), FBrowser(Vault) {
    setObjectName(QStringLiteral("FormMain"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Zandor Manager"));
    buildLayout();
    buildGrid();
    ApplyLocalizedCaptions();
    UpdateCommandStates();
    loadVault();
}

TFormMain::~TFormMain() {
    saveGridLayouts();
    // A window that never showed has no layout of its own worth keeping.
    if (FLayoutApplied) {
        const bool normal = !isMaximized() && !isMinimized();
        SaveFormLayout(QString::fromLatin1(kLayoutName), CaptureLayout(normal, geometry(), normalGeometry()));
    }
    // Left without the close question (the loop unwinding after an error): changes a failed write
    // kept get one more save.
    if (Vault.IsOpen()) Vault.CloseVaultAfterLastSave();
    if (FormMain == this) FormMain = nullptr;
}

void TFormMain::buildLayout() {
    auto* root = new QVBoxLayout(this);
    const int m = OvScalePxFromDesign(12);
    root->setContentsMargins(m, OvScalePxFromDesign(4), m, m);
    root->setSpacing(OvScalePxFromDesign(8));

    // Top strip: three small flat buttons at its right end.
    QHBoxLayout* strip = makeBar(this, pnlTopStrip, "pnlTopStrip");
    strip->addStretch(1);
    btnImport = makeToolButton(pnlTopStrip, "btnImport", wgImport, "Importar KeePassXC (xml)");
    btnAjustes = makeToolButton(pnlTopStrip, "btnAjustes", wgAjustes, "Ajustes");
    btnAcercaDe = makeToolButton(pnlTopStrip, "btnAcercaDe", wgAcercaDe, "Acerca de");
    for (QToolButton* b : {btnImport, btnAjustes, btnAcercaDe}) {
        b->setIconSize(QSize(OvScalePxFromDesign(36), OvScalePxFromDesign(36)));
        strip->addWidget(b);
    }
    root->addWidget(pnlTopStrip);

    // Device panel: its content is built with the device commands.
    pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    root->addWidget(pnlTop);

    // Path bar.
    QHBoxLayout* path = makeBar(this, pnlPath, "pnlPath");
    btnExpandAll = makeButton(pnlPath, "btnExpandAll", "&Expandir", "Expandir árbol de registros");
    btnCollapseAll = makeButton(pnlPath, "btnCollapseAll", "&Contraer", "Contrae el árbol de registros");
    lblPath = new QLabel(pnlPath); // shows a path: data, not a caption
    lblPath->setObjectName(QStringLiteral("lblPath"));
    lblPath->setTextFormat(Qt::PlainText);
    lblPath->setWordWrap(true);
    lblPath->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblPath->setMinimumWidth(80);
    QFont bold = lblPath->font();
    bold.setBold(true);
    lblPath->setFont(bold);
    lblPath->setText(FormatTR(QStringLiteral("Árbol: %s"), QString::fromUtf8(C_ROOT_GROUP_TITLE)));
    btnGuardarDisp = makeButton(pnlPath, "btnGuardarDisp", "&Guardar datos",
                                "Guarda los datos en la base de datos segura");
    edtBuscar = OvCaption(new QLineEdit(pnlPath));
    edtBuscar->setObjectName(QStringLiteral("edtBuscar"));
    edtBuscar->setToolTip(QStringLiteral("Texto a buscar en título o usuario"));
    edtBuscar->setMinimumWidth(OvScalePxFromDesign(260));
    edtBuscar->installEventFilter(this);
    btnBuscar = makeToolButton(pnlPath, "btnBuscar", wgBuscar,
                               "Buscar grupos por nombre o claves por título/usuario");
    btnFavoritos = makeToolButton(pnlPath, "btnFavoritos", wgFavoritos, "");
    path->addWidget(btnExpandAll);
    path->addWidget(btnCollapseAll);
    path->addSpacing(OvScalePxFromDesign(12));
    path->addWidget(lblPath, 1);
    path->addSpacing(OvScalePxFromDesign(12));
    path->addWidget(btnGuardarDisp);
    path->addWidget(edtBuscar);
    path->addWidget(btnBuscar);
    path->addWidget(btnFavoritos);
    root->addWidget(pnlPath);

    // The grid (set up in buildGrid).
    grid = OvCaption(new QTableView(this));
    grid->setObjectName(QStringLiteral("grid"));
    grid->setToolTip(QStringLiteral("Árbol de registros"));
    root->addWidget(grid, 1);

    // Bottom bar.
    QHBoxLayout* bottom = makeBar(this, pnlBottom, "pnlBottom");
    btnAddGrupo = makeButton(pnlBottom, "btnAddGrupo", "&Nuevo grupo", "Añade un nuevo grupo de registros");
    btnAdd = makeButton(pnlBottom, "btnAdd", "Nueva c&lave", "Nuevo registro");
    btnEdit = makeButton(pnlBottom, "btnEdit", "E&ditar", "Editar un registro");
    btnDel = makeButton(pnlBottom, "btnDel", "El&iminar", "Elimina el registro o grupo");
    btnEmitir = makeButton(pnlBottom, "btnEmitir", "Emitir a &móvil",
                           "Exportar fichero .zandor para el móvil emparejado");
    btnCancel = makeButton(pnlBottom, "btnCancel", "&Salir", "Salir");
    btnFinalizar = makeButton(pnlBottom, "btnFinalizar", "&Salir", "Salir");
    ApplyBitBtnIcon(btnFinalizar, ibiSalir);
    // Both leave the window through the close question; one exit button is enough on screen.
    btnCancel->hide();
    for (QPushButton* b : {btnAddGrupo, btnAdd, btnEdit, btnDel, btnEmitir})
        bottom->addWidget(b);
    bottom->addStretch(1);
    bottom->addWidget(btnCancel);
    bottom->addWidget(btnFinalizar);
    root->addWidget(pnlBottom);

    popupTree = new QMenu(this);
    popupTree->setObjectName(QStringLiteral("popupTree"));
    miNuevoGrupo = OvCaption(popupTree->addAction(QStringLiteral("Nuevo grupo")));
    miNuevaClave = OvCaption(popupTree->addAction(QStringLiteral("Nueva clave")));
    popupTree->addSeparator();
    miEditar = OvCaption(popupTree->addAction(QStringLiteral("Editar")));
    miEliminar = OvCaption(popupTree->addAction(QStringLiteral("Eliminar")));
    popupTree->addSeparator();
    miDuplicar = OvCaption(popupTree->addAction(QStringLiteral("Duplicar")));

    SetupDevicePanel();
    // Tab walks the window as it reads: the top strip, the device panel (its left column, then the
    // whitelist), the path bar, the grid and the bottom bar.
    const QList<QWidget*> order = {btnImport,    btnAjustes,     btnAcercaDe,        edtUuid,     btnShowUuid,
                                   btnEmparejar, edtNombre,      edtUsuario,         memoNotas,   chkEdicion,
                                   chkBackup,    chkAnadir,      gridMacAutorizadas, btnAddMac,   btnDelMac,
                                   btnExpandAll, btnCollapseAll, btnGuardarDisp,     edtBuscar,   btnBuscar,
                                   btnFavoritos, grid,           btnAddGrupo,        btnAdd,      btnEdit,
                                   btnDel,       btnEmitir,      btnCancel,          btnFinalizar};
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));
    // Enter in one of the window's edits starts no command: only the button that has the focus is
    // the default, framed as such, and Enter presses it.
    OvDefaultFollowsFocus(this);
    SetupCommands();

    connect(btnImport, &QToolButton::clicked, this, [this] { btnImportClick(); });
    connect(btnAjustes, &QToolButton::clicked, this, [this] { btnAjustesClick(); });
    connect(btnAcercaDe, &QToolButton::clicked, this, [this] { btnAcercaClick(); });
    connect(btnExpandAll, &QPushButton::clicked, this, [this] { btnExpandAllClick(); });
    connect(btnCollapseAll, &QPushButton::clicked, this, [this] { btnCollapseAllClick(); });
    connect(btnGuardarDisp, &QPushButton::clicked, this, [this] { btnGuardarDispClick(); });
    connect(btnBuscar, &QToolButton::clicked, this, [this] { btnBuscarClick(); });
    connect(btnFavoritos, &QToolButton::clicked, this, [this] { btnFavoritosClick(); });
    connect(btnAddGrupo, &QPushButton::clicked, this, [this] { btnAddGrupoClick(); });
    connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
    connect(btnEdit, &QPushButton::clicked, this, [this] { btnEditClick(); });
    connect(btnDel, &QPushButton::clicked, this, [this] { btnDelClick(); });
    connect(btnEmitir, &QPushButton::clicked, this, [this] { btnEmitirClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(btnFinalizar, &QPushButton::clicked, this, [this] { reject(); });
    connect(miNuevoGrupo, &QAction::triggered, this, [this] { btnAddGrupoClick(); });
    connect(miNuevaClave, &QAction::triggered, this, [this] { btnAddClick(); });
    connect(miEditar, &QAction::triggered, this, [this] { btnEditClick(); });
    connect(miEliminar, &QAction::triggered, this, [this] { btnDelClick(); });
    connect(miDuplicar, &QAction::triggered, this, [this] { miDuplicarClick(); });

    // F1 anywhere in the window (the main window is not a base form).
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help->setContext(Qt::WindowShortcut);
    connect(help, &QShortcut::activated, this, [this] { HandleHelpKeyForForm(this); });
}

void TFormMain::loadVault() {
    if (!Vault.IsOpen()) {
        ShowMessageTR(QStringLiteral("No hay base de datos abierta."));
        FReopenSelector = true;
        return;
    }
    auto fail = [this](const QString& msg) {
        ShowMessageTR(msg);
        if (Vault.IsOpen()) Vault.CloseVault();
        FReopenSelector = true;
        FVaultReady = false;
    };
    try {
        QString err;
        qint64 rootId = 0;
        if (!Vault.LoadDispositivo(FDisp, err)) return fail(err);
        if (!Vault.EnsureRootGrupo(rootId, err)) return fail(err);
        FBrowser.SetRootGrupoId(rootId);
        LoadDeviceToUI();
        if (!FBrowser.LoadGrupos(err)) return fail(err);
        ExpandAllGrupos();
        FVaultGeneration = Vault.MemoryGeneration();
        FVaultReady = true;
    } catch (const std::exception& e) {
        fail(FormatTR(QStringLiteral("Error al cargar la base de datos: %s"), QString::fromUtf8(e.what())));
    } catch (...) {
        fail(FormatTR(QStringLiteral("Error al cargar la base de datos: %s"), QStringLiteral("?")));
    }
}

void TFormMain::ApplyLocalizedCaptions() {
    FModel->headerDataChanged(Qt::Horizontal, 0, bcCount - 1);
    if (gridMacAutorizadas && gridMacAutorizadas->columnCount() >= 2) {
        gridMacAutorizadas->setHorizontalHeaderLabels(
            {TranslateTR(QStringLiteral("Nº")), TranslateTR(QStringLiteral("MAC"))});
    }
    btnFinalizar->setText(TranslateTR(QStringLiteral("&Salir")));
    btnFavoritos->setToolTip(
        TranslateTR(QStringLiteral("Previsualización de favoritos como en la app móvil (solo lectura)")));
    miNuevoGrupo->setText(TranslateTR(QStringLiteral("Nuevo grupo")));
    miNuevaClave->setText(TranslateTR(QStringLiteral("Nueva clave")));
    miEditar->setText(TranslateTR(QStringLiteral("Editar")));
    miEliminar->setText(TranslateTR(QStringLiteral("Eliminar")));
    miDuplicar->setText(TranslateTR(QStringLiteral("Duplicar")));
}

void TFormMain::setVisible(bool visible) {
    // The stored bounds are applied before the window first appears, so that the window manager
    // puts the frame around them.
    if (visible && !isVisible() && FVaultReady && !FLayoutApplied) applyStoredLayout();
    QDialog::setVisible(visible);
}

void TFormMain::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!FVaultReady) {
        // Nothing to administer: back to the start form without asking.
        FReopenSelector = true;
        QTimer::singleShot(0, this, [this] { reject(); });
        return;
    }
    if (!FShown) FormShow();
}

void TFormMain::applyStoredLayout() {
    // Measured with the controls at their fitted heights.
    OvFitFormButtons(this);
    const QRect work = OvWindowWorkArea(this);
    // Room for the window frame, whose size is only known once the window is on screen.
    const QSize frame = OvFrameAllowance(this);
    const int roomW = work.width() - frame.width(), roomH = work.height() - frame.height();
    // Never smaller than the layout needs with the texts of the active language (the designed
    // minimum is for the Spanish ones), nor than the work area allows.
    const QSize need = OvLayoutMinimumSize(this, std::max(kDefWidth, layout()->totalMinimumSize().width()));
    const int minW = std::min(std::max(kMinWidth, need.width()), roomW);
    const int minH = std::min(std::max(kMinHeight, need.height()), roomH);
    const int defW = std::max(kDefWidth, need.width()), defH = std::max(kDefHeight, need.height());
    const std::optional<QRect> stored =
        RestoreFormLayout(QString::fromLatin1(kLayoutName), work, defW, defH, minW, minH);
    if (stored) {
        setGeometry(*stored);
    } else {
        resize(std::min(defW, roomW), std::min(defH, roomH));
        move(work.x() + (work.width() - width()) / 2, work.y() + std::max(0, (roomH - height()) / 2));
    }
    OvFitWindowToContents(this, QSize(std::min(kMinWidth, roomW), std::min(kMinHeight, roomH)));
    applyColumnWidths(grid, LoadGridLayout(QString::fromLatin1(kLayoutName), QString::fromLatin1(kGridName),
                                           columnWidths(grid)));
    if (gridMacAutorizadas)
        LoadGridLayout(QString::fromLatin1(kLayoutName), QString::fromLatin1(kMacGridName),
                       gridMacAutorizadas);
    FLayoutApplied = true;
}

void TFormMain::FormShow() {
    FShown = true;
    ApplyLocalizedCaptions();
    OvApplyFormTranslation(this);
    OvFitFormButtons(this);
    OvPrepareKeyboardFocus(this);
    grid->setFocus();
    startControlFileCheck();
}

void TFormMain::startControlFileCheck() {
    // A failure to start the check must not keep the window from working.
    try {
        OvAppMainWindowShown(this);
    } catch (...) {
    }
}

void TFormMain::keyPressEvent(QKeyEvent* e) {
    // Esc does not leave the window: closing always goes through Salir or the close box.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        e->accept();
        return;
    }
    // Enter that the focused control left alone does what it does in every window: it presses a
    // focused tool button, as on a push button (the focused push button is the default and presses
    // itself), and moves on from an edit.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && OvEnterKeyDown(this)) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool TFormMain::eventFilter(QObject* obj, QEvent* ev) {
    if (obj == edtBuscar && ev->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(ev);
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
            (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            btnBuscarClick();
            return true;
        }
    }
    if (obj == grid && ev->type() == QEvent::KeyPress) return gridKeyDown(static_cast<QKeyEvent*>(ev));
    if (obj == grid->viewport() &&
        (ev->type() == QEvent::MouseButtonPress || ev->type() == QEvent::MouseButtonDblClick))
        return gridMouseDown(static_cast<QMouseEvent*>(ev));
    if (ev->type() == QEvent::MouseButtonRelease) {
        if (obj == grid->horizontalHeader()->viewport())
            SaveGridLayout(QString::fromLatin1(kLayoutName), QString::fromLatin1(kGridName),
                           columnWidths(grid));
        else if (gridMacAutorizadas && obj == gridMacAutorizadas->horizontalHeader()->viewport())
            SaveGridLayout(QString::fromLatin1(kLayoutName), QString::fromLatin1(kMacGridName),
                           gridMacAutorizadas);
    }
    return QDialog::eventFilter(obj, ev);
}

// ---------------------------------------------------------------- closing

void TFormMain::reject() {
    done(QDialog::Rejected);
}

void TFormMain::done(int r) {
    if (!FClosing) {
        if (!FormCloseQuery()) return;
        FClosing = true;
        FormClose();
    }
    QDialog::done(r);
}

bool TFormMain::FormCloseQuery() {
    if (FReopenSelector) return true;
    // What the device panel holds and changes a failed write kept are saved before the vault
    // closes, or dropped only when the administrator says so.
    if (!FCommands.ConfirmClose(PanelSaveIfChanged())) {
        // A failed save may have put the vault's memory back: the window shows what it holds.
        if (Vault.IsOpen()) FollowVault();
        return false;
    }
    FReopenSelector = true;
    return true;
}

void TFormMain::FormClose() {
    saveGridLayouts();
}

void TFormMain::saveGridLayouts() {
    if (!FLayoutApplied) return;
    SaveGridLayout(QString::fromLatin1(kLayoutName), QString::fromLatin1(kGridName), columnWidths(grid));
    if (gridMacAutorizadas)
        SaveGridLayout(QString::fromLatin1(kLayoutName), QString::fromLatin1(kMacGridName),
                       gridMacAutorizadas);
}

// ---------------------------------------------------------------- path bar and search

void TFormMain::btnExpandAllClick() {
    QString err;
    if (!FBrowser.LoadGrupos(err)) {
        ShowMessageTR(err);
        return;
    }
    ExpandAllGrupos();
}

void TFormMain::btnCollapseAllClick() {
    CollapseAllGrupos();
}

void TFormMain::btnBuscarClick() {
    TVaultSearchKind kind = vskNone;
    qint64 id = 0;
    if (!SelectVaultSearchDialog(edtBuscar->text(), kind, id)) return;
    if (kind == vskGrupo)
        FocusGrupoInBrowser(id);
    else if (kind == vskClave)
        FocusClaveInBrowser(id);
    grid->setFocus();
}

void TFormMain::UpdatePathLabel() {
    lblPath->setText(FBrowser.PathLabelText());
}

// ---------------------------------------------------------------- commands

void TFormMain::UpdateCommandStates() {
    // Emitting needs a paired vault.
    if (btnEmitir) btnEmitir->setEnabled(FDisp.LinkSecret.size() == C_LINK_SECRET_LEN);
    TBrowserItem it;
    const bool selected = FBrowser.SelectedItem(it);
    miEditar->setEnabled(selected);
    miEliminar->setEnabled(selected);
    miDuplicar->setEnabled(selected && it.Kind == bkClave);
}

void TFormMain::popupTreeShow(const QPoint& pos) {
    UpdateCommandStates();
    popupTree->popup(grid->viewport()->mapToGlobal(pos));
}
