// The main window's grid over the tree of groups and key entries.
#include "workspace/umain.h"

#include "base/ovlang.h"
#include "base/uconfig.h"
#include "forms/ovbitbtnicons.h"
#include "forms/ovdpiscale.h"
#include "forms/ovscrollbar.h"
#include "workspace/ugridmodel.h"
#include "workspace/umain_model.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>

void TFormMain::buildGrid() {
    // The grid lays its scroll bars out again whenever its row count changes (a group opened or
    // closed): bars whose look did not change are copied, not drawn again by the style.
    grid->setHorizontalScrollBar(new TOvCachedScrollBar(Qt::Horizontal));
    grid->setVerticalScrollBar(new TOvCachedScrollBar(Qt::Vertical));
    FModel = new TMainBrowserModel(FBrowser, this);
    grid->setModel(FModel);
    SetupRowGrid(grid);
    // Uniform row heights keep scrolling cheap however many rows there are.
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setDefaultSectionSize(
        std::max(OvScalePxFromDesign(38), grid->fontMetrics().height() + OvScalePxFromDesign(10)));
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->horizontalHeader()->setHighlightSections(false);
    // The expiry column takes what the others leave, so the grid has no empty band on the right.
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setColumnWidth(bcMarker, 44);
    grid->setColumnWidth(bcTitulo, 400);
    grid->setColumnWidth(bcUsuario, 260);
    grid->setColumnWidth(bcCaducidad, 220);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    grid->installEventFilter(this);
    grid->viewport()->installEventFilter(this);
    grid->horizontalHeader()->viewport()->installEventFilter(this);
    connect(grid, &QTableView::customContextMenuRequested, this,
            [this](const QPoint& p) { popupTreeShow(p); });
    connect(grid, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { gridDblClick(i); });
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { gridSelectionChanged(); });
}

bool TFormMain::changeTree(const std::function<bool(QString&)>& change) {
    return changeTreeRows(
        [this, &change](QString& err) { return FModel->Change([&] { return change(err); }); });
}

bool TFormMain::changeTreeRows(const std::function<bool(QString&)>& modelChange) {
    QString err;
    FSyncingSelection = true;
    const bool ok = modelChange(err);
    FSyncingSelection = false;
    syncGridSelection();
    UpdatePathLabel();
    UpdateCommandStates();
    if (!ok && !err.isEmpty()) ShowMessageTR(err);
    return ok;
}

bool TFormMain::changeTreeRowsInView(const std::function<bool(QString&)>& modelChange) {
    return changeTreeRows([this, &modelChange](QString& err) {
        // Rows that go may carry the current row away and the view with it; the view stays where it
        // stood, as after a reload, and selecting the row afterwards brings it into view.
        QScrollBar* v = grid->verticalScrollBar();
        QScrollBar* h = grid->horizontalScrollBar();
        const int top = v->value(), left = h->value();
        const bool ok = modelChange(err);
        grid->doItemsLayout(); // the scroll range of the new row count
        v->setValue(top);
        h->setValue(left);
        return ok;
    });
}

void TFormMain::syncGridSelection() {
    const int row = FBrowser.SelectedRow();
    FSyncingSelection = true;
    if (row >= 0) {
        const QModelIndex idx = FModel->index(row, bcTitulo);
        grid->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
        grid->scrollTo(idx);
    } else {
        grid->selectionModel()->clear();
    }
    FSyncingSelection = false;
}

void TFormMain::gridSelectionChanged() {
    if (FSyncingSelection) return;
    const QModelIndex cur = grid->currentIndex();
    FBrowser.SetSelectedRow(cur.isValid() ? cur.row() : -1);
    UpdatePathLabel();
    UpdateCommandStates();
}

void TFormMain::SelectRow(int row) {
    FBrowser.SetSelectedRow(row);
    syncGridSelection();
    UpdatePathLabel();
    UpdateCommandStates();
}

bool TFormMain::RefreshBrowser() {
    return changeTree([this](QString& err) { return FBrowser.Refresh(err); });
}

bool TFormMain::RefreshClavesInBrowser(const QList<qint64>& grupoIds) {
    return changeTreeRowsInView([&](QString& err) { return FModel->RefreshClaves(grupoIds, err); });
}

void TFormMain::ExpandAllGrupos() {
    changeTree([this](QString& err) { return FBrowser.ExpandAll(err); });
}

void TFormMain::CollapseAllGrupos() {
    changeTree([this](QString& err) { return FBrowser.CollapseAll(err); });
}

void TFormMain::ToggleGrupoAtRow(int row) {
    if (row < 0 || row >= FBrowser.RowCount()) return;
    const TBrowserItem& it = FBrowser.Item(row);
    if (it.Kind != bkGrupo || !it.HasChildren) return;
    changeTreeRowsInView([this, row](QString& err) { return FModel->ToggleAtRow(row, err); });
}

bool TFormMain::SelectedItem(TBrowserItem& item) const {
    return FBrowser.SelectedItem(item);
}

qint64 TFormMain::TargetGrupoId() const {
    return FBrowser.TargetGrupoId();
}

void TFormMain::FocusClaveInBrowser(qint64 id) {
    if (id < 1) return;
    changeTreeRows([this, id](QString& err) { return FModel->FocusClave(id, err); });
}

void TFormMain::FocusGrupoInBrowser(qint64 id) {
    if (id < 1) return;
    changeTree([this, id](QString& err) { return FBrowser.FocusGrupo(id, err); });
}

bool TFormMain::gridKeyDown(QKeyEvent* e) {
    if ((e->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: {
        TBrowserItem it;
        if (FBrowser.SelectedItem(it)) {
            if (it.Kind == bkGrupo)
                ToggleGrupoAtRow(FBrowser.SelectedRow());
            else if (it.Kind == bkClave)
                btnEditClick();
        }
        return true;
    }
    case Qt::Key_Delete:
        if (btnDel->isEnabled()) btnDelClick();
        return true;
    default:
        return false;
    }
}

bool TFormMain::gridMouseDown(QMouseEvent* e) {
    const QModelIndex idx = grid->indexAt(e->position().toPoint());
    if (!idx.isValid()) return false;
    if (e->button() == Qt::RightButton) {
        // The context menu acts on the row under the mouse.
        SelectRow(idx.row());
        return false;
    }
    if (e->button() == Qt::LeftButton && idx.column() == bcMarker) {
        // Every click on the marker toggles, however fast the clicks come.
        SelectRow(idx.row());
        ToggleGrupoAtRow(idx.row());
        return true;
    }
    return false;
}

void TFormMain::gridDblClick(const QModelIndex& index) {
    if (!index.isValid()) return;
    const TBrowserItem& it = FBrowser.Item(index.row());
    if (it.Kind == bkGrupo)
        ToggleGrupoAtRow(index.row());
    else if (it.Kind == bkClave)
        btnEditClick();
}
