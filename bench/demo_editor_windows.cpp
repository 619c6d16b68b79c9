// Shows one of the editors' windows with sample data, to look at them by hand (the main window
// that opens them in the program is built elsewhere). Settings and the sample vault go to a
// temporary folder.
//     ./demo_editor_windows otp|script|script-picker|keys|sequence|iconweb|kbhelp [language]
//     ./demo_editor_windows clave [language] [tab 0-5] | clave-new [language] | grupo [language]
#include "base/ovpersistencia.h"
#include "base/uilang.h"
#include "forms/uilang_forms.h"
#include "forms/uprompt.h"
#include "link/fformotpshow.h"
#include "workspace/uclaveedit.h"
#include "workspace/ugrupoedit.h"
#include "workspace/uiconweb.h"
#include "workspace/ukblayouts.h"
#include "workspace/uscriptcmds.h"
#include "workspace/uscriptedit.h"
#include "workspace/usecuenciaedit.h"

#include "vault/uiconres.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

// One script record with a description, notes and a body whose lines end in \r\n; the "script" and
// "script-picker" modes open it directly, and the sample key entry carries it too.
TScriptRec sampleScript() {
    TScriptRec s = NewScriptRec();
    s.Descripcion = QStringLiteral("Portal del banco");
    s.Notas = QStringLiteral("Pantalla de acceso con usuario y clave en la misma página.");
    // The body mixes plain text with brace tokens such as {CTRL+A}, {TAB}, {DELAY:1500} and
    // {PAUSE}, so the editor has both kinds of content to show.
    s.Script =
        QStringLiteral("{CTRL+A}usuario.demo{TAB}\r\nclave-de-ejemplo{ENTER}\r\n{DELAY:1500}\r\n{PAUSE}\r\n");
    return s;
}

// One sequence record whose steps are a JSON array in PasosJson; the "sequence" mode edits it, and
// the sample key entry also carries it.
TSecuenciaRec sampleSecuencia() {
    TSecuenciaRec s = NewSecuenciaRec();
    s.Descripcion = QStringLiteral("VPN corporativa");
    s.Notas = QStringLiteral("Cliente VPN con segundo factor.");
    // The three adjacent raw literals join into one JSON array. Each object has a "type", and some
    // add a "token", "ms" or "value". The steps run through send_user, key, send_password, delay,
    // send_otp, text and pause.
    s.PasosJson = QStringLiteral(
        R"([{"type":"send_user"},{"type":"key","token":"{TAB}"},{"type":"send_password"},)"
        R"({"type":"key","token":"{ENTER}"},{"type":"delay","ms":1500},{"type":"send_otp"},)"
        R"({"type":"text","value":"Aceptar las condiciones de uso del servicio"},{"type":"pause"}])");
    return s;
}

// A vault with a small group tree and one key entry with every part filled in.
bool openSampleVault(const QString& folder, TClaveRec& entry, TGrupoRec& group) {
    QString err;
    if (!Vault.CreateVault(folder + QStringLiteral("/demo.zandordb"), QStringLiteral("demo-password"),
                           QString(), err))
        return false;
    // EnsureRootGrupo writes the root group's id here, and the first level of groups hangs from
    // it.
    qint64 root = 0;
    Vault.EnsureRootGrupo(root, err);
    // The lambda returns the record after InsertGrupo, and its Id then parents the next group. The
    // tree built is root → "Bancos y finanzas" → "Cuentas de empresa" → "Proveedores", plus root →
    // "Correo".
    auto addGroup = [&](const char* titulo, qint64 padre) {
        TGrupoRec g = NewGrupoRec();
        g.Titulo = QString::fromUtf8(titulo);
        g.IdPadre = padre;
        Vault.InsertGrupo(g, err);
        return g;
    };
    const TGrupoRec bancos = addGroup("Bancos y finanzas", root);
    // The caller gets the middle group, so the group editor opens on a group that has both a
    // parent and a child.
    group = addGroup("Cuentas de empresa", bancos.Id);
    addGroup("Proveedores", group.Id);
    addGroup("Correo", root);

    // The entry goes into that middle group, and every field below is set so each part of the key
    // editor has content.
    entry = NewClaveRec();
    entry.GrupoId = group.Id;
    LoadDefaultIconBytes(entry.Icono);
    entry.Titulo = QStringLiteral("Banca en línea empresa");
    entry.Usuario = QStringLiteral("tesoreria@example.com");
    entry.Clave = QStringLiteral("N0-es-real!");
    entry.ClaveOtp = QStringLiteral("JBSWY3DPEHPK3PXP");
    entry.OtpDesc = QStringLiteral("Banco: tesoreria");
    entry.Url = QStringLiteral("https://banco.example/empresas");
    entry.Notas = QStringLiteral("Acceso de la tesorería. Segundo factor en el móvil del responsable.");
    entry.TextoLibre = QStringLiteral("Código de cliente: 0049-1234\r\nOficina: 0001");
    entry.KeyboardLayout = QStringLiteral("es_ES");
    // The expiry is stored as a UTC day turned into Unix milliseconds.
    entry.FechaCaducidad = UtcDayToUnixMs(2030, 6, 30);
    entry.Scripts = {sampleScript()};
    entry.Secuencias = {sampleSecuencia()};
    TAdjuntoRec a = NewAdjuntoRec();
    a.Nombre = QStringLiteral("contrato-banca-electronica.pdf");
    // 1536 filler bytes give the attachment a size; the content itself does not matter.
    a.Datos = QByteArray(1536, 'x');
    entry.Adjuntos = {a};
    // The function's result is InsertClave's, and main returns 1 when it is false.
    return Vault.InsertClave(entry, err);
}

