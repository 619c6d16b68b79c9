#pragma once
// The new-version dialog: what the control file announces (name, date, version, release notes)
// with buttons for the installer's download, the page of changes and the program's page. Its
// decisions come from NuevaVersionViewFor (ovupdate.h); the download runs DownloadAndOfferInstall
// and the dialog stays open afterwards.
#include "forms/fformbase.h"

class QLabel;
class QScrollArea;
class TOvManifest;

class TFormNuevaVersion : public TFormBaseSalir {
    Q_OBJECT
public:
    explicit TFormNuevaVersion(QWidget* parent = nullptr);

    QPushButton* btDescargar = nullptr;
    QPushButton* btUrlUpdate = nullptr;
    QPushButton* btUrlApp = nullptr;
    QWidget* pnTitulo = nullptr;
    QLabel* lbMensaje = nullptr;
    QScrollArea* pnInfo = nullptr;
    QLabel* lbInfo = nullptr;

    // Shows the manifest (kept, not owned) for the program named appName.
    void SetupFromManifest(const TOvManifest* manifest, const QString& appName);

protected:
    void FormShow() override;

private:
    void AdjustInfoPanel();
    void btDescargarClick();

    const TOvManifest* mManifest = nullptr;
    QString mAppName;
};
