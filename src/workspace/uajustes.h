#pragma once
// The settings dialog: the open vault's password, the send-Enter default of new key entries, the
// vault's XML export and import, and the query of a dongle plugged into the PC.
//
// TAjustesModel holds what the dialog decides, without widgets: the findings that stop each command,
// the calls into the vault and the interchange, and the texts that report a dongle query. The password
// change, the export, the import and the dongle query act as soon as their buttons are pressed; only
// the send-Enter default waits for Aceptar. Every failure is shown with its operation's message and
// leaves the dialog's fields as they were; an import that failed leaves the vault as it was. An import
// that succeeded replaced the vault's groups and key entries: VaultDataChanged then tells the caller to
// reload, whichever button closes the dialog.
#include "forms/fformbase.h"
#include "forms/uprogress.h"
#include "interchange/uvaultxml_export.h"

#include <QPointer>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TOvBusyCommand;
class TOvValidar;
class TVaultDB;
struct TDongleProbeResult;

inline constexpr const char* rsDefaultEnviarEnter =
    "&Enviar tecla Enter tras envío a Zandor (valor por defecto en claves nuevas)";

class TAjustesModel {
public:
    explicit TAjustesModel(TVaultDB& db);

    // The open vault's file, or "Sin base de datos abierta." translated.
    QString VaultInfoText() const;

    // Each Validar* adds its findings (translated) to v; ValidacionesImpidenContinuar decides.
    // Passwords are taken as typed.
    void ValidarCambiarClave(const QString& nueva, const QString& repetida, TOvValidar& v) const;
    bool CambiarClave(const QString& nueva, QString& err);

    // The export password is trimmed of blanks and control characters before it is checked; the
    // returned text is the password to export with (empty: plain XML).
    QString ValidarExportXml(const QString& clave, const QString& repetida, TOvValidar& v) const;
    bool ExportXml(const QString& fileName, const QString& clave, QString& err,
                   const TVaultXmlProgressProc& progress);
    // After an export: what the file does not carry, one translated line each after a heading, so
    // that it is not taken for a full back-up; empty when it carries everything.
    QStringList ExportLeftOutNotes() const;
    static QStringList LeftOutNotes(const TVaultXmlLeftOut& leftOut);

    // The import's password, trimmed as above.
    QString ValidarImportXml(const QString& clave, TOvValidar& v) const;
    bool ImportXml(const QString& fileName, const QString& clave, QString& err,
                   const TVaultXmlProgressProc& progress);
    // The import in two steps: the read (any thread; only a regular file within the import's cap,
    // cancelled between blocks; a cancelled read is false without a message), then the import of
    // the bytes read (wiped afterwards).
    static bool ReadImportFile(const QString& fileName, QByteArray& bytes, QString& err,
                               const std::function<bool()>& cancelled);
    bool ImportXmlBytes(QByteArray& bytes, const QString& clave, QString& err,
                        const TVaultXmlProgressProc& progress);
    bool VaultDataChanged() const { return FVaultDataChanged; }

    // The four lines that report a query that succeeded.
    static QString DongleInfoText(const TDongleProbeResult& r);
    // What a failed query shows, translated; empty for a cancelled query or one without a message.
    static QString DongleErrorText(const TDongleProbeResult& r);

private:
    TVaultDB& FDb;
    bool FVaultDataChanged = false;
    TVaultXmlLeftOut FExportLeftOut;
};

class TFormAjustes : public TFormBaseEdit {
    Q_OBJECT
public:
    // On the process-wide vault unless another is given (tests).
    explicit TFormAjustes(QWidget* parent = nullptr);
    TFormAjustes(TVaultDB& db, QWidget* parent);
    ~TFormAjustes() override;

    bool VaultDataChanged() const { return FModel.VaultDataChanged(); }
    TAjustesModel& Model() { return FModel; }
    // True while a command runs (its progress or busy window is up): the dialog takes no input and
    // cannot close, so that no second command starts inside the first.
    bool Busy() const;

    QGroupBox* grpClave = nullptr;
    QLabel* lblNew1 = nullptr;
    QLineEdit* edtNew1 = nullptr;
    QLabel* lblNew2 = nullptr;
    QLineEdit* edtNew2 = nullptr;
    QPushButton* btnCambiarClave = nullptr;
    QLabel* lblInfo1 = nullptr;
    QLabel* lblInfo = nullptr;
    QGroupBox* grpClavesNuevas = nullptr;
    QCheckBox* chkDefaultEnviarEnter = nullptr;
    QGroupBox* grpXml = nullptr;
    QLabel* lblXmlPassword = nullptr;
    QLabel* lblXmlPassword3 = nullptr;
    QLineEdit* edtXmlPassword = nullptr;
    QLabel* lblXmlPassword2 = nullptr;
    QLineEdit* edtXmlPassword2 = nullptr;
    QPushButton* btnExportXml = nullptr;
    QPushButton* btnImportXml = nullptr;
    QGroupBox* grpDongle = nullptr;
    QLabel* lblDongleHint = nullptr;
    QPushButton* btnFwVersion = nullptr;

    void btAceptarClick() override;
    void btnCambiarClaveClick();
    void btnExportXmlClick();
    void btnImportXmlClick();
    void btnFwVersionClick();

    // Progress of the export and import: a spinner while the total is unknown (total < 0), else a bar.
    void OnVaultXmlProgress(int done, int total, const QString& status);
    void CloseXmlProgress();
    TFormProgress* ProgressBarWindow() const { return FProgDet; }
    TFormProgressIndeterminado* SpinnerWindow() const { return FProgInd; }

    bool CloseQuery() override;
    bool DoEscapeKey() override;

protected:
    void FormShow() override;

private:
    void FormCreate();
    void BuildLayout();
    // Runs an export or import with its progress windows, then shows its outcome (on success with
    // the lines doneNotes gives, when given).
    void RunXmlCommand(TOvBusyCommand& busy, const QString& title, const QString& doneMsg,
                       const std::function<bool(QString&, const TVaultXmlProgressProc&)>& run,
                       const std::function<QStringList()>& doneNotes = {});

    TAjustesModel FModel;
    QString FProgTitle;
    QPointer<TFormProgress> FProgDet;
    int FProgDetTotal = -1;
    QPointer<TFormProgressIndeterminado> FProgInd;
};

// Opens the settings dialog on the process-wide vault. True when it closed with Aceptar; changed tells
// whether an XML import replaced the vault's content meanwhile (whichever button closed it), so that
// the caller reloads its view of the vault.
bool ShowAppSettingsDialog(bool& changed);
