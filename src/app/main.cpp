// Program entry of Zandor Manager.
#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "appsvc/ovapp.h"
#include "base/uilang.h"
#include "forms/uclipboard.h"
#include "forms/uerrorreport.h"
#include "forms/uprompt.h"
#include "vault/udatabase.h"
#include "workspace/uzandormanager.h"

namespace {
// How long the end of the program gives an abandoned control-file check to stop.
constexpr int C_ABANDONED_LOAD_GRACE_MS = 300;
} // namespace

int main(int argc, char** argv) {
#ifdef SIGXFSZ
    // A file-size limit reached while saving is a failed write like a full disk (the save reports it
    // and memory keeps the changes), not a reason to end the program and lose unsaved work.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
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
    // A control-file check abandoned at the end normally stops within a moment. One stuck in a
    // name or proxy look-up would hold the network library's teardown, so the process ends
    // without it: everything of ours is closed by now.
    if (!OvEndAbandonedControlLoads(C_ABANDONED_LOAD_GRACE_MS)) {
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    return rc;
}
