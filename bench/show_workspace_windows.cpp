// Shows a window of the program over a small sample vault in a chosen language, to look at it (for
// example through shot.sh):
//     show_workspace_windows LANG main|search|history|help
// "main" is the main window, "search" the search dialog for "ana", "history" the history of an
// entry changed twice, "help" the start form's help text. The vault and the settings live in a
// temporary folder that is removed at the end.
#include "base/uilang.h"
#include "forms/uilang_forms.h"
#include "forms/uprompt.h"
#include "vault/udatabase.h"
#include "workspace/uclavesearch.h"
#include "workspace/uhelp.h"
#include "workspace/uhistorialclave.h"
#include "workspace/umain.h"

#include <QApplication>
#include <QDate>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// A few groups and entries; returns the id of the entry with a history.
qint64 fillSample(const QString& path) {
    QString err;
    if (!Vault.CreateVault(path, QStringLiteral("muestra-1"), NewStandardUuid(), err)) return 0;
    qint64 root = 0;
    Vault.EnsureRootGrupo(root, err);
    auto grupo = [&](qint64 parent, const char* title) {
        TGrupoRec g = NewGrupoRec();
        g.IdPadre = parent;
        g.Titulo = QString::fromUtf8(title);
        Vault.InsertGrupo(g, err);
        return g.Id;
    };
    auto clave = [&](qint64 g, const char* title, const char* user, int expiryDays) {
        TClaveRec c = NewClaveRec();
        c.GrupoId = g;
        c.Titulo = QString::fromUtf8(title);
        c.Usuario = QString::fromUtf8(user);
        c.Clave = QStringLiteral("Primera-Clave-1");
        c.PinUsoClave = QStringLiteral("4321");
        if (expiryDays != 0) {
            const QDate d = QDate::currentDate().addDays(expiryDays);
            c.FechaCaducidad = UtcDayToUnixMs(d.year(), d.month(), d.day());
        }
        Vault.InsertClave(c, err);
        return c.Id;
    };
    const qint64 banca = grupo(root, "Banca y finanzas");
    const qint64 correo = grupo(root, "Correo electrónico");
    const qint64 serv = grupo(root, "Servidores");
    grupo(root, "Vacío");
    const qint64 id = clave(banca, "Banca online", "ana.garcia", -3);
    clave(banca, "Tarjeta de crédito", "4512", 40);
    clave(correo, "Correo personal", "ana.garcia@example.org", 0);
    clave(serv, "Servidor web (SSH)", "root", -30);
    TClaveRec c;
    Vault.GetClave(id, c, err);
    c.Clave = QStringLiteral("Segunda-Clave-2");
    c.ClaveOtp = QStringLiteral("JBSWY3DPEHPK3PXP");
    Vault.UpdateClave(c, err);
    return id;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: show_workspace_windows LANG main|search|history|help\n");
        return 2;
    }
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath(QStringLiteral("cfg")));
    OvInstallPromptMessageHandler();
    ApplyAppLanguage(QString::fromLocal8Bit(argv[1]));
    RegisterZandorManagerHelp();
    const qint64 id = fillSample(dir.filePath(QStringLiteral("muestra.zandordb")));
    const QString what = QString::fromLocal8Bit(argv[2]);
    if (what == QLatin1String("main")) {
        TFormMain m;
        OvTranslateWidgetTree(&m);
        OvExecModal(&m);
    } else if (what == QLatin1String("search")) {
        TVaultSearchKind kind;
        qint64 hit;
        SelectVaultSearchDialog(QStringLiteral("ana"), kind, hit);
    } else if (what == QLatin1String("history")) {
        ShowHistorialClave(id, QStringLiteral("Banca online"));
    } else {
        ShowHelpTopic(htVaultStart);
    }
    Vault.CloseVault();
    return 0;
}
