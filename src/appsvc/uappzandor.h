#pragma once
// Zandor Manager's application object: its name, version, control-file address and keys, and the
// start-up step that installs the error report and the clipboard guard. The program creates it
// once (OvAppCreateInstance), calls Startup, starts a control-file load each time a main window is
// first shown (OvAppMainWindowShown) and frees it at the end (OvAppFreeInstance), which abandons a
// load still running instead of waiting for it.
#include "appsvc/ovapp.h"

inline constexpr const char* C_ZANDOR_APP_NAME = "ZandorManager";
inline constexpr qint32 C_ZANDOR_VERSION_CODE = 1;

// The product's manifest defaults: the program's name, its FAQ page and installer address.
class TZandorManifest : public TOvManifest {
public:
    TZandorManifest();
    void AssignDefaults() override;
};

class TOvAppZandorManager : public TOvApp {
public:
    TOvAppZandorManager();

    TOvManifest* CreateManifest() override;
    QString GetNombreApp() const override;
    qint32 GetVersionCode() const override;
    // The program's version as "a.b.c.d" ("?" when unknown).
    QString GetVersionText() const override;
    QString GetUrlXmlControl() const override;
    QString GetSupportPublicKeyPem() const override;
    // The error report, then the clipboard guard's application hooks.
    void Startup() override;
};

// Creates the program's application object into OvAppInstance (once) and returns it.
TOvApp* OvAppCreateInstance();
// Frees OvAppInstance (abandoning a running control-file load) and clears it.
void OvAppFreeInstance();
// The main window's first showing: a new control-file load whose offer belongs to that window.
void OvAppMainWindowShown(QWidget* mainWindow);
