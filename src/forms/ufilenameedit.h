#pragma once
// A file-name edit with a browse button. Its dialog runs through the prompt seam, opens in the
// current file's folder or the folder the owning base form remembers, and remembers the folder of
// the chosen file in that form's store. An exception raised while it runs goes to the error report
// and the edit keeps its text.
#include "forms/uprompt.h"

#include <QWidget>

class QLineEdit;
class QToolButton;

// An edit with a "…" button at its right that opens a chooser: lays the edit out in owner (which
// hands its focus to the edit) and returns the new button.
QToolButton* LayOutEditWithChooser(QWidget* owner, QLineEdit* edit, int designSpacing);

class TFileNameEdit : public QWidget {
    Q_OBJECT
public:
    explicit TFileNameEdit(QWidget* parent = nullptr);

    QLineEdit* edit = nullptr;
    QToolButton* btnBrowse = nullptr;
    QString Filter;      // Spanish source text, translated when the dialog opens
    QString DialogTitle; // likewise
    TOvFileDialogKind Kind = TOvFileDialogKind::fdOpen;
    QString DefaultExt;           // added to a typed name without extension (save dialogs)
    bool OverwritePrompt = false; // the save dialog asks before replacing a file

    QString FileName() const;
    // Sets the name as the program's own (not an edit of the user's).
    void SetFileName(const QString& fileName);
    // Runs the browse dialog; true when a file was chosen (then Accepted has been emitted).
    bool Browse();

Q_SIGNALS:
    void Accepted(const QString& fileName);
    // The name was typed or changed and the field was left (or Enter pressed).
    void EditingDone();

private:
    QString FDoneText; // the name of the last EditingDone or Accepted
};
