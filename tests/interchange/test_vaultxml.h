#pragma once
// Shared pieces of the vault XML tests: the small vault of the golden document and helpers.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <botan/hash.h>

#include "interchange/uvaultxml_export.h"
#include "vault/udatabase.h"

namespace vxtest {

inline const QString kVaultPw = QStringLiteral("vault-password-1");
inline const QString kUuid = QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
inline const QString kPython = QStringLiteral("/usr/bin/python3");

inline QString fx(const char* name) {
    return QStringLiteral(ZM_FIXTURES "/") + QString::fromUtf8(name);
}

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

inline void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Lower-case SHA-256 computed with Botan directly (not through the program's helpers).
inline QByteArray botanSha256Hex(const QByteArray& data) {
    auto h = Botan::HashFunction::create_or_throw("SHA-256");
    h->update(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()));
    const auto d = h->final();
    return QByteArray(reinterpret_cast<const char*>(d.data()), int(d.size())).toHex();
}

// The payload of a document: between the line break after "</formatMeta>" and the one before the
// root end tag.
inline QByteArray payloadOf(const QByteArray& doc) {
    const QByteArray a = QByteArrayLiteral("</formatMeta>\r\n");
    const QByteArray b = QByteArrayLiteral("\r\n</zandormanager-vault>");
    const qsizetype i = doc.indexOf(a);
    const qsizetype j = doc.lastIndexOf(b);
    if (i < 0 || j < 0) return {};
    return doc.mid(i + a.size(), j - i - a.size());
}

inline QByteArray digestOf(const QByteArray& doc) {
    const qsizetype i = doc.indexOf("<payloadSha256>");
    const qsizetype j = doc.indexOf("</payloadSha256>");
    if (i < 0 || j < 0) return {};
    return doc.mid(i + 15, j - i - 15);
}

// The document with its digest recomputed (for hand-edited documents that must pass the digest).
inline QByteArray withDigest(QByteArray doc) {
    const QByteArray old = digestOf(doc);
    const QByteArray now = botanSha256Hex(payloadOf(doc));
    doc.replace(QByteArrayLiteral("<payloadSha256>") + old, QByteArrayLiteral("<payloadSha256>") + now);
    return doc;
}

inline void exec(TVaultDB& db, const QString& sql) {
    db.Conn().exec(sql);
}

// The small vault of the golden document: three groups (one disabled, one with an icon and a two-line
// note, names with XML specials), two entries (one disabled in the root; one with two scripts, a
// sequence, two attachments and a password with surrounding blanks), device texts and fixed times.
inline void buildSmallVault(TVaultDB& db, const QString& path) {
    QString err;
    ASSERT_TRUE(db.CreateVault(path, kVaultPw, kUuid, err)) << err.toStdString();
    TDispositivoRec dev;
    ASSERT_TRUE(db.LoadDispositivo(dev, err)) << err.toStdString();
    dev.Nombre = QStringLiteral("Móvil de Ana");
    dev.Usuario = QStringLiteral("ana");
    dev.Notas = QStringLiteral("Notas del dispositivo");
    dev.MacAutorizadas = QStringLiteral("aa:bb:cc:dd:ee:ff, 11:22:33:44:55:66");
    dev.PairNotas.clear();
    ASSERT_TRUE(db.SaveDispositivo(dev, err)) << err.toStdString();

    qint64 root = 0;
    ASSERT_TRUE(db.EnsureRootGrupo(root, err)) << err.toStdString();
    ASSERT_EQ(root, 1);
    TGrupoRec bancos = NewGrupoRec();
    bancos.Titulo = QStringLiteral("Bancos & <Cuentas>");
    bancos.Notas = QStringLiteral("línea 1\r\nlínea 2");
    bancos.Icono = QByteArray("\x89PNG\r\n\x1a\n", 8);
    bancos.IdPadre = root;
    ASSERT_TRUE(db.InsertGrupo(bancos, err)) << err.toStdString();
    ASSERT_EQ(bancos.Id, 2);
    TGrupoRec correo = NewGrupoRec();
    correo.Titulo = QStringLiteral("Correo");
    correo.IdPadre = bancos.Id;
    correo.Desactivado = true;
    ASSERT_TRUE(db.InsertGrupo(correo, err)) << err.toStdString();
    ASSERT_EQ(correo.Id, 3);

    TClaveRec banco = NewClaveRec();
    banco.GrupoId = bancos.Id;
    banco.Titulo = QStringLiteral("Banco \"Uno\" 'principal'");
    banco.Usuario = QStringLiteral("ana.garcia");
    banco.Clave = QStringLiteral("  p@ss <word> & más  ");
    banco.ClaveOtp = QStringLiteral("JBSWY3DPEHPK3PXP");
    banco.OtpDesc = QStringLiteral("Banco");
    banco.Url = QStringLiteral("https://banco.example/login?a=1&b=2");
    banco.EnviarEnter = true;
    banco.PinUsoClave = QStringLiteral("1234");
    banco.FechaCaducidad = UtcDayToUnixMs(2030, 12, 31);
    banco.Notas = QStringLiteral("Nota\r\ncon dos líneas");
    banco.TextoLibre = QStringLiteral("texto libre");
    TScriptRec s1 = NewScriptRec();
    s1.Descripcion = QStringLiteral("Inicio");
    s1.Script = QStringLiteral("{USER}{TAB}{PASS}{ENTER}");
    TScriptRec s2 = NewScriptRec();
    s2.Descripcion = QStringLiteral("Paso a paso");
    s2.Notas = QStringLiteral("n2");
    s2.Script = QStringLiteral("{USER}");
    s2.PasoAPaso = true;
    banco.Scripts = {s1, s2};
    TSecuenciaRec q = NewSecuenciaRec();
    q.Descripcion = QStringLiteral("Acceso");
    q.PasosJson = QStringLiteral("[{\"type\":\"send_user\"},{\"type\":\"key\",\"token\":\"{ENTER}\"}]");
    q.CreatedAt = 1700000300000LL;
    banco.Secuencias = {q};
    banco.RequiereBiometria = true;
    banco.OcultarClave = true;
    banco.KeyboardLayout = QStringLiteral("0000040A");
    banco.BtMac = QStringLiteral("AA:BB:CC:DD:EE:FF");
    banco.Favorito = true;
    TAdjuntoRec a1 = NewAdjuntoRec();
    a1.Nombre = QStringLiteral("contrato.txt");
    a1.Datos = QByteArray("hola adjunto");
    TAdjuntoRec a2 = NewAdjuntoRec();
    a2.Nombre = QStringLiteral("otro.bin");
    a2.Datos = QByteArray("\x01\x02", 2);
    banco.Adjuntos = {a1, a2};
    ASSERT_TRUE(db.InsertClave(banco, err)) << err.toStdString();
    ASSERT_EQ(banco.Id, 1);

    TClaveRec zeta = NewClaveRec();
    zeta.GrupoId = root;
    zeta.Titulo = QStringLiteral("Zeta");
    zeta.Desactivada = true;
    zeta.Icono = QByteArray("\x00\x01\x02", 3);
    ASSERT_TRUE(db.InsertClave(zeta, err)) << err.toStdString();
    ASSERT_EQ(zeta.Id, 2);

    // Fixed times, so that the document is the same on every run.
    exec(db, QStringLiteral("UPDATE grupos SET created_at=1700000000 WHERE id=1"));
    exec(db, QStringLiteral("UPDATE grupos SET created_at=1700000100 WHERE id=2"));
    exec(db, QStringLiteral("UPDATE grupos SET created_at=1700000200 WHERE id=3"));
    exec(db, QStringLiteral("UPDATE claves SET created_at=1700000400, updated_at=1700000500 WHERE id=1"));
    exec(db, QStringLiteral("UPDATE claves SET created_at=1700000600, updated_at=1700000700 WHERE id=2"));
    db.CommitWork();
}

// Identifiers, the device UUID, the creation and update times of groups and entries, and the digest
// replaced by "*" (what an import may change); sequence times are kept.
inline QString normalized(const QByteArray& doc) {
    const QStringList lines = QString::fromUtf8(doc).split(QStringLiteral("\r\n"));
    QStringList out;
    bool inSecuencia = false;
    for (QString l : lines) {
        if (l == QLatin1String("<secuenciaEntry>")) inSecuencia = true;
        if (l == QLatin1String("</secuenciaEntry>")) inSecuencia = false;
        static const char* const kVolatile[] = {"id",        "grupoId",  "idPadre", "uuid", "payloadSha256",
                                                "createdAt", "updatedAt"};
        for (const char* t : kVolatile) {
            const QString open = QLatin1Char('<') + QLatin1String(t) + QLatin1Char('>');
            if (l.startsWith(open) && !(inSecuencia && QLatin1String(t) == QLatin1String("createdAt"))) {
                l = open + QStringLiteral("*</") + QLatin1String(t) + QLatin1Char('>');
                break;
            }
        }
        out.append(l);
    }
    return out.join(QStringLiteral("\r\n"));
}

inline bool pythonCryptoAvailable() {
    QProcess p;
    p.start(kPython, {fx("container/zdr_container.py"), QStringLiteral("check")});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Opens a container with the independent script; empty when it fails.
inline QByteArray pythonOpen(const QString& file, const QString& password, const QString& outFile) {
    QProcess p;
    p.start(kPython, {fx("container/zdr_container.py"), QStringLiteral("open"), file, password, outFile});
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
    return readAll(outFile);
}

// Seals a file into a container with the independent script; false when it fails.
inline bool pythonMake(const QString& out, const QString& password, const QString& plainFile,
                       const QString& magic) {
    QProcess p;
    p.start(kPython,
            {fx("container/zdr_container.py"), QStringLiteral("make"), out, password, plainFile, magic});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct ProgressLog {
    QStringList items;
    TVaultXmlProgressProc proc() {
        return [this](int done, int total, const QString& status) {
            items.append(QStringLiteral("%1/%2 %3").arg(done).arg(total).arg(status));
        };
    }
};

} // namespace vxtest
