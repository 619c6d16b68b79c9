// Shows one of the base dialogs in a chosen language, to look at it (for example through shot.sh):
//     show_dialogs LANG DIALOG
// LANG: es, en, de ... DIALOG: confirm, message, validar, notes, notesro, infomemo, toast, progress,
// busy, errorreport, msgbox, msgboxari. Nothing is written anywhere: the settings go to a
// temporary folder, and the error report's buttons only show what they would do.
#include "base/ovlang.h"
#include "base/ovvalidar.h"
#include "base/uilang.h"
#include "forms/fforminfomemo.h"
#include "forms/fformnotesedit.h"
#include "forms/fformtoast.h"
#include "forms/udialogs.h"
#include "forms/uerrorreport.h"
#include "forms/uilang_forms.h"
#include "forms/uprogress.h"
#include "forms/uprompt.h"

#include <QApplication>
#include <QMainWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

// Prints the list of dialog names and returns 2; main uses it for too few arguments and for an
// unknown name.
int usage() {
    std::fprintf(stderr, "usage: show_dialogs LANG confirm|message|validar|notes|notesro|infomemo|toast|"
                         "progress|busy|errorreport|msgbox|msgboxari\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // The organisation and application names are set before QApplication is built; the application
    // name carries the " show_dialogs" suffix.
    QCoreApplication::setOrganizationName(QStringLiteral("Ovelta Software"));
    QCoreApplication::setApplicationName(QStringLiteral("Zandor Manager show_dialogs"));
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Both LANG and DIALOG are required, so fewer than three arguments ends here.
    if (args.size() < 3) return usage();
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    OvInstallPromptMessageHandler();
    ApplyAppLanguage(args[1]);
    // The hook replaces the error report's ending of the program with a printed line, for example
    // "would end with 1", so its buttons can be pressed freely.
    OvSetErrorReportExitHook([](int code) { std::printf("would end with %d\n", code); });
    const QString which = args[2];

    // The modal branches block until their dialog closes, then fall through to return 0.
    if (which == QLatin1String("confirm")) {
        ShowFormConfirm(nullptr, QStringLiteral("Eliminar grupo"),
                        QStringLiteral("¿Eliminar el grupo «Correo» y todo su contenido?"));
    } else if (which == QLatin1String("message")) {
        ShowFormMensaje(nullptr, QStringLiteral("Validación"),
                        QStringLiteral("Clave cambiada correctamente."));
    } else if (which == QLatin1String("validar")) {
        // One error, one alert and one confirmation are collected, so the validation dialog shows
        // all three kinds together.
        TOvValidar v;
        v.AddError(TranslateTR(QStringLiteral("Las dos claves no coinciden.")));
        v.AddAlert(TranslateTR(QStringLiteral("No hay base de datos abierta.")));
        v.AddConfirmation(TranslateTR(QStringLiteral("¿Cambiar la clave de cifrado de esta base de datos?")));
        MostrarValidaciones(nullptr, &v);
    } else if (which == QLatin1String("notes") || which == QLatin1String("notesro")) {
        // The same two-line text serves both modes; the third argument is true only for "notesro".
        QString text = QStringLiteral("Cuenta de correo de la oficina.\nRenovar la clave cada 90 días.");
        EditNotesDialog(text, QStringLiteral("Correo"), which == QLatin1String("notesro"));
    } else if (which == QLatin1String("infomemo")) {
        ShowFormInfoMemoTR(nullptr, QStringLiteral("Información"),
                           QStringLiteral("Seleccione un grupo o una clave."));
    } else if (which == QLatin1String("toast")) {
        // The toast needs a visible parent window. The 800×500 main window stands in for it, and
        // app.exec keeps the program running until that window is closed.
        QMainWindow w;
        w.setWindowTitle(QStringLiteral("Zandor Manager"));
        w.resize(800, 500);
        w.show();
        // The value 15 fills the %d, giving "15 segundos"; 60000 is passed as the last argument.
        ShowFormToastFmtTR(&w, tsWarning, QStringLiteral("El portapapeles se vaciará en %d segundos."), {15},
                           60000);
        return app.exec();
    } else if (which == QLatin1String("progress")) {
        // A non-modal bar with a maximum of 10 is shown at 4, that is 40 %; app.exec keeps it on
        // screen.
        TFormProgress p(nullptr, QStringLiteral("Exportar XML"), QStringLiteral("Realizando proceso"), true,
                        10);
        p.show();
        p.SetProgress(4);
        return app.exec();
    } else if (which == QLatin1String("busy")) {
        TFormProgressIndeterminado p(nullptr, QStringLiteral("Eliminar grupo"), QStringLiteral("Eliminando…"),
                                     true);
        p.show();
        return app.exec();
    } else if (which == QLatin1String("errorreport")) {
        // A std::runtime_error is wrapped in an exception_ptr, the same way a caught exception
        // would reach the error report.
        ShowUnhandledException(std::make_exception_ptr(std::runtime_error("Índice fuera de rango (5)")));
    } else if (which == QLatin1String("msgbox")) {
        // The button flags are combined with |, so the box gets Yes, No and Cancel.
        MessageDlgTR(QStringLiteral("Eliminar"), QStringLiteral("¿Eliminar la clave seleccionada?"),
                     TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel, 0);
    } else if (which == QLatin1String("msgboxari")) {
        MessageDlgTR(QStringLiteral("Error"), QStringLiteral("No se pudo guardar la base de datos."),
                     TMsgDlgType::mtError, mbAbort | mbRetry | mbIgnore, 0);
    } else {
        return usage();
    }
    return 0;
}
