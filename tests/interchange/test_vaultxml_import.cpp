// Vault XML import: round trips through the export, refused documents that leave the vault untouched,
// a failure midway that restores it, legacy elements and defaults.
#include "test_vaultxml.h"

#include "base/ovlang.h"
#include "base/uconfig.h"
#include "common/testutil.h"
#include "interchange/uvaultxml_import.h"
#include "vault/ucrypto.h"

using namespace vxtest;

namespace {

const QString kGolden = QStringLiteral("vaultxml/golden_plain.zdmx.xml");
const QString kBancoTitle = QStringLiteral("Banco \"Uno\" 'principal'");

QByteArray golden() {
    // The golden document as stored, starting with its byte-order mark.
    return readAll(fx(kGolden.toUtf8().constData()));
}
QByteArray goldenDoc() {
    // goldenDoc matches the text BuildVaultXml produces, which has no mark.
    return golden().mid(3);
} // without the byte-order mark

QByteArray replaced(QByteArray doc, const QByteArray& from, const QByteArray& to) {
    // A replacement that matches nothing fails the test here. Otherwise the case would silently
    // run against the unchanged document.
    EXPECT_TRUE(doc.contains(from)) << from.toStdString();
    return doc.replace(from, to);
}

// A document without format block (no digest) around the given groups and entries.
QByteArray bareDoc(const QByteArray& device, const QByteArray& grupos, const QByteArray& claves) {
    // Without a formatMeta block there is no magic, schema or digest to check, so hand-built
    // payloads can be edited freely.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<zandormanager-vault>\r\n<dispositivo>" + device +
           "</dispositivo>\r\n<grupos>" + grupos + "</grupos>\r\n<claves>" + claves +
           "</claves>\r\n</zandormanager-vault>\r\n";
}

QByteArray grupoXml(int id, int parent, const QByteArray& title) {
    QByteArray g = "<grupo><id>" + QByteArray::number(id) + "</id><titulo>" + title + "</titulo>";
    // A parent of 0 leaves out idPadre, which makes the group parentless.
    if (parent > 0) g += "<idPadre>" + QByteArray::number(parent) + "</idPadre>";
    return g + "</grupo>\r\n";
}

// A chain of `levels` groups below a document root with id 1.
QByteArray chainDoc(int levels) {
    // For levels = 2 this gives R (id 1), G1 (id 2, parent 1), G2 (id 3, parent 2), and the entry
    // "Hoja" goes in group levels + 1 = 3, the deepest one.
    QByteArray g = grupoXml(1, 0, "R");
    for (int i = 0; i < levels; ++i)
        g += grupoXml(i + 2, i + 1, "G" + QByteArray::number(i + 1));
    return bareDoc({}, g,
                   "<clave><grupoId>" + QByteArray::number(levels + 1) +
                       "</grupoId><titulo>Hoja</titulo></clave>");
}

class VaultXmlImport : public ::testing::Test {
protected:
    // The target vault gets content of its own: a group with a child, two entries in the child and
    // one in the root. A successful import must replace all of it.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        dstPath = dir.filePath(QStringLiteral("destino.zandordb"));
        file = dir.filePath(QStringLiteral("in.zdmx.xml"));
        // The target vault: its own content, device texts, permissions and a pairing.
        ASSERT_TRUE(dst.CreateVault(dstPath, kVaultPw, QStringLiteral("destino-0001"), err))
            << err.toStdString();
        TGrupoRec g = NewGrupoRec();
        g.Titulo = QStringLiteral("Viejo");
        g.IdPadre = 1;
        ASSERT_TRUE(dst.InsertGrupo(g, err)) << err.toStdString();
        TGrupoRec h = NewGrupoRec();
        h.Titulo = QStringLiteral("Viejo hijo");
        h.IdPadre = g.Id;
        ASSERT_TRUE(dst.InsertGrupo(h, err)) << err.toStdString();
        for (const char* t : {"Antigua", "Otra antigua"}) {
            TClaveRec c = NewClaveRec();
            c.GrupoId = h.Id;
            c.Titulo = QString::fromUtf8(t);
            c.Clave = QStringLiteral("secreto viejo");
            ASSERT_TRUE(dst.InsertClave(c, err)) << err.toStdString();
        }
        TClaveRec r = NewClaveRec();
        r.GrupoId = 1;
        r.Titulo = QStringLiteral("En la raíz");
        ASSERT_TRUE(dst.InsertClave(r, err)) << err.toStdString();
        TDispositivoRec dev;
        ASSERT_TRUE(dst.LoadDispositivo(dev, err));
        dev.Nombre = QStringLiteral("Equipo viejo");
        dev.Notas = QStringLiteral("notas viejas");
        // Backup permission is turned off so the tests can prove an import keeps the target
        // device's permissions.
        dev.PermiteBackup = false;
        // A whitelist without the documents' dongle: entries are checked against the document's own.
        dev.MacAutorizadas = QStringLiteral("11:22:33:44:55:00");
        ASSERT_TRUE(dst.SaveDispositivo(dev, err)) << err.toStdString();
        QString qr;
        // A confirmed pairing gives link and pairing state that an import must leave untouched.
        ASSERT_TRUE(dst.ConfigurePairing(QStringLiteral("123456"), 60, qr, err)) << err.toStdString();
        ASSERT_TRUE(dst.SetPairingConfirmed(true, err)) << err.toStdString();
    }
    void TearDown() override {
        // The fail hook, the language catalogue and the stored Enter default are shared
        // process-wide, so they are reset for the next test.
        zm_testhooks::SetVaultXmlImportFailHook({});
        OvLangSetPoContent(QString(), QString());
        SaveDefaultEnviarEnter(false);
        dst.CloseVault();
        src.CloseVault();
    }

