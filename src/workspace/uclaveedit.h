#pragma once
// The key-entry editor: the modal form in which the administrator creates, edits or duplicates one
// key entry with all its parts (header fields, configuration, TOTP secret, typing scripts, login
// sequences, free text, attachments, icon). Its state and rules live in TClaveEditData
// (uclaveedit_data.h); the window shows them and forwards the commands. The scripts and sequences
// are edited in their own editors and kept here in working lists.
//
// The editor reads the vault (groups, device record) and never writes it. Its owner saves the
// entry, either after EditClaveDialog returned true or, so that a refused save keeps the editor
// open with everything typed, through the save callback that runs on Aceptar.
//
// The TOTP tools (secret from a picture or the camera, the live code, the TOTP and credential QR
// codes) and the password generator live in uclaveedit_otp.cpp.
#include "forms/fformbase.h"
#include "workspace/uclaveedit_data.h"
#include "workspace/ugrupoedit_data.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QScrollArea;
class QTabWidget;
class QTableWidget;
class QToolButton;
class TDateEditBlank;

// The owner's save of an accepted entry, run while the editor is still open: it gets the collected
// record (and may fill in what the vault assigns: id, times). False with the message (Spanish source
// or translated) when the vault refused or could not write: the message is shown and the editor
// stays open with everything as typed.
using TClaveSaveProc = std::function<bool(TClaveRec& rec, QString& err)>;

class TFormClaveEdit : public TFormBaseEdit {
    Q_OBJECT
public:
    explicit TFormClaveEdit(QWidget* parent = nullptr);
    ~TFormClaveEdit() override;

    // Header.
    QScrollArea* sbMain = nullptr;
    QWidget* pnCabecera = nullptr;
    QLabel* imgIcon = nullptr;
    QPushButton* btnLoadIcon = nullptr;
    QPushButton* btnClearIcon = nullptr;
    QPushButton* btnDownloadIcon = nullptr;
    QLabel* lblGrupo = nullptr;
    QComboBox* cboGrupo = nullptr;
    QLabel* lblTitulo = nullptr;
    QLineEdit* edtTitulo = nullptr;
    QLabel* lblUsuario = nullptr;
    QLineEdit* edtUsuario = nullptr;
    QLabel* lblUsuario1 = nullptr;
    QLineEdit* edtClave = nullptr;
    QToolButton* btnShowClave = nullptr;
    QToolButton* btnQrClave = nullptr;
    QToolButton* btnGenerateKey = nullptr;
    QLabel* lblUrl = nullptr;
    QLineEdit* edtUrl = nullptr;
    QToolButton* btnOpenWeb = nullptr;
    QCheckBox* chkDesactivada = nullptr;
    QLabel* lblNotas = nullptr;
    QPlainTextEdit* memoNotas = nullptr;

    QTabWidget* pgData = nullptr;
    QWidget* tsConfig = nullptr;
    QWidget* tsotp = nullptr;
    QWidget* tsScript = nullptr;
    QWidget* tsSecuencia = nullptr;
    QWidget* tsTexto = nullptr;
    QWidget* tsAdjunto = nullptr;

    // Configuración.
    QLabel* lblMac = nullptr;
    QLineEdit* edtMac = nullptr;
    QLabel* lblPin = nullptr;
    QLineEdit* edtPin = nullptr;
    QToolButton* btnShowPin = nullptr;
    QCheckBox* chkRequiereBiometria = nullptr;
    QCheckBox* chkEnter = nullptr;
    QCheckBox* chkOcultarClave = nullptr;
    QCheckBox* chkFavorito = nullptr;
    QCheckBox* chkEnviarTab = nullptr;
    QLabel* lblKeyboardLayout = nullptr;
    QComboBox* cboKeyboardLayout = nullptr;
    QPushButton* btnKeyboardHelp = nullptr;
    QPushButton* btnKeyboardDetect = nullptr;
    QLabel* lblCaducidad = nullptr;
    TDateEditBlank* edtCaducidad = nullptr;
    QLabel* lblUltimoCambio1 = nullptr;
    QLabel* lblUltimoCambio = nullptr;
    QPushButton* btnHistorial = nullptr;
    QLabel* lblKeepassUuid = nullptr;
    QLineEdit* edtKeepassUuid = nullptr;

    // TOTP.
    QLabel* lblOtp1 = nullptr;
    QLineEdit* edtOtp = nullptr;
    QToolButton* btnShowOtp = nullptr;
    QToolButton* btnQrOtp1 = nullptr;
    QLabel* lblOtpDesc1 = nullptr;
    QLineEdit* edtOtpDesc = nullptr;
    QLabel* lblOtpDesc2 = nullptr;
    QPushButton* btnOtpFromImage = nullptr;
    QPushButton* btnOtpCamera = nullptr;
    QPushButton* btnShowTotp = nullptr;

    // Script, Secuencia, Texto libre, Adjuntos.
    QTableWidget* gridScripts = nullptr;
    QPushButton* btnAddScript = nullptr;
    QPushButton* btnClearScript = nullptr;
    QMenu* pmScripts = nullptr;
    QAction* miEliminarScript = nullptr;
    QTableWidget* gridSecuencias = nullptr;
    QPushButton* btnAddSecuencia = nullptr;
    QPushButton* btnClearSecuencia = nullptr;
    QMenu* pmSecuencias = nullptr;
    QAction* miEliminarSecuencia = nullptr;
    QPlainTextEdit* memoTextoLibre = nullptr;
    QTableWidget* gridAdjuntos = nullptr;
    QPushButton* btnLoadAdjunto = nullptr;
    QPushButton* btnClearAdjunto = nullptr;
    QPushButton* btnSaveAdjunto = nullptr;

