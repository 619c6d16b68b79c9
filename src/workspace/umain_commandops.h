#pragma once
// The main window's commands over groups and key entries, without widgets.
//
// Each command follows one pattern: read or build a record, let an editor work on it (the editors
// never touch the vault themselves), call one vault operation, and tell the window what to do next
// (rebuild the tree, which groups to expand, which key entry to select). The write of an edited
// record is handed to the editor as its save step, so that a record the vault refuses stays in the
// open editor with the vault's message instead of being lost. Questions, editors and messages go through
// the prompt seam and the two editor hooks, so tests script them. A refused or failed vault operation
// leaves the vault as it was (a deletion over many items keeps the items it already removed); its
// Spanish message is shown translated and the tree is rebuilt so that it shows what the vault holds.
//
// Deletions may run long: they run under the window's busy-command guard (ubusy.h), which shows the
// busy window, makes itself the vault's busy pulse (the program repaints at most every 40 ms) and
// keeps the window from taking input. While a command runs, no second one starts: a command asked
// for meanwhile is ignored.
#include "vault/udatabase_records.h"
#include "workspace/umain_deviceops.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

class QWidget;
class TFormConfirm;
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
    // Only key entries changed, in these groups: the tree reads only their entries again.
    QList<qint64> ClaveGrupos;
};

// The vault's write of an accepted record, which the editor runs while it is still open: false with
// the message keeps the editor open with everything as typed.
using TSaveClaveFn = std::function<bool(TClaveRec& rec, QString& err)>;
using TSaveGrupoFn = std::function<bool(TGrupoRec& rec, QString& err)>;
// Record editors: true when the user accepted and the save succeeded (rec then holds the record as
// saved); false when the user left without saving.
using TEditClaveFn = std::function<bool(TClaveRec& rec, bool isNew, const TSaveClaveFn& save)>;
using TEditGrupoFn = std::function<bool(TGrupoRec& rec, bool isNew, const TSaveGrupoFn& save)>;

class TMainCommands {
public:
    explicit TMainCommands(TVaultDB& db);

    // The window the commands belong to: the busy window opens over it and it takes no input
    // during a deletion (null in tests without a window).
    QWidget* Owner = nullptr;
    // The editors (the window sets the key-entry and group editors; a command without one does
    // nothing).
    TEditClaveFn EditClave;
    TEditGrupoFn EditGrupo;

    // A command of this window is running (also one of the window's other busy commands).
    bool Running() const;

    TMainCommandResult NewGrupo(qint64 targetGrupoId);
    TMainCommandResult NewClave(qint64 targetGrupoId);
    TMainCommandResult Edit(const TMainSelection& sel);
    TMainCommandResult Delete(const TMainSelection& sel);
    TMainCommandResult Duplicate(const TMainSelection& sel);

    // Leaving the window. It asks the close question; when memory keeps changes the vault file
    // lacks (a write failed and kept them), the question says they are saved first and its default
    // answer saves them. When that save fails, the administrator tries again, closes without saving
    // (the vault is closed here) or keeps working (Esc, Cancelar: the window stays open and memory as
    // it was). A save refused because another program saved the file closes the vault and says that
    // these changes cannot be saved. True when the window may close.
    //
    // savePanel is set when the device panel holds input the vault lacks. The question then says so
    // and its default answer saves that input first with savePanel; as that save writes the whole
    // vault, changes a failed write kept are written with it. A check or save that fails says why and
    // keeps the window open, unless it closed the vault. "Cerrar sin guardar" drops the input and goes
    // on as without it; Esc and Cancelar keep the window open.
    bool ConfirmClose(const TSavePanelFn& savePanel = {});

private:
    // Runs one command unless another is running (then nothing happens).
    TMainCommandResult Run(const std::function<TMainCommandResult()>& body);
    bool CallEditClave(TClaveRec& rec, bool isNew, const TSaveClaveFn& save);
    bool CallEditGrupo(TGrupoRec& rec, bool isNew, const TSaveGrupoFn& save);
    TMainCommandResult RunDeletion(const QString& caption, const std::function<bool(QString&)>& op);
    // A new key entry's write; its group joins the result's changed groups.
    bool saveNewClave(TClaveRec& rec, QString& err, TMainCommandResult& r);
    // Saves the changes memory keeps before the vault closes, asking again while the save fails.
    bool saveKeptChangesBeforeClose();

    TVaultDB& FDb;
    bool FRunning = false;
};

// The question after the save of the changes memory keeps failed while the vault was to close (err
// says why): "Reintentar" (mrOk, the default: Enter), "Cerrar sin guardar" (mrIgnore), "Cancelar"
// (mrCancel: Esc and the close box too).
std::unique_ptr<TFormConfirm> NewCloseSaveFailedDialog(QWidget* owner, const QString& err);

// The close question while the device panel holds input the vault lacks: "Guardar y cerrar" (mrOk,
// the default: Enter), "Cerrar sin guardar" (mrIgnore), "Cancelar" (mrCancel: Esc and the close box
// too).
std::unique_ptr<TFormConfirm> NewCloseDeviceUnsavedDialog(QWidget* owner);