    // Everything an import may change or must keep, as text.
    QByteArray state() {
        // The vault as a document, followed by the device fields and row counts the tests compare.
        // Two equal results mean neither content nor kept identity changed.
        QString e;
        QByteArray s = BuildVaultXml(dst, e).toUtf8();
        EXPECT_FALSE(s.isEmpty()) << e.toStdString();
        TDispositivoRec dev;
        EXPECT_TRUE(dst.LoadDispositivo(dev, e));
        s += dev.Uuid.toUtf8() + "|" + QByteArray::number(dev.PermiteEdicion) +
             QByteArray::number(dev.PermiteBackup) + QByteArray::number(dev.PermiteAnadirClaves) + "|" +
             dev.LinkSecret.toHex() + "|" + dev.PairSalt.toHex() + "|" +
             QByteArray::number(dev.PairConfirmed);
        s += "|" + QByteArray::number(scalar("SELECT count(*) FROM historial_claves")) + "|" +
             QByteArray::number(scalar("SELECT count(*) FROM clave_adjuntos"));
        return s;
    }
    qint64 scalar(const char* sql) {
        TSqlQuery q(dst.Conn(), QString::fromUtf8(sql));
        // Returns -1 when the query yields no row.
        return q.next() ? q.int64(0) : -1;
    }
    TClaveRec claveByTitle(const QString& title) {
        TClaveList list;
        QString e;
        EXPECT_TRUE(dst.LoadClaves(list, e));
        // Returns the first entry with that exact title. A miss records a failure and returns a
        // default record, so callers go on without crashing.
        for (const auto& c : list)
            if (c.Titulo == title) return c;
        ADD_FAILURE() << "no entry " << title.toStdString();
        return {};
    }
    TGrupoRec grupoByTitle(const QString& title) {
        TGrupoList list;
        QString e;
        // Searches every group, not just one level.
        EXPECT_TRUE(dst.LoadAllGrupos(list, e));
        for (const auto& g : list)
            if (g.Titulo == title) return g;
        ADD_FAILURE() << "no group " << title.toStdString();
        return {};
    }

    QTemporaryDir dir;
    QString dstPath, file, err;
    TVaultDB src, dst;
};

TEST_F(VaultXmlImport, RoundTripKeepsTheDocumentButIdentifiersAndTimes) {
    buildSmallVault(src, dir.filePath(QStringLiteral("origen.zandordb")));
    const QByteArray exported = BuildVaultXml(src, err).toUtf8();
    ASSERT_FALSE(exported.isEmpty());
    // Both rounds import into the same target, so the second import replaces what the first wrote.
    // The counts checked below are therefore the same in each round.
    for (const QString& pw : {QString(), QStringLiteral("clave-exportación")}) {
        SCOPED_TRACE(pw.toStdString());
        ASSERT_TRUE(ExportVaultXml(src, file, pw, err)) << err.toStdString();
        const QByteArray before = state();
        const int writes = dst.VaultFileWriteCount();
        ProgressLog log;
        ASSERT_TRUE(ImportVaultXml(dst, file, pw, err, log.proc())) << err.toStdString();
        EXPECT_TRUE(err.isEmpty());
        EXPECT_EQ(dst.VaultFileWriteCount(), writes + 1); // one vault-file write for the whole import
        EXPECT_NE(state(), before);

        const QByteArray again = BuildVaultXml(dst, err).toUtf8();
        // After masking ids, the device UUID, group and entry times and the digest, the re-export
        // equals the source export.
        EXPECT_EQ(normalized(again), normalized(exported));
        EXPECT_NE(again, exported); // the identity and times are the target vault's and the import's

        // Texts with surrounding blanks survive; the second attachment was never exported.
        const TClaveRec banco = claveByTitle(kBancoTitle);
        EXPECT_EQ(banco.Clave, QStringLiteral("  p@ss <word> & más  "));
        EXPECT_EQ(banco.Notas, QStringLiteral("Nota\r\ncon dos líneas"));
        ASSERT_EQ(banco.Adjuntos.size(), 1u);
        EXPECT_EQ(banco.Adjuntos[0].Datos, QByteArray("hola adjunto"));
        // Each imported attachment gets a 36-character identifier.
        EXPECT_EQ(banco.Adjuntos[0].KeepassUuid.size(), 36);
        ASSERT_EQ(banco.Secuencias.size(), 1u);
        EXPECT_EQ(banco.Secuencias[0].CreatedAt, 1700000300000LL);
        // Imported entries get the import's own time for both creation and update, so both are
        // later than any time in the source.
        EXPECT_EQ(banco.CreatedAt, banco.UpdatedAt);
        EXPECT_GT(banco.CreatedAt, 1700000500000LL);
        THistorialList hist;
        ASSERT_TRUE(dst.LoadHistorialClave(banco.Id, hist, err));
        // This entry has one history row, and the whole table holds two, matching the two imported
        // entries.
        EXPECT_EQ(hist.size(), 1u);
        EXPECT_EQ(scalar("SELECT count(*) FROM historial_claves"), 2);

        // The device keeps its identity, permissions and pairing; the root keeps its id.
        TDispositivoRec dev;
        ASSERT_TRUE(dst.LoadDispositivo(dev, err));
        EXPECT_EQ(dev.Uuid, QStringLiteral("destino-0001"));
        EXPECT_FALSE(dev.PermiteBackup);
        EXPECT_EQ(dev.LinkSecret.size(), 32);
        EXPECT_TRUE(dev.PairConfirmed);
        EXPECT_EQ(dev.Nombre, QStringLiteral("Móvil de Ana"));
        EXPECT_EQ(grupoByTitle(QStringLiteral("Raíz")).Id, 1);

        // Decryption is reported only when a password was given. The total 6 is three groups, the
        // device step and two entries, and the final message repeats 6/6.
        QStringList expected = {QStringLiteral("0/-1 Leyendo fichero de importación…")};
        if (!pw.isEmpty()) expected << QStringLiteral("0/-1 Descifrando fichero…");
        expected << QStringLiteral("0/-1 Analizando XML…") << QStringLiteral("0/-1 Preparando base de datos…")
                 << QStringLiteral("0/-1 Eliminando grupos actuales…")
                 << QStringLiteral("0/6 Importando grupos…") << QStringLiteral("1/6 Importando grupo 1/3…")
                 << QStringLiteral("2/6 Importando grupo 2/3…") << QStringLiteral("3/6 Importando grupo 3/3…")
                 << QStringLiteral("4/6 Actualizando datos del dispositivo…")
                 << QStringLiteral("5/6 Importando clave 1/2…") << QStringLiteral("6/6 Importando clave 2/2…")
                 << QStringLiteral("6/6 Importación finalizada.");
        EXPECT_EQ(log.items, expected);
    }
    // What was imported is in the vault file.
    const QByteArray inMemory = state();
    // Closing and reopening shows the imported content reached the vault file, not just the open
    // connection.
    dst.CloseVault();
    ASSERT_TRUE(dst.OpenVault(dstPath, kVaultPw, err)) << err.toStdString();
    EXPECT_EQ(state(), inMemory);
}

