// Program entry of Zandor Manager.
#include <QCoreApplication>

#include "base/uconfig.h"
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
    TOvApplication app(argc, argv);
    SetAppProgramFile(QCoreApplication::applicationFilePath());

    OvInstallPromptMessageHandler();
    InstallExceptionReporting(QStringLiteral("Zandor Manager"), TOvCompanyInfo().SoporteMail(),
                              OvDefaultSupportPublicKey());
    // Ending from the error report must not leave the vault open.
    OvSetErrorReportFinalizeHook([] { Vault.CloseVault(); });
    OvClipboardInstallAppHooks();
    // A restart for a new interface language starts the program through the prompt seam too.
    SetRestartHooks(
        [](const QString& program, const QStringList& args) { return OvStartProcess(program, args); },
        nullptr);

    const int rc = RunZandorManager();
    OvClipboardFreeGuard();
    Vault.CloseVault();
    return rc;
}
