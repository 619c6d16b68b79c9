// The device panel of the main window (pnlTop): the vault's device record, its permissions, the
// dongle whitelist and the pairing state. What it decides lives in TMainDevice (umain_deviceops.h).
#include "base/ovlang.h"
#include "base/uconfig.h"
#include "forms/fformconfirm.h"
#include "forms/fformnotesedit.h"
#include "forms/ovbitbtnicons.h"
#include "forms/ovcolours.h"
#include "forms/ovdpiscale.h"
#include "forms/ovflowlayout.h"
#include "forms/uilang_forms.h"
#include "forms/uprompt.h"
#include "workspace/umain.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Builds a caption label passed through OvCaption and gives it an object name. Bold is applied on
// a copy of the label's own font, so only this label changes.
QLabel* captionLabel(QWidget* parent, const char* name, const char* text, bool bold = false) {
    auto* l = OvCaption(new QLabel(QString::fromUtf8(text), parent));
    l->setObjectName(QString::fromLatin1(name));
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

// Plain-text format makes a record value like "<b>x</b>" show as typed, never as rich text.
QLabel* dataLabel(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    return l;
}
} // namespace

void TFormMain::SetupDevicePanel() {
    QWidget* p = pnlTop;
    lblUuid = captionLabel(p, "lblUuid", "Identificador", true);
    edtUuid = OvCaption(new QLineEdit(p));
    edtUuid->setObjectName(QStringLiteral("edtUuid"));
    edtUuid->setToolTip(QStringLiteral("Identificador único para emparejamiento"));
    // The identifier is never typed: LoadDeviceToUI later unlocks only the name, user and notes.
    SetEditReadonly(edtUuid, true);
    lblUuid->setBuddy(edtUuid);
    btnShowUuid = new QToolButton(p);
    btnShowUuid->setObjectName(QStringLiteral("btnShowUuid"));
    btnShowUuid->setCheckable(true);
    btnShowUuid->setFocusPolicy(Qt::StrongFocus);
    // Starts with the identifier hidden; btnShowUuidClick reapplies this with the button's checked
    // state.
    ApplyRevealEdit(edtUuid, btnShowUuid, false);
    btnEmparejar = OvCaption(new QPushButton(QStringLiteral("Em&parejar"), p));
    btnEmparejar->setObjectName(QStringLiteral("btnEmparejar"));
    btnEmparejar->setToolTip(QStringLiteral("Emparejar con app Zandor en dispositivo android"));
    lbEmparejamiento = captionLabel(p, "lbEmparejamiento", "Emparejamiento:");
    lblPairConfirm = dataLabel(p, "lblPairConfirm");
    lblPairConfirm->setToolTip(TranslateTR(QStringLiteral("Estado del emparejamiento")));
    lblDbVersion1 = captionLabel(p, "lblDbVersion1", "Versión BD:");
    lblDbVersion = dataLabel(p, "lblDbVersion");
    lblDbVersion->setToolTip(TranslateTR(QStringLiteral("Versión de la base de datos")));

    lblNombre = captionLabel(p, "lblNombre", "Nombre");
    edtNombre = OvCaption(new QLineEdit(p));
    edtNombre->setObjectName(QStringLiteral("edtNombre"));
    edtNombre->setToolTip(QStringLiteral("Nombre del almacen de datos"));
    lblNombre->setBuddy(edtNombre);
    lblUsuario = captionLabel(p, "lblUsuario", "Usuario");
    edtUsuario = OvCaption(new QLineEdit(p));
    edtUsuario->setObjectName(QStringLiteral("edtUsuario"));
    edtUsuario->setToolTip(QStringLiteral("Usuario al que se asigna"));
    lblUsuario->setBuddy(edtUsuario);
    lblNotas = captionLabel(p, "lblNotas", "Notas");
    memoNotas = new QPlainTextEdit(p);
    memoNotas->setObjectName(QStringLiteral("memoNotas"));
    memoNotas->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    memoNotas->setTabChangesFocus(true);
    // Three text lines plus 16 scaled design pixels. For example, a line spacing of 16 px at 100 %
    // gives 48 + 16 = 64 px.
    memoNotas->setFixedHeight(memoNotas->fontMetrics().lineSpacing() * 3 + OvScalePxFromDesign(16));
    // The caption is computed inside the lambda, so the dialog uses the label's text at the time
    // of the double click.
    EditNotesOnDoubleClick(memoNotas, [this] { return NotesSectionCaption(lblNotas->text()); });
    lblNotas->setBuddy(memoNotas);

    lblMacAutorizadas = captionLabel(p, "lblMacAutorizadas", "Dispositivo Zandor permitidos (lista blanca)");
    lblMacAutorizadas->setWordWrap(true);
    lblMacAutorizadas->setToolTip(QStringLiteral("Política de empresa: qué dongles puede usar este móvil. No "
                                                 "es el dongle de cada clave (eso se indica "
                                                 "en la ficha de la clave, campo «Dongle preferente»)."));
    gridMacAutorizadas = OvCaption(new QTableWidget(p));
    gridMacAutorizadas->setObjectName(QStringLiteral("gridMacAutorizadas"));
    // Marked for the catalogue: texts with "=" do not read as texts to the extractor.
    gridMacAutorizadas->setToolTip(QString::fromUtf8(QT_TR_NOOP(
        "Lista blanca de dongles. Columna MAC editable. Vacío = sin candado (cualquier dongle).")));
    // Tab leaves the grid (the arrow keys move between its cells): it is no trap for the keyboard.
    gridMacAutorizadas->setTabKeyNavigation(false);
    // The window's own event filter receives the whitelist header viewport's events.
    gridMacAutorizadas->horizontalHeader()->viewport()->installEventFilter(this);
    // Must run after the grid exists: it sets the columns and the fixed height and minimum width
    // that the layout below relies on.
    InitMacGrid();
    lblMacAutorizadasAyuda =
        captionLabel(p, "lblMacAutorizadasAyuda",
                     QT_TR_NOOP("MAC en formato AA:BB:CC:DD:EE:FF. Vacío = cualquier dongle. "
                                "Use Añadir / Quitar para gestionar la lista."));
    lblMacAutorizadasAyuda->setWordWrap(true);
    {
        QPalette pal = lblMacAutorizadasAyuda->palette();
        pal.setColor(QPalette::WindowText,
                     OvMutedText(pal.color(QPalette::WindowText), pal.color(QPalette::Window)));
        lblMacAutorizadasAyuda->setPalette(pal);
        QFont f = lblMacAutorizadasAyuda->font();
        // Ninety per cent of the inherited size, for example 10 pt becomes 9 pt.
        f.setPointSizeF(f.pointSizeF() * 0.9);
        lblMacAutorizadasAyuda->setFont(f);
    }
    btnAddMac = OvCaption(new QPushButton(QStringLiteral("&Añadir MAC"), p));
    btnAddMac->setObjectName(QStringLiteral("btnAddMac"));
    btnAddMac->setToolTip(QStringLiteral("Añadir MAC de dispositivo a autorizar"));
    btnDelMac = OvCaption(new QPushButton(QStringLiteral("&Borrar MAC"), p));
    btnDelMac->setObjectName(QStringLiteral("btnDelMac"));
    btnDelMac->setToolTip(QStringLiteral("Elimina dispositivo autorizado"));

    lblConfig = captionLabel(p, "lblConfig", "Config Zandor móvil:", true);
    chkEdicion = OvCaption(new QCheckBox(QStringLiteral("Permite edición al usuario"), p));
    chkEdicion->setObjectName(QStringLiteral("chkEdicion"));
    chkEdicion->setToolTip(
        QStringLiteral("Permite al usuario la edición de los registros enviados a la app móvil"));
    chkBackup = OvCaption(new QCheckBox(QStringLiteral("Permite backup"), p));
    chkBackup->setObjectName(QStringLiteral("chkBackup"));
    chkBackup->setToolTip(
        QStringLiteral("Permite al usuario hacer copia de la base de datos en el dispositivo móvil"));
    chkAnadir = OvCaption(new QCheckBox(QStringLiteral("Permite añadir nuevas claves"), p));
    chkAnadir->setObjectName(QStringLiteral("chkAnadir"));
    chkAnadir->setToolTip(QStringLiteral("Permite modificar o añadir nuevas claves en la app móvil"));

    // Left: identity, names, notes and permissions; right: the whitelist.
    auto* left = new QGridLayout;
    left->setContentsMargins(0, 0, 0, 0);
    left->setVerticalSpacing(OvScalePxFromDesign(6));
    auto* uuidRow = new QHBoxLayout;
    uuidRow->addWidget(edtUuid, 1);
    uuidRow->addWidget(btnShowUuid);
    uuidRow->addWidget(btnEmparejar);
    left->addWidget(lblUuid, 0, 0);
    left->addLayout(uuidRow, 0, 1);
    auto* stateRow = new QHBoxLayout;
    stateRow->addWidget(lblPairConfirm);
    stateRow->addSpacing(OvScalePxFromDesign(24));
    stateRow->addWidget(lblDbVersion1);
    stateRow->addSpacing(OvScalePxFromDesign(6));
    stateRow->addWidget(lblDbVersion);
    stateRow->addStretch(1);
    left->addWidget(lbEmparejamiento, 1, 0);
    left->addLayout(stateRow, 1, 1);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(edtNombre, 1);
    nameRow->addSpacing(OvScalePxFromDesign(12));
    nameRow->addWidget(lblUsuario);
    nameRow->addSpacing(OvScalePxFromDesign(6));
    nameRow->addWidget(edtUsuario, 1);
    left->addWidget(lblNombre, 2, 0);
    left->addLayout(nameRow, 2, 1);
    left->addWidget(lblNotas, 3, 0, Qt::AlignTop);
    left->addWidget(memoNotas, 3, 1);
    // The permissions stand side by side while they fit, else they wrap onto further lines.
    auto* cfgRow = new TOvFlowLayout(nullptr, OvScalePxFromDesign(24), OvScalePxFromDesign(6));
    cfgRow->addWidget(chkEdicion);
    cfgRow->addWidget(chkBackup);
    cfgRow->addWidget(chkAnadir);
    left->addWidget(lblConfig, 4, 0, Qt::AlignTop);
    left->addLayout(cfgRow, 4, 1);
    // Column 1 takes every extra pixel of width. Row 5 is empty and takes the extra height, so
    // rows 0–4 stay packed at the top.
    left->setColumnStretch(1, 1);
    left->setRowStretch(5, 1);

    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->addWidget(lblMacAutorizadas);
    right->addWidget(gridMacAutorizadas, 1);
    right->addWidget(lblMacAutorizadasAyuda);
    auto* macButtons = new QHBoxLayout;
    macButtons->addWidget(btnAddMac);
    macButtons->addWidget(btnDelMac);
    macButtons->addStretch(1);
    right->addLayout(macButtons);

    auto* lay = new QHBoxLayout(p);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(OvScalePxFromDesign(16));
    // Extra width is split 3:2 between the left and right columns.
    lay->addLayout(left, 3);
    lay->addLayout(right, 2);

    // Connected last, once every widget exists. With this as the context, the lambdas are
    // disconnected when the window is destroyed.
    connect(btnShowUuid, &QToolButton::clicked, this, [this] { btnShowUuidClick(); });
    connect(btnEmparejar, &QPushButton::clicked, this, [this] { btnEmparejarClick(); });
    connect(btnAddMac, &QPushButton::clicked, this, [this] { btnAddMacClick(); });
    connect(btnDelMac, &QPushButton::clicked, this, [this] { btnDelMacClick(); });
}

