#pragma once
// The token picker: the special tokens in braces that the phone understands in a typing script
// (keys, key chords, flow control), listed with their explanation and inserted into a memo at its
// caret. In keys-only mode (the sequence editor choosing the key of a key step) the flow tokens and
// the Ctrl+Alt+Del alias are left out. The picker only edits its target memo; nothing is stored.
#include "forms/fformbase.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QVector>

class QLabel;
class QTableWidget;

struct TScriptCmdDef {
    const char* Grupo; // Spanish source text, translated when shown
    const char* Token; // never translated
    const char* Desc;  // Spanish source text, translated when shown
};
inline constexpr int C_CMDS_COUNT = 20;
extern const TScriptCmdDef C_CMDS[C_CMDS_COUNT];

// Indices into C_CMDS of the rows shown, in table order: all of them, or in keys-only mode those
// outside the "Flujo" group other than "{CTRL+ALT+DEL}" (both compared without regard to case).
QVector<int> ScriptCmdRows(bool keysOnly);

class TFormScriptCmds : public TFormBaseSalir {
    Q_OBJECT
    // The help service tells the two modes apart by this property.
    Q_PROPERTY(bool KeysOnly READ KeysOnly)
public:
    explicit TFormScriptCmds(QWidget* parent = nullptr);

    QLabel* lblIntro = nullptr;
    QTableWidget* grid = nullptr;
    QPushButton* btnInsertar = nullptr;

    // The memo that receives tokens (not owned).
    void SetTarget(QPlainTextEdit* target);
    QPlainTextEdit* Target() const { return FTarget; }
    void SetKeysOnly(bool keysOnly) { FKeysOnly = keysOnly; }
    bool KeysOnly() const { return FKeysOnly; }

    // Header and rows of the current mode; the first data row selected.
    void FillCommands();
    // Caption, intro, header and rows and the insert button in the active language.
    void ApplyLocalizedCaptions();
    // The selected token at the target's caret (the start of a selection); the caret then stands
    // right after it. Nothing without a target, a selected row or a token.
    void InsertSelected();

    bool FormKeyDown(QKeyEvent* e) override;

protected:
    // Opens on the list, where Enter and Space add the selected row.
    void FormShow() override;

private:
    QPointer<QPlainTextEdit> FTarget;
    bool FKeysOnly = false;
    QVector<int> FRows;
};

// Open the picker modally on a memo: all tokens, or keys only.
void ShowScriptCommandsHelp(QPlainTextEdit* target);
void ShowScriptKeyCommandsHelp(QPlainTextEdit* target);
