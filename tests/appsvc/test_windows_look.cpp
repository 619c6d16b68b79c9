// Not a check: shows the about box with the new-version dialog over it on a real display, so that
// they can be looked at in each language and scale. Run by hand, e.g.
//   ZM_LOOK_LANG=en /work/shared/tools/shot.sh /tmp/look 4 -- build/test_appsvc \
//       --gtest_also_run_disabled_tests --gtest_filter='*DISABLED_AboutAndNewVersion*'
#include "appsvc/fformovacercade.h"
#include "appsvc/uapptaskbar.h"
#include "appsvc/uappzandor.h"
#include "forms/uilang_forms.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {

TEST(WindowsLook, DISABLED_AboutAndNewVersion) {
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) GTEST_SKIP() << "needs a display";
    ApplyAppLanguage(qEnvironmentVariable("ZM_LOOK_LANG", QStringLiteral("es")));
    LoadApplicationIcon();
    TOvAppZandorManager app;
    TOvManifest m;
    m.SetNombreApp("ZandorManager");
    m.SetVersion("1.2.0.0");
    m.SetVersionCode(3);
    m.SetFecha(QDate(2025, 6, 30));
    m.SetInformacion(
        QStringLiteral("Corrección de errores en la importación de KeePass, traducción al euskera "
                       "y un nuevo informe de despliegues. Recomendamos instalar esta versión."));
    m.SetUrlApp("https://www.ovelta.example/zandor");
    m.SetUrlUpdate("https://www.ovelta.example/zandor/cambios");
    m.SetUrlDownload("https://www.ovelta.example/apps/zandormanager/descargas/zandorInstall.exe");
    m.SetUrlNoticias("https://www.ovelta.example/noticias");
    m.SetUrlNoticiasApp("https://www.ovelta.example/zandor/noticias");
    m.SetLoaded(true);
    app.SetManifest(&m);
    TFormOvAcercaDe::ShowAcercaDe(&app, nullptr);
}

} // namespace
