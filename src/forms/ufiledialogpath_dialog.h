#pragma once
// File dialogs that open in the right folder and remember the chosen file's folder per form.
// They run through the prompt seam.
#include "base/ufiledialogpath.h"
#include "forms/uprompt.h"

class QLineEdit;
class QWidget;

// Sets the dialog's initial folder: the current file (or the dialog's own file name when blank),
// the remembered folder, the default folder.
void PrepareFileDialog(TOvFileDialog* dlg, TOvPersistencia* persist, const QString& currentFile,
                       const QString& defaultDir);
// Prepares and runs the dialog; on OK with a file name, remembers its folder. True on OK.
bool ExecuteFileDialog(TOvFileDialog* dlg, TOvPersistencia* persist, const QString& currentFile,
                       const QString& defaultDir, QWidget* parent = nullptr);
// The form's own store when it is a base form, else a temporary store named after its class.
bool ExecuteFileDialog(TOvFileDialog* dlg, QWidget* form, const QString& currentFile = {},
                       const QString& defaultDir = {});

// Around a file-name edit's own dialog: its initial folder, and remembering the chosen folder.
QString PrepareFileNameEdit(const QString& editFileName, TOvPersistencia* persist, const QString& defaultDir);
void RememberFileNameEdit(const QString& editFileName, TOvPersistencia* persist);
