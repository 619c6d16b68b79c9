#pragma once
// Pairing the open vault with the mobile app.
//
// TPairingModel holds the dialog's rules over the vault's device record: it reads the pairing state
// for the window, writes the vault identifier and the device notes, checks the PIN pair and the QR
// validity before a pairing, and configures, confirms and revokes the link. Every change goes to the
// vault at once through one vault operation (there is no OK/cancel), and Changed() tells whether any
// of them wrote. A failed operation leaves the vault as it was and hands back the vault's Spanish
// message; the window shows it and redraws from the vault.
//
// TFormPairing shows the model and asks the user (QR window, confirmation, messages) through the
// prompt seam.
#include "forms/fformbase.h"

#include <QString>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class TOvValidar;
class TVaultDB;

inline constexpr const char* rsConfirmRevocarPairing =
    "¿Revocar el emparejamiento?\n\nHabrá que generar un QR nuevo. Los paquetes cifrados con el vínculo "
    "anterior dejarán de poder importarse; las emisiones futuras usarán un secreto nuevo.\n\nImportante: "
    "revocar no cambia las contraseñas en los servidores destino. Tras una revocación deberá actualizar las "
    "claves y secretos correspondientes en zandormanager.\n\nTras revocar podrá editar o generar de nuevo el "
    "UUID.";
inline constexpr const char* rsConfirmPairDoneCaption = "Confirmar emparejamiento";
inline constexpr const char* rsConfirmPairDoneMsg =
    "¿Ha completado el emparejamiento en el dispositivo móvil?\n\nConfirme solo si en Zandor ha escaneado el "
    "QR (o abierto el fichero) e introducido el PIN correctamente.\n\nSi acepta, se registrará el vínculo "
    "como "
    "efectivo en esta base de datos.";
inline constexpr const char* rsConfirmPairDoneOk = "&Sí, emparejado";
inline constexpr const char* rsConfirmPairDoneCancel = "&Aún no";

// What the window shows after reading the device record. Texts are translated.
struct TPairingView {
    bool Loaded = false; // the device record could be read
    QString Status;      // the status line, or the vault's message when it could not be read
    QString Uuid;        // the vault identifier
    QString PairNotas;   // the device notes as stored
    bool Linked = false; // a 32-byte link secret is stored (also true when the record is unreadable,
                         // so that the identifier cannot be edited)
    bool ConfirmEnabled = false;
    bool Confirmed = false;
    QString ConfirmedAt; // "Confirmado el: ..." or "Confirmación: pendiente"
    QString UuidCaption; // the identifier group's caption for the linked / unlinked state
};

// Where the focus goes after a refused pairing.
enum class TPairFocus { pfNone, pfUuid, pfPin1, pfPin2 };

class TPairingModel {
public:
    explicit TPairingModel(TVaultDB& db);

    bool Changed() const { return FChanged; }
    bool VaultOpen() const;
    QString LoadedPairNotas() const { return FLoadedPairNotas; }

    // Reads the device record; remembers its notes as the last loaded ones.
    TPairingView Refresh();
    static QString UuidCaption(bool linked);

    // Writes the trimmed identifier (unchanged: no write). False with a message.
    bool EnsureUuidSaved(const QString& uuidText, QString& err);
    // Writes the notes when they differ from the last loaded ones (no trimming). False with a message.
    bool SavePairNotas(const QString& memoText, QString& err);

    // The checks before a pairing, collected without stopping: the identifier and the notes are
    // written here already (each when it passes its own check), then the PIN rules. The focus target
    // is set for a refusal. False when the collected messages hold an error. A linked vault is
    // refused at once, with nothing written: the link must be revoked first.
    bool CheckPairInput(const QString& uuidText, const QString& memoText, const QString& pin1,
                        const QString& pin2, TOvValidar& validar, TPairFocus& focus);
    // The QR validity in minutes from the edit's text: the stored default when it is no number,
    // clamped to 1..10080.
    static int PairMinutes(const QString& validityText);
    // New link material and the PIN-protected payload. False with the vault's message.
    bool ConfigurePairing(const QString& pin, int minutes, QString& payload, QString& err);
    bool SetConfirmed(bool confirmed, QString& err);
    bool Revoke(QString& err);
    // The device record holds a 32-byte link secret.
    bool IsLinked() const;

private:
    TVaultDB& FDb;
    bool FChanged = false;
    QString FLoadedPairNotas;
};

class TFormPairing : public TFormBaseSalir {
    Q_OBJECT
public:
    explicit TFormPairing(TVaultDB& db, QWidget* parent = nullptr);

    bool Changed() const { return FModel.Changed(); }
    TPairingModel& Model() { return FModel; }

    QLabel* lblHelp = nullptr;
    QLabel* lblStatus = nullptr;
    QGroupBox* gbUuid = nullptr;
    QLabel* lblUuid = nullptr;
    QLineEdit* edtUuid = nullptr;
    QToolButton* btnShowUuid = nullptr;
    QPushButton* btnGenUuid = nullptr;
    QGroupBox* gbPairNotas = nullptr;
    QPlainTextEdit* memoPairNotas = nullptr;
    QGroupBox* gbPin = nullptr;
    QLabel* lblPin1 = nullptr;
    QLineEdit* edtPin1 = nullptr;
    QLabel* lblPin2 = nullptr;
    QLineEdit* edtPin2 = nullptr;
    QLabel* lblValidezMin = nullptr;
    QLineEdit* edtValidezMin = nullptr;
    QPushButton* btnPair = nullptr;
    QPushButton* btnRevoke = nullptr;
    QCheckBox* chkConfirmed = nullptr;
    QLabel* lblConfirmedAt = nullptr;

    void RefreshStatus();
    void btnGenUuidClick();
    void btnPairClick();
    void btnRevokeClick();
    void chkConfirmedClick();
    void btnShowUuidClick();
    void btSalirClick() override;
    bool CloseQuery() override;

protected:
    void FormShow() override;

private:
    void ApplyUuidEditMode(bool linked);

    TPairingModel FModel;
    bool FUpdatingUi = false;
};

// Runs the pairing dialog over the process-wide vault; true when anything was written to it.
bool ShowPairingDialog();
