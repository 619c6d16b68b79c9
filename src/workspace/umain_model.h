#pragma once
// The main window's grid model: a view of TMainBrowser's rows. It asks the browser for each visible
// cell, so the number of rows costs nothing until they scroll into view.
#include "workspace/umain_browser.h"

#include <QAbstractTableModel>
#include <functional>

class TMainBrowserModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TMainBrowserModel(TMainBrowser& browser, QObject* parent = nullptr);

    // Runs a change of the browser's rows (a refresh, an expansion) inside a model reset.
    bool Change(const std::function<bool()>& change);
    // Toggles a group row. Its branch alone changes, so the views are told which rows go or come
    // and that the group's row changed, and keep everything else (the root's toggle, which
    // rebuilds every row, is a reset).
    bool ToggleAtRow(int row, QString& err);
    // Reads again the key entries of some groups (TMainBrowser::RefreshClaves). Only those groups'
    // rows change: the views are told which rows changed in place, went or came, and keep the rest.
    bool RefreshClaves(const QList<qint64>& grupoIds, QString& err);
    // Reveals and selects a key entry (TMainBrowser::FocusClave): a reset only when rows change.
    bool FocusClave(qint64 id, QString& err);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Column captions (Spanish source texts; column 0 has none).
    static QString HeaderCaption(int column);

private:
    // Tells the views about the browser's rows as they change.
    TBrowserRowsHook rowsHook();

    TMainBrowser& FBrowser;
};
