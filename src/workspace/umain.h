#pragma once
// The administration window of one open vault. The window loop creates it after the start form
// opened a vault, runs it modally and frees it when it closes, which closes the vault.
//
// The class is written in parts, one file each:
//   umain.cpp           creation, loading, layout, closing, keys, the path bar and search
//   umain_tree.cpp      the grid over the group and key tree (TMainBrowser) and its input
//   umain_device.cpp    the device panel (pnlTop) and its loading (LoadDeviceToUI)
//   umain_commands.cpp  new, edit, delete, duplicate, pairing, emission, saving the device
//   umain_further.cpp   favourites preview, KeePass import, settings, about box
// The decisions about the tree live in TMainBrowser (umain_browser.h), which tests drive without a
// window; the grid shows it through TMainBrowserModel.
#include "vault/udatabase.h"
#include "workspace/umain_browser.h"
#include "workspace/umain_commandops.h"
#include "workspace/umain_deviceops.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTableWidget;
class QToolButton;
class QWidget;
class TMainBrowserModel;

class TFormMain : public QDialog {
    Q_OBJECT
public:
    // Loads the device record, the root group and the tree; a failure is shown here, the vault is
    // closed and the window is not ready.
    explicit TFormMain(QWidget* parent = nullptr);
    ~TFormMain() override;

    bool VaultReady() const { return FVaultReady; }
    bool ReopenSelector() const { return FReopenSelector; }

    // Grid headers, button captions and hints set in code, in the active language.
    void ApplyLocalizedCaptions();

    // ---- Tree (umain_tree.cpp) ------------------------------------------------------------------
    TMainBrowser& Browser() { return FBrowser; }
    // Reloads and rebuilds the grid keeping the selection; a failure shows the vault's message.
    bool RefreshBrowser();
    // After a command changed key entries only, in the given groups: their entries are read again
    // and only their rows change.
    bool RefreshClavesInBrowser(const QList<qint64>& grupoIds);
    void ExpandAllGrupos();
    void CollapseAllGrupos();
    void ToggleGrupoAtRow(int row);
    bool SelectedItem(TBrowserItem& item) const;
    qint64 TargetGrupoId() const;
    void FocusClaveInBrowser(qint64 id);
    void FocusGrupoInBrowser(qint64 id);
    void UpdatePathLabel();
    // Selects a row of the grid (and of the browser).
    void SelectRow(int row);

    // ---- Path bar ----------------------------------------------------------------------------
    void btnExpandAllClick();
    void btnCollapseAllClick();
    void btnBuscarClick();

    // ---- Device panel (umain_device.cpp) --------------------------------------------------------
    void SetupDevicePanel();
    // Fills the panel and the caption from the loaded record (FDisp); the fields in keep (a
    // TDeviceField mask) stay as they are.
    void LoadDeviceToUI(unsigned keep = 0);
    // Shows the stored record read again (after pairing, an import, a re-read): the fields the
    // administrator typed and did not save stay, and still count as unsaved; where the record changed
    // beneath them too, the administrator is asked first (MergeDeviceRefill).
    void RefillDevicePanel(const TDispositivoRec& stored);
    void InitMacGrid();
    void RenumberMacGrid();
    void LoadMacGridFromCsv(const QString& text);
    // The whitelist grid's address column, one cell per data row.
    QStringList MacGridCells() const;
    // What the administrator typed in the panel; an address still in the grid's cell editor counts.
    TDeviceInput DevicePanelInput();
    // The panel holds input that "Guardar datos" would store over the loaded record.
    bool DevicePanelChanged();
    // "Guardar datos" after its question: the whitelist check (its message names the row and the grid
    // takes the focus on it), the vault's save, the panel showing the saved record. A failure keeps
    // the input; err says why (the caller shows it). True when saved.
    bool SaveDevicePanel(QString& err);
    // SaveDevicePanel when the panel holds input the vault lacks, else nothing (for the commands
    // that must not leave it behind: closing, emitting).
    TSavePanelFn PanelSaveIfChanged();
    void btnAddMacClick();
    void btnDelMacClick();
    void btnShowUuidClick();
    // The rules behind the panel and the commands (umain_deviceops.h, umain_commandops.h).
    TMainDevice& Device() { return FDevice; }
    TMainCommands& Commands() { return FCommands; }

    // ---- Commands (umain_commands.cpp and umain_further.cpp) -------------------------------------
    void btnAddGrupoClick();
    void btnAddClick();
    void btnEditClick();
    void btnDelClick();
    void miDuplicarClick();
    void btnEmparejarClick();
    void btnEmitirClick();
    void btnGuardarDispClick();
    void btnFavoritosClick();
    void btnImportClick();
    void btnAjustesClick();
    void btnAcercaClick();
    // After the settings window replaced the vault's content: the device record, the root group and
    // the groups again, every group expanded. False (its message shown) at the first failure.
    bool ReloadAfterVaultReplaced();
    // Enables the commands that depend on the state: emitting on a paired vault, the menu's items on
    // the selection.
    void UpdateCommandStates();
    // After anything that may have written to the vault: when a failed write put the vault's memory
    // back as a whole, the window reads the vault again; when it had to close the vault, the window
    // closes and the start form comes back (the command has shown why); false then.
    bool FollowVault();

