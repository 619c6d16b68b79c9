#pragma once
// The script editor: the modal editor of one typing script of a key entry (description, notes,
// the step-by-step flag and the script body, with the token picker and script text files).
// Its rules live in TScriptEditData (uscriptedit_data.h); the window fills it from its controls.
// The record changes only on OK; the vault only when the key entry is saved by its owner.
#include "forms/fformbase.h"
#include "workspace/uscriptedit_data.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

class TFormScriptEdit : public TFormBaseEdit {
    Q_OBJECT
public:
    explicit TFormScriptEdit(QWidget* parent = nullptr);

    QLabel* lblDescripcion = nullptr;
    QLineEdit* edtDescripcion = nullptr;
    QLabel* lblNotas = nullptr;
    QPlainTextEdit* memoNotas = nullptr;
    QCheckBox* chkPasoAPaso = nullptr;
    QLabel* lblScript = nullptr;
    QPlainTextEdit* memoScript = nullptr;
    QPushButton* btnScriptCmds = nullptr;
    QPushButton* btnLoadScript = nullptr;
    QPushButton* btnSaveScript = nullptr;

    // Fills the controls from the record and takes the unsaved-changes snapshot.
    void LoadRecord(const TScriptRec& rec, bool isNew);
    // The controls' values as they would be stored.
    TScriptEditData Data() const;

    void Validar() override;
    QVariantList EditorValues() const override;

    void btnLoadScriptClick();
    void btnSaveScriptClick();

protected:
    void FormShow() override;

private:
    TScriptRec FLoaded;
    QString FLoadedNotasShown, FLoadedScriptShown;
};

// Edits a script; true when the user accepted (the record then holds the new values).
bool EditScriptDialog(TScriptRec& rec, bool isNew);