TEST_F(VaultXmlImport, GoldenDocumentImports) {
    // The hand-written document, independent of our writer, imports and exports back the same.
    writeAll(file, golden());
    // The golden file is imported with its byte-order mark and digest, so both are accepted as
    // they stand.
    ASSERT_TRUE(ImportVaultXml(dst, file, QString(), err)) << err.toStdString();
    EXPECT_EQ(normalized(BuildVaultXml(dst, err).toUtf8()), normalized(goldenDoc()));

    // The same document sealed by the independent container writer opens too.
    if (!pythonCryptoAvailable()) GTEST_SKIP() << "python3-cryptography missing: independent check skipped";
    const QString plain = dir.filePath(QStringLiteral("golden.xml"));
    const QString sealed = dir.filePath(QStringLiteral("golden.zdmx.xml"));
    writeAll(plain, goldenDoc());
    const QString pw = QStringLiteral("contraseña-exportación");
    ASSERT_TRUE(pythonMake(sealed, pw, plain, QStringLiteral("ZDRX")));
    // A minimal document empties the vault first, so the next result can only come from the sealed
    // file.
    writeAll(file, "<zandormanager-vault><dispositivo></dispositivo><claves></claves></zandormanager-vault>");
    ASSERT_TRUE(ImportVaultXml(dst, file, QString(), err)) << err.toStdString();
    // The leading space is trimmed from the password before decryption.
    ASSERT_TRUE(ImportVaultXml(dst, sealed, QStringLiteral(" ") + pw, err)) << err.toStdString();
    EXPECT_EQ(normalized(BuildVaultXml(dst, err).toUtf8()), normalized(goldenDoc()));
}

TEST_F(VaultXmlImport, TextsKeepSurroundingBlanksLineBreaksAndControlCharacters) {
    // Every text travels exactly: blanks and line breaks at both ends, a lone CR, a lone LF, a tab and
    // other control characters, XML specials and text that looks like markup or a reference.
    const QString odd = QStringLiteral("  \r\n\t a\rb\nc\x01\x0b\x1f &amp; <x/> &#65; ]]> \r\n  ");
    ASSERT_TRUE(src.CreateVault(dir.filePath(QStringLiteral("origen.zandordb")), kVaultPw, kUuid, err));
    TDispositivoRec dev;
    ASSERT_TRUE(src.LoadDispositivo(dev, err));
    dev.Notas = odd;
    dev.PairNotas = odd;
    ASSERT_TRUE(src.SaveDispositivo(dev, err)) << err.toStdString();
    TGrupoRec g = NewGrupoRec();
    g.Titulo = QStringLiteral("G");
    g.Notas = odd;
    g.IdPadre = 1;
    ASSERT_TRUE(src.InsertGrupo(g, err)) << err.toStdString();
    TClaveRec c = NewClaveRec();
    c.GrupoId = g.Id;
    c.Titulo = QStringLiteral(" T ");
    for (QString* f : {&c.Usuario, &c.Clave, &c.ClaveOtp, &c.OtpDesc, &c.Url, &c.PinUsoClave, &c.Notas,
                       &c.TextoLibre, &c.KeyboardLayout})
        *f = odd;
    // A password made only of blanks must also survive, since it is stored as is and not trimmed
    // to empty.
    c.Clave = QStringLiteral(" \t\r\n "); // only blanks
    TScriptRec s = NewScriptRec();
    s.Descripcion = QStringLiteral("D");
    s.Notas = odd;
    s.Script = odd;
    c.Scripts = {s};
    TSecuenciaRec q = NewSecuenciaRec();
    q.Descripcion = QStringLiteral("S");
    q.Notas = odd;
    // The steps JSON keeps its leading space and trailing CR LF exactly.
    q.PasosJson = QStringLiteral(" [{\"type\":\"pause\"}]\r\n");
    c.Secuencias = {q};
    ASSERT_TRUE(src.InsertClave(c, err)) << err.toStdString();

    ASSERT_TRUE(ExportVaultXml(src, file, QString(), err)) << err.toStdString();
    ASSERT_TRUE(ImportVaultXml(dst, file, QString(), err)) << err.toStdString();
    // Finding the title " T " shows titles are not trimmed either.
    const TClaveRec r = claveByTitle(QStringLiteral(" T "));
    EXPECT_EQ(r.Clave, QStringLiteral(" \t\r\n "));
    // Script is included because the legacy field mirrors the first script, whose body is odd.
    for (const QString* f : {&r.Usuario, &r.ClaveOtp, &r.OtpDesc, &r.Url, &r.PinUsoClave, &r.Notas,
                             &r.TextoLibre, &r.KeyboardLayout, &r.Script})
        EXPECT_EQ(*f, odd);
    ASSERT_EQ(r.Scripts.size(), 1u);
    EXPECT_EQ(r.Scripts[0].Notas, odd);
    ASSERT_EQ(r.Secuencias.size(), 1u);
    EXPECT_EQ(r.Secuencias[0].Notas, odd);
    EXPECT_EQ(r.Secuencias[0].PasosJson, q.PasosJson);
    EXPECT_EQ(grupoByTitle(QStringLiteral("G")).Notas, odd);
    ASSERT_TRUE(dst.LoadDispositivo(dev, err));
    EXPECT_EQ(dev.Notas, odd);
    EXPECT_EQ(dev.PairNotas, odd);
}

