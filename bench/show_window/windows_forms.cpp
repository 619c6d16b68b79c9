// The base dialogs: confirmations, messages, the validation list, the notes editor, progress
// windows, the error report and the message boxes. The error report's buttons only say what they
// would do.
#include "show_window.h"

#include "base/ovlang.h"
#include "base/ovvalidar.h"
#include "forms/fforminfomemo.h"
#include "forms/fformnotesedit.h"
#include "forms/fformtoast.h"
#include "forms/udialogs.h"
#include "forms/uerrorreport.h"
#include "forms/uprogress.h"
#include "forms/uprompt.h"

#include <QMainWindow>
#include <cstdio>
#include <stdexcept>

namespace {

int notes(bool readOnly) {
    // Two lines of text, so the editor shows more than one line.
    QString text = QStringLiteral("Cuenta de correo de la oficina.\nRenovar la clave cada 90 días.");
    EditNotesDialog(text, QStringLiteral("Correo"), readOnly);
    return 0;
}

} // namespace

void AddFormsWindows(std::vector<TShowWindow>& out) {
    // Every base dialog is registered with NeedsVault false.
    const auto add = [&out](const char* name, const char* help, std::function<int(const TShowContext&)> run) {
        out.push_back({name, help, false, std::move(run)});
    };
    add("confirm", "a yes/no confirmation", [](const TShowContext&) {
        ShowFormConfirm(nullptr, QStringLiteral("Eliminar grupo"),
                        QStringLiteral("¿Eliminar el grupo «Correo» y todo su contenido?"));
        return 0;
    });
    add("message", "an information message", [](const TShowContext&) {
        ShowFormMensaje(nullptr, QStringLiteral("Validación"),
                        QStringLiteral("Clave cambiada correctamente."));
        return 0;
    });
    add("validar", "the validation list: an error, an alert and a confirmation", [](const TShowContext&) {
        TOvValidar v;
        // Each message is passed through TranslateTR before the list is shown.
        v.AddError(TranslateTR(QStringLiteral("Las dos claves no coinciden.")));
        v.AddAlert(TranslateTR(QStringLiteral("No hay base de datos abierta.")));
        v.AddConfirmation(TranslateTR(QStringLiteral("¿Cambiar la clave de cifrado de esta base de datos?")));
        MostrarValidaciones(nullptr, &v);
        return 0;
    });
    add("notes", "the notes editor", [](const TShowContext&) { return notes(false); });
    add("notesro", "the notes editor, read-only", [](const TShowContext&) { return notes(true); });
    add("infomemo", "a short information text", [](const TShowContext&) {
        ShowFormInfoMemoTR(nullptr, QStringLiteral("Información"),
                           QStringLiteral("Seleccione un grupo o una clave."));
        return 0;
    });
    add("toast", "a toast over a plain window", [](const TShowContext&) {
        // The toast needs a visible parent; exec keeps both up until the last window closes,
        // because the toast's 60000 ms outlasts any quick look.
        QMainWindow w;
        w.setWindowTitle(QStringLiteral("Zandor Manager"));
        w.resize(800, 500);
        w.show();
        // The list {15} supplies the value for %d in the message.
        ShowFormToastFmtTR(&w, tsWarning, QStringLiteral("El portapapeles se vaciará en %d segundos."), {15},
                           60000);
        return QApplication::exec();
    });
    add("progress", "a progress window at 4 of 10", [](const TShowContext&) {
        // A progress window with a maximum of 10, set to 4; exec keeps it on screen until it is
        // closed.
        TFormProgress p(nullptr, QStringLiteral("Exportar XML"), QStringLiteral("Realizando proceso"), true,
                        10);
        p.show();
        p.SetProgress(4);
        return QApplication::exec();
    });
    add("busy", "the progress window without a measure", [](const TShowContext&) {
        TFormProgressIndeterminado p(nullptr, QStringLiteral("Eliminar grupo"), QStringLiteral("Eliminando…"),
                                     true);
        p.show();
        return QApplication::exec();
    });
    add("errorreport", "the error report of an unexpected exception", [](const TShowContext&) {
        // The exit hook prints the code instead of ending the program, so the report's buttons
        // only say what they would do.
        OvSetErrorReportExitHook([](int code) { std::printf("would end with %d\n", code); });
        ShowUnhandledException(std::make_exception_ptr(std::runtime_error("Índice fuera de rango (5)")));
        return 0;
    });
    add("msgbox", "a message box with Yes, No and Cancel", [](const TShowContext&) {
        // The first three arguments set the title, text and icon type; the buttons are combined as
        // flags.
        MessageDlgTR(QStringLiteral("Eliminar"), QStringLiteral("¿Eliminar la clave seleccionada?"),
                     TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel, 0);
        return 0;
    });
    add("msgboxari", "a message box with Abort, Retry and Ignore", [](const TShowContext&) {
        MessageDlgTR(QStringLiteral("Error"), QStringLiteral("No se pudo guardar la base de datos."),
                     TMsgDlgType::mtError, mbAbort | mbRetry | mbIgnore, 0);
        return 0;
    });
}
