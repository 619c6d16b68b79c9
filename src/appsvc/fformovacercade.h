#pragma once
// The about box: the program's name, version, logo and folder, the maker's contact details and a
// set of links (each hidden when it has no address), and the offer of a newer version when the
// control file announces one. What it shows comes from AcercaDeViewFor (no widgets); the box only
// displays it and opens the links through the prompt seam. It changes nothing but the application
// object's manifest, which it loads in the background when none is loaded yet: the box is shown at
// once, and filled again (with the offer of a newer version) when the control file arrives while it
// is open. Closing the box stops a load that is still running.
#include "forms/fformbase.h"

#include <QLabel>
#include <QStringList>

class TOvApp;
class TOvControlLoadThread;
class TOvManifest;

// The value of the first NAME=value argument (name without regard to letter case, one leading "/"
// or "-" allowed), trimmed and without one pair of surrounding double quotes; empty when none.
// args are the arguments without the program name.
QString CmdLineParamValue(const QString& name, const QStringList& args);
QString CmdLineParamValue(const QString& name); // the running program's arguments
// The executable's folder, followed by " / " and the DIR= folder when one is given, each without a
// trailing delimiter.
QString BuildPathCaption(const QString& exeDir, const QStringList& args);
QString BuildPathCaption();

struct TAcercaDeView {
    QString AppName, Version, Path;
    QString Empresa, Copyright, Direccion, Localidad, Telefono;
    QString Mail, SoporteMail; // empty when blank or a placeholder (reserved "example" domain)
    QString UrlWeb;            // the maker's site behind the logo; empty likewise
    // Each contact heading is shown with its detail only (Telefono over the telephone, the mail
    // headings over their addresses).
    bool TelefonoVisible = false, MailVisible = false, SoporteMailVisible = false;
    bool PrivacidadVisible = false, SoporteRemotoVisible = false;
    bool NoticiasOveltaVisible = false, NoticiasAppVisible = false, HistorialAppVisible = false;
};
TAcercaDeView AcercaDeViewFor(TOvApp* app, const QString& pathCaption);

// A clickable text or picture that the keyboard reaches too (Tab, then Enter or Space).
class TOvLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit TOvLinkLabel(QWidget* parent = nullptr);
Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

class TFormOvAcercaDe : public TFormBaseSalir {
    Q_OBJECT
public:
    explicit TFormOvAcercaDe(QWidget* parent = nullptr);
    ~TFormOvAcercaDe() override;

    // Shows the box for app (nothing without one); loads the control file in the background when
    // none is loaded (a failure is not shown).
    static void ShowAcercaDe(TOvApp* app, QWidget* owner);

    bool ShouldPersistBounds() override { return false; }
    // True while the background load of the control file runs and its result is not applied yet.
    bool ControlLoadRunning() const { return mLoadRunning; }
    // Fills the box from the application object.
    void ApplyData();

    QLabel* logoapp = nullptr;
    QLabel* lbAppName = nullptr;
    QLabel* lbVersion = nullptr;
    TOvLinkLabel* lbPath = nullptr;
    TOvLinkLabel* lbHistorialapp = nullptr;
    TOvLinkLabel* lbNoticiasapp = nullptr;
    TOvLinkLabel* logoOvelta = nullptr;
    QLabel* lbEmpresa = nullptr;
    QLabel* lbCopyright = nullptr;
    QLabel* lbDireccion = nullptr;
    QLabel* lbLocalidad = nullptr;
    QLabel* lblTelefono = nullptr;
    QLabel* lblCorreo = nullptr;
    QLabel* lbSoporte = nullptr;
    QLabel* lbTelefono = nullptr;
    TOvLinkLabel* lbCorreo = nullptr;
    TOvLinkLabel* lbCorreoSoporte = nullptr;
    TOvLinkLabel* lbPrivacidad = nullptr;
    TOvLinkLabel* lbNoticiasOvelta = nullptr;
    TOvLinkLabel* lbSoporteRemoto = nullptr;

protected:
    void FormShow() override;

private:
    void CheckUpdateQueued();
    void LoadLogoApp();
    void OpenMail(const QString& address);
    // The background load of the control file, its result (on the GUI thread) and its end.
    void StartControlLoad();
    void ControlLoadFinished(bool ok, const TOvManifest* manifest);
    void StopControlLoad();

    TOvApp* mApp = nullptr;
    bool mOfferedUpdate = false;
    TOvControlLoadThread* mLoad = nullptr;
    bool mLoadRunning = false;
};

// The about box for the program's application object (OvAppInstance).
void ShowAcercaDe(QWidget* owner);
