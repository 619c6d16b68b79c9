#pragma once
// Busy commands: one guard for long work started from a window.
//
// A window command that runs long (deleting a group or emptying the vault with the vault's busy
// pulse, an XML export or import, a dongle probe, opening a KeePass file) holds a TOvBusyCommand
// for its whole run. While the guard lives:
// - the window takes no input: its clicks, keys, shortcuts and close box are swallowed, so that no
//   second command starts and nobody closes the window under the running one. Other windows keep
//   working, the busy window's Cancel among them;
// - a second TOvBusyCommand for the same window does not start (Started() is false);
// - ShowBusy() opens the busy window (TFormProgressIndeterminado, no Cancel) over the window, and
//   Pulse() keeps the program painting: it processes pending events at most once every 40 ms,
//   however often it is called. AttachPulse(Vault) makes it the vault's busy pulse;
// - RunWait() runs work on a worker thread behind the busy window (RunIndeterminateWait) and is
//   false when the user cancelled or the window went away meanwhile;
// - End(), or the guard's destructor on every path (an exception included), closes the busy
//   window, gives the vault its previous pulse back and lets the window take input again.
// Should the window be destroyed while the work runs (the program keeps processing events), the
// guard notices it: OwnerAlive() turns false and the guard never touches the window again. A
// command checks OwnerAlive() after the work before it uses its window.
//
// A command of the main window:
//     void TFormMain::btnDelClick() {
//         TOvBusyCommand busy(this);
//         if (!busy.Started()) return;                  // another command is still running
//         if (!ConfirmEs(...)) return;
//         busy.ShowBusy(QStringLiteral("Eliminar"), QStringLiteral("Eliminando…"));
//         busy.AttachPulse(Vault);                      // Vault.OnBusyPulse until End()
//         QString err;
//         const bool ok = Vault.DeleteClave(id, err);
//         busy.End();
//         if (!busy.OwnerAlive()) return;
//         if (ok) RefreshBrowser(); else ShowMessageTR(err);
//     }
// Work on a worker thread from the settings window:
//     TOvBusyCommand busy(this);
//     if (!busy.Started()) return;
//     TDongleProbeResult r;
//     if (!busy.RunWait(title, message, [&] { r = ProbeOnWorker(); }, true)) return;
#include "forms/uprogress.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

// Keeps a window from taking user input (mouse, keys, shortcuts, wheel, its close box) while it
// lives; its own child windows (the busy window) are not affected. Nested blocks of the same
// window are fine. A window destroyed meanwhile is simply forgotten.
class TOvInputBlock : public QObject {
    Q_OBJECT
public:
    explicit TOvInputBlock(QWidget* window);
    ~TOvInputBlock() override;
    TOvInputBlock(const TOvInputBlock&) = delete;
    TOvInputBlock& operator=(const TOvInputBlock&) = delete;

    QWidget* Window() const { return FWindow.data(); }

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    QPointer<QWidget> FWindow;
};

class TOvBusyCommand {
public:
    // The window whose command this is (its top-level window counts); null guards nothing but
    // still offers the busy window, the pulse and the wait.
    explicit TOvBusyCommand(QWidget* owner);
    ~TOvBusyCommand();
    TOvBusyCommand(const TOvBusyCommand&) = delete;
    TOvBusyCommand& operator=(const TOvBusyCommand&) = delete;

    // False when another command of the same window was running: then this guard does nothing.
    bool Started() const { return FStarted; }
    // False once a window given at the start has been destroyed.
    bool OwnerAlive() const { return !FHadOwner || !FOwner.isNull(); }
    QWidget* Owner() const { return FOwner.data(); }
    // Whether a command of this window is running.
    static bool IsBusy(const QWidget* owner);

    // Opens the busy window (no Cancel; texts are Spanish source texts, translated when shown) and
    // paints it at once. A second call changes its texts.
    void ShowBusy(const QString& caption, const QString& message);
    // The busy window while it is open (null otherwise).
    TFormProgressIndeterminado* BusyWindow() const { return FBusy.data(); }
    void SetMessage(const QString& message);

    // Processes pending events at most once every 40 ms.
    void Pulse();
    // Pulse() as a callback (for a vault, an import's progress method...). Valid while the guard
    // lives.
    std::function<void()> PulseCallback();
    // Makes Pulse() the busy pulse of an object with OnBusyPulse()/SetOnBusyPulse() (the vault)
    // until End(), which gives it back its previous pulse.
    template <class TPulseTarget> void AttachPulse(TPulseTarget& target) {
        if (!FStarted) return;
        DetachPulse();
        auto previous = target.OnBusyPulse();
        target.SetOnBusyPulse(PulseCallback());
        FDetach = [&target, previous] { target.SetOnBusyPulse(previous); };
    }

    // Runs work on a worker thread behind the busy window (any busy window of ShowBusy is closed
    // first). True when the work ran without a cancel and the window is still there.
    bool RunWait(const QString& title, const QString& message, const TProgressWorkProc& work,
                 bool showCancel);

    // Ends the command now (the destructor does it otherwise); safe to call twice.
    void End();

private:
    void DetachPulse();
    void CloseBusy();

    QPointer<QWidget> FOwner;
    bool FHadOwner = false;
    bool FStarted = false;
    bool FEnded = false;
    std::unique_ptr<TOvInputBlock> FBlock;
    QPointer<TFormProgressIndeterminado> FBusy;
    std::function<void()> FDetach;
    QElapsedTimer FLastPump;
};
