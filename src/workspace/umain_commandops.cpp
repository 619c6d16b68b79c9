/*
 * Runs each tree command under a single-command guard. A command builds or reads a record, hands
 * it to the editor hook with the vault write as the save step, and then fills a TMainCommandResult
 * that tells the window what to refresh, expand or select. Deletions go through RunDeletion, which
 * wraps the vault operation in the owner's busy guard and asks for a rebuild even when the
 * deletion fails. Closing asks a different question depending on pending panel input and on
 * changes memory keeps that the vault file lacks. Failed saves of kept changes are looped over in
 * saveKeptChangesBeforeClose.
 */
#include "workspace/umain_commandops.h"

#include "base/ovlang.h"
#include "forms/fformconfirm.h"
#include "forms/ubusy.h"
#include "forms/udialogs.h"
#include "forms/uprompt.h"
#include "vault/udatabase.h"

// ---------------------------------------------------------------- TMainCommands

TMainCommands::TMainCommands(TVaultDB& db) : FDb(db) {}

// This is also true while another busy command of the same owner runs, so a command asked for then
// gets an empty result from Run.
bool TMainCommands::Running() const {
    return FRunning || TOvBusyCommand::IsBusy(Owner);
}

// An empty result, with Done and Refresh false and no groups listed, means the window changes
// nothing afterwards.
TMainCommandResult TMainCommands::Run(const std::function<TMainCommandResult()>& body) {
    if (Running()) return {};
    FRunning = true;
    // This guard's destructor clears the flag, so it drops on every way out of body, including an
    // exception.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{FRunning};
    return body();
}

// With no editor set, the command acts as if the user left the editor: it returns false and
// nothing is saved.
bool TMainCommands::CallEditClave(TClaveRec& rec, bool isNew, const TSaveClaveFn& save) {
    return EditClave && EditClave(rec, isNew, save);
}

bool TMainCommands::CallEditGrupo(TGrupoRec& rec, bool isNew, const TSaveGrupoFn& save) {
    return EditGrupo && EditGrupo(rec, isNew, save);
}

// The group is added only after the insert succeeded, so a refused save leaves r untouched and the
// editor keeps the record.
bool TMainCommands::saveNewClave(TClaveRec& rec, QString& err, TMainCommandResult& r) {
    if (!FDb.InsertClave(rec, err)) return false;
    r.ClaveGrupos << rec.GrupoId;
    return true;
}

TMainCommandResult TMainCommands::NewGrupo(qint64 targetGrupoId) {
    return Run([&] {
        TMainCommandResult r;
        TGrupoRec rec = NewGrupoRec();
        rec.IdPadre = targetGrupoId;
        if (!CallEditGrupo(rec, true, [this](TGrupoRec& g, QString& e) { return FDb.InsertGrupo(g, e); }))
            return r;
        // Refresh is set without ClaveGrupos, so a new group makes the window reload the whole
        // tree.
        r.Done = r.Refresh = true;
        // Expanding the parent makes the new group's row show; the new group is expanded too when
        // the saved record carries an id.
        r.Expand << rec.IdPadre;
        if (rec.Id > 0) r.Expand << rec.Id;
        return r;
    });
}

TMainCommandResult TMainCommands::NewClave(qint64 targetGrupoId) {
    return Run([&] {
        TMainCommandResult r;
        TClaveRec rec = NewClaveRec();
        rec.GrupoId = targetGrupoId;
        ApplyNewClaveDefaults(rec);
        // r is captured by reference, so saveNewClave records the group in this result; with
        // Refresh set, the window rereads only that group's entries.
        if (!CallEditClave(rec, true, [&](TClaveRec& c, QString& e) { return saveNewClave(c, e, r); }))
            return r;
        r.Done = r.Refresh = true;
        // Expanding the target group makes the new entry's row visible after the refresh.
        r.Expand << rec.GrupoId;
        return r;
    });
}

TMainCommandResult TMainCommands::Edit(const TMainSelection& sel) {
    return Run([&] {
        TMainCommandResult r;
        QString err;
        if (sel.Kind == TMainItemKind::mikClave) {
            TClaveRec rec;
            if (!FDb.GetClave(sel.Id, rec, err)) {
                ShowMessageTR(err);
                return r;
            }
            // The group before editing is listed here, and the saved group is listed in the save
            // step. A moved key entry therefore makes the window reread both groups: moving from
            // group 4 to group 9 gives ClaveGrupos {4, 9}.
            r.ClaveGrupos << rec.GrupoId;
            if (!CallEditClave(rec, false, [&](TClaveRec& c, QString& e) {
                    if (!FDb.UpdateClave(c, e)) return false;
                    r.ClaveGrupos << c.GrupoId;
                    return true;
                }))
                return r;
            // The listed groups only matter once Refresh is set, so an editor left without saving
            // returns with them ignored.
            r.Done = r.Refresh = true;
            return r;
        }
        // Any other kind, including the empty selection selectionOf gives, only gets a message.
        if (sel.Kind != TMainItemKind::mikGrupo) {
            ShowMessageTR(QStringLiteral("Seleccione un grupo o una clave."));
            return r;
        }
        TGrupoRec rec;
        if (!FDb.GetGrupo(sel.Id, rec, err)) {
            ShowMessageTR(err);
            return r;
        }
        // A parent id below 1 marks the root group, which this command refuses to edit.
        if (rec.IdPadre < 1) {
            ShowMessageTR(QStringLiteral("El grupo raíz no se puede renombrar."));
            return r;
        }
        const qint64 oldParent = rec.IdPadre;
        // The changes and the move are one vault operation: a refused move keeps the editor open
        // and stores nothing, so leaving the editor then leaves the group as it was.
        if (!CallEditGrupo(rec, false,
                           [this](TGrupoRec& g, QString& e) { return FDb.UpdateAndMoveGrupo(g, e); }))
            return r;
        // Only a moved group expands its new parent, so its row shows after the rebuild; an
        // unmoved group leaves the expansion set alone.
        if (rec.IdPadre != oldParent) r.Expand << rec.IdPadre;
        r.Done = r.Refresh = true;
        return r;
    });
}

