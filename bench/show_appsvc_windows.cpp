// Shows the about box or the new-version dialog in a chosen language, to look at them (for example
// through shot.sh):
//     show_appsvc_windows LANG about|newversion
// "about" opens the about box of a program for which a newer version is known, so the new-version
// dialog comes up over it once, as it does for the administrator. Nothing is fetched or written:
// the settings go to a temporary folder and the links only go to the desktop's browser.
#include "appsvc/fformovacercade.h"
#include "appsvc/ovupdate.h"
#include "appsvc/uapptaskbar.h"
#include "appsvc/uappzandor.h"
#include "base/uilang.h"
#include "forms/uilang_forms.h"
#include "forms/uprompt.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>

namespace {

void fillSample(TOvManifest& m) {
    m.SetNombreApp(QLatin1String(C_ZANDOR_APP_NAME));
    m.SetVersion(QStringLiteral("1.2.0.0"));
    m.SetVersionCode(C_ZANDOR_VERSION_CODE + 2);
    m.SetFecha(QDate(2025, 6, 30));
    m.SetInformacion(
        QStringLiteral("Corrección de errores en la importación de KeePass, traducción al euskera y "
                       "un nuevo informe de despliegues. Recomendamos instalar esta versión."));
    m.SetUrlApp(QStringLiteral("https://www.ovelta.example/zandor"));
    m.SetUrlUpdate(QStringLiteral("https://www.ovelta.example/zandor/cambios"));
    m.SetUrlDownload(
        QStringLiteral("https://www.ovelta.example/apps/zandormanager/descargas/zandorInstall.exe"));
    m.SetUrlNoticias(QStringLiteral("https://www.ovelta.example/noticias"));
    m.SetUrlNoticiasApp(QStringLiteral("https://www.ovelta.example/zandor/noticias"));
    m.SetLoaded(true);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Ovelta Software"));
    QCoreApplication::setApplicationName(QStringLiteral("Zandor Manager"));
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    OvInstallPromptMessageHandler();
    if (argc < 3) {
        std::fprintf(stderr, "usage: show_appsvc_windows LANG about|newversion\n");
        return 2;
    }
    ActivateAppLanguage(QString::fromLocal8Bit(argv[1]));
    LoadApplicationIcon();
    const QString which = QString::fromLocal8Bit(argv[2]);
    TOvAppZandorManager appObject;
    TOvManifest m;
    fillSample(m);
    appObject.SetManifest(&m);
    if (which == QLatin1String("about"))
        TFormOvAcercaDe::ShowAcercaDe(&appObject, nullptr);
    else if (which == QLatin1String("newversion"))
        PromptIfNewer(&m, appObject.GetNombreApp(), appObject.GetVersionCode(), nullptr);
    else
        return 2;
    return 0;
}
