#pragma once
// The developer tool that shows one window of the program, to look at it (for example through
// shot.sh): the windows it knows, the sample vault they are shown over and small helpers.
#include "vault/udatabase.h"

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <vector>

// What the sample vault holds for the windows that show one entry or group.
struct TSampleVault {
    qint64 RootId = 0;
    TGrupoRec Group;      // "Cuentas de empresa", three levels down, with a child group
    TClaveRec FullEntry;  // every part filled in: scripts, sequence, attachment, TOTP, expiry
    qint64 HistoryId = 0; // an entry changed twice ("Banca online")
    QString HistoryTitle;
};

// Makes the sample vault in folder (left open on Vault): a group tree with an empty and a disabled
// group, entries that expire, have expired or never do, favourites with icons, an entry with a
// history, and the phone pairing configured. False with the vault's message when it cannot.
bool OpenSampleVault(const QString& folder, TSampleVault& sample, QString& err);

// The sample entry's script and sequence (for their editors, which need no vault).
TScriptRec SampleScript();
TSecuenciaRec SampleSecuencia();

struct TShowContext {
    QString Lang;
    QStringList Options;            // what follows the window's name
    TSampleVault* Sample = nullptr; // the open sample vault, for the windows that want one
    QString Option(int i, const QString& fallback = {}) const { return Options.value(i, fallback); }
};

struct TShowWindow {
    const char* Name;
    const char* Help; // options and what is shown
    bool NeedsVault;
    std::function<int(const TShowContext&)> Run; // exit code
};

// The windows of each area.
void AddFormsWindows(std::vector<TShowWindow>& out);
void AddEditorWindows(std::vector<TShowWindow>& out);
void AddWorkspaceWindows(std::vector<TShowWindow>& out);
void AddAppServiceWindows(std::vector<TShowWindow>& out);

// Runs fn on the first visible top-level window of type T once it is up.
template <class T> void OnWindowShown(std::function<void(T*)> fn, int delayMs = 600) {
    QTimer::singleShot(delayMs, [fn] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<T*>(w); f && f->isVisible()) {
                fn(f);
                return;
            }
    });
}
