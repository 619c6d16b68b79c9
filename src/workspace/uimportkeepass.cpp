/*
 * Builds and drives the import window on top of TImportKeePassLogic, which holds the loaded tree,
 * the flat row list, the selection and the busy flag. TImportKeePassGridModel shows that flat list
 * in a QTableView with a check box in column 0; after every change to the logic the window resets
 * the model and then puts the current row back. Reading an XML export or opening a KDBX file runs
 * behind a busy window with Cancel, and an import runs from a queued call after the OK click,
 * pulsing a spinner. SetImportUiBusy brackets each of these: it sets the logic's busy flag,
 * disables the controls and restores the focus afterwards, and Esc and closing are refused while
 * the flag is set.
 */
#include "workspace/uimportkeepass.h"

#include "forms/ovbitbtnicons.h"
#include "forms/ovcolours.h"
#include "forms/ovdpiscale.h"
#include "forms/ubusy.h"
#include "forms/udialogs.h"
#include "forms/ufiledialogpath_dialog.h"
#include "forms/uilang_forms.h"
#include "forms/uprogress.h"
#include "forms/uprompt.h"
#include "vault/udatabase.h"
#include "workspace/umain_colours.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace {

// Wraps a UTF-8 source text unchanged; trText also translates it.
QString src(const char* text) {
    return QString::fromUtf8(text);
}
QString trText(const char* text) {
    return TranslateTR(src(text));
}

// Sizes at 96 pixels per inch.
int px96(int v) {
    return OvScalePxFromDesign(v, C_OV_BASE_PPI);
}

// colCount closes the enum and sizes both C_COL_WIDTHS and columnCount, so a new column goes
// before it.
enum { colCheck, colTitle, colUser, colUrl, colCount };
constexpr int C_COL_WIDTHS[colCount] = {36, 320, 180, 260};

// How often the open's wait looks at the worker and at the spinner's Cancel.
constexpr int C_KDBX_POLL_MS = 20;

} // namespace

// ---------------------------------------------------------------------------------------------
// Grid model and view

TImportKeePassGridModel::TImportKeePassGridModel(TImportKeePassLogic& logic, QObject* parent)
    : QAbstractTableModel(parent), FLogic(logic) {}

void TImportKeePassGridModel::Refill() {
    // The logic owns the rows: a reset with nothing in between makes the view drop every cached
    // row and ask rowCount and data again, which any change to the flat list needs.
    beginResetModel();
    endResetModel();
}

int TImportKeePassGridModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the root index has rows, so the view never looks for children.
    return parent.isValid() ? 0 : FLogic.RowCount();
}

int TImportKeePassGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : colCount;
}

QVariant TImportKeePassGridModel::data(const QModelIndex& index, int role) const {
    const TKeePassNode* n = FLogic.NodeAtRow(index.row());
    // A row the logic no longer has gives a null node and an empty value for every role.
    if (!n) return {};
    const bool grupo = n->Kind == kkGrupo;
    switch (role) {
    case Qt::CheckStateRole:
        // Only column 0 carries a box; the other columns return no check state and so draw none.
        if (index.column() == colCheck) return n->Selected ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::DisplayRole:
        switch (index.column()) {
        case colTitle:
            return TImportKeePassLogic::TitleCell(n);
        case colUser:
            return TImportKeePassLogic::UserCell(n);
        case colUrl:
            return TImportKeePassLogic::UrlCell(n);
        default:
            return {};
        }
    case Qt::FontRole:
        // Groups are bold; entries keep the view's default font.
        if (grupo) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    case Qt::ForegroundRole:
        // A selected row takes the grid's highlighted text colour instead.
        return QBrush(BrowserCellColour(grupo ? bcsGrupo : bcsClave, OvViewPalette()));
    default:
        return {};
    }
}

bool TImportKeePassGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || index.column() != colCheck) return false;
    // The logic decides whether the node can change; on a refusal nothing is emitted and false
    // goes back to the view.
    if (!FLogic.TrySetSelected(index.row(), value.toInt() == Qt::Checked)) return false;
    // A group's box changes its whole subtree, which may be anywhere below it.
    Q_EMIT dataChanged(this->index(0, colCheck), this->index(rowCount() - 1, colCheck), {Qt::CheckStateRole});
    // The window listens to this to refresh the three states of the select-all box.
    Q_EMIT SelectionChanged();
    return true;
}

