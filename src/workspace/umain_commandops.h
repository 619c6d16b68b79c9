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
// Deletions may run long: they run under the window's busy-command guard (ubusy.h), which shows the
// busy window, makes itself the vault's busy pulse (the program repaints at most every 40 ms) and
// keeps the window from taking input. While a command runs, no second one starts: a command asked
// for meanwhile is ignored.
#include "vault/udatabase_records.h"

#include <QList>
#include <QString>
#include <functional>

class QWidget;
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

class TMainCommands {
public:
    explicit TMainCommands(TVaultDB& db);

    // The window the commands belong to: the busy window opens over it and it takes no input
    // during a deletion (null in tests without a window).
    QWidget* Owner = nullptr;
    // The editors; a command whose editor is not set says so and does nothing.
    TEditClaveFn EditClave;
    TEditGrupoFn EditGrupo;

    // A command of this window is running (also one of the window's other busy commands).
    bool Running() const;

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
