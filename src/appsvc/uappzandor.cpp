/*
 * Supplies the product's application object: a manifest whose defaults name the program, its FAQ
 * page and installer address, and a TOvApp subclass answering name, version, control-file and key
 * queries. Free functions keep the single instance in OvAppInstance, create it lazily, free it,
 * and start its control-file load when the main window shows.
 */
#include "appsvc/uappzandor.h"

#include "appsvc/ovupdateconfig.h"
#include "base/uconfig.h"
#include "forms/uclipboard.h"

TZandorManifest::TZandorManifest() {
    TZandorManifest::AssignDefaults();
}

void TZandorManifest::AssignDefaults() {
    // Base defaults first, so the product's name and addresses below override them.
    TOvManifest::AssignDefaults();
    SetNombreApp(QLatin1String(C_ZANDOR_APP_NAME));
    SetUrlNoticiasApp(OvAppFaqUrl());
    SetUrlDownload(OvUpdateServerUrl(QLatin1String(C_OV_DEFAULT_INSTALLER_PATH)));
}

TOvAppZandorManager::TOvAppZandorManager() {
    EnsureCompany();
    EnsureManifest();
}

TOvManifest* TOvAppZandorManager::CreateManifest() {
    return new TZandorManifest;
}

QString TOvAppZandorManager::GetNombreApp() const {
    return QLatin1String(C_ZANDOR_APP_NAME);
}

qint32 TOvAppZandorManager::GetVersionCode() const {
    return C_ZANDOR_VERSION_CODE;
}

QString TOvAppZandorManager::GetVersionText() const {
    return GetExeFileVersion();
}

QString TOvAppZandorManager::GetUrlXmlControl() const {
    return OvUpdateServerUrl(QLatin1String(C_OV_CONTROL_XML_PATH));
}

QString TOvAppZandorManager::GetSupportPublicKeyPem() const {
    return OvDefaultSupportPublicKey();
}

void TOvAppZandorManager::Startup() {
    TOvApp::Startup();
    OvClipboardInstallAppHooks();
}

TOvApp* OvAppCreateInstance() {
    if (!OvAppInstance) OvAppInstance = new TOvAppZandorManager;
    return OvAppInstance;
}

void OvAppFreeInstance() {
    TOvApp* app = OvAppInstance;
    // Cleared before the delete, so anything reached during destruction finds no instance.
    OvAppInstance = nullptr;
    delete app;
}

void OvAppMainWindowShown(QWidget* mainWindow) {
    // Before OvAppCreateInstance, or after OvAppFreeInstance, the call does nothing.
    if (!OvAppInstance) return;
    OvAppInstance->Init();
    OvAppInstance->StartLoadControlAsync(mainWindow);
}
