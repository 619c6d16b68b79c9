#include "appsvc/ovupdateconfig.h"

#include "base/uconfig.h"
#include "forms/uerrorreport.h"

#include "base/usettingsfile.h"

// Empty unless the build was given values (CMake cache variables of the same names, see the
// README): an unconfigured build fetches nothing and shows no address of its own.
#ifndef ZM_UPDATE_HOST
#define ZM_UPDATE_HOST ""
#endif
#ifndef ZM_UPDATE_PUBLIC_KEY
#define ZM_UPDATE_PUBLIC_KEY ""
#endif
#ifndef ZM_UPDATE_USER
#define ZM_UPDATE_USER ""
#endif
#ifndef ZM_UPDATE_PASSWORD
#define ZM_UPDATE_PASSWORD ""
#endif
#ifndef ZM_UPDATE_FAQ_URL
#define ZM_UPDATE_FAQ_URL ""
#endif

namespace {

// The file is read per call (and the reading is reentrant), so the control-load worker may read it.
QString setting(const char* key, const QString& def) {
    return SettingText(ReadSettings(QLatin1String(C_SETTINGS_ORG), QLatin1String(C_SETTINGS_APP)),
                       QLatin1String(key), def);
}

} // namespace

QString OvUpdateServerHost() {
    return setting("Actualizacion/Servidor", QStringLiteral(ZM_UPDATE_HOST)).trimmed();
}

QString OvUpdateServerUrl(const QString& path) {
    const QString host = OvUpdateServerHost();
    return host.isEmpty() ? QString() : QStringLiteral("https://") + host + path;
}

QString OvDefaultUpdatePublicKey() {
    return setting("Actualizacion/ClavePublica", QStringLiteral(ZM_UPDATE_PUBLIC_KEY));
}

void OvUpdateServerCredentials(QString& user, QString& password) {
    user = setting("Actualizacion/Usuario", QStringLiteral(ZM_UPDATE_USER));
    password = setting("Actualizacion/Password", QStringLiteral(ZM_UPDATE_PASSWORD));
}

QString OvMakerWebUrl() {
    return TOvCompanyInfo().UrlWeb();
}

QString OvAppFaqUrl() {
    return setting("Actualizacion/UrlFaq", QStringLiteral(ZM_UPDATE_FAQ_URL));
}