Qt::ItemFlags TImportKeePassGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // No editable flag: the box changes through the view's handling of checkable items, Space in
    // the view and select-all, never through an editor.
    if (index.column() == colCheck) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant TImportKeePassGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case colTitle:
        return trText(rsImportKeePassColTitle);
    case colUser:
        return trText(rsImportKeePassColUser);
    case colUrl:
        // The address heading is left untranslated, unlike the other two.
        return src(rsImportKeePassColUrl);
    default:
        // Column 0 has an empty heading; select-all sits above the grid instead.
        return QString();
    }
}

void TImportKeePassGridView::keyPressEvent(QKeyEvent* e) {
    // Space on any column flips the current row's box through setData, the same path a click on
    // the box takes, so the subtree and select-all updates follow in the same way.
    if (e->key() == Qt::Key_Space && e->modifiers() == Qt::NoModifier && currentIndex().isValid()) {
        const QModelIndex box = model()->index(currentIndex().row(), colCheck);
        const bool checked = box.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        model()->setData(box, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        return;
    }
    // Every other key keeps the table's own navigation.
    QTableView::keyPressEvent(e);
}

// ---------------------------------------------------------------------------------------------
// The dialog

TFormImportKeePass::TFormImportKeePass(QWidget* owner, TVaultDB* db)
    : TFormBaseEdit(owner), FLogic(db ? *db : Vault) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    OvCaption(this)->setWindowTitle(src(rsImportKeePassCaption));
    setMinimumSize(px96(720), px96(560));
    // The designed size, unless the screen is smaller.
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    // At 96 ppi, an available area of 1366×728 gives room of about 1257×670: the width is min(960,
    // 1257) = 960 and the height min(780, 670) = 670, which the maximum with the 560 minimum
    // keeps. With no screen at all, the design size is used.
    const QSize room = screen ? screen->availableGeometry().size() * 0.92 : QSize(px96(960), px96(780));
    resize(std::max(minimumWidth(), std::min(px96(960), room.width())),
           std::max(minimumHeight(), std::min(px96(780), room.height())));

    pnTop = new QWidget(ClientArea());
    pnTop->setObjectName(QStringLiteral("pnTop"));
    lblFile = OvCaption(new QLabel(src(rsImportKeePassFile), pnTop));
    edtFile = new TFileNameEdit(pnTop);
    edtFile->setObjectName(QStringLiteral("edtFile"));
    edtFile->Filter = src(rsImportKeePassFilter);
    edtFile->DialogTitle = src(rsImportKeePassFile);
    lblPassword = OvCaption(new QLabel(src(rsImportKeePassPassword), pnTop));
    edtPassword = new QLineEdit(pnTop);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtPassword->setEchoMode(QLineEdit::Password);
    lblKeyFile = OvCaption(new QLabel(src(rsImportKeePassKeyFile), pnTop));
    edtKeyFile = new TFileNameEdit(pnTop);
    edtKeyFile->setObjectName(QStringLiteral("edtKeyFile"));
    edtKeyFile->Filter = src(rsImportKeePassKeyFilter);
    edtKeyFile->DialogTitle = src(rsImportKeePassKeyFile);
    btnOpenKdbx = OvCaption(new QPushButton(src(rsImportKeePassOpen), pnTop));
    btnOpenKdbx->setObjectName(QStringLiteral("btnOpenKdbx"));
    btnOpenKdbx->setAutoDefault(false);
    OvSetEnterAction(btnOpenKdbx);
    LoadGlyphFromResource(btnOpenKdbx, QStringLiteral("icon_carpeta"));
    chkUpdateExistingOnly = OvCaption(new QCheckBox(src(rsImportKeePassUpdateOnly), pnTop));
    chkUpdateExistingOnly->setObjectName(QStringLiteral("chkUpdateExistingOnly"));
    // A label's shortcut, if its caption has one, focuses the inner edit of a file field rather
    // than its wrapper.
    lblFile->setBuddy(edtFile->edit);
    lblPassword->setBuddy(edtPassword);
    lblKeyFile->setBuddy(edtKeyFile->edit);

    auto* top = new QGridLayout(pnTop);
    const int m = px96(12);
    top->setContentsMargins(m, px96(8), m, px96(4));
    top->setHorizontalSpacing(px96(16));
    top->setVerticalSpacing(px96(4));
    top->addWidget(lblFile, 0, 0, 1, 2);
    top->addWidget(edtFile, 1, 0, 1, 2);
    top->addWidget(lblPassword, 2, 0);
    top->addWidget(lblKeyFile, 2, 1);
    top->addWidget(edtPassword, 3, 0);
    top->addWidget(edtKeyFile, 3, 1);
    auto* row = new QHBoxLayout;
    row->setSpacing(px96(16));
    row->addWidget(btnOpenKdbx);
    row->addWidget(chkUpdateExistingOnly, 1);
    top->addLayout(row, 4, 0, 1, 2);
    top->setRowMinimumHeight(4, px96(8));
    top->setColumnStretch(0, 1);
    top->setColumnStretch(1, 1);

    // Select-all: a control of its own above the check-box column, so that the first node keeps its box.
    chkSelectAll = OvCaption(new QCheckBox(src(rsImportKeePassSelectAll), ClientArea()));
    chkSelectAll->setObjectName(QStringLiteral("chkSelectAll"));
    // Tristate so that a partial selection can be shown; UpdateSelectAll sets the state, and
    // SelectAllClick decides the new one from the logic, not from the box.
    chkSelectAll->setTristate(true);

    gridModel = new TImportKeePassGridModel(FLogic, this);
    grid = new TImportKeePassGridView(ClientArea());
    grid->setObjectName(QStringLiteral("grid"));
    grid->setModel(gridModel);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // No edit triggers: the check box is the only thing the user changes, and the double click
    // stays free for expanding and collapsing.
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setShowGrid(true);
    grid->setWordWrap(false);
    // Tab leaves the grid instead of walking its cells.
    grid->setTabKeyNavigation(false);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + px96(8));
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->horizontalHeader()->setHighlightSections(false);
    for (int c = 0; c < colCount; ++c)
        grid->setColumnWidth(c, px96(C_COL_WIDTHS[c]));
    // A custom menu, so the handler below can first move the selection to the clicked row and
    // enable the items for it.
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    StyleOveltaGrid(grid);

    popupGrid = new QMenu(this);
    miExpand = OvCaption(popupGrid->addAction(src(rsImportKeePassExpand)));
    miCollapse = OvCaption(popupGrid->addAction(src(rsImportKeePassCollapse)));

    auto* lay = new QVBoxLayout(ClientArea());
    lay->setContentsMargins(0, 0, 0, m);
    lay->setSpacing(px96(4));
    lay->addWidget(pnTop);
    auto* gridBox = new QVBoxLayout;
    gridBox->setContentsMargins(m, 0, m, 0);
    gridBox->setSpacing(px96(4));
    gridBox->addWidget(chkSelectAll);
    gridBox->addWidget(grid, 1);
    lay->addLayout(gridBox, 1);

    // OK closes nothing by itself: btAceptarClick and DoImportAsync set the result only once the
    // import has ended. Cancel closes with mrCancel, but is disabled while busy.
    OvSetButtonModalResult(btAceptar, mrNone);
    OvSetButtonModalResult(btCancelar, mrCancel);

    // A file picked in the dialog loads at once; a typed name loads when editing ends, unless the
    // field is blank.
    connect(edtFile, &TFileNameEdit::Accepted, this, [this](const QString& f) { LoadFile(f); });
    connect(edtFile, &TFileNameEdit::EditingDone, this, [this] {
        if (!edtFile->FileName().trimmed().isEmpty()) LoadFile(edtFile->FileName());
    });
    connect(btnOpenKdbx, &QPushButton::clicked, this, [this] { btnOpenKdbxClick(); });
    connect(chkSelectAll, &QCheckBox::clicked, this, [this] { SelectAllClick(); });
    connect(gridModel, &TImportKeePassGridModel::SelectionChanged, this, [this] { UpdateSelectAll(); });
    connect(grid, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
        // A double click on the box column is left to the box; anywhere else it opens or closes a
        // group.
        if (i.column() != colCheck) ToggleRowExpanded(i.row());
    });
    connect(grid, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QModelIndex at = grid->indexAt(pos);
        if (at.isValid()) SelectRow(at.row());
        UpdatePopup();
        // From the keyboard the menu opens at the current row.
        const QPoint where = at.isValid() || !grid->currentIndex().isValid()
                                 ? pos
                                 : grid->visualRect(grid->currentIndex()).center();
        popupGrid->popup(grid->viewport()->mapToGlobal(where));
    });
    connect(miExpand, &QAction::triggered, this, [this] { ExpandSelectedDeep(true); });
    connect(miCollapse, &QAction::triggered, this, [this] { ExpandSelectedDeep(false); });

    // The empty grid and the enabled state of the controls are set before the window shows.
    FillGrid();
    SetImportUiBusy(false);
}