// Gives an empty result when the busy guard cannot start. End closes the busy window before
// OwnerAlive is checked, and when the owner is gone the result asks nothing of the window.
TMainCommandResult TMainCommands::RunDeletion(const QString& caption,
                                              const std::function<bool(QString&)>& op) {
    TMainCommandResult r;
    TOvBusyCommand busy(Owner);
    if (!busy.Started()) return r;
    busy.ShowBusy(caption, QStringLiteral("Eliminando…"));
    busy.AttachPulse(FDb);
    QString err;
    const bool ok = op(err);
    busy.End();
    if (!busy.OwnerAlive()) return r;
    // Rebuilt in every case: a deletion over many items keeps what it removed before a failure.
    r.Refresh = true;
    if (!ok) {
        ShowMessageTR(err);
        return r;
    }
    r.Done = true;
    return r;
}

TMainCommandResult TMainCommands::Delete(const TMainSelection& sel) {
    return Run([&] {
        TMainCommandResult r;
        QString err;
        if (sel.Kind == TMainItemKind::mikClave) {
            if (!ConfirmEs(QStringLiteral("Eliminar"), QStringLiteral("¿Eliminar la clave seleccionada?")))
                return r;
            const qint64 id = sel.Id;
            TMainCommandResult d =
                RunDeletion(QStringLiteral("Eliminar"), [&](QString& e) { return FDb.DeleteClave(id, e); });
            // Only the deleted entry's group is reread; with a GrupoId of 0, ClaveGrupos stays
            // empty and the whole tree reloads.
            if (sel.GrupoId > 0) d.ClaveGrupos << sel.GrupoId;
            return d;
        }
        if (sel.Kind != TMainItemKind::mikGrupo) {
            ShowMessageTR(QStringLiteral("Seleccione un grupo o una clave."));
            return r;
        }
        TGrupoRec g;
        if (!FDb.GetGrupo(sel.Id, g, err)) {
            ShowMessageTR(err);
            return r;
        }
        // Deleting the root group empties the vault through ClearAllContent, behind its own
        // question.
        if (g.IdPadre < 1) {
            if (!ConfirmEs(QStringLiteral("Eliminar todo"),
                           QStringLiteral("¿Eliminar todas las claves y grupos de la base de datos? El grupo "
                                          "raíz se conservará.")))
                return r;
            return RunDeletion(QStringLiteral("Eliminar todo"),
                               [&](QString& e) { return FDb.ClearAllContent(e); });
        }
        if (!ConfirmEsFmt(QStringLiteral("Eliminar grupo"),
                          QStringLiteral("¿Eliminar el grupo «%s» y todo su contenido?"), g.Titulo))
            return r;
        const qint64 id = g.Id;
        return RunDeletion(QStringLiteral("Eliminar grupo"),
                           [&](QString& e) { return FDb.DeleteGrupoWithContents(id, e); });
    });
}

TMainCommandResult TMainCommands::Duplicate(const TMainSelection& sel) {
    return Run([&] {
        TMainCommandResult r;
        if (sel.Kind != TMainItemKind::mikClave) {
            ShowMessageTR(QStringLiteral("Seleccione una clave para duplicar."));
            return r;
        }
        QString err;
        TClaveRec rec;
        if (!FDb.GetClave(sel.Id, rec, err)) {
            ShowMessageTR(err);
            return r;
        }
        // Zeroing the id and both timestamps makes the copy save through InsertClave as a new
        // record, in the original's group unless the editor changes it.
        rec.Id = 0;
        rec.CreatedAt = 0;
        rec.UpdatedAt = 0;
        if (!CallEditClave(rec, true, [&](TClaveRec& c, QString& e) { return saveNewClave(c, e, r); }))
            return r;
        r.Done = r.Refresh = true;
        r.Expand << rec.GrupoId;
        // The copy's row is selected after the rebuild, but only when the saved record carries an
        // id.
        if (rec.Id > 0) r.FocusClaveId = rec.Id;
        return r;
    });
}

