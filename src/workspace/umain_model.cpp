/*
 * Adapts TMainBrowser's flat list of rows to a Qt table model. rowCount, data and headerData read
 * straight from the browser. The change methods wrap each change of the browser's rows in one of
 * two ways: a full model reset, or the finer insert, remove and changed signals sent through the
 * hook that rowsHook builds. Views therefore learn of every row change in the same call that makes
 * it.
 */
#include "workspace/umain_model.h"

#include "base/ovlang.h"
#include "forms/ovcolours.h"
#include "workspace/umain_colours.h"

#include <QBrush>
#include <QColor>
#include <QFont>

TMainBrowserModel::TMainBrowserModel(TMainBrowser& browser, QObject* parent)
    : QAbstractTableModel(parent), FBrowser(browser) {}

// endResetModel runs even when the change reports failure, because each beginResetModel must be
// paired with its end.
bool TMainBrowserModel::Change(const std::function<bool()>& change) {
    beginResetModel();
    const bool ok = change();
    endResetModel();
    return ok;
}

// Each member of the hook forwards to the matching protected QAbstractItemModel call, which the
// browser cannot make itself. The rows are flat, so the parent is always the invalid root index.
// The lambdas capture this, so a hook must not outlive the model.
TBrowserRowsHook TMainBrowserModel::rowsHook() {
    TBrowserRowsHook hook;
    hook.AboutToRemove = [this](int first, int last) { beginRemoveRows({}, first, last); };
    hook.Removed = [this] { endRemoveRows(); };
    hook.AboutToInsert = [this](int first, int last) { beginInsertRows({}, first, last); };
    hook.Inserted = [this] { endInsertRows(); };
    hook.Changed = [this](int first, int last) {
        // A changed range repaints every column of those rows, from 0 to bcCount - 1.
        Q_EMIT dataChanged(index(first, 0), index(last, bcCount - 1));
    };
    hook.AboutToReset = [this] { beginResetModel(); };
    hook.Reset = [this] { endResetModel(); };
    return hook;
}

bool TMainBrowserModel::RefreshClaves(const QList<qint64>& grupoIds, QString& err) {
    const TBrowserRowsHook hook = rowsHook();
    return FBrowser.RefreshClaves(grupoIds, err, &hook);
}

bool TMainBrowserModel::FocusClave(qint64 id, QString& err) {
    const TBrowserRowsHook hook = rowsHook();
    return FBrowser.FocusClave(id, err, &hook);
}

bool TMainBrowserModel::ToggleAtRow(int row, QString& err) {
    // When the toggle is not confined to the row's branch, the rows are rebuilt inside a reset.
    // Otherwise the hook reports only the rows inserted or removed below the group.
    if (!FBrowser.TogglesOnlyItsBranch(row)) return Change([&] { return FBrowser.ToggleAtRow(row, err); });
    const TBrowserRowsHook hook = rowsHook();
    const bool ok = FBrowser.ToggleAtRow(row, err, nullptr, &hook);
    // The group's own row stays in place, but its cells may read differently after the toggle, so
    // only that row is repainted.
    Q_EMIT dataChanged(index(row, 0), index(row, bcCount - 1));
    return ok;
}

int TMainBrowserModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : FBrowser.RowCount();
}

int TMainBrowserModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(bcCount);
}

QVariant TMainBrowserModel::data(const QModelIndex& index, int role) const {
    // A row past the browser's count yields an empty value instead of reaching into the browser.
    if (!index.isValid() || index.row() >= FBrowser.RowCount()) return {};
    switch (role) {
    case Qt::DisplayRole:
        return FBrowser.CellText(index.row(), index.column());
    case Qt::FontRole: {
        // Key-entry cells keep the view's normal font; a cell of any other style is drawn bold.
        if (FBrowser.CellStyle(index.row(), index.column()) == bcsClave) return {};
        QFont f;
        f.setBold(true);
        return f;
    }
    case Qt::ForegroundRole:
        return QBrush(BrowserCellColour(FBrowser.CellStyle(index.row(), index.column()), OvViewPalette()));
    default:
        return {};
    }
}

QString TMainBrowserModel::HeaderCaption(int column) {
    switch (column) {
    case bcTitulo:
        return QStringLiteral("Título");
    case bcUsuario:
        return QStringLiteral("Usuario / contenido");
    case bcCaducidad:
        return QStringLiteral("Fecha de caducidad");
    default:
        return {};
    }
}

QVariant TMainBrowserModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    const QString c = HeaderCaption(section);
    // The empty caption of column 0 is returned as is instead of being passed to the translator.
    return c.isEmpty() ? c : TranslateTR(c);
}
