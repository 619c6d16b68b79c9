#include "workspace/uzandormanager.h"

#include "appsvc/ovapp.h"
#include "appsvc/uapptaskbar.h"
#include "appsvc/uappzandor.h"
#include "base/uilang.h"
#include "forms/uclipboard.h"
#include "forms/uerrorreport.h"
#include "forms/uilang_forms.h"
#include "forms/uprompt.h"
#include "vault/udatabase.h"
#include "workspace/uapplock.h"
#include "workspace/uhelp.h"
#include "workspace/umain.h"
#include "workspace/usplash.h"

#include <QCoreApplication>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// How long the end of the program gives an abandoned control-file check to stop.
constexpr int C_ABANDONED_LOAD_GRACE_MS = 300;
// How long the application object's teardown may take before the process ends without it.
constexpr int C_APP_TEARDOWN_GRACE_MS = 500;

// Ends the process with its exit code unless disarmed (destroyed) within the grace: the teardown
// it watches does nothing the program still needs, but the libraries' part of it may wait for a
// thread of theirs that never ends.
class TTeardownWatchdog {
public:
    TTeardownWatchdog(int graceMs, int rc)
        : FThread([this, graceMs, rc] {
              std::unique_lock lock(FMutex);
              if (FWake.wait_for(lock, std::chrono::milliseconds(graceMs), [this] { return FDisarmed; }))
                  return;
              std::fflush(nullptr);
              std::_Exit(rc);
          }) {}
    ~TTeardownWatchdog() {
        {
            std::lock_guard lock(FMutex);
            FDisarmed = true;
        }
        FWake.notify_one();
        FThread.join();
    }
    TTeardownWatchdog(const TTeardownWatchdog&) = delete;
    TTeardownWatchdog& operator=(const TTeardownWatchdog&) = delete;

private:
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FDisarmed = false;
    std::thread FThread; // last: it starts once the rest exists
};

// Frees the main window and closes its vault however the turn of the loop ends.
struct TMainWindowTurn {
    ~TMainWindowTurn() {
        delete FormMain;
        FormMain = nullptr;
        if (Vault.IsOpen()) Vault.CloseVault();
    }
};

// Ends the run however it ends: the splash hidden, the application object freed.
struct TRunEnd {
    ~TRunEnd() { FinishZandorManager(); }
};

} // namespace

void RunWindowLoop() {
    for (;;) {
        HideStartupSplash();
        if (!EnsureVaultAccess()) return;
        if (!Vault.IsOpen()) continue;
        ShowStartupSplash();
        bool again = true;
        {
            TMainWindowTurn turn;
            FormMain = new TFormMain();
            HideStartupSplash();
            // The language in effect was activated at start-up: the window is translated in it.
            OvTranslateWidgetTree(FormMain);
            OvApplyFormTranslation(FormMain);
            FormMain->ApplyLocalizedCaptions();
            PrepareFormTaskBar(FormMain);
            if (FormMain->VaultReady()) {
                OvExecModal(FormMain);
                again = FormMain->ReopenSelector();
            } else if (Vault.IsOpen()) {
                Vault.CloseVault();
            }
        }
        if (!again) return;
    }
}

void StartZandorManager() {
    OvAppCreateInstance();
    LoadApplicationIcon(QString::fromLatin1(C_APP_ICON_FILE));
    ShowStartupSplash();
    OvAppInstance->Startup();
    ApplyAppLanguage(EffectiveAppLanguage());
    RegisterZandorManagerHelp();
}

void FinishZandorManager() {
    HideStartupSplash();
    OvAppFreeInstance();
}

int RunZandorManager() {
    TRunEnd end;
    try {
        StartZandorManager();
        RunWindowLoop();
    } catch (...) {
        ShowUnhandledException(std::current_exception());
        return 1;
    }
    return 0;
}

int RunZandorManagerProcess(int argc, char** argv, const std::function<int()>& run) {
#ifdef SIGXFSZ
    // A file-size limit reached while saving is a failed write like a full disk (the save reports it
    // and memory keeps the changes), not a reason to end the program and lose unsaved work.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    QCoreApplication::setOrganizationName(QStringLiteral("Ovelta Software"));
    QCoreApplication::setApplicationName(QStringLiteral("Zandor Manager"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZM_VERSION));
    // Qt scales every window to the screen's DPI on its own. The application object is freed below,
    // after everything of ours; argc lives until then.
    auto app = std::make_unique<TOvApplication>(argc, argv);
    SetAppProgramFile(QCoreApplication::applicationFilePath());

    OvInstallPromptMessageHandler();
    // Ending from the error report must not leave the vault open.
    OvSetErrorReportFinalizeHook([] { Vault.CloseVault(); });
    // A restart for a new interface language starts the program through the prompt seam too.
    SetRestartHooks(
        [](const QString& program, const QStringList& args) { return OvStartProcess(program, args); },
        nullptr);

    const int rc = run();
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
    // The application object's teardown also ends the network library, which waits for its name
    // look-ups: one the system never answers would hold the end for as long as the resolver keeps
    // trying, or for ever. Whatever still waits by the end of the grace is left to the process's
    // end; once the teardown is over, the process ends normally.
    {
        TTeardownWatchdog watchdog(C_APP_TEARDOWN_GRACE_MS, rc);
        app.reset();
    }
    return rc;
}