TEST_F(VaultXmlImport, EveryControlCharacterImportsBackUnchanged) {
    // All of U+0000 to U+001F in every text of the vault: together, and each one alone and between
    // letters in an entry of its own. XML cannot carry most of them (NUL stops the reader), so the
    // export writes such texts in Base64; the file stays well-formed XML for a strict reader.
    QString all;
    for (char16_t u = 0; u < 0x20; ++u)
        all += QChar(u);
    // The two noncharacters also force Base64, so they are covered along with the controls.
    all += QStringLiteral(" fin") + QChar(0xFFFE) + QChar(0xFFFF);
    const QString steps = QStringLiteral("[{\"type\":\"text\",\"value\":\"x") + all + QStringLiteral("\"}]");
    ASSERT_TRUE(src.CreateVault(dir.filePath(QStringLiteral("origen.zandordb")), kVaultPw, kUuid, err));
    TDispositivoRec dev;
    ASSERT_TRUE(src.LoadDispositivo(dev, err));
    dev.Nombre = dev.Usuario = dev.Notas = dev.PairNotas = all;
    ASSERT_TRUE(src.SaveDispositivo(dev, err)) << err.toStdString();
    TGrupoRec g = NewGrupoRec();
    g.Titulo = QStringLiteral("G") + all;
    g.Notas = all;
    g.IdPadre = 1;
    ASSERT_TRUE(src.InsertGrupo(g, err)) << err.toStdString();
    TClaveRec c = NewClaveRec();
    c.GrupoId = g.Id;
    c.Titulo = QStringLiteral("T") + all;
    for (QString* f : {&c.Usuario, &c.Clave, &c.ClaveOtp, &c.OtpDesc, &c.Url, &c.PinUsoClave, &c.Notas,
                       &c.TextoLibre, &c.KeyboardLayout})
        *f = all;
    TScriptRec s = NewScriptRec();
    s.Descripcion = QStringLiteral("D") + all;
    s.Notas = s.Script = all;
    c.Scripts = {s};
    TSecuenciaRec q = NewSecuenciaRec();
    q.Descripcion = QStringLiteral("S") + all;
    q.Notas = all;
    q.PasosJson = steps;
    c.Secuencias = {q};
    TAdjuntoRec a = NewAdjuntoRec();
    a.Nombre = QStringLiteral("n") + all;
    a.Datos = QByteArray("datos");
    c.Adjuntos = {a};
    ASSERT_TRUE(src.InsertClave(c, err)) << err.toStdString();
    // One entry per code point from U+0000 to U+001F, titled with its four-digit hex value.
    // Together with the large entry that makes 33 entries.
    for (char16_t u = 0; u < 0x20; ++u) {
        TClaveRec one = NewClaveRec();
        one.GrupoId = 1;
        one.Titulo = QStringLiteral("U+%1").arg(int(u), 4, 16, QLatin1Char('0'));
        one.Notas = QChar(u);
        one.Usuario = QStringLiteral("a") + QChar(u) + QStringLiteral("b");
        ASSERT_TRUE(src.InsertClave(one, err)) << err.toStdString();
    }
    const QByteArray exported = BuildVaultXml(src, err).toUtf8();
    ASSERT_FALSE(exported.isEmpty()) << err.toStdString();
    // At least one notes value had to be written as Base64.
    EXPECT_TRUE(exported.contains("<notas encoding=\"base64\">"));
    EXPECT_TRUE(exported.contains("<titulo>U+0009</titulo>\r\n<usuario>a\tb</usuario>")) << "tab stays text";

    for (const QString& pw : {QString(), QStringLiteral("clave-exportación")}) {
        SCOPED_TRACE(pw.toStdString());
        ASSERT_TRUE(ExportVaultXml(src, file, pw, err)) << err.toStdString();
        if (pw.isEmpty()) {
            // Only the plain file is checked, since the strict reader cannot open a container.
            int rc = -1;
            // Python's expat reader: every entry is there.
            const QByteArray out = zmtest::runProcess(
                kPython,
                {QStringLiteral("-c"),
                 QStringLiteral("import sys, xml.etree.ElementTree as E; "
                                "print(len(E.parse(sys.argv[1]).getroot().findall('claves/clave')))"),
                 file},
                &rc);
            EXPECT_EQ(rc, 0) << "a strict XML reader refused the export";
            // 32 single-character entries plus the large one.
            EXPECT_EQ(out.trimmed(), "33");
        }
        ASSERT_TRUE(ImportVaultXml(dst, file, pw, err)) << err.toStdString();
        // The exported file imports back and re-exports equal to the source once volatile values
        // are masked.
        EXPECT_EQ(normalized(BuildVaultXml(dst, err).toUtf8()), normalized(exported));

        const TClaveRec r = claveByTitle(c.Titulo);
        for (const QString* f : {&r.Usuario, &r.Clave, &r.ClaveOtp, &r.OtpDesc, &r.Url, &r.PinUsoClave,
                                 &r.Notas, &r.TextoLibre, &r.KeyboardLayout, &r.Script})
            EXPECT_EQ(*f, all);
        ASSERT_EQ(r.Scripts.size(), 1u);
        EXPECT_EQ(r.Scripts[0].Descripcion, s.Descripcion);
        ASSERT_EQ(r.Secuencias.size(), 1u);
        EXPECT_EQ(r.Secuencias[0].PasosJson, steps);
        EXPECT_EQ(r.Secuencias[0].Descripcion, q.Descripcion);
        ASSERT_EQ(r.Adjuntos.size(), 1u);
        EXPECT_EQ(r.Adjuntos[0].Nombre, a.Nombre);
        EXPECT_EQ(grupoByTitle(g.Titulo).Notas, all);
        for (char16_t u = 0; u < 0x20; ++u) {
            const TClaveRec one = claveByTitle(QStringLiteral("U+%1").arg(int(u), 4, 16, QLatin1Char('0')));
            EXPECT_EQ(one.Notas, QString(QChar(u))) << int(u);
            EXPECT_EQ(one.Usuario, QStringLiteral("a") + QChar(u) + QStringLiteral("b")) << int(u);
        }
        ASSERT_TRUE(dst.LoadDispositivo(dev, err));
        EXPECT_EQ(dev.Nombre, all);
        EXPECT_EQ(dev.PairNotas, all);
    }
}

