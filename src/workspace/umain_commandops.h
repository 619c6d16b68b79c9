#pragma once
// The main window's commands over groups and key entries, without widgets.
//
// Each command follows one pattern: read or build a record, let an editor work on it (the editors
// never touch the vault), call one vault operation, and tell the window what to do next (rebuild the
// tree, which groups to expand, which key entry to select). Questions, editors and messages go through
// the prompt seam and the two editor hooks, so tests script them. A refused or failed vault operation
// leaves the vault as it was (a deletion over many items keeps the items it already removed); its
// Spanish message is shown translated and the tree is rebuilt so that it shows what the vault holds.
//
// Deletions may run long: they show the busy window and the vault calls the busy pulse, which lets the
// windows repaint at most every 40 ms. While a command runs, no second one starts: a command asked
// for meanwhile (a click delivered by a repaint) is ignored.
#include "vault/udatabase_records.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <functional>

class QWidget;
class TFormProgressIndeterminado;
class TVaultDB;

enum class TMainItemKind { mikNone, mikGrupo, mikClave };

// The selected row of the tree: a group (GrupoId its parent) or a key entry (GrupoId its group).
struct TMainSelection {
    TMainItemKind Kind = TMainItemKind::mikNone;
    qint64 Id = 0;
    qint64 GrupoId = 0;
};

struct TMainCommandResult {
    bool Done = false;       // the vault operation succeeded
    bool Refresh = false;    // rebuild the tree
    QList<qint64> Expand;    // groups to add to the expansion set before the rebuild
    qint64 FocusClaveId = 0; // select this key entry after the rebuild
};

// Record editors: true when the user accepted (the record then holds the edited values).
using TEditClaveFn = std::function<bool(TClaveRec& rec, bool isNew)>;
using TEditGrupoFn = std::function<bool(TGrupoRec& rec, bool isNew)>;

// The busy window and the busy pulse of long deletions.
class TMainBusy {
public:
    TMainBusy();
    ~TMainBusy();
    TMainBusy(const TMainBusy&) = delete;
    TMainBusy& operator=(const TMainBusy&) = delete;

    QWidget* Owner = nullptr;
    // Monotonic milliseconds; processes pending window messages once (never user input, so that no
    // click or key reaches a window while the vault is in the middle of an operation).
    std::function<quint64()> Tick;
    std::function<void()> Pump;

    // Opens the busy window and installs the pulse as the vault's busy callback.
    void Begin(TVaultDB& db, const QString& caption, const QString& message);
    // Pumps messages when more than 39 ms passed since the last pump (or never pumped).
    void Pulse();
    // Removes the callback and closes the window; safe to call twice.
    void End(TVaultDB& db);
    bool Active() const { return FActive; }
    int PumpCount() const { return FPumps; }

private:
    bool FActive = false;
    quint64 FLastPumpMs = 0;
    int FPumps = 0;
    QPointer<TFormProgressIndeterminado> FWindow;
};

class TMainCommands {
public:
    explicit TMainCommands(TVaultDB& db);

    // The editors; a command whose editor is not set says so and does nothing.
    TEditClaveFn EditClave;
    TEditGrupoFn EditGrupo;
    TMainBusy Busy;

    bool Running() const { return FRunning; }

    TMainCommandResult NewGrupo(qint64 targetGrupoId);
    TMainCommandResult NewClave(qint64 targetGrupoId);
    TMainCommandResult Edit(const TMainSelection& sel);
    TMainCommandResult Delete(const TMainSelection& sel);
    TMainCommandResult Duplicate(const TMainSelection& sel);

private:
    // Runs one command unless another is running (then nothing happens).
    TMainCommandResult Run(const std::function<TMainCommandResult()>& body);
    bool CallEditClave(TClaveRec& rec, bool isNew);
    bool CallEditGrupo(TGrupoRec& rec, bool isNew);
    TMainCommandResult RunDeletion(const QString& caption, const std::function<bool(QString&)>& op);

    TVaultDB& FDb;
    bool FRunning = false;
};
