/*
 * Ties file dialogs to each form's store of last-used folders. PrepareFileDialog passes the
 * current file (or the dialog's own name when that is blank), the remembered folder and the
 * default folder to ResolveInitialDir. ExecuteFileDialog prepares the dialog, runs it through
 * OvRunFileDialog, and stores the folder only after OK with a non-blank name. The widget overload
 * only picks the store. The two file-name edit helpers do the same two steps for an edit that runs
 * its own dialog.
 */
#include "forms/ufiledialogpath_dialog.h"

#include "base/ovpersistencia.h"
#include "forms/fformbase.h"

#include <memory>

void PrepareFileDialog(TOvFileDialog* dlg, TOvPersistencia* persist, const QString& currentFile,
                       const QString& defaultDir) {
    if (!dlg) return;
    QString cur = currentFile.trimmed();
    if (cur.isEmpty()) cur = dlg->FileName;
    dlg->InitialDir = ResolveInitialDir(cur, ReadFormLastFileDir(persist), defaultDir);
}

bool ExecuteFileDialog(TOvFileDialog* dlg, TOvPersistencia* persist, const QString& currentFile,
                       const QString& defaultDir, QWidget* parent) {
    if (!dlg) return false;
    PrepareFileDialog(dlg, persist, currentFile, defaultDir);
    if (!OvRunFileDialog(parent, *dlg)) return false;
    if (!dlg->FileName.trimmed().isEmpty()) RememberFileDialogPath(persist, dlg->FileName);
    return true;
}

bool ExecuteFileDialog(TOvFileDialog* dlg, QWidget* form, const QString& currentFile,
                       const QString& defaultDir) {
    if (!dlg) return false;
    if (auto* bf = qobject_cast<TFormBase*>(form)) {
        return ExecuteFileDialog(dlg, bf->Persistencia(), currentFile, defaultDir, form);
    }
    if (form) {
        // The temporary store lives only for this call.
        TOvPersistencia temp(OvClassNameOf(form));
        return ExecuteFileDialog(dlg, &temp, currentFile, defaultDir, form);
    }
    // The cast selects the store overload; a bare nullptr would match both the store pointer and
    // the widget pointer.
    return ExecuteFileDialog(dlg, static_cast<TOvPersistencia*>(nullptr), currentFile, defaultDir, nullptr);
}

QString PrepareFileNameEdit(const QString& editFileName, TOvPersistencia* persist,
                            const QString& defaultDir) {
    return ResolveInitialDir(editFileName, ReadFormLastFileDir(persist), defaultDir);
}

void RememberFileNameEdit(const QString& editFileName, TOvPersistencia* persist) {
    if (!editFileName.trimmed().isEmpty()) RememberFileDialogPath(persist, editFileName);
}
