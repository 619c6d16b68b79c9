// Program entry of Zandor Manager.
#include <QCoreApplication>

#include "base/uilang.h"
#include "forms/uclipboard.h"
#include "forms/uerrorreport.h"
#include "forms/uprompt.h"
#include "vault/udatabase.h"
#include "workspace/uzandormanager.h"

int main(int argc, char** argv) {
    QCoreApplication::setOrganizationName(QStringLiteral("Ovelta Software"));
    QCoreApplication::setApplicationName(QStringLiteral("Zandor Manager"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZM_VERSION));
    // Qt scales every window to the screen's DPI on its own.
    TOvApplication app(argc, argv);
    SetAppProgramFile(QCoreApplication::applicationFilePath());

    OvInstallPromptMessageHandler();
    // Ending from the error report must not leave the vault open.
    OvSetErrorReportFinalizeHook([] { Vault.CloseVault(); });
    // A restart for a new interface language starts the program through the prompt seam too.
    SetRestartHooks(
        [](const QString& program, const QStringList& args) { return OvStartProcess(program, args); },
        nullptr);

    const int rc = RunZandorManager();
    // Shutdown: the clipboard guard (clearing text still pending), then the vault.
    OvClipboardFreeGuard();
    Vault.CloseVault();
    return rc;
}