// Column 0 holds the row number and column 1 the address. Calling this also empties the grid,
// because the row count is set to 0.
void TFormMain::InitMacGrid() {
    gridMacAutorizadas->setColumnCount(2);
    gridMacAutorizadas->setRowCount(0);
    gridMacAutorizadas->setHorizontalHeaderLabels(
        {TranslateTR(QStringLiteral("Nº")), TranslateTR(QStringLiteral("MAC"))});
    gridMacAutorizadas->verticalHeader()->hide();
    // This 44 px is the same 44 that the minimum width adds below.
    gridMacAutorizadas->setColumnWidth(0, 44);
    gridMacAutorizadas->setColumnWidth(1, 300);
    gridMacAutorizadas->setSelectionMode(QAbstractItemView::SingleSelection);
    gridMacAutorizadas->horizontalHeader()->setStretchLastSection(true);
    // Compact rows: the panel shows about four addresses and scrolls for more.
    const int rowH = gridMacAutorizadas->fontMetrics().height() + OvScalePxFromDesign(10);
    gridMacAutorizadas->verticalHeader()->setDefaultSectionSize(rowH);
    // Five row heights: the header plus about four addresses.
    gridMacAutorizadas->setFixedHeight(rowH * 5 + OvScalePxFromDesign(8));
    // Never so narrow that an address needs the grid to scroll sideways.
    const int macW =
        gridMacAutorizadas->fontMetrics().horizontalAdvance(QStringLiteral("AA:BB:CC:DD:EE:FF")) +
        OvScalePxFromDesign(36);
    // Number column, address width, both frames and a vertical scrollbar. For example, with an
    // address advance of 120 px, 36 px of padding, a 1 px frame and a 16 px scrollbar: 44 + 156 +
    // 2 + 16 = 218 px.
    gridMacAutorizadas->setMinimumWidth(
        44 + macW + 2 * gridMacAutorizadas->frameWidth() +
        gridMacAutorizadas->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, gridMacAutorizadas));
    StyleOveltaGrid(gridMacAutorizadas);
}

