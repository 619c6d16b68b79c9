// The start form, the main window and the windows it opens over the vault: search, history, help, favourites,
// the KeePass import and the settings (with the dongle query against a pseudo-terminal).
#include "show_window.h"

#include "forms/uilang_forms.h"
#include "forms/uprompt.h"
#include "link/udongle.h"
#include "link/upairing.h"
#include "vault/ucrypto.h"
#include "workspace/uajustes.h"
#include "workspace/uapplock.h"
#include "workspace/uclavesearch.h"
#include "workspace/ufavoritos.h"
#include "workspace/uhelp.h"
#include "workspace/uhistorialclave.h"
#include "workspace/uimportkeepass.h"
#include "workspace/umain.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <thread>

#ifdef Q_OS_UNIX
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// A dongle on a pseudo-terminal: silent (the query's wait stays on screen), answering each command
// line like a dongle without firmware version, or unplugged before the query (its port is gone).
// Closed with the object.
class TFakeDongle {
public:
    // openpty gives a master and slave pair; if it fails, both stay -1 and no probe environment is
    // set. The slave is put in raw mode so bytes pass through unchanged, and the probe is told
    // that the only port is the slave's name with the dongle's vendor, with a 300 ms banner wait.
    TFakeDongle(bool answers, bool unplugged) {
#ifdef Q_OS_UNIX
        char name[256] = {};
        if (::openpty(&FMaster, &FSlave, name, nullptr, nullptr) != 0) return;
        termios t{};
        ::tcgetattr(FSlave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(FSlave, TCSANOW, &t);
        TDongleProbeEnv env;
        const QString port = QString::fromLocal8Bit(name);
        env.ListPorts = [port] { return TComPortList{TComPortInfo{port, C_DONGLE_USB_VENDOR, true}}; };
        env.Timeouts.BannerMs = 300;
        SetDongleProbeEnv(env);
        // The probe still lists the port, but both ends are already closed, so the query finds no
        // port behind it.
        if (unplugged) {
            ::close(FMaster);
            ::close(FSlave);
            FMaster = FSlave = -1;
            return;
        }
        // Silent: the pty stays open but nothing reads the master, so the query keeps waiting.
        if (!answers) return;
        // Ends when the master is closed.
        std::thread([master = FMaster] {
            // Reads the master one byte at a time and builds a line up to '\n'; each full line
            // gets one reply and the buffer is cleared.
            QByteArray line;
            char c = 0;
            while (::read(master, &c, 1) == 1) {
                if (c != '\n') {
                    line.append(c);
                    continue;
                }
                // Exactly two commands get fixed OK replies; any other line gets "ERR unknown".
                const QByteArray reply = line == "PROV1 MAC" ? "OK MAC 30:AE:A4:12:34:56\r\n"
                                         : line == "PROV1 INFO"
                                             ? "OK INFO aid=00112233445566778899aabbccddeeff "
                                               "cert=1 valid=0\r\n"
                                             : "ERR unknown\r\n";
                (void)!::write(master, reply.constData(), size_t(reply.size()));
                line.clear();
            }
        }).detach();
#else
        (void)answers;
        (void)unplugged;
#endif
    }
    // Closing the master ends the reader thread's read; the fds that were already closed for an
    // unplugged dongle are -1 and are skipped.
    ~TFakeDongle() {
#ifdef Q_OS_UNIX
        if (FMaster >= 0) ::close(FMaster);
        if (FSlave >= 0) ::close(FSlave);
#endif
    }

private:
    int FMaster = -1, FSlave = -1;
};

// mode: "" (the dialog), "dongle", "dongle-ok", "dongle-gone" or "progress".
int settings(const QString& mode) {
    // Lives until settings returns, so the pseudo-terminal stays open while the dialog is up.
    std::unique_ptr<TFakeDongle> dongle;
    if (mode.startsWith(QLatin1String("dongle")))
        dongle = std::make_unique<TFakeDongle>(mode == "dongle-ok", mode == "dongle-gone");
    OnWindowShown<TFormAjustes>(
        [mode](TFormAjustes* form) {
            // 800 ms after the form is visible, clicking the firmware button starts the query;
            // "progress" feeds the export progress as 4 of 10.
            if (mode.startsWith(QLatin1String("dongle"))) form->btnFwVersion->click();
            if (mode == QLatin1String("progress"))
                form->OnVaultXmlProgress(4, 10, QStringLiteral("Claves: 4 de 10"));
        },
        800);
    bool changed = false;
    ShowAppSettingsDialog(changed);
    return 0;
}

} // namespace