    // Components (public so that the command files and tests reach them).
    QWidget* pnlTopStrip = nullptr;
    QToolButton* btnImport = nullptr;
    QToolButton* btnAjustes = nullptr;
    QToolButton* btnAcercaDe = nullptr;
    QWidget* pnlTop = nullptr; // device panel
    QWidget* pnlPath = nullptr;
    QPushButton* btnExpandAll = nullptr;
    QPushButton* btnCollapseAll = nullptr;
    QLabel* lblPath = nullptr;
    QPushButton* btnGuardarDisp = nullptr;
    QLineEdit* edtBuscar = nullptr;
    QToolButton* btnBuscar = nullptr;
    QToolButton* btnFavoritos = nullptr;
    QTableView* grid = nullptr;
    QWidget* pnlBottom = nullptr;
    QPushButton* btnAddGrupo = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnDel = nullptr;
    QPushButton* btnEmitir = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnFinalizar = nullptr;
    QMenu* popupTree = nullptr;
    QAction* miNuevoGrupo = nullptr;
    QAction* miNuevaClave = nullptr;
    QAction* miEditar = nullptr;
    QAction* miEliminar = nullptr;
    QAction* miDuplicar = nullptr;

    // Device panel components (created by SetupDevicePanel).
    QLabel* lblUuid = nullptr;
    QLineEdit* edtUuid = nullptr;
    QToolButton* btnShowUuid = nullptr;
    QPushButton* btnEmparejar = nullptr;
    QLabel* lbEmparejamiento = nullptr;
    QLabel* lblPairConfirm = nullptr;
    QLabel* lblNombre = nullptr;
    QLineEdit* edtNombre = nullptr;
    QLabel* lblUsuario = nullptr;
    QLineEdit* edtUsuario = nullptr;
    QLabel* lblDbVersion1 = nullptr;
    QLabel* lblDbVersion = nullptr;
    QLabel* lblNotas = nullptr;
    QPlainTextEdit* memoNotas = nullptr;
    QLabel* lblMacAutorizadas = nullptr;
    QTableWidget* gridMacAutorizadas = nullptr;
    QLabel* lblMacAutorizadasAyuda = nullptr;
    QPushButton* btnAddMac = nullptr;
    QPushButton* btnDelMac = nullptr;
    QLabel* lblConfig = nullptr;
    QCheckBox* chkEdicion = nullptr;
    QCheckBox* chkBackup = nullptr;
    QCheckBox* chkAnadir = nullptr;

    void done(int r) override;
    void reject() override;
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* obj, QEvent* ev) override;

    TDispositivoRec FDisp;
    TMainDevice FDevice{Vault};
    TMainCommands FCommands{Vault};

private:
    void buildLayout();
    void buildGrid();
    void loadVault();
    void applyStoredLayout();
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void saveGridLayouts();
    void popupTreeShow(const QPoint& pos);
    // Grid input (umain_tree.cpp).
    bool gridKeyDown(QKeyEvent* e);
    bool gridMouseDown(QMouseEvent* e);
    void gridDblClick(const QModelIndex& index);
    void syncGridSelection();
    void gridSelectionChanged();
    // Runs a change of the tree inside the grid's model reset, then puts the selection, the path
    // label and the commands in line; a failure shows its message.
    bool changeTree(const std::function<bool(QString&)>& change);
    // The same for a change the grid's model tells its view itself (a group's toggle).
    bool changeTreeRows(const std::function<bool(QString&)>& modelChange);
    // changeTreeRows for a change that takes rows away or puts them in: the view stays where it stood,
    // as after a reload.
    bool changeTreeRowsInView(const std::function<bool(QString&)>& modelChange);
    void startControlFileCheck();
    // Commands (umain_commands.cpp): wiring of the rules, and what the window does after one.
    void SetupCommands();
    void ApplyCommandResult(const TMainCommandResult& r);

    TMainBrowser FBrowser;
    TMainBrowserModel* FModel = nullptr;
    bool FReopenSelector = false;
    bool FLayoutApplied = false; // the stored bounds and column widths were applied
    bool FShown = false;
    bool FVaultReady = false;
    bool FClosing = false;
    bool FSyncingSelection = false;
    quint64 FVaultGeneration = 0; // the vault's memory generation this window shows
};

// The main window while a vault is open; set and freed only by the window loop.
extern TFormMain* FormMain;