// Rewrites column 0 as 1..rowCount after each load, insert or removal. These numbers match the
// rows that MacGridToCsv reports, which are counted from 1. The Enabled-only flags leave the
// number cells unselectable and uneditable.
void TFormMain::RenumberMacGrid() {
    for (int r = 0; r < gridMacAutorizadas->rowCount(); ++r) {
        auto* it = new QTableWidgetItem(QString::number(r + 1));
        it->setFlags(Qt::ItemIsEnabled);
        gridMacAutorizadas->setItem(r, 0, it);
    }
}

void TFormMain::LoadMacGridFromCsv(const QString& text) {
    const QStringList rows = MacGridFromCsv(text);
    // Setting the row count both truncates and extends the grid. Every remaining row then gets a
    // fresh address item in column 1.
    gridMacAutorizadas->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        gridMacAutorizadas->setItem(r, 1, new QTableWidgetItem(rows[r]));
    RenumberMacGrid();
}

// A row with no item in column 1 contributes an empty string. This keeps cells[r - 1] aligned with
// grid row r.
QStringList TFormMain::MacGridCells() const {
    QStringList cells;
    for (int r = 0; r < gridMacAutorizadas->rowCount(); ++r) {
        const QTableWidgetItem* it = gridMacAutorizadas->item(r, 1);
        cells << (it ? it->text() : QString());
    }
    return cells;
}

