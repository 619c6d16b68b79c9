// The main window's buttons that open windows of their own: favourites preview, KeePass import,
// settings and the about box. They change the vault only through those windows; afterwards the
// window reloads what they may have changed.
#include "appsvc/fformovacercade.h"
#include "appsvc/ovapp.h"
#include "base/ovlang.h"
#include "workspace/uajustes.h"
#include "workspace/ufavoritos.h"
#include "workspace/uimportkeepass.h"
#include "workspace/umain.h"

void TFormMain::btnFavoritosClick() {
    if (!Vault.IsOpen()) {
        ShowMessageTR(QStringLiteral("No hay base de datos abierta."));
        return;
    }
    ShowFavoritosPreviewDialog(this);
    FollowVault();
}

void TFormMain::btnImportClick() {
    if (!Vault.IsOpen()) {
        ShowMessageTR(QStringLiteral("No hay base de datos abierta."));
        return;
    }
    const qint64 target = TargetGrupoId();
    const bool changed = ShowImportKeePassDialog(target, this);
    if (!FollowVault() || !changed) return;
    // The imported entries show inside their group, even when it was collapsed.
    FBrowser.SetGrupoExpanded(target, true);
    RefreshBrowser();
}

void TFormMain::btnAjustesClick() {
    bool changed = false;
    ShowAppSettingsDialog(changed);
    if (!FollowVault()) return;
    // An XML import replaced the groups and key entries (also when the dialog was then cancelled).
    if (changed) ReloadAfterVaultReplaced();
}

bool TFormMain::ReloadAfterVaultReplaced() {
    // The first failure stops the reload; the window keeps what it had loaded before it.
    QString err;
    TDispositivoRec disp;
    if (!Vault.LoadDispositivo(disp, err)) {
        ShowMessageTR(err);
        return false;
    }
    RefillDevicePanel(disp);
    qint64 rootId = 0;
    if (!Vault.EnsureRootGrupo(rootId, err)) {
        ShowMessageTR(err);
        return false;
    }
    FBrowser.SetRootGrupoId(rootId);
    if (!FBrowser.LoadGrupos(err)) {
        ShowMessageTR(err);
        return false;
    }
    ExpandAllGrupos();
    return true;
}

void TFormMain::btnAcercaClick() {
    if (OvAppInstance) ShowAcercaDe(this);
}