TFormImportKeePass::~TFormImportKeePass() {
    // Set before the import command is released; DoImportAsync checks it before starting and after
    // the import returns, so it does not touch a window being destroyed.
    FDestroying = true;
    FImportCommand.reset();
}

void TFormImportKeePass::FormShow() {
    edtFile->setFocus();
}

// ---- Loading

void TFormImportKeePass::LoadFile(const QString& path) {
    // ActionForLoad weighs the path, the password and the key file together to choose between
    // reading XML, opening KDBX or neither.
    switch (TImportKeePassLogic::ActionForLoad(path, edtPassword->text(), edtKeyFile->FileName())) {
    case klaReadXml:
        LoadXmlFile(path);
        return;
    case klaOpenKdbx:
        LoadKdbxFile(path);
        return;
    default:
        // No file, or a KDBX file waiting for its password.
        FLogic.Unload();
        FillGrid();
        return;
    }
}

void TFormImportKeePass::btnOpenKdbxClick() {
    const QString path = edtFile->FileName();
    switch (TImportKeePassLogic::ActionForOpenButton(path, edtPassword->text(), edtKeyFile->FileName())) {
    // Unlike LoadFile, the button reports a missing password instead of quietly clearing the grid.
    case klaNeedPassword:
        ShowError(src(rsImportKeePassNeedPassword));
        edtPassword->setFocus();
        return;
    case klaOpenKdbx:
        LoadKdbxFile(path);
        return;
    case klaReadXml:
        LoadXmlFile(path);
        return;
    default:
        return;
    }
}

