#include "workspace/uzandormanager.h"

#include "appsvc/uapptaskbar.h"
#include "appsvc/uappzandor.h"
#include "base/uilang.h"
#include "forms/uerrorreport.h"
#include "forms/uilang_forms.h"
#include "forms/uprompt.h"
#include "vault/udatabase.h"
#include "workspace/uapplock.h"
#include "workspace/uhelp.h"
#include "workspace/umain.h"
#include "workspace/usplash.h"

#include <exception>

namespace {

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