// ---------------------------------------------------------------- leaving the window

namespace {
// A close question with the answer that saves (mrOk), "Cerrar sin guardar" (mrIgnore) and
// "Cancelar" (mrCancel).
std::unique_ptr<TFormConfirm> newCloseQuestion(QWidget* owner, const QString& message,
                                               const QString& okCaption) {
    // The third button returns mrIgnore, which ConfirmClose and saveKeptChangesBeforeClose both
    // read as closing without saving.
    auto f = std::make_unique<TFormConfirm>(owner);
    f->SetDynamicTexts(QStringLiteral("Salir"), message, okCaption, QStringLiteral("&Cancelar"), false);
    f->SetThirdButton(QStringLiteral("Cerrar &sin guardar"), mrIgnore);
    return f;
}
} // namespace

std::unique_ptr<TFormConfirm> NewCloseSaveFailedDialog(QWidget* owner, const QString& err) {
    return newCloseQuestion(
        owner,
        FormatTR(QStringLiteral("No se pudieron guardar los cambios pendientes: %s\n\n«Reintentar» vuelve a "
                                "guardarlos. Si cierra sin guardar, se perderán los cambios hechos desde el "
                                "último guardado correcto. «Cancelar» sigue trabajando con ellos en el "
                                "programa."),
                 TranslateTR(err)),
        QStringLiteral("&Reintentar"));
}

std::unique_ptr<TFormConfirm> NewCloseDeviceUnsavedDialog(QWidget* owner) {
    return newCloseQuestion(
        owner,
        QStringLiteral("Los datos del dispositivo escritos en el panel no están guardados. Se "
                       "guardarán antes de cerrar; si cierra sin guardar, se perderán.\n\n¿Desea "
                       "cerrar esta base de datos y volver al selector inicial?"),
        QStringLiteral("&Guardar y cerrar"));
}

// Pending panel input with an open vault asks the device question. Otherwise, with no kept
// changes, a plain question is asked. Kept changes, reached directly or through "Cerrar sin
// guardar", ask the save-and-close question and then save in saveKeptChangesBeforeClose.
bool TMainCommands::ConfirmClose(const TSavePanelFn& savePanel) {
    const QString caption = QStringLiteral("Salir");
    if (savePanel && FDb.IsOpen()) {
        const std::unique_ptr<TFormConfirm> ask = NewCloseDeviceUnsavedDialog(Owner);
        switch (OvExecModal(ask.get())) {
        case mrOk: {
            QString err;
            if (!savePanel(err)) {
                ShowMessageTR(PanelSaveFailedMessage(
                    OV_TR("Los datos del dispositivo no se pudieron guardar: %s"), err, FDb));
                // A save refused in a way that closed the vault lets the window go: nothing is left
                // to keep it for.
                return !FDb.IsOpen();
            }
            // When the panel save succeeded, the window may close once the vault is closed or
            // holds nothing unsaved; otherwise the kept changes are saved as well.
            return !FDb.IsOpen() || !FDb.HasUnsavedChanges() || saveKeptChangesBeforeClose();
        }
        case mrIgnore:
            // Dropping the panel input is enough only when nothing else is pending; kept changes
            // still need the question below.
            if (!FDb.IsOpen() || !FDb.HasUnsavedChanges()) return true;
            break; // the changes memory keeps get their own question
        default:
            return false;
        }
    } else if (!FDb.IsOpen() || !FDb.HasUnsavedChanges()) {
        return ConfirmEs(caption,
                         QStringLiteral("¿Desea cerrar esta base de datos y volver al selector inicial?"));
    }
    // This is reached only with an open vault holding unsaved changes, and declining keeps the
    // window open.
    if (!ConfirmEsEx(
            caption,
            QStringLiteral("Hay cambios que todavía no están en el fichero de la base de datos porque "
                           "no se pudieron guardar. Se guardarán antes de cerrar.\n\n¿Desea cerrar "
                           "esta base de datos y volver al selector inicial?"),
            QStringLiteral("&Guardar y cerrar"), QStringLiteral("&Cancelar")))
        return false;
    return saveKeptChangesBeforeClose();
}

// Loops until the save succeeds, the vault closes or the user chooses. For example, a failed save
// answered "Reintentar" and then "Cerrar sin guardar" tries SaveVault twice and then closes the
// vault unsaved.
bool TMainCommands::saveKeptChangesBeforeClose() {
    for (;;) {
        QString err;
        if (FDb.SaveVault(err)) return true;
        if (!FDb.IsOpen()) {
            // Refused because another program saved the file: the vault is closed and the message
            // says which changes could not be saved.
            ShowMessageTR(err);
            return true;
        }
        const std::unique_ptr<TFormConfirm> ask = NewCloseSaveFailedDialog(Owner, err);
        switch (OvExecModal(ask.get())) {
        case mrOk:
            continue;
        case mrIgnore:
            FDb.CloseVault();
            return true;
        default:
            return false;
        }
    }
}
