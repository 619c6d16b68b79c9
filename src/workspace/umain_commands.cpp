// The main window's commands that change the vault or open another window: new group, new key
// entry, edit, delete, duplicate, pairing, emission and saving the device record. What they do to
// the vault lives in TMainCommands and TMainDevice (umain_commandops.h, umain_deviceops.h); here
// they read the selection and the panel, and put the tree and the panel in line afterwards.
#include "forms/udialogs.h"
#include "link/upairing.h"
#include "workspace/uclaveedit.h"
#include "workspace/ugrupoedit.h"
#include "workspace/umain.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>

namespace {
// No selected row, or a row that is neither a group nor a key entry, gives mikNone, which Edit,
// Delete and Duplicate answer with a message.
TMainSelection selectionOf(const TMainBrowser& b) {
    TBrowserItem it;
    if (!b.SelectedItem(it)) return {};
    if (it.Kind == bkGrupo) return {TMainItemKind::mikGrupo, it.Id, it.GrupoId};
    if (it.Kind == bkClave) return {TMainItemKind::mikClave, it.Id, it.GrupoId};
    return {};
}
} // namespace

// The editors get the vault write as their save step, so they save through the command and never
// through the vault directly.
void TFormMain::SetupCommands() {
    FCommands.Owner = this;
    FCommands.EditClave = [](TClaveRec& r, bool isNew, const TSaveClaveFn& save) {
        return EditClaveDialog(r, isNew, save);
    };
    FCommands.EditGrupo = [](TGrupoRec& r, bool isNew, const TSaveGrupoFn& save) {
        return EditGrupoDialog(r, isNew, save);
    };
}

// Returns false when the vault is closed: the window rejects itself and asks for the selector
// again, so callers stop.
bool TFormMain::FollowVault() {
    if (!Vault.IsOpen()) {
        FReopenSelector = true;
        done(QDialog::Rejected);
        return false;
    }
    // An unchanged memory generation means the vault's memory has not changed since the last
    // check, so neither the panel nor the tree is reloaded.
    if (Vault.MemoryGeneration() == FVaultGeneration) return true;
    FVaultGeneration = Vault.MemoryGeneration();
    QString err;
    TDispositivoRec disp;
    if (!Vault.LoadDispositivo(disp, err)) {
        ShowMessageTR(err);
    } else if (!(disp == FDisp)) {
        RefillDevicePanel(disp);
    }
    RefreshBrowser();
    return true;
}

void TFormMain::ApplyCommandResult(const TMainCommandResult& r) {
    if (!FollowVault()) return;
    // Groups join the expansion set before the refresh so the rebuilt rows show them; listed
    // groups make only their entries reread.
    for (qint64 id : r.Expand)
        if (id > 0) FBrowser.SetGrupoExpanded(id, true);
    if (r.Refresh && !r.ClaveGrupos.isEmpty())
        RefreshClavesInBrowser(r.ClaveGrupos);
    else if (r.Refresh)
        RefreshBrowser();
    if (r.FocusClaveId > 0) FocusClaveInBrowser(r.FocusClaveId);
}

void TFormMain::btnAddGrupoClick() {
    ApplyCommandResult(FCommands.NewGrupo(TargetGrupoId()));
}

void TFormMain::btnAddClick() {
    ApplyCommandResult(FCommands.NewClave(TargetGrupoId()));
}

void TFormMain::btnEditClick() {
    ApplyCommandResult(FCommands.Edit(selectionOf(FBrowser)));
}

void TFormMain::btnDelClick() {
    ApplyCommandResult(FCommands.Delete(selectionOf(FBrowser)));
}

void TFormMain::miDuplicarClick() {
    ApplyCommandResult(FCommands.Duplicate(selectionOf(FBrowser)));
}

void TFormMain::btnEmparejarClick() {
    // Device commands also do nothing while a tree command runs.
    if (FCommands.Running()) return;
    const bool paired = ShowPairingDialog();
    // FollowVault runs whether or not pairing completed, so a vault closed or changed during the
    // dialog is followed either way.
    if (!FollowVault() || !paired) return;
    QString err;
    TDispositivoRec rec;
    if (!Vault.LoadDispositivo(rec, err)) {
        ShowMessageTR(err);
        return;
    }
    RefillDevicePanel(rec);
}

void TFormMain::btnEmitirClick() {
    if (FCommands.Running()) return;
    FDevice.SetDisp(FDisp);
    FDevice.EmitDeploy(this, PanelSaveIfChanged());
    FollowVault();
}

bool TFormMain::SaveDevicePanel(QString& err) {
    TDeviceInput in = DevicePanelInput();
    FDevice.SetDisp(FDisp);
    int row = 0;
    if (!FDevice.Save(in, err, row)) {
        // row is the 1-based grid row of the rejected input, and 0 or less focuses nothing; row -
        // 1 becomes the table's 0-based index in column 1.
        if (row > 0) {
            gridMacAutorizadas->setCurrentCell(row - 1, 1);
            gridMacAutorizadas->setFocus();
        }
        return false;
    }
    // The saved record replaces the one shown before the panel is redrawn from it.
    FDisp = FDevice.Disp();
    LoadDeviceToUI();
    return true;
}

void TFormMain::btnGuardarDispClick() {
    if (FCommands.Running()) return;
    if (!ConfirmEs(QStringLiteral("Guardar"), QStringLiteral("¿Desea guardar los datos del dispositivo?")))
        return;
    QString err;
    if (!SaveDevicePanel(err)) {
        ShowMessageTR(err);
        // After a failed save the vault may be closed or changed, so FollowVault brings the window
        // and the tree in line.
        FollowVault();
        return;
    }
    ShowMessageTR(QStringLiteral("Base de datos guardada correctamente."));
}
