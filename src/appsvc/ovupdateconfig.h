#pragma once
// Where the program looks for its control file and installers, and with which keys and
// credentials. Each value is a build-time default (ZM_UPDATE_* definitions, given as CMake cache
// variables) that a setting of the group "Actualizacion" overrides; README.md tells an organisation
// how. No key or password is built in unless the build is given one: without a server and an
// update key no control file is fetched, so no update is ever offered or downloaded.
#include <QString>

// Path of the control file on the update server.
inline constexpr const char* C_OV_CONTROL_XML_PATH = "/appscontrol/zandormanager/zandormanager_control.xml";
// Path of the default installer on the update server.
inline constexpr const char* C_OV_DEFAULT_INSTALLER_PATH = "/apps/zandormanager/descargas/zandorInstall.exe";

// Host (optionally with ":port") of the update server: setting "Actualizacion/Servidor".
QString OvUpdateServerHost();
// "https://" + host + path; empty when the host is blank.
QString OvUpdateServerUrl(const QString& path);
// OVRSA public key text that verifies the control file: setting "Actualizacion/ClavePublica".
QString OvDefaultUpdatePublicKey();
// HTTP Basic credentials of the update server: settings "Actualizacion/Usuario" and
// "Actualizacion/Password" (both empty unless the build or the settings give them).
void OvUpdateServerCredentials(QString& user, QString& password);
// The maker's web site (the company record's UrlWeb) and the program's FAQ page
// (setting "Actualizacion/UrlFaq").
QString OvMakerWebUrl();
QString OvAppFaqUrl();