void TFormImportKeePass::LoadXmlFile(const QString& path) {
    TOvBusyCommand busy(this);
    if (!busy.Started()) return;
    SetImportUiBusy(true);
    // The old tree goes before reading, so a failed or cancelled read leaves an empty grid rather
    // than the previous file.
    FLogic.Unload();
    FillGrid();
    // A large file is read and parsed behind the busy window, with Cancel, on a tree of its own.
    QString err;
    std::unique_ptr<TKeePassTree> tree;
    // The guard is checked after the wait, before any member is used, since the window may be gone
    // by then.
    const QPointer<TFormImportKeePass> self(this);
    const bool waited = busy.RunWait(
        src(rsImportKeePassCaption), src(rsImportKeePassReadingXml),
        [&] { tree = TImportKeePassLogic::ReadXmlTree(path, err, [] { return IsProgressCancelled(); }); },
        true);
    if (!self) return;
    busy.End();
    SetImportUiBusy(false);
    // A wait that did not run to the end (Cancel) leaves the empty grid and shows no error.
    if (!waited) return;
    if (!tree) {
        FillGrid();
        ShowError(err);
        return;
    }
    // The logic takes ownership of the tree; err is left unused on success.
    FLogic.AdoptXmlTree(std::move(tree), path);
    FillGrid();
    AfterLoad();
}

void TFormImportKeePass::LoadKdbxFile(const QString& path) {
    TOvBusyCommand busy(this);
    if (!busy.Started()) return;
    SetImportUiBusy(true);
    // The job keeps its own copy of the password and key-file path for as long as the open runs.
    std::shared_ptr<TKdbxOpenJob> job =
        FLogic.StartKdbxOpen(path, edtPassword->text(), edtKeyFile->FileName().trimmed());
    FillGrid();
    const QPointer<TFormImportKeePass> self(this);
    // The wait only watches the job: Cancel ends it at once, whatever the worker is doing.
    const bool waited = busy.RunWait(
        src(rsImportKeePassCaption), src(rsImportKeePassOpening),
        [job] {
            // The job is captured by value, so the lambda holds its own share. The loop ends when
            // the worker finishes or Cancel is pressed.
            while (!job->WaitFor(C_KDBX_POLL_MS) && !IsProgressCancelled()) {
            }
        },
        true);
    // waited alone is not enough: the loop also ends on Cancel, so Finished tells whether the
    // worker's result exists at all.
    if (!waited || !job->Finished() || !self) {
        // Cancelled, or the dialog went away: the worker finishes on its own and its result is dropped.
        job->Abandon();
        // Only a live window resets its controls.
        if (self) SetImportUiBusy(false);
        return;
    }
    busy.End();
    QString err;
    // The result is taken into the logic before the job's share is dropped.
    const bool ok = FLogic.AdoptKdbxResult(*job, path, err);
    job.reset();
    SetImportUiBusy(false);
    FillGrid();
    if (!ok) {
        ShowError(err);
        // Ready for another try with another password or key file.
        edtPassword->setFocus();
        edtPassword->selectAll();
        return;
    }
    AfterLoad();
}

