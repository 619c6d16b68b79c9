// Opens the settings dialog on a throwaway vault, to look at it (screenshots under a virtual display):
//     show_ajustes [language code] [dongle|progress]
// "dongle" starts the dongle query against a silent pseudo-terminal, so that its wait stays up;
// "dongle-ok" against one that answers like a dongle without firmware version; "progress" shows the
// export's progress bar. Settings go to a temporary folder, never the user's.
#include "base/uilang.h"
#include "forms/uilang_forms.h"
#include "forms/uprompt.h"
#include "link/udongle.h"
#include "vault/udatabase.h"
#include "workspace/uajustes.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <thread>

#ifdef Q_OS_UNIX
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#endif

int main(int argc, char** argv) {
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toUtf8());
    QCoreApplication::setOrganizationName(QStringLiteral("Ovelta Software"));
    QCoreApplication::setApplicationName(QStringLiteral("Zandor Manager"));
    QApplication app(argc, argv);
    OvInstallPromptMessageHandler();
    const QString lang = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("es");
    const QString mode = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    SavePersistedAppLanguage(lang);
    ApplyAppLanguage(lang);

    QString err;
    const QString path = dir.filePath(QStringLiteral("oficina-central.zandordb"));
    if (!Vault.CreateVault(path, QStringLiteral("demo-clave"), QString(), err)) {
        qWarning("%s", qPrintable(err));
        return 1;
    }

#ifdef Q_OS_UNIX
    // A dongle that never answers: the query's wait stays on screen.
    int master = -1, slave = -1;
    char name[256] = {};
    if (mode.startsWith(QLatin1String("dongle")) && ::openpty(&master, &slave, name, nullptr, nullptr) == 0) {
        termios t{};
        ::tcgetattr(slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
        TDongleProbeEnv env;
        const QString port = QString::fromLocal8Bit(name);
        env.ListPorts = [port] { return TComPortList{TComPortInfo{port, C_DONGLE_USB_VENDOR, true}}; };
        env.Timeouts.BannerMs = 300;
        SetDongleProbeEnv(env);
        if (mode == QLatin1String("dongle-ok")) {
            // Answers each command line; ends when the master is closed.
            std::thread([master] {
                QByteArray line;
                char c = 0;
                while (::read(master, &c, 1) == 1) {
                    if (c != '\n') {
                        line.append(c);
                        continue;
                    }
                    const QByteArray reply =
                        line == "PROV1 MAC" ? "OK MAC 30:AE:A4:12:34:56\r\n"
                        : line == "PROV1 INFO"
                            ? "OK INFO aid=00112233445566778899aabbccddeeff cert=1 valid=0\r\n"
                            : "ERR unknown\r\n";
                    (void)!::write(master, reply.constData(), size_t(reply.size()));
                    line.clear();
                }
            }).detach();
        }
    }
#endif
    QTimer::singleShot(800, [mode] {
        auto* form = qobject_cast<TFormAjustes*>(QApplication::activeModalWidget());
        if (!form) return;
        if (mode.startsWith(QLatin1String("dongle"))) form->btnFwVersion->click();
        if (mode == QLatin1String("progress"))
            form->OnVaultXmlProgress(4, 10, QStringLiteral("Claves: 4 de 10"));
    });
    bool changed = false;
    ShowAppSettingsDialog(changed);
    Vault.CloseVault();
#ifdef Q_OS_UNIX
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
#endif
    return 0;
}
