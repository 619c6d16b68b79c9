// Shows one window of the program in a chosen language, to look at it (for example through
// shot.sh):
//     show_window LANG WINDOW [options]
//     show_window --help              (the windows and their options)
// SHOW_DARK=1 in the environment shows it in the Fusion style with a dark palette, as on a dark
// desktop.
// The settings go to a temporary folder; the windows that show vault data get a throwaway sample
// vault there (show_window/sample_vault.cpp). Nothing is written anywhere else.
#include "show_window/show_window.h"

#include "appsvc/uapptaskbar.h"
#include "base/uilang.h"
#include "common/dark_palette.h"
#include "forms/ovindicators.h"
#include "forms/uilang_forms.h"
#include "forms/uprompt.h"
#include "workspace/uhelp.h"

#include <QPalette>
#include <QSettings>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>

namespace {

std::vector<TShowWindow> allWindows() {
    std::vector<TShowWindow> w;
    AddFormsWindows(w);
    AddEditorWindows(w);
    AddWorkspaceWindows(w);
    AddAppServiceWindows(w);
    return w;
}

int usage(FILE* to) {
    std::fprintf(to, "usage: show_window LANG WINDOW [options]\n"
                     "LANG: es, ca, de, en, eu, fr, gl, pt. SHOW_DARK=1: a dark palette. WINDOW:\n");
    for (const TShowWindow& w : allWindows())
        std::fprintf(to, "  %-18s %s\n", w.Name, w.Help);
    return to == stdout ? 0 : 2;
}

// The dark palette in the Fusion style, as on a dark desktop.
void applyDarkPalette() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(zmtest::darkPalette());
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
        return usage(stdout);
    if (argc < 3) return usage(stderr);
    // Before the application: the settings of this run live and die with the folder.
    QTemporaryDir folder;
    if (!folder.isValid()) return 1;
    qputenv("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")).toUtf8());
    QCoreApplication::setOrganizationName(QStringLiteral("Ovelta Software"));
    QCoreApplication::setApplicationName(QStringLiteral("Zandor Manager"));
    QApplication app(argc, argv);
    if (qEnvironmentVariableIntValue("SHOW_DARK") == 1) applyDarkPalette();
    OvInstallIndicatorPalettes(); // as the program's application object does
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       folder.filePath(QStringLiteral("config")));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.filePath(QStringLiteral("config")));
    OvInstallPromptMessageHandler();
    LoadApplicationIcon();
    RegisterZandorManagerHelp();

    const QStringList args = app.arguments();
    TShowContext context;
    context.Lang = args.at(1);
    context.Options = args.mid(3);
    SavePersistedAppLanguage(context.Lang);
    if (!ApplyAppLanguage(context.Lang)) {
        std::fprintf(stderr, "no catalogue for language %s\n", qPrintable(context.Lang));
        return 2;
    }

    for (const TShowWindow& w : allWindows()) {
        if (args.at(2) != QLatin1String(w.Name)) continue;
        TSampleVault sample;
        if (w.NeedsVault) {
            QString err;
            if (!OpenSampleVault(folder.path(), sample, err)) {
                std::fprintf(stderr, "sample vault: %s\n", qPrintable(err));
                return 1;
            }
            context.Sample = &sample;
        }
        const int rc = w.Run(context);
        if (Vault.IsOpen()) Vault.CloseVault();
        if (rc == 2) return usage(stderr);
        return rc;
    }
    return usage(stderr);
}