void TFormImportKeePass::ShowError(const QString& msg) {
    // The validation dialog shows its texts as given: the source texts are translated here.
    MostrarErrorValidacion(this, TranslateTR(msg));
}

void TFormImportKeePass::AfterLoad() {
    // The loaded list is what the administrator asked for: the keyboard goes on there.
    if (gridModel->rowCount() > 0) {
        SelectRow(0);
        grid->setFocus();
    }
    const QString notice = FLogic.LoadNotice();
    // A successful load can carry a notice for the user, shown once the grid and focus are ready.
    if (!notice.isEmpty()) MostrarAvisoValidacion(this, TranslateTR(notice));
}

// ---- Grid

void TFormImportKeePass::FillGrid() {
    gridModel->Refill();
    UpdateSelectAll();
}

void TFormImportKeePass::SelectRow(int row) {
    // Rows out of range, such as -1 from a view with no current index, are ignored.
    if (row < 0 || row >= gridModel->rowCount()) return;
    // The current index goes on the title column, and the whole row is then selected.
    grid->setCurrentIndex(gridModel->index(row, colTitle));
    grid->selectRow(row);
}

void TFormImportKeePass::UpdateSelectAll() {
    switch (FLogic.SelectAllState()) {
    case kcsChecked:
        chkSelectAll->setCheckState(Qt::Checked);
        break;
    case kcsPartial:
        chkSelectAll->setCheckState(Qt::PartiallyChecked);
        break;
    default:
        chkSelectAll->setCheckState(Qt::Unchecked);
        break;
    }
    // The box is disabled with nothing loaded and while busy, whatever its state.
    chkSelectAll->setEnabled(FLogic.Loaded() && !FLogic.Busy());
}

void TFormImportKeePass::SelectAllClick() {
    if (!FLogic.Loaded() || FLogic.Busy()) return;
    // Every entry selected: the click clears all; otherwise it selects everything.
    FLogic.MarkAllNodes(FLogic.SelectAllState() != kcsChecked);
    // The row is read before FillGrid, whose model reset drops the current index, and put back
    // afterwards.
    const int row = grid->currentIndex().row();
    FillGrid();
    SelectRow(row);
}

void TFormImportKeePass::ToggleRowExpanded(int row) {
    // The logic returns the row where the group now stands; a negative value means nothing changed
    // and the grid is left alone.
    const int now = FLogic.ToggleGrupoExpanded(row);
    if (now < 0) return;
    FillGrid();
    SelectRow(now);
}

void TFormImportKeePass::ExpandSelectedDeep(bool expanded) {
    // Like a toggle, but applied deep from the current row, and the selection follows the row the
    // logic returns.
    const int now = FLogic.SetGrupoExpandedDeep(grid->currentIndex().row(), expanded);
    if (now < 0) return;
    FillGrid();
    SelectRow(now);
}

void TFormImportKeePass::UpdatePopup() {
    // Both items depend only on whether the current row has children and the window is not busy.
    const bool can = TImportKeePassLogic::HasChildren(FLogic.NodeAtRow(grid->currentIndex().row()));
    miExpand->setEnabled(can && !FLogic.Busy());
    miCollapse->setEnabled(can && !FLogic.Busy());
}

// ---- Accepting and importing

void TFormImportKeePass::Validar() {
    const QString err = FLogic.ValidationError(chkUpdateExistingOnly->isChecked());
    // The logic returns a source text, translated before it joins the form's validation list.
    if (!err.isEmpty()) Validaciones()->AddError(TranslateTR(err));
}