void AddWorkspaceWindows(std::vector<TShowWindow>& out) {
    out.push_back({"start", "the start form: open or create a vault", false, [](const TShowContext&) {
                       TFormVaultStart f;
                       OvTranslateWidgetTree(&f);
                       OvExecModal(&f);
                       return 0;
                   }});
    out.push_back({"main", "the main window", true, [](const TShowContext&) {
                       TFormMain m;
                       OvTranslateWidgetTree(&m);
                       OvExecModal(&m);
                       return 0;
                   }});
    out.push_back({"main-unsaved",
                   "[room]: the main window after a group deletion whose write failed; Salir asks to save "
                   "it, and while writes still fail (unless \"room\") asks again after the failed save",
                   true, [](const TShowContext& c) {
                       // The hook answers true for every write, so the deletion's write fails and
                       // leaves the change unsaved; the "room" option clears it before the window
                       // opens so saves work, and it is cleared again on the way out either way.
                       zm_testhooks::SetAtomicWriteFailHook([](const QString&) { return true; });
                       QString err;
                       Vault.DeleteGrupoWithContents(c.Sample->Group.Id, err);
                       if (c.Option(0) == QLatin1String("room")) zm_testhooks::SetAtomicWriteFailHook({});
                       TFormMain m;
                       OvTranslateWidgetTree(&m);
                       OvExecModal(&m);
                       zm_testhooks::SetAtomicWriteFailHook({});
                       return 0;
                   }});
    out.push_back({"main-refill",
                   "the main window with a name and an address typed in its panel when the stored name and "
                   "whitelist change beneath them (as an XML import does): it asks before replacing them",
                   true, [](const TShowContext&) {
                       TFormMain m;
                       OvTranslateWidgetTree(&m);
                       // 800 ms after the window is built, it types a name, adds a row of
                       // addresses and edits that row's second column; it then changes the stored
                       // device and reloads, which is what brings up the question. If the device
                       // cannot be loaded, nothing is changed.
                       QTimer::singleShot(800, &m, [&m] {
                           m.edtNombre->setText(QStringLiteral("Móvil de Luis"));
                           m.btnAddMac->click();
                           const int row = m.gridMacAutorizadas->currentRow();
                           if (QTableWidgetItem* it = m.gridMacAutorizadas->item(row, 1))
                               it->setText(QStringLiteral("AA:BB:CC:DD:EE:09"));
                           QString err;
                           TDispositivoRec d;
                           if (!Vault.LoadDispositivo(d, err)) return;
                           d.Nombre = QStringLiteral("Oficina central");
                           d.MacAutorizadas = QStringLiteral("AA:BB:CC:DD:EE:07");
                           if (Vault.SaveDispositivo(d, err)) m.ReloadAfterVaultReplaced();
                       });
                       OvExecModal(&m);
                       return 0;
                   }});
    out.push_back({"search", "the search dialog for \"ana\"", true, [](const TShowContext&) {
                       // The result kind and hit are only filled in by the dialog and are not used
                       // afterwards.
                       TVaultSearchKind kind;
                       qint64 hit;
                       SelectVaultSearchDialog(QStringLiteral("ana"), kind, hit);
                       return 0;
                   }});
    out.push_back({"history", "the history of an entry changed twice", true, [](const TShowContext& c) {
                       ShowHistorialClave(c.Sample->HistoryId, c.Sample->HistoryTitle);
                       return 0;
                   }});
    out.push_back({"help", "the start form's help text", false, [](const TShowContext&) {
                       ShowHelpTopic(htVaultStart);
                       return 0;
                   }});
    out.push_back({"favoritos", "the favourites preview", true, [](const TShowContext&) {
                       ShowFavoritosPreviewDialog(nullptr);
                       return 0;
                   }});
    out.push_back({"import", "KDBX PASSWORD: the KeePass import, with the file opened", true,
                   [](const TShowContext& c) {
                       // Exits with 2 unless both the file and the password are given.
                       if (c.Options.size() < 2) return 2;
                       TFormImportKeePass f(nullptr);
                       // Imported groups go under the root of the sample vault.
                       f.SetParentGrupoId(c.Sample->RootId);
                       f.edtFile->SetFileName(c.Option(0));
                       f.edtPassword->setText(c.Option(1));
                       // Opened once the window is up, as "Abrir base" would.
                       QTimer::singleShot(300, &f, [&f] { f.btnOpenKdbx->click(); });
                       OvExecModalInAppLanguage(&f);
                       return 0;
                   }});
    out.push_back({"pairing", "the phone pairing (a pairing configured, not yet confirmed)", true,
                   [](const TShowContext&) {
                       ShowPairingDialog();
                       return 0;
                   }});
    // An empty mode shows the plain dialog, with no dongle and no progress.
    out.push_back({"ajustes", "the settings", true, [](const TShowContext&) { return settings({}); }});
    out.push_back({"ajustes-progress", "the settings with the export's progress", true,
                   [](const TShowContext&) { return settings(QStringLiteral("progress")); }});
    out.push_back({"ajustes-dongle", "the settings waiting for a silent dongle", true,
                   [](const TShowContext&) { return settings(QStringLiteral("dongle")); }});
    out.push_back({"ajustes-dongle-ok", "the settings after a dongle without firmware version answered", true,
                   [](const TShowContext&) { return settings(QStringLiteral("dongle-ok")); }});
    out.push_back({"ajustes-dongle-gone", "the settings after querying a dongle that was unplugged", true,
                   [](const TShowContext&) { return settings(QStringLiteral("dongle-gone")); }});
}