TEST_F(VaultXmlImport, AcceptedVariants) {
    const QByteArray doc = goldenDoc();
    // metaB skips past the whole closing line, because 15 is the length of "</formatMeta>" plus CR
    // LF. Cutting from metaA to metaB removes the block with its line break.
    const qsizetype metaA = doc.indexOf("<formatMeta>"), metaB = doc.indexOf("</formatMeta>\r\n") + 15;
    const QByteArray digest = digestOf(doc);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"without byte-order mark", doc},
        {"format block removed", doc.left(metaA) + doc.mid(metaB)},
        {"magic and digest in other letter case",
         replaced(replaced(doc, "DOZAZARUZIZO", "dozazaruzizo"), digest, digest.toUpper())},
        {"digest removed, payload edited",
         replaced(replaced(doc, "<payloadSha256>" + digest + "</payloadSha256>\r\n", ""), "<titulo>Zeta<",
                  "<titulo>Zeta editada<")},
        {"schema version 1", replaced(doc, "<dbVersion>23</dbVersion>", "<dbVersion>1</dbVersion>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(file, c.bytes);
        EXPECT_TRUE(ImportVaultXml(dst, file, QString(), err)) << err.toStdString();
        // Each import replaces the previous one, and the disabled flag of Correo must survive in
        // every variant.
        EXPECT_EQ(grupoByTitle(QStringLiteral("Correo")).Desactivado, true);
    }
}

TEST_F(VaultXmlImport, RefusedDocumentsLeaveTheVaultUntouched) {
    const QByteArray doc = goldenDoc();
    // Entry-level refusals start with this prefix, which holds the entry's title in guillemets.
    const QByteArray banco = "Clave «" + kBancoTitle.toUtf8() + "»: ";
    // An encrypted export, and the source vault file itself.
    const QString encFile = dir.filePath(QStringLiteral("cifrado.zdmx.xml"));
    ASSERT_TRUE(EncryptBytesToFile(encFile, doc, QStringLiteral("clave-larga"), QStringLiteral("ZDRX")));
    // Well-formed, but nested far deeper than any vault document.
    QByteArray deep = "<zandormanager-vault>";
    for (int i = 0; i < 20000; ++i)
        deep += "<a>";
    deep += "<dispositivo></dispositivo><claves></claves>";
    for (int i = 0; i < 20000; ++i)
        deep += "</a>";
    deep += "</zandormanager-vault>";
    struct Case {
        const char* name;
        QByteArray bytes; // empty: the file is the one named below
        QString path;
        QString password;
        QString message;
    };
    // Cases without withDigest change only the format block, which the digest does not cover, or
    // they fail before the digest check. Renaming dispositivo also breaks the digest, yet the
    // missing-block message wins. The magic is trimmed before it is quoted. In the free-text case,
    // 2047 x plus ñ is 2048 characters but 2049 UTF-8 bytes, so the limit counts bytes.
    const Case cases[] = {
        {"hand-edited payload",
         replaced(doc, "<titulo>Zeta</titulo>", "<titulo>Zeto</titulo>"),
         {},
         {},
         QStringLiteral("Integridad del XML no válida (SHA-256 no coincide).")},
        {"schema 24",
         replaced(doc, "<dbVersion>23</dbVersion>", "<dbVersion>24</dbVersion>"),
         {},
         {},
         QStringLiteral("El XML requiere esquema de base de datos v24; esta versión de Zandor Manager admite "
                        "hasta v23.")},
        {"other magic",
         replaced(doc, "<magic>DOZAZARUZIZO</magic>", "<magic> OTRA </magic>"),
         {},
         {},
         QStringLiteral("Magic XML no reconocido: «OTRA» (se esperaba «DOZAZARUZIZO»).")},
        {"digest without data block",
         replaced(doc, "<dispositivo>", "<dispositivos>"),
         {},
         {},
         QStringLiteral("El XML no contiene el bloque de datos esperado (dispositivo/claves).")},
        {"nothing to import",
         "<zandormanager-vault></zandormanager-vault>",
         {},
         {},
         QStringLiteral("El XML no contiene datos importables.")},
        {"foreign XML",
         "<?xml version=\"1.0\"?><otra><claves/></otra>",
         {},
         {},
         QStringLiteral("No es un XML de exportación Zandor Manager válido.")},
        {"malformed XML",
         "<zandormanager-vault><dispositivo><nombre>x</dispositivo><claves></claves>",
         {},
         {},
         QStringLiteral("No es un XML de exportación Zandor Manager válido.")},
        {"nesting far too deep",
         deep,
         {},
         {},
         QStringLiteral("No es un XML de exportación Zandor Manager válido.")},
        {"parent missing",
         withDigest(replaced(doc, "<idPadre>2</idPadre>", "<idPadre>99</idPadre>")),
         {},
         {},
         QStringLiteral("Jerarquía de grupos inválida en el XML.")},
        {"parent cycle",
         withDigest(replaced(doc, "<idPadre>1</idPadre>", "<idPadre>3</idPadre>")),
         {},
         {},
         QStringLiteral("Jerarquía de grupos inválida en el XML.")},
        {"depth 11", chainDoc(11), {}, {}, QStringLiteral("Profundidad máxima de grupos (10) alcanzada.")},
        {"entry in a missing group",
         withDigest(replaced(doc, "<grupoId>1</grupoId>", "<grupoId>77</grupoId>")),
         {},
         {},
         QStringLiteral("Grupo 77 no encontrado para la clave «Zeta».")},
        {"untitled group",
         withDigest(replaced(doc, "<titulo>Correo</titulo>", "<titulo> </titulo>")),
         {},
         {},
         QStringLiteral("Hay un grupo sin título en el XML.")},
        {"untitled entry",
         withDigest(replaced(doc, "<titulo>Zeta</titulo>", "<titulo>\r\n</titulo>")),
         {},
         {},
         QStringLiteral("Hay una clave sin título en el XML.")},
        {"free text too long",
         withDigest(replaced(doc, "<textoLibre>texto libre</textoLibre>",
                             "<textoLibre>" + QByteArray(2047, 'x') + "ñ</textoLibre>")),
         {},
         {},
         QString::fromUtf8(banco) + QStringLiteral("El texto libre no puede superar 2048 caracteres.")},
        {"script without body",
         withDigest(replaced(doc, "<cuerpo>{USER}</cuerpo>", "<cuerpo>  </cuerpo>")),
         {},
         {},
         QString::fromUtf8(banco) + QStringLiteral("Indique el contenido del script.")},
        {"dongle outside the document's whitelist",
         withDigest(replaced(doc, "<btMac>AA:BB:CC:DD:EE:FF</btMac>", "<btMac>12:34:56:78:9A:BC</btMac>")),
         {},
         {},
         QString::fromUtf8(banco) +
             QStringLiteral(
                 "El dongle preferente de la clave (12:34:56:78:9A:BC) no está en la lista blanca de "
                 "MACs autorizadas del dispositivo.\r\nAñádalo a la lista o elija una MAC autorizada.")},
        {"missing file",
         {},
         dir.filePath(QStringLiteral("no-existe.xml")),
         {},
         QStringLiteral("No se pudo leer el fichero de importación.")},
        {"empty file", "", {}, {}, QStringLiteral("El fichero de importación está vacío.")},
        {"encrypted without password",
         {},
         encFile,
         QStringLiteral("   "),
         QStringLiteral("El fichero está cifrado. Indique la clave de exportación.")},
        {"encrypted with 5 characters",
         {},
         encFile,
         QStringLiteral("clave"),
         QStringLiteral("La clave de descifrado debe tener al menos 6 caracteres.")},
        {"encrypted with a wrong password",
         {},
         encFile,
         QStringLiteral("clave-corta"),
         QStringLiteral("No se pudo descifrar el fichero (clave incorrecta o fichero dañado).")},
        {"a vault file",
         {},
         dstPath,
         kVaultPw,
         QStringLiteral("No es un XML de exportación Zandor Manager válido.")},
    };
    // The baseline is taken after any case setup has written its files, so only the imports can
    // change it.
    const QByteArray before = state();
    const QByteArray fileBefore = readAll(dstPath);
    const int writes = dst.VaultFileWriteCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString path = c.path;
        // Cases with no path of their own write their bytes to the shared import file. The
        // empty-file case therefore writes zero bytes.
        if (path.isEmpty()) {
            path = file;
            writeAll(file, c.bytes);
        }
        ProgressLog log;
        EXPECT_FALSE(ImportVaultXml(dst, path, c.password, err, log.proc()));
        EXPECT_EQ(err, c.message);
        // Every refusal happens before the database step starts, so the vault file is never
        // written.
        EXPECT_EQ(dst.VaultFileWriteCount(), writes);
        EXPECT_FALSE(log.items.contains(QStringLiteral("0/-1 Preparando base de datos…")));
    }
    EXPECT_EQ(state(), before);
    // The vault file on disk is unchanged byte for byte, as well as the state read through the
    // connection.
    EXPECT_EQ(readAll(dstPath), fileBefore);
}