void TFormImportKeePass::btAceptarClick() {
    // Nothing closes the window from this click; only DoImportAsync sets mrOk.
    SetModalResult(mrNone);
    if (FLogic.Busy()) return;
    if (!ExecuteAcceptValidation()) return;
    const bool updateOnly = chkUpdateExistingOnly->isChecked();
    // The update-only choice is read once, here, and kept in FPendingUpdateOnly for the queued
    // import.
    if (!ConfirmEs(src(rsImportKeePassCaption), FLogic.ConfirmText(updateOnly))) return;
    FImportCommand = std::make_unique<TOvBusyCommand>(this);
    if (!FImportCommand->Started()) {
        FImportCommand.reset();
        return;
    }
    FPendingUpdateOnly = updateOnly;
    SetImportUiBusy(true);
    FImportCommand->ShowBusy(src(rsImportKeePassCaption), src(rsImportKeePassImporting));
    // The import starts once this click has returned; a queued call dies with the dialog.
    QTimer::singleShot(0, this, [this] { DoImportAsync(); });
}

void TFormImportKeePass::DoImportAsync() {
    if (FDestroying) return;
    QString message;
    const bool ok = FLogic.RunImport(
        FPendingUpdateOnly, [this] { PumpImportProgress(); }, message);
    // The spinner goes before the result is shown.
    FImportCommand.reset();
    SetImportUiBusy(false);
    // If destruction began during the import, nothing more of the window is touched.
    if (FDestroying) return;
    SetModalResult(mrNone);
    if (!ok) {
        // The tree and its selection stay for another try, unless the vault had to close.
        ShowError(message);
        if (!FLogic.VaultOpen()) done(mrCancel);
        return;
    }
    // On success the message shows first, then mrOk becomes the result that
    // ShowImportKeePassDialog reads.
    MostrarAvisoValidacion(this, message);
    SetModalResult(mrOk);
}

void TFormImportKeePass::PumpImportProgress() {
    // Pulses only while busy and while the command exists; a call after the command is released
    // does nothing.
    if (FLogic.Busy() && FImportCommand) FImportCommand->Pulse();
}

TFormProgressIndeterminado* TFormImportKeePass::ImportProgress() const {
    return FImportCommand ? FImportCommand->BusyWindow() : nullptr;
}

void TFormImportKeePass::SetImportUiBusy(bool busy) {
    // The focus is remembered only on the first switch to busy, so a second busy call keeps the
    // first widget.
    if (busy && !FLogic.Busy()) FFocusBeforeBusy = focusWidget();
    FLogic.SetBusy(busy);
    edtFile->setEnabled(!busy);
    chkUpdateExistingOnly->setEnabled(!busy);
    grid->setEnabled(!busy);
    btAceptar->setEnabled(!busy);
    btCancelar->setEnabled(!busy);
    UpdateKdbxControls();
    UpdateSelectAll();
    // A remembered widget that was deleted meanwhile reads null through QPointer; one still
    // disabled gets no focus, and the memory is cleared either way.
    if (!busy && FFocusBeforeBusy) {
        if (FFocusBeforeBusy->isEnabled()) FFocusBeforeBusy->setFocus();
        FFocusBeforeBusy = nullptr;
    }
}

void TFormImportKeePass::UpdateKdbxControls() {
    const bool on = !FLogic.Busy();
    // The password, key-file and open controls follow the busy flag alone.
    for (QWidget* w : {static_cast<QWidget*>(lblPassword), static_cast<QWidget*>(edtPassword),
                       static_cast<QWidget*>(lblKeyFile), static_cast<QWidget*>(edtKeyFile),
                       static_cast<QWidget*>(btnOpenKdbx)})
        w->setEnabled(on);
}

bool TFormImportKeePass::DoEscapeKey() {
    // Esc during an open or an import does nothing.
    if (FLogic.Busy()) return true;
    return TFormBaseEdit::DoEscapeKey();
}

bool TFormImportKeePass::CloseQuery() {
    // Closing from the title bar is refused while busy, as Esc is.
    return !FLogic.Busy();
}

// ---------------------------------------------------------------------------------------------

bool ShowImportKeePassDialog(qint64 parentGrupoId, QWidget* owner) {
    auto f = std::make_unique<TFormImportKeePass>(owner);
    f->SetParentGrupoId(parentGrupoId);
    const bool accepted = OvExecModalInAppLanguage(f.get()) == mrOk;
    return accepted || f->Logic().VaultChanged();
}
