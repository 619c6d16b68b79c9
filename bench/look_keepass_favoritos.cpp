// Opens the KeePass import dialog or the favourites preview on a throwaway vault, for looking at them
// (screenshots) before the main window opens them. Settings go to a temporary folder.
//   look_keepass_favoritos import LANG KDBX_FILE PASSWORD
//   look_keepass_favoritos favoritos LANG
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include "forms/uilang_forms.h"
#include "forms/uprompt.h"
#include "vault/udatabase.h"
#include "vault/uiconres.h"
#include "workspace/ufavoritos.h"
#include "workspace/uimportkeepass.h"

namespace {

// Builds a 64×64 square filled with c, with the letter drawn in bold white 40-pixel type in the
// middle, and returns it encoded as PNG bytes. This gives some favourites icons that differ from
// the default.
QByteArray ColourIcon(const QColor& c, const QString& letter) {
    QImage img(64, 64, QImage::Format_ARGB32);
    img.fill(c);
    QPainter p(&img);
    p.setPen(Qt::white);
    QFont f;
    f.setPixelSize(40);
    f.setBold(true);
    p.setFont(f);
    p.drawText(img.rect(), Qt::AlignCenter, letter);
    // Painting has to end before the image is saved, or the letter could be missing from the PNG.
    p.end();
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return png;
}

// Adds groups and entries for the favourites preview. Because the InsertClave results are chained
// with &&, the first failing insert stops the chain and returns false, with its message left in
// err.
bool FillFavourites(QString& err) {
    qint64 root = 0;
    if (!Vault.EnsureRootGrupo(root, err)) return false;
    // off marks the group as Desactivado, and the lambda returns the group's Id for the entries.
    const auto grupo = [&](const char* title, qint64 parent, bool off = false) {
        TGrupoRec g = NewGrupoRec();
        g.Titulo = QString::fromUtf8(title);
        g.IdPadre = parent;
        g.Desactivado = off;
        Vault.InsertGrupo(g, err);
        return g.Id;
    };
    // expiry defaults to 0 when not given; only "Seguro caducado" passes a date.
    const auto clave = [&](const char* title, qint64 g, bool fav, const QByteArray& icon, qint64 expiry = 0) {
        TClaveRec c = NewClaveRec();
        c.Titulo = QString::fromUtf8(title);
        c.GrupoId = g;
        c.Favorito = fav;
        c.Icono = icon;
        c.FechaCaducidad = expiry;
        return Vault.InsertClave(c, err);
    };
    QByteArray def;
    LoadDefaultIconBytes(def);
    const qint64 web = grupo("Servicios web", root);
    const qint64 banca = grupo("Banca y seguros de la empresa", root);
    // "Archivo" is created disabled so that one favourite sits inside a disabled group.
    const qint64 viejo = grupo("Archivo", root, true);
    // Seven entries are added, six marked favourite. They cover a long title, an expiry on
    // 2021-03-01, an entry straight under root, one that is not a favourite and a favourite in the
    // disabled group.
    return clave("Correo corporativo", web, true, ColourIcon(QColor(30, 110, 200), QStringLiteral("C"))) &&
           clave("Portal de proveedores con un título bastante largo", web, true, def) &&
           clave("Banco principal", banca, true, ColourIcon(QColor(20, 140, 60), QStringLiteral("B"))) &&
           clave("Seguro caducado", banca, true, def, UtcDayToUnixMs(2021, 3, 1)) &&
           clave("Wifi oficina", root, true, ColourIcon(QColor(200, 120, 20), QStringLiteral("W"))) &&
           clave("No favorita", web, false, def) && clave("En grupo desactivado", viejo, true, def);
}

} // namespace

int main(int argc, char** argv) {
    // XDG_CONFIG_HOME is set before QApplication exists, so configuration files land in the
    // temporary folder.
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Ovelta Software"));
    QCoreApplication::setApplicationName(QStringLiteral("Zandor Manager"));
    OvInstallPromptMessageHandler();
    QTextStream out(stderr);
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const QString lang = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("es");
    // The language is applied globally here, and again to each form once it is built.
    ApplyAppLanguage(lang);

    QTemporaryDir dir;
    QString err;
    if (!Vault.CreateVault(dir.filePath(QStringLiteral("look.zandordb")), QStringLiteral("look-password-1"),
                           {}, err)) {
        out << err << "\n";
        return 1;
    }
    qint64 root = 0;
    // root becomes the parent group for anything the KeePass import adds.
    Vault.EnsureRootGrupo(root, err);

    if (what == QStringLiteral("favoritos")) {
        if (!FillFavourites(err)) {
            out << err << "\n";
            return 1;
        }
        TFormFavoritos f(nullptr);
        ApplyAppLanguage(lang, &f);
        OvExecModal(&f);
    } else if (what == QStringLiteral("import") && argc > 4) {
        TFormImportKeePass f(nullptr);
        f.SetParentGrupoId(root);
        ApplyAppLanguage(lang, &f);
        f.edtFile->SetFileName(QString::fromLocal8Bit(argv[3]));
        f.edtPassword->setText(QString::fromLocal8Bit(argv[4]));
        // Opened once the window is up, as "Abrir base" would.
        QTimer::singleShot(300, &f, [&f] { f.btnOpenKdbx->click(); });
        OvExecModal(&f);
    } else {
        out << "usage: look_keepass_favoritos import LANG KDBX PASSWORD | favoritos LANG\n";
        return 2;
    }
    // The vault is closed before dir's destructor removes its folder.
    Vault.CloseVault();
    return 0;
}