TDeviceInput TFormMain::DevicePanelInput() {
    // A cell still being edited holds what was typed last: it belongs to the input (the close box
    // and the buttons' shortcuts leave the editor open).
    const QModelIndex cur = gridMacAutorizadas->currentIndex();
    // indexWidget on the current index is the open editor, if there is one. setModelData writes
    // its text into the item before the fields are read.
    if (QWidget* editor = cur.isValid() ? gridMacAutorizadas->indexWidget(cur) : nullptr)
        gridMacAutorizadas->itemDelegateForIndex(cur)->setModelData(editor, gridMacAutorizadas->model(), cur);
    TDeviceInput in;
    in.Nombre = edtNombre->text();
    in.Usuario = edtUsuario->text();
    in.Notas = memoNotas->toPlainText();
    in.PermiteEdicion = chkEdicion->isChecked();
    in.PermiteBackup = chkBackup->isChecked();
    in.PermiteAnadirClaves = chkAnadir->isChecked();
    in.MacCells = MacGridCells();
    return in;
}

// Without a ready vault the panel never counts as changed, so nothing asks to save.
bool TFormMain::DevicePanelChanged() {
    return FVaultReady && DeviceInputDiffers(FDisp, DevicePanelInput());
}

TSavePanelFn TFormMain::PanelSaveIfChanged() {
    // An empty function means "nothing to save". EmitDeploy then skips its save question.
    if (!DevicePanelChanged()) return {};
    return [this](QString& err) { return SaveDevicePanel(err); };
}

