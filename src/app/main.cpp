// Program entry of Zandor Manager.
#include <QCoreApplication>
#include <QMainWindow>
#include <exception>

#include "appsvc/uappzandor.h"
#include "base/uconfig.h"
#include "base/uilang.h"
#include "forms/uclipboard.h"
#include "forms/uerrorreport.h"
#include "forms/uilang_forms.h"
#include "forms/uprompt.h"
#include "vault/udatabase.h"

int main(int argc, char** argv) {
    QCoreApplication::setOrganizationName(QStringLiteral("Ovelta Software"));
    QCoreApplication::setApplicationName(QStringLiteral("Zandor Manager"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZM_VERSION));
    TOvApplication app(argc, argv);
    SetAppProgramFile(QCoreApplication::applicationFilePath());

    OvInstallPromptMessageHandler();
    // The application object lives for the whole run; its start-up installs the error report and
    // the clipboard guard's hooks.
    OvAppCreateInstance()->Startup();
    // Ending from the error report must not leave the vault open.
    OvSetErrorReportFinalizeHook([] { Vault.CloseVault(); });
    // A restart for a new interface language starts the program through the prompt seam too.
    SetRestartHooks(
        [](const QString& program, const QStringList& args) { return OvStartProcess(program, args); },
        nullptr);

    int rc = 0;
    try {
        ApplyAppLanguage(EffectiveAppLanguage());
        QMainWindow w;
        w.setWindowTitle(QStringLiteral("Zandor Manager"));
        w.resize(900, 600);
        w.show();
        rc = app.exec();
    } catch (...) {
        ShowUnhandledException(std::current_exception());
        rc = 1;
    }
    OvAppFreeInstance(); // waits for a control-file load still running
    OvClipboardFreeGuard();
    Vault.CloseVault();
    return rc;
}
