// The about box and the new-version dialog, for a program of which a newer version is known.
// Nothing is fetched: the links only go to the desktop's browser.
#include "show_window.h"

#include "appsvc/fformovacercade.h"
#include "appsvc/ovupdate.h"
#include "appsvc/uappzandor.h"

namespace {

// Describes a release whose version code is the program's own plus 2, so it compares as newer; the
// links are all under a .test domain, and SetLoaded(true) marks the manifest as loaded without any
// fetch.
void fillManifest(TOvManifest& m) {
    m.SetNombreApp(QLatin1String(C_ZANDOR_APP_NAME));
    m.SetVersion(QStringLiteral("1.2.0.0"));
    m.SetVersionCode(C_ZANDOR_VERSION_CODE + 2);
    m.SetFecha(QDate(2025, 6, 30));
    m.SetInformacion(
        QStringLiteral("Corrección de errores en la importación de KeePass, traducción al euskera y "
                       "un nuevo informe de despliegues. Recomendamos instalar esta versión."));
    m.SetUrlApp(QStringLiteral("https://www.zandor.test/zandor"));
    m.SetUrlUpdate(QStringLiteral("https://www.zandor.test/zandor/cambios"));
    m.SetUrlDownload(
        QStringLiteral("https://www.zandor.test/apps/zandormanager/descargas/zandorInstall.exe"));
    m.SetUrlNoticias(QStringLiteral("https://www.zandor.test/noticias"));
    m.SetUrlNoticiasApp(QStringLiteral("https://www.zandor.test/zandor/noticias"));
    m.SetLoaded(true);
}

// m lives on the stack and appObject holds only its address; both outlive the modal calls below
// because they return before show does.
int show(bool about) {
    TOvAppZandorManager appObject;
    TOvManifest m;
    fillManifest(m);
    appObject.SetManifest(&m);
    if (about)
        TFormOvAcercaDe::ShowAcercaDe(&appObject, nullptr);
    else
        PromptIfNewer(&m, appObject.GetNombreApp(), appObject.GetVersionCode(), nullptr);
    return 0;
}

} // namespace

void AddAppServiceWindows(std::vector<TShowWindow>& out) {
    // Both entries need no vault and exit with 0.
    out.push_back({"about", "the about box (the new-version dialog comes up over it once)", false,
                   [](const TShowContext&) { return show(true); }});
    out.push_back(
        {"newversion", "the new-version dialog", false, [](const TShowContext&) { return show(false); }});
}
