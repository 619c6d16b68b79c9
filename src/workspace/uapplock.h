#pragma once
// The vault start form: the first window of every turn of the window loop. The user opens an
// existing vault file or creates a new one, picks the interface language or opens the about box.
//
// The decisions are plain functions: which path is proposed (the command line's vault, else the
// last one used), and SubmitVaultStart, which checks the input in a fixed order (path, password
// length in UTF-8 bytes, the repetition when creating, the file when opening) and then opens or
// creates the vault through Vault. Every failure leaves the vault closed and the form open with
// what the user typed (a mismatched repetition empties both password edits); success leaves the
// vault open and closes the form.
#include "forms/fformbase.h"
#include "vault/udatabase.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class TFileNameEdit;

inline constexpr const char* rsVaultOpenExisting = "Abrir base de datos existente";
inline constexpr const char* rsVaultCreateNew = "Crear nueva base de datos";
inline constexpr const char* rsVaultPathLabel = "Fichero (.zandordb)";
inline constexpr const char* C_TAG_LAST_VAULT_PATH = "LastVaultPath";
inline constexpr const char* C_MSG_VAULT_OPEN_FAILED = "No se pudo abrir o crear la base de datos.";

struct TVaultStartResult {
    bool Ok = false;
    QString Message;             // on failure: the message to show (Spanish source or already formatted)
    bool ClearPasswords = false; // the repetition did not match: both password edits are emptied
    QString Path;                // the vault's path (".zandordb" appended to a new one without extension)
    QString Notice;              // on success: a warning to show first (the vault is open elsewhere too)
};

// The first non-empty of: the command line's vault (trimmed), the form's remembered path, the
// settings' last path. fromCmdLine tells whether the first one was used.
QString VaultStartInitialPath(const QString& cmdLine, const QString& formStored,
                              const QString& settingsStored, bool* fromCmdLine = nullptr);
// A new vault's path: ".zandordb" appended when the file name has no extension.
QString VaultPathWithDefaultExtension(const QString& path);
// Checks the input and opens or creates the vault. Nothing is remembered here.
TVaultStartResult SubmitVaultStart(TVaultDB& vault, bool createMode, const QString& pathText,
                                   const QString& password, const QString& repetition);

class TFormVaultStart : public TFormBase {
    Q_OBJECT
public:
    explicit TFormVaultStart(QWidget* parent = nullptr);

    QWidget* pnlTop = nullptr;
    QToolButton* btnAcercaDe = nullptr;
    QLabel* lblLanguage = nullptr;
    QComboBox* cmbLanguage = nullptr;
    QGroupBox* rgMode = nullptr;
    QRadioButton* rbOpen = nullptr;
    QRadioButton* rbCreate = nullptr;
    QLabel* lblPath = nullptr;
    TFileNameEdit* edtPath = nullptr;
    QLabel* lblPass1 = nullptr;
    QLineEdit* edtPass1 = nullptr;
    QLabel* lblPass2 = nullptr;
    QLineEdit* edtPass2 = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

    bool CreateMode() const;
    void SetCreateMode(bool create);
    bool PathFromCommandLine() const { return FPathFromCmdLine; }

    void btnOkClick();
    // A language chosen in the list is stored at once; the restart that applies it is offered unless
    // it is the language this run already speaks.
    void cmbLanguageChange();
    void btnAcercaDeClick();
    bool CloseQuery() override;
    // Esc leaves as "&Salir" does.
    bool DoEscapeKey() override;

protected:
    void FormShow() override;

private:
    void InitLanguageCombo();
    // Selects the stored choice (the language the next start applies) in the list, without taking it
    // as a new choice.
    void ShowStoredLanguage();
    void ApplyRgModeItems();
    void ApplyFormCaption();
    void UpdateModeUI();
    void ShowVaultError(const QString& message);

    bool FAllowClose = false;
    bool FLangInit = false;
    bool FPathFromCmdLine = false;
};

// Runs the start form; true when a vault is open afterwards.
bool EnsureVaultAccess();