TEST_F(VaultXmlImport, FailureMidwayRestoresTheVault) {
    writeAll(file, golden());
    const QByteArray before = state();
    for (int failAt : {1, 3, 4, 5}) { // groups, then entries
        SCOPED_TRACE(failAt);
        // The hook receives a running count of written records and aborts the import when that
        // count reaches failAt.
        zm_testhooks::SetVaultXmlImportFailHook([failAt](int written) { return written == failAt; });
        EXPECT_FALSE(ImportVaultXml(dst, file, QString(), err));
        EXPECT_EQ(err, QStringLiteral("Importación interrumpida."));
        EXPECT_EQ(state(), before);
    }
    zm_testhooks::SetVaultXmlImportFailHook({});
    dst.CloseVault();
    // Reopening shows the rollback also left the vault file as it was.
    ASSERT_TRUE(dst.OpenVault(dstPath, kVaultPw, err)) << err.toStdString();
    EXPECT_EQ(state(), before);
    // A missing file after the reopen is refused and does not touch the restored vault.
    EXPECT_FALSE(ImportVaultXml(dst, dir.filePath(QStringLiteral("no-existe")), QString(), err));
    dst.CloseVault();
    // With the vault closed, the import refuses before reading anything else.
    EXPECT_FALSE(ImportVaultXml(dst, file, QString(), err));
    EXPECT_EQ(err, QStringLiteral("No hay base de datos abierta."));
}

