#pragma once
// The KeePass import dialog: a KDBX database or a KeePass XML export is opened, shown as a tree with
// check boxes and the chosen groups and entries are imported into a vault group. The decisions live
// in TImportKeePassLogic (uimportkeepass_logic.h); this window shows them and forwards its events.
#include "forms/fformbase.h"
#include "forms/ufilenameedit.h"
#include "workspace/uimportkeepass_logic.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QTableView>
#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class TFormProgressIndeterminado;
class TOvBusyCommand;
class TVaultDB;

// The grid's rows: the logic's flat list, with the check box in column 0.
class TImportKeePassGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TImportKeePassGridModel(TImportKeePassLogic& logic, QObject* parent = nullptr);

    // The flat list changed: every row is asked again.
    void Refill();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

Q_SIGNALS:
    // A check box changed the selection (of one node and the nodes below it).
    void SelectionChanged();

private:
    TImportKeePassLogic& FLogic;
};

// The grid: Space toggles the check box of the current row from any column.
class TImportKeePassGridView : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

class TFormImportKeePass : public TFormBaseEdit {
    Q_OBJECT
public:
    explicit TFormImportKeePass(QWidget* owner = nullptr, TVaultDB* db = nullptr);
    ~TFormImportKeePass() override;

    QWidget* pnTop = nullptr;
    QLabel* lblFile = nullptr;
    TFileNameEdit* edtFile = nullptr;
    QLabel* lblPassword = nullptr;
    QLineEdit* edtPassword = nullptr;
    QLabel* lblKeyFile = nullptr;
    TFileNameEdit* edtKeyFile = nullptr;
    QPushButton* btnOpenKdbx = nullptr;
    QCheckBox* chkUpdateExistingOnly = nullptr;
    QCheckBox* chkSelectAll = nullptr;
    TImportKeePassGridView* grid = nullptr;
    TImportKeePassGridModel* gridModel = nullptr;
    QMenu* popupGrid = nullptr;
    QAction* miExpand = nullptr;
    QAction* miCollapse = nullptr;

    TImportKeePassLogic& Logic() { return FLogic; }
    void SetParentGrupoId(qint64 id) { FLogic.SetParentGrupoId(id); }
    // The spinner of a running import (null otherwise).
    TFormProgressIndeterminado* ImportProgress() const;

    // Commands, as the controls run them.
    void LoadFile(const QString& path);
    void btnOpenKdbxClick();
    void SelectAllClick();
    void ToggleRowExpanded(int row);
    void ExpandSelectedDeep(bool expanded);

    void Validar() override;
    void btAceptarClick() override;
    bool DoEscapeKey() override;
    bool CloseQuery() override;

protected:
    void FormShow() override;

private:
    void LoadXmlFile(const QString& path);
    void LoadKdbxFile(const QString& path);
    void AfterLoad();
    void ShowError(const QString& msg);
    void FillGrid();
    void SelectRow(int row);
    void UpdateSelectAll();
    void UpdatePopup();
    void SetImportUiBusy(bool busy);
    void UpdateKdbxControls();
    void DoImportAsync();
    void PumpImportProgress();

    TImportKeePassLogic FLogic;
    // The running import: the window takes no input and shows the spinner until it ends.
    std::unique_ptr<TOvBusyCommand> FImportCommand;
    bool FPendingUpdateOnly = false;
    bool FDestroying = false;
    // Where the focus was when the window became busy: disabling the controls moves it away (it
    // would come back on the first control of the window, Cancelar), so it is put back after.
    QPointer<QWidget> FFocusBeforeBusy;
};

// Opens the import dialog over owner for the vault group parentGrupoId; true when an import changed
// the vault, also one that stopped part way (the window then shows what the vault holds).
bool ShowImportKeePassDialog(qint64 parentGrupoId, QWidget* owner);