    // Fills the form from a record (see TClaveEditData::Load) and takes the unsaved-changes
    // snapshot.
    void LoadFromRec(const TClaveRec& rec, bool isNew);
    // Captions and hints set in code, the keyboard combo's items and the stored column widths.
    void ApplyCaptions();
    // The controls' values.
    TClaveEditFields Fields() const;
    TClaveEditData& Data() { return FData; }
    // The record collected on Aceptar (valid once the form closed with OK).
    const TClaveRec& Collected() const { return FCollected; }
    // The record built from the controls; false with the message when it cannot be.
    bool Collect(TClaveRec& rec, QString& err);
    void SetSaveProc(TClaveSaveProc save) { FSaveProc = std::move(save); }

    // Group combo.
    void FillGrupoCombo(qint64 selectedId);
    qint64 SelectedGrupoIdFromCombo() const;
    // Keyboard combo.
    void SelectKeyboardLayout(const QString& code);
    QString SelectedKeyboardLayout() const;

    // List selections (0-based item index, or -1).
    int SelectedAdjuntoIndex() const;
    int SelectedScriptIndex() const;
    int SelectedSecuenciaIndex() const;
    void UpdateAdjuntoUI();
    void UpdateScriptsUI();
    void UpdateSecuenciasUI();
    void LoadIconToImage();

    void btAceptarClick() override;
    void Validar() override;
    QVariantList EditorValues() const override;
    bool FormKeyDown(QKeyEvent* e) override;

    // Commands.
    void btnLoadAdjuntoClick();
    void btnClearAdjuntoClick();
    void btnSaveAdjuntoClick();
    void btnAddScriptClick();
    void EditSelectedScript();
    void RemoveSelectedScript();
    void btnAddSecuenciaClick();
    void EditSelectedSecuencia();
    void RemoveSelectedSecuencia();
    void btnLoadIconClick();
    void btnClearIconClick();
    void btnDownloadIconClick();
    void btnOpenWebClick();
    void btnKeyboardDetectClick();
    void btnKeyboardHelpClick();
    void btnHistorialClick();
    // The reveal buttons: a masked edit becomes readable and the other way round.
    void ToggleReveal(QLineEdit* edit, QToolButton* btn);
    // A generator result: accepted with a text, it replaces the password; an empty text (the
    // generator accepted without generating) never wipes it.
    void ApplyGeneratedClave(bool accepted, const QString& clave);
    // Runs the generator (RunGenClaveDialog) and applies its result.
    void btnGenerateKeyClick();

    // ---- TOTP tools and generator (uclaveedit_otp.cpp) ----
    // Normalises an OTP input (bare secret or otpauth URI) into the TOTP fields, and an empty title
    // and user; unless SilentOk, a refusal shows the parser's message and success a confirmation.
    bool ApplyOtpFromRaw(const QString& Raw, bool SilentOk);
    void btnOtpFromImageClick();
    void btnOtpCameraClick();
    void btnShowTotpClick();
    void btnQrOtpClick();
    void btnQrClaveClick();
    // Runs the password generator; true with the text when it was accepted.
    bool RunGenClaveDialog(QString& clave);

protected:
    void FormShow() override;
    void DoClose() override;

private:
    void BuildHeader(QWidget* parent);
    void BuildTabs();
    void BuildConfigTab();
    void BuildOtpTab();
    void BuildListTab(QWidget* tab, QTableWidget*& grid, const QStringList& headers,
                      QList<QPushButton*> buttons);
    void ShowFields(const TClaveEditFields& f);
    // Writes back what Validate/Collect normalised (TOTP secret, its description, the title).
    void ShowOtpNormalization(const TClaveEditFields& f);
    void FillGrid(QTableWidget* grid, const QList<QStringList>& rows, int selectRow);
    void MoveConfigTabFirst();
    void FitToContent();
    void StoreTabIndex();
    void ApplyCaducidadColor(qint64 expiry);
    // After an item's editor: the grid rebuilt and the row selected (nothing for -1).
    void AfterItemEdit(QTableWidget* grid, int row);
    // Removes the selected item after the question (named, or plain for a blank name).
    template <class Rec>
    void RemoveFromList(std::vector<Rec>& list, int index, const QString& selectMsg, const QString& askNamed,
                        const QString& askPlain, const std::function<void()>& refresh);

    TClaveEditData FData;
    TGrupoComboItems FGrupoItems;
    TClaveRec FCollected;
    TClaveSaveProc FSaveProc;
    QString FNotasShown, FTextoShown;
    QString FNotasLoaded, FTextoLoaded;
    QString FPicFile, FAdjuntoFile; // the file dialogs' current files
    bool FIsNew = false;
};

// Edits a key entry. True only when the user accepted; rec then holds the collected entry (as the
// save callback left it, when one is given). Without a callback the owner saves after the return.
bool EditClaveDialog(TClaveRec& Rec, bool IsNew);
bool EditClaveDialog(TClaveRec& Rec, bool IsNew, const TClaveSaveProc& save);