TEST_F(VaultXmlImport, LegacyElementsDefaultsAndTrimming) {
    // The stored default is turned on so entries without a usable enviarEnter visibly take it.
    SaveDefaultEnviarEnter(true);
    // Groups 10 and 11 have no parent and both merge into the root, the untitled one included.
    // Group 12 names its parent with blanks and becomes a child of the root. Its flag is a padded,
    // upper-case TRUE, and its createdAt of 5 is replaced by the import's time.
    const QByteArray grupos = "<grupo><id>10</id><titulo>R</titulo><notas>nota raíz 1</notas></grupo>\r\n"
                              "<grupo><id>11</id><titulo></titulo><notas>  nota raíz 2\r\n</notas>"
                              "<icono> AAEC\r\n</icono></grupo>\r\n"
                              "<grupo><id>12</id><idPadre> 11 </idPadre><titulo>Sub</titulo>"
                              "<desactivado> TRUE </desactivado><createdAt>5</createdAt></grupo>\r\n";
    // "Legacy" uses the single script element with its step flag. "Con tag" has an empty password
    // element that takes precedence over clave, and a scripts list in which the old script name
    // and the newer cuerpo name both work. Its unknown orden value is ignored, and so is its
    // top-level script, because a list is present. It also has a single attachment whose Base64
    // contains blanks and a line break. "Blancos" has a blank enviarEnter, a mixed-case enviarTab
    // and an empty scripts block.
    const QByteArray claves =
        "<clave><grupoId>10</grupoId><titulo>Legacy</titulo><clave>  secreto  </clave>"
        "<script>{USER}</script><scriptPasoAPaso>1</scriptPasoAPaso></clave>\r\n"
        "<clave><grupoId> 12 </grupoId><titulo>Con tag</titulo><password/><clave>ignorada</clave>"
        "<enviarEnter>0</enviarEnter><fechaCaducidad> 1924905600000 </fechaCaducidad>"
        "<scripts><scriptEntry><descripcion>Viejo</descripcion><script>{PASS}</script></scriptEntry>"
        "<scriptEntry><descripcion>Nuevo</descripcion><cuerpo>{URL}</cuerpo><orden>x</orden></scriptEntry></"
        "scripts>"
        "<script>no se usa</script>"
        "<secuencias><secuenciaEntry><descripcion>S</descripcion>"
        "<pasosJson>[{\"type\":\"pause\"}]</pasosJson></secuenciaEntry></secuencias>"
        "<adjuntoNombre>a.txt</adjuntoNombre><adjunto> aG9s\r\nYQ== </adjunto></clave>\r\n"
        "<clave><grupoId>11</grupoId><titulo>  Blancos  </titulo><enviarEnter> </enviarEnter>"
        "<usuario> u </usuario><enviarTab>True</enviarTab><scripts>\r\n</scripts></clave>\r\n";
    // The device name keeps its blanks, a blank MAC list is kept as a single space, and a missing
    // usuario ends up empty.
    writeAll(file, bareDoc("<nombre>  Equipo  </nombre><macAutorizadas> </macAutorizadas>", grupos, claves));
    ASSERT_TRUE(ImportVaultXml(dst, file, QString(), err)) << err.toStdString();

    // Both parentless groups merged into the root; the last one's notes and icon remain.
    const TGrupoRec root = grupoByTitle(QStringLiteral("Raíz"));
    EXPECT_EQ(root.Id, 1);
    // The root takes the notes and icon of the last parentless group, and the icon's Base64 is
    // read despite the surrounding blanks.
    EXPECT_EQ(root.Notas, QStringLiteral("  nota raíz 2\r\n"));
    EXPECT_EQ(root.Icono, QByteArray("\x00\x01\x02", 3));
    const TGrupoRec sub = grupoByTitle(QStringLiteral("Sub"));
    EXPECT_EQ(sub.IdPadre, 1);
    EXPECT_TRUE(sub.Desactivado);
    EXPECT_GT(sub.CreatedAt, 5);

    const TClaveRec legacy = claveByTitle(QStringLiteral("Legacy"));
    // Group 10 merged into the root, so its entry now belongs to group 1.
    EXPECT_EQ(legacy.GrupoId, 1);
    EXPECT_EQ(legacy.Clave, QStringLiteral("  secreto  "));
    EXPECT_TRUE(legacy.EnviarEnter); // missing: the stored default
    ASSERT_EQ(legacy.Scripts.size(), 1u);
    // A lone legacy script becomes one script item with the fixed description "Script".
    EXPECT_EQ(legacy.Scripts[0].Descripcion, QStringLiteral("Script"));
    EXPECT_EQ(legacy.Scripts[0].Script, QStringLiteral("{USER}"));
    EXPECT_TRUE(legacy.Scripts[0].PasoAPaso);

    const TClaveRec conTag = claveByTitle(QStringLiteral("Con tag"));
    EXPECT_EQ(conTag.GrupoId, sub.Id);
    EXPECT_EQ(conTag.Clave, QString());
    EXPECT_FALSE(conTag.EnviarEnter);
    EXPECT_EQ(conTag.FechaCaducidad, 1924905600000LL);
    ASSERT_EQ(conTag.Scripts.size(), 2u);
    EXPECT_EQ(conTag.Scripts[0].Script, QStringLiteral("{PASS}"));
    EXPECT_EQ(conTag.Script, QStringLiteral("{PASS}")); // the legacy field mirrors the first item
    EXPECT_EQ(conTag.Scripts[1].Script, QStringLiteral("{URL}"));
    ASSERT_EQ(conTag.Secuencias.size(), 1u);
    // A sequence without createdAt gets a time from the import.
    EXPECT_GT(conTag.Secuencias[0].CreatedAt, 0); // missing: the import's time
    ASSERT_EQ(conTag.Adjuntos.size(), 1u);
    EXPECT_EQ(conTag.Adjuntos[0].Nombre, QStringLiteral("a.txt"));
    EXPECT_EQ(conTag.Adjuntos[0].Datos, QByteArray("hola"));

    const TClaveRec blancos = claveByTitle(QStringLiteral("  Blancos  "));
    EXPECT_TRUE(blancos.EnviarEnter); // blank: the stored default
    EXPECT_TRUE(blancos.EnviarTab);
    EXPECT_EQ(blancos.Usuario, QStringLiteral(" u "));
    EXPECT_TRUE(blancos.Scripts.empty());

    TDispositivoRec dev;
    ASSERT_TRUE(dst.LoadDispositivo(dev, err));
    EXPECT_EQ(dev.Nombre, QStringLiteral("  Equipo  "));
    EXPECT_EQ(dev.Usuario, QString());
    EXPECT_EQ(dev.MacAutorizadas, QStringLiteral(" "));
}

TEST_F(VaultXmlImport, DepthTenIsTheLimit) {
    // In this chain the leaf group sits ten levels below the document root, which is the deepest
    // accepted.
    writeAll(file, chainDoc(10));
    ASSERT_TRUE(ImportVaultXml(dst, file, QString(), err)) << err.toStdString();
    int depth = 0;
    ASSERT_TRUE(dst.GetGrupoDepth(claveByTitle(QStringLiteral("Hoja")).GrupoId, depth, err));
    EXPECT_EQ(depth, 10);
}