// Presses a button of the first top-level window of type T once it is shown.
template <class T> void clickLater(QPushButton* T::*button) {
    // The 600 ms timer has to be armed before the dialog call, because that call blocks in its own
    // event loop. The timer fires inside that loop. If no visible window of type T exists by then,
    // nothing is clicked.
    QTimer::singleShot(600, [button] {
        // Only the first visible top-level T is clicked; the return stops any further clicks.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<T*>(w); f && f->isVisible()) {
                (f->*button)->click();
                return;
            }
    });
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Ovelta Software"));
    QCoreApplication::setApplicationName(QStringLiteral("Zandor Manager"));
    // The temporary folder lives until main returns. Both settings formats in user scope are
    // pointed at it, so the persisted language and tab index are written there.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    OvInstallPromptMessageHandler();

    // With no arguments, which is empty and falls through to the usage text with exit code 2.
    const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // When no language is given, "es" is used; it is both persisted and activated.
    const QString lang = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("es");
    SavePersistedAppLanguage(lang);
    ActivateAppLanguage(lang);

    if (which == QLatin1String("otp")) {
        ShowTotpCodeDialog(QStringLiteral("ACME: alice@example.com"), QStringLiteral("JBSWY3DPEHPK3PXP"));
    } else if (which == QLatin1String("script") || which == QLatin1String("script-picker")) {
        // The timer is armed first, so the script-command button is pressed once the editor is up.
        if (which == QLatin1String("script-picker")) clickLater(&TFormScriptEdit::btnScriptCmds);
        TScriptRec s = sampleScript();
        EditScriptDialog(s, false);
    } else if (which == QLatin1String("keys")) {
        QPlainTextEdit target;
        ShowScriptKeyCommandsHelp(&target);
    } else if (which == QLatin1String("sequence")) {
        TSecuenciaRec s = sampleSecuencia();
        EditSecuenciaDialog(s, false);
    } else if (which == QLatin1String("clave") || which == QLatin1String("clave-new") ||
               which == QLatin1String("grupo")) {
        // vaultDir outlives the CloseVault at the end of this branch, so the vault is closed
        // before its folder is removed.
        QTemporaryDir vaultDir;
        TClaveRec entry;
        TGrupoRec group;
        if (!openSampleVault(vaultDir.path(), entry, group)) return 1;
        if (which == QLatin1String("grupo")) {
            EditGrupoDialog(group, false);
        } else if (which == QLatin1String("clave-new")) {
            // "clave-new" opens an empty record, tied only to the sample group's Id, with true
            // instead of false; the filled sample entry is not used in this case.
            TClaveRec fresh = NewClaveRec();
            fresh.GrupoId = group.Id;
            EditClaveDialog(fresh, true);
        } else {
            // An optional fourth argument is stored under "PgDataTabIndex" for "TFormClaveEdit"
            // before the editor opens. toInt turns text that is not a number into 0.
            if (argc > 3)
                TOvPersistencia(QStringLiteral("TFormClaveEdit"))
                    .SaveDataInteger(QStringLiteral("PgDataTabIndex"),
                                     QString::fromLocal8Bit(argv[3]).toInt());
            EditClaveDialog(entry, false);
        }
        Vault.CloseVault();
    } else if (which == QLatin1String("iconweb")) {
        ShowIconWebSourcesDialog();
    } else if (which == QLatin1String("kbhelp")) {
        ShowKeyboardCompatHelp();
    } else {
        std::fprintf(stderr,
                     "usage: %s otp|script|script-picker|keys|sequence|iconweb|kbhelp|clave|clave-new|grupo "
                     "[language] [tab]\n",
                     argv[0]);
        return 2;
    }
    // The exit code is 0 whatever the dialogs returned.
    return 0;
}
