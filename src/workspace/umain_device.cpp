// The device panel of the main window (pnlTop): the vault's device record, its permissions, the
// dongle whitelist and the pairing state.
#include "base/ovlang.h"
#include "base/uconfig.h"
#include "workspace/umain.h"

void TFormMain::SetupDevicePanel() {
    // The panel's controls are built together with the device commands.
}

void TFormMain::LoadDeviceToUI() {
    QString version = GetExeFileVersion().trimmed();
    if (version.isEmpty()) version = QStringLiteral("—");
    QString name = FDisp.Nombre.trimmed();
    if (name.isEmpty()) name = Vault.VaultPath();
    setWindowTitle(FormatTR(QStringLiteral("Zandor Manager — Versión: %s — %s"), version, name));
}