TEST_F(VaultXmlImport, VaultRuleReasonsAreTranslatedTheImportsOwnTextsAreNot) {
    // With a catalogue active, a record rule found by the whole-document check reads as the vault's own
    // refusal would (translated); the import's texts with numbers are formatted without a lookup.
    const char* po = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                     "msgid \"El texto libre no puede superar %d caracteres.\"\n"
                     "msgstr \"Free text may not exceed %d characters.\"\n\n"
                     "msgid \"Profundidad máxima de grupos (%d) alcanzada.\"\n"
                     "msgstr \"Maximum group depth (%d) reached.\"\n\n"
                     "msgid \"El XML requiere esquema de base de datos v%d; esta versión de Zandor Manager "
                     "admite hasta v%d.\"\nmsgstr \"Schema v%d needed; up to v%d supported.\"\n\n"
                     "msgid \"Importando grupo %d/%d…\"\nmsgstr \"Importing group %d/%d…\"\n";
    OvLangSetPoContent(QString::fromUtf8(po), QStringLiteral("test"));
    struct Case {
        const char* name;
        QByteArray bytes;
        QString message;
    };
    const QByteArray doc = goldenDoc();
    const Case cases[] = {
        {"free text too long",
         withDigest(replaced(doc, "<textoLibre>texto libre</textoLibre>",
                             "<textoLibre>" + QByteArray(2049, 'x') + "</textoLibre>")),
         QStringLiteral("Clave «") + kBancoTitle +
             QStringLiteral("»: Free text may not exceed 2048 characters.")},
        {"depth 11", chainDoc(11), QStringLiteral("Maximum group depth (10) reached.")},
        {"schema 24", replaced(doc, "<dbVersion>23</dbVersion>", "<dbVersion>24</dbVersion>"),
         QStringLiteral("El XML requiere esquema de base de datos v24; esta versión de Zandor Manager admite "
                        "hasta v23.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(file, c.bytes);
        EXPECT_FALSE(ImportVaultXml(dst, file, QString(), err));
        EXPECT_EQ(err, c.message);
    }
    // The vault's own insert refuses an eleventh level with the same text.
    qint64 parent = 1;
    for (int level = 1; level <= 10; ++level) {
        TGrupoRec g = NewGrupoRec();
        g.Titulo = QStringLiteral("N%1").arg(level);
        g.IdPadre = parent;
        ASSERT_TRUE(dst.InsertGrupo(g, err)) << err.toStdString();
        parent = g.Id;
    }
    TGrupoRec deep = NewGrupoRec();
    deep.Titulo = QStringLiteral("N11");
    deep.IdPadre = parent;
    EXPECT_FALSE(dst.InsertGrupo(deep, err));
    EXPECT_EQ(err, QStringLiteral("Maximum group depth (10) reached."));

    writeAll(file, golden());
    ProgressLog log;
    // The golden import still works with the catalogue active, and its progress stays in the
    // untranslated wording.
    ASSERT_TRUE(ImportVaultXml(dst, file, QString(), err, log.proc())) << err.toStdString();
    EXPECT_TRUE(log.items.contains(QStringLiteral("1/6 Importando grupo 1/3…")));
    // The catalogue is cleared here as well as in TearDown, so later steps in this test see no
    // translation.
    OvLangSetPoContent(QString(), QString());
}

TEST_F(VaultXmlImport, EntitiesAreNeverExpanded) {
    // The DTD declares a nested internal entity and an external one. The title must keep &b; and
    // &ext; as literal text, while the predefined &lt; and the character reference &#65; are
    // decoded as usual.
    const QByteArray doc = "<?xml version=\"1.0\"?>\r\n<!DOCTYPE zandormanager-vault [\r\n"
                           "<!ENTITY a \"aaaaaaaaaaaaaaaa\">\r\n<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">\r\n"
                           "<!ENTITY ext SYSTEM \"file:///etc/passwd\">]>\r\n"
                           "<zandormanager-vault><dispositivo></dispositivo><grupos>" +
                           grupoXml(1, 0, "R") +
                           "</grupos><claves><clave><grupoId>1</grupoId><titulo>&b;&ext;&#65;&lt;</titulo>"
                           "</clave></claves></zandormanager-vault>";
    writeAll(file, doc);
    ASSERT_TRUE(ImportVaultXml(dst, file, QString(), err)) << err.toStdString();
    // The lookup records a failure when the literal title is not found.
    claveByTitle(QStringLiteral("&b;&ext;A<"));
}

TEST(VaultXmlReaders, SmallReaders) {
    // Only "1" or "true" count as true, compared without letter case and after trimming. "yes" and
    // "2" are false.
    EXPECT_TRUE(XmlToBool(QStringLiteral(" TRUE ")));
    EXPECT_TRUE(XmlToBool(QStringLiteral("1")));
    EXPECT_FALSE(XmlToBool(QStringLiteral("yes")));
    EXPECT_FALSE(XmlToBool(QStringLiteral("2")));
    // Blanks, the line break and the '*' inside the Base64 are skipped, and text that is only
    // blanks gives no bytes.
    EXPECT_EQ(Base64ToBytesXml(QStringLiteral(" aG9s*YQ==\r\n")), QByteArray("hola"));
    EXPECT_TRUE(Base64ToBytesXml(QStringLiteral("  ")).isEmpty());
    // The first element with the name is taken, and nesting is counted: the outer <a> runs to its
    // own closing tag, not the inner one.
    EXPECT_EQ(ExtractXmlTag("<a><a>x</a></a><a>y</a>", QStringLiteral("a")), QStringLiteral("<a>x</a>"));
    // A self-closing first match gives an empty result, and the later element is not searched.
    EXPECT_EQ(ExtractXmlTag("<a/><a>y</a>", QStringLiteral("a")), QString());
    // <ab> is not taken for <a>. The content is trimmed and unescaped once, so &amp;lt; becomes
    // &lt;.
    EXPECT_EQ(ExtractXmlTag("<ab>1</ab><a> &amp;lt; </a>", QStringLiteral("a")), QStringLiteral("&lt;"));
    // The container magic is matched without letter case, and three bytes are too short to match.
    EXPECT_TRUE(FileLooksEncrypted("zdrx...."));
    EXPECT_FALSE(FileLooksEncrypted("ZDR"));
    EXPECT_EQ(StripUtf8Bom("\xEF\xBB\xBFx"), QByteArray("x"));
    std::vector<TImpGrupo> g(4);
    g[0].Depth = 2;
    g[1].Depth = 0;
    g[2].Depth = 1;
    g[3].Depth = 0;
    g[3].OldId = 7;
    // Sorting is by ascending depth and keeps the input order among equal depths. Of the two
    // depth-0 groups, the one with OldId 7 came second and stays second.
    SortImpGruposByDepth(g);
    EXPECT_EQ(g[0].Depth, 0);
    EXPECT_EQ(g[1].OldId, 7);
    EXPECT_EQ(g[2].Depth, 1);
    EXPECT_EQ(g[3].Depth, 2);
}

} // namespace