// keep is a TDeviceField mask; every field whose bit is set keeps what the panel holds. For
// example, keep = dfNotas | dfMacs refreshes the name, user and permissions but leaves the notes
// and grid untouched. The identifier, database version, pairing state, emit tooltip and caption
// always refresh.
void TFormMain::LoadDeviceToUI(unsigned keep) {
    // Must come before View, which builds its result from the record set here.
    FDevice.SetDisp(FDisp);
    const TDevicePanelView v = FDevice.View(GetExeFileVersion());
    edtUuid->setText(v.Uuid);
    lblDbVersion->setText(v.DbVersion);
    if (!(keep & dfNombre)) edtNombre->setText(v.Nombre);
    if (!(keep & dfUsuario)) edtUsuario->setText(v.Usuario);
    if (!(keep & dfNotas)) memoNotas->setPlainText(v.Notas);
    if (!(keep & dfPermiteEdicion)) chkEdicion->setChecked(v.PermiteEdicion);
    if (!(keep & dfPermiteBackup)) chkBackup->setChecked(v.PermiteBackup);
    if (!(keep & dfPermiteAnadirClaves)) chkAnadir->setChecked(v.PermiteAnadirClaves);
    // The grid is refilled from the raw stored list, which MacGridFromCsv splits into rows.
    if (!(keep & dfMacs)) LoadMacGridFromCsv(FDisp.MacAutorizadas);
    lblPairConfirm->setText(v.PairState);
    btnEmitir->setToolTip(
        v.EmitEnabled ? TranslateTR(QStringLiteral("Exportar fichero .zandor para el móvil emparejado"))
                      : v.EmitHint);
    setWindowTitle(v.Caption);
    for (QWidget* w : {static_cast<QWidget*>(edtNombre), static_cast<QWidget*>(edtUsuario),
                       static_cast<QWidget*>(memoNotas)})
        SetEditReadonly(w, false);
    gridMacAutorizadas->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // Runs last, so command states see the refreshed fields.
    UpdateCommandStates();
}

// The merge is computed against the previous FDisp before it is replaced, because Keep compares
// the panel with the record it was loaded from.
void TFormMain::RefillDevicePanel(const TDispositivoRec& stored) {
    const TDeviceRefill r = MergeDeviceRefill(FDisp, DevicePanelInput(), stored, [this](unsigned clashes) {
        const std::unique_ptr<TFormConfirm> ask = NewDeviceRefillClashDialog(this, clashes);
        // Any result but "Usar lo guardado" (mrIgnore) keeps the typed values, including Esc and
        // the close box. The unique_ptr frees the dialog when the lambda returns.
        return OvExecModal(ask.get()) != mrIgnore;
    });
    FDisp = stored;
    LoadDeviceToUI(r.Keep);
}

// Appends an empty row and opens its editor right away. If it is left blank, MacGridToCsv skips it
// and whitelistDiffers ignores it, so an untouched new row is no change.
void TFormMain::btnAddMacClick() {
    const int r = gridMacAutorizadas->rowCount();
    gridMacAutorizadas->insertRow(r);
    gridMacAutorizadas->setItem(r, 1, new QTableWidgetItem(QString()));
    RenumberMacGrid();
    gridMacAutorizadas->setCurrentCell(r, 1);
    gridMacAutorizadas->setFocus();
    gridMacAutorizadas->editItem(gridMacAutorizadas->item(r, 1));
}

void TFormMain::btnDelMacClick() {
    const int r = gridMacAutorizadas->currentRow();
    // currentRow is -1 when no row is current; nothing is removed then.
    if (r < 0 || r >= gridMacAutorizadas->rowCount()) return;
    gridMacAutorizadas->removeRow(r);
    RenumberMacGrid();
}

void TFormMain::btnShowUuidClick() {
    ApplyRevealEdit(edtUuid, btnShowUuid, btnShowUuid->isChecked());
}
