// Deployment document: golden output against an independent writer, filters and exclusion.
#include "vault/udatabase_deploy.h"

#include "common/failing_writes.h"
#include "phone_side.h"
#include "vault/ucrypto.h"
#include "vault/udatabase.h"

#include "common/testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// Python's json module with its few lenient corners closed (NaN and Infinity, unpaired surrogates):
// true when it reads every line of the input.
bool strictJsonReads(const QByteArray& doc) {
    // The script exits non-zero on any exception: input that is not valid UTF-8, text json.loads
    // refuses, the NaN and Infinity constants that parse_constant turns into errors, and lone
    // surrogates, which fail the final UTF-8 encode because ensure_ascii=False keeps them as
    // characters instead of escapes.
    static const char* kStrict =
        "import json, sys\n"
        "def no(c): raise ValueError('not JSON: ' + c)\n"
        "v = json.loads(sys.stdin.buffer.read().decode('utf-8'), parse_constant=no)\n"
        "json.dumps(v, ensure_ascii=False).encode('utf-8')\n";
    // Starts at -1, not 0, so only a reported exit status of zero counts as a strict read.
    int rc = -1;
    zmtest::runProcess(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral("-c"), QString::fromLatin1(kStrict)}, &rc, doc);
    return rc == 0;
}

// Golden files live under the phone/ folder of the test fixtures; an unreadable file comes back
// empty, which MatchesGoldenDocument checks for before comparing.
QByteArray fixture(const char* name) {
    return zmtest::readAll(zmtest::fixturePath(QStringLiteral("phone/") + name));
}

// CreatedAt is derived from the id so the golden output is fixed: id 2 gives (1700000000 + 2) *
// 1000 = 1700000002000 ms.
TGrupoRec grupo(qint64 id, const QString& titulo, qint64 padre, bool desactivado = false) {
    TGrupoRec g;
    g.Id = id;
    g.Titulo = titulo;
    g.IdPadre = padre;
    g.CreatedAt = (1700000000LL + id) * 1000;
    g.Desactivado = desactivado;
    return g;
}

// A three-step sequence that the step check accepts; reused wherever a test needs valid steps.
const char* kSteps =
    R"([{"type":"text","value":"usuario"},{"type":"key","token":"{TAB}"},{"type":"send_password"}])";

// The small vault of make_deploy_golden.py.
struct SmallVault {
    // Device record: supplies the header fields of the document (name, user, permissions, MAC
    // list).
    TDispositivoRec disp;
    TGrupoList grupos;
    TClaveList claves;

    // Each field is chosen to hit one branch of the writer: padded strings, escapes, disabled
    // groups and entries, whitespace-only children, broken steps and binary attachments.
    SmallVault() {
        disp.Uuid = "vault-0001";
        disp.Nombre = QString::fromUtf8("  Móvil de Ana ");
        disp.Usuario = " Ana";
        disp.PermiteEdicion = true;
        disp.PermiteBackup = false;
        disp.PermiteAnadirClaves = true;
        // Mixes dash and colon forms, upper and lower case, ';' and ',' separators and one token
        // that is no MAC, so the golden file pins how the list is parsed.
        disp.MacAutorizadas = "aa-bb-cc-dd-ee-01; AA:BB:CC:DD:EE:02, nonsense";

        TGrupoRec bancos = grupo(2, "Bancos", 1);
        bancos.Notas = QString::fromUtf8("Cuentas \"principales\"\t\\ ñ");
        // The explicit length of 13 keeps every byte, including the 0x1a control byte, in the
        // icon.
        bancos.Icono = QByteArray("\x89PNG\r\n\x1a\ngroup", 13);
        // Groups are listed out of id order with the root last, so the writer cannot rely on list
        // order. Group 3 is disabled, 4 sits under 3 and 5 under 4, giving a chain excluded
        // through an ancestor; 6 sits under 2 and stays in.
        grupos = {bancos,
                  grupo(3, "Desactivado", 1, true),
                  grupo(4, "Hijo de desactivado", 3),
                  grupo(5, "Nieto", 4),
                  grupo(1, QString::fromUtf8("Raíz"), 0),
                  grupo(6, "Trabajo", 2)};

        TClaveRec correo;
        correo.Id = 10;
        correo.GrupoId = 1;
        // i = 0, 7, ..., 252 gives 37 bytes, including a NUL and bytes above 0x7f, to exercise
        // base64 output.
        for (int i = 0; i < 256; i += 7)
            correo.Icono.append(static_cast<char>(i));
        correo.Titulo = "Correo";
        correo.Usuario = "ana@example.org";
        // Quote, backslash, tab and a non-ASCII letter in the password test string escaping in a
        // secret field.
        correo.Clave = QString::fromUtf8("p\"a\\ss\tñ");
        correo.ClaveOtp = "JBSWY3DPEHPK3PXP";
        correo.OtpDesc = "Google";
        correo.Url = "https://mail.example.org";
        correo.EnviarEnter = true;
        correo.RequiereBiometria = true;
        correo.OcultarClave = true;
        correo.PinUsoClave = "4321";
        correo.FechaCaducidad = 1735689600000LL;
        correo.CreatedAt = 1700000010000LL;
        correo.UpdatedAt = 1700000020000LL;
        correo.Notas = "nota\nlinea 2";
        correo.TextoLibre = "libre";
        correo.Script = "{USER}{TAB}{PASS}{ENTER}";
        correo.ScriptPasoAPaso = true;
        // The second script's text is only whitespace; ChildListFilters shows such a script is
        // dropped from the output.
        correo.Scripts = {TScriptRec{1, 10, "Inicio", "n1", "{USER}{TAB}{PASS}{ENTER}", true, 0, 0},
                          TScriptRec{2, 10, QString::fromUtf8("Vacío"), "", " \t ", false, 1, 0}};
        // One sequence per case: steps padded with whitespace, a blank description (dropped, as
        // ChildListFilters shows), an unknown step type (sent raw), truncated JSON (sent as an
        // empty list), and a raw tab inside a string, which only the lenient reader accepts.
        correo.Secuencias = {
            TSecuenciaRec{1, 10, "Login", "s1", QString("  ") + kSteps + "\n", 0, 1700000030000LL},
            TSecuenciaRec{2, 10, "  ", "", kSteps, 1, 0},
            TSecuenciaRec{3, 10, "Rota", "", R"([{"type":"nonsense"}])", 2, 1700000031000LL},
            TSecuenciaRec{4, 10, QString::fromUtf8("Dañada"), "", R"([{"type":"text","value":)", 3,
                          1700000032000LL},
            TSecuenciaRec{5, 10, "Laxa", "", "[{\"type\":\"text\", \"value\":\"a\tb\"}]", 4,
                          1700000033000LL}};
        correo.KeyboardLayout = "0000040A";
        correo.BtMac = "AA:BB:CC:DD:EE:01";
        correo.Favorito = true;
        // Length 14 keeps the embedded NUL and the 0xff byte, which a C-string constructor would
        // cut off at the NUL.
        correo.Adjunto = QByteArray("hola adjunto\x00\xff", 14);
        correo.AdjuntoNombre = "a.bin";
        // The second attachment has no data, covering the empty-bytes case of the base64 field.
        correo.Adjuntos = {TAdjuntoRec{1, 10, "", "a.bin", correo.Adjunto, "adj", 0, 0},
                           TAdjuntoRec{2, 10, "", "vacio.txt", QByteArray(), "", 1, 0}};

        // Disabled entry in an enabled group.
        TClaveRec banco;
        banco.Id = 11;
        banco.GrupoId = 2;
        banco.Titulo = "Banco A";
        banco.Desactivada = true;

        // Enabled entry whose group 4 is excluded only through its disabled grandparent 3.
        TClaveRec oculta;
        oculta.Id = 12;
        oculta.GrupoId = 4;
        oculta.Titulo = "En grupo excluido";

        // Entry two levels under the root through groups 6 and 2, both enabled.
        TClaveRec vpn;
        vpn.Id = 13;
        vpn.GrupoId = 6;
        vpn.Titulo = "VPN";
        vpn.Usuario = "u";
        vpn.Clave = "k";
        vpn.CreatedAt = vpn.UpdatedAt = 1700000013000LL;
        vpn.Notas = "solo notas";

        // Group 99 does not exist, covering an entry whose group cannot be found.
        TClaveRec huerfana;
        huerfana.Id = 14;
        huerfana.GrupoId = 99;
        huerfana.Titulo = QString::fromUtf8("Huérfana");

        claves = {correo, banco, oculta, vpn, huerfana};
    }
};

// Compares byte for byte with a document written by an independent generator from the same vault,
// so any change in field order, escaping or filtering shows up here.
TEST(DeployJson, MatchesGoldenDocument) {
    const SmallVault v;
    const QByteArray golden = fixture("deploy_small.json");
    ASSERT_FALSE(golden.isEmpty());
    // issuedAt 1700000000 with 48 hours of validity.
    const QByteArray json = BuildDeployJson(v.disp, v.disp.Uuid, v.grupos, v.claves, 1700000000, 48);
    EXPECT_EQ(json.toStdString(), golden.toStdString());
}

// Validity is clamped to 1..8760 hours before converting to seconds: 0 and -5 become one hour
// (3600 s), 10000 becomes 8760 hours; expiresAt is issuedAt plus that, e.g. 1000 + 31536000.
TEST(DeployJson, ValidityIsClamped) {
    const SmallVault v;
    const struct {
        int hours;
        qint64 expected;
    } cases[] = {{0, 3600}, {-5, 3600}, {1, 3600}, {8760, 8760LL * 3600}, {10000, 8760LL * 3600}};
    for (const auto& c : cases) {
        const QJsonObject doc =
            QJsonDocument::fromJson(BuildDeployJson(v.disp, "x", v.grupos, v.claves, 1000, c.hours)).object();
        EXPECT_EQ(doc.value("issuedAt").toInteger(), 1000);
        EXPECT_EQ(doc.value("expiresAt").toInteger(), 1000 + c.expected) << c.hours;
    }
}

// An empty device and vault still give every header field, with empty strings, false flags and
// empty lists in a fixed order; one hour of validity gives 5 + 3600 = 3605.
TEST(DeployJson, EmptyVaultAndEscapes) {
    TDispositivoRec disp;
    disp.Uuid = "u";
    const QByteArray json = BuildDeployJson(disp, "u", {}, {}, 5, 1);
    EXPECT_EQ(
        json,
        R"({"dataVersion":4,"vaultId":"u","licenseeName":"","licenseUuid":"","dispositivoUsuario":"",)"
        R"("dispositivoNombre":"","issuedAt":5,"expiresAt":3605,"permiteEdicion":false,)"
        R"("permiteBackup":false,"permiteAnadirClaves":false,"macAutorizadas":[],"grupos":[],"claves":[]})");

    TGrupoRec g = grupo(1, QString::fromUtf8("a\"b\\c\td\x01é"), 0);
    const QByteArray withTitle = BuildDeployJson(disp, "u", {g}, {}, 5, 1);
    EXPECT_TRUE(withTitle.contains(QByteArray("\"titulo\":\"a\\\"b\\\\c\\td\\u0001\xc3\xa9\"")));
    EXPECT_TRUE(QJsonDocument::fromJson(withTitle).isObject());
}

// Each group's parent is id - 1, so from group n the walk must visit n groups to reach the
// disabled group 1.
TEST(DeployJson, GroupExclusionWalk) {
    // A chain 1 <- 2 <- ... <- 20 with group 1 disabled: the walk looks at 13 groups at most.
    TGrupoList chain;
    for (qint64 id = 1; id <= 20; ++id)
        chain.push_back(grupo(id, QString::number(id), id - 1, id == 1));
    // A disabled group excludes itself without looking at any parent.
    EXPECT_TRUE(GrupoExcludedFromDeploy(1, chain));
    EXPECT_TRUE(GrupoExcludedFromDeploy(13, chain));  // itself + 12 ancestors reach group 1
    // Reaching group 1 from 14 would take a 14th step, past the limit, so the result is false even
    // though an ancestor is disabled.
    EXPECT_FALSE(GrupoExcludedFromDeploy(14, chain)); // too deep: counted as not excluded
    EXPECT_FALSE(GrupoExcludedFromDeploy(99, chain)); // unknown group

    // A cycle in damaged data ends too.
    TGrupoList cycle = {grupo(1, "a", 2), grupo(2, "b", 1)};
    // Neither group is disabled and the walk hits its step limit instead of looping forever, so
    // the result is false.
    EXPECT_FALSE(GrupoExcludedFromDeploy(1, cycle));
}

// Child rows whose content is blank are dropped, and attachments are written without their id
// fields.
TEST(DeployJson, ChildListFilters) {
    EXPECT_EQ(AdjuntosToJsonArray({}), "[]");
    // A script whose text is only whitespace is dropped, leaving "[]".
    EXPECT_EQ(ScriptsToJsonArray({TScriptRec{1, 1, "d", "", "   ", false, 0, 0}}), "[]");
    // A sequence whose description is only whitespace is dropped, even with valid steps.
    EXPECT_EQ(SecuenciasToJsonArray({TSecuenciaRec{1, 1, " ", "", kSteps, 0, 0}}), "[]");
    // The single NUL byte becomes "AA==" in base64; only nombre, datos, notas and orden go out, in
    // that order.
    EXPECT_EQ(AdjuntosToJsonArray({TAdjuntoRec{1, 1, "", "x", QByteArray("\x00", 1), "", 3, 0}}),
              R"([{"nombre":"x","datos":"AA==","notas":"","orden":3}])");
    // Stored steps go out raw, also when the step check would refuse them (a row from an older version).
    const char* unknownStep = R"([{"type":"nonsense"}, 7])";
    // pasosJson carries the stored text as a JSON string, while pasos embeds the same text
    // verbatim, space after the comma included.
    EXPECT_EQ(SecuenciasToJsonArray({TSecuenciaRec{1, 1, "d", "", unknownStep, 0, 0}}),
              QByteArray(R"([{"descripcion":"d","pasosJson":"[{\"type\":\"nonsense\"}, 7]",)"
                         R"("pasos":[{"type":"nonsense"}, 7],"notas":"","orden":0,"createdAt":0}])"));
    // Steps that only Qt's lenient reader takes go out in strict compact form: a byte-order mark, a raw
    // control character in a string, an unknown escape, an unpaired surrogate, and the number forms
    // that RFC 8259 forbids.
    const struct {
        QString stored;
        QByteArray pasos;
    } lenient[] = {{QChar(0xFEFF) + QStringLiteral(R"([ {"type":"pause"} ])"), R"([{"type":"pause"}])"},
                   {QStringLiteral("[\"a\x01"
                                   "b\"]"),
                    R"(["a\u0001b"])"},
                   {QStringLiteral(R"(["\q"])"), R"(["q"])"},
                   {QStringLiteral(R"(["a\ud800"])"), "[\"a\xEF\xBF\xBD\"]"},
                   {QStringLiteral(R"([{"type":"delay","ms":5.}])"), R"([{"ms":5,"type":"delay"}])"},
                   {QStringLiteral(R"([.5, -.5, 0., 1.e5, 2.E-1])"), R"([0.5,-0.5,0,100000,0.2])"},
                   // Strict text with every escape and number form stays as it is.
                   {QStringLiteral(R"([ "a\"b\\c\/\u00e9\b\f\n\r\t", 1.50, -0, 1e5, 1E+2, 0.5e-3 ])"),
                    R"([ "a\"b\\c\/\u00e9\b\f\n\r\t", 1.50, -0, 1e5, 1E+2, 0.5e-3 ])"},
                   // Forms that even the lenient reader refuses leave an empty list.
                   {QStringLiteral(R"([{"type":"delay","ms":01}])"), "[]"},
                   {QStringLiteral(R"([{"type":"delay","ms":+1}])"), "[]"},
                   {QStringLiteral(R"([NaN, Infinity])"), "[]"},
                   {QStringLiteral(R"([1,])"), "[]"}};
    // The expected pasos must sit exactly between the pasos key and the following notas key, and
    // the whole array must pass the strict Python reader.
    for (const auto& c : lenient) {
        const QByteArray arr = SecuenciasToJsonArray({TSecuenciaRec{1, 1, "d", "", c.stored, 0, 0}});
        EXPECT_TRUE(arr.contains(",\"pasos\":" + c.pasos + ",\"notas\"")) << arr.toStdString();
        // What goes out is strict JSON for an independent strict reader.
        EXPECT_TRUE(strictJsonReads(arr)) << arr.toStdString();
    }
    // Steps that are not a JSON array at all are written as an empty list.
    for (const char* bad : {"[]", "", "not json", "[1,2", "[1] x", R"({"type":"pause"})"}) {
        const QByteArray arr = SecuenciasToJsonArray({TSecuenciaRec{1, 1, "d", "", bad, 0, 0}});
        const QJsonDocument doc = QJsonDocument::fromJson(arr);
        ASSERT_TRUE(doc.isArray()) << bad;
        EXPECT_EQ(doc.array().at(0).toObject().value("pasos").toArray().size(), 0) << bad;
        // pasosJson keeps the stored text trimmed of surrounding whitespace, even when pasos comes
        // out empty.
        EXPECT_EQ(doc.array().at(0).toObject().value("pasosJson").toString(),
                  QString::fromUtf8(bad).trimmed());
    }
    // Empty bytes give an empty string; "\xff\xfe" encodes to "//4=".
    EXPECT_EQ(BytesToBase64Json(QByteArray()), QString());
    EXPECT_EQ(BytesToBase64Json("\xff\xfe"), "//4=");
}

// ---- The export on a real vault, opened by the phone's side -----------------------------------------

class DeployExport : public ::testing::Test {
protected:
    // Each test starts from a new vault in its own temporary folder; the second string given to
    // CreateVault is the one later handed to the phone side as its fourth argument.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QString err;
        ASSERT_TRUE(db.CreateVault(dir.filePath("v.zandordb"), "clave-de-prueba", "caja-de-prueba", err))
            << err.toStdString();
        ASSERT_TRUE(db.EnsureRootGrupo(root, err));
    }
    // Returns the id left in the record after InsertGrupo; a failed insert is recorded without
    // stopping the test.
    qint64 addGrupo(const QString& titulo, qint64 padre, bool desactivado = false) {
        TGrupoRec g = NewGrupoRec();
        g.Titulo = titulo;
        g.IdPadre = padre;
        g.Desactivado = desactivado;
        QString err;
        EXPECT_TRUE(db.InsertGrupo(g, err)) << err.toStdString();
        return g.Id;
    }
    // Takes the record by value, so the caller's copy does not receive the id InsertGrupo sets.
    qint64 addClave(TClaveRec c) {
        QString err;
        EXPECT_TRUE(db.InsertClave(c, err)) << err.toStdString();
        return c.Id;
    }
    // Every entry gets a password derived from its title, so each record carries a secret.
    TClaveRec clave(const QString& titulo, qint64 grupo) {
        TClaveRec c = NewClaveRec();
        c.Titulo = titulo;
        c.GrupoId = grupo;
        c.Clave = QStringLiteral("secreto-") + titulo;
        return c;
    }
    QTemporaryDir dir;
    TVaultDB db;
    qint64 root = 0;
};

// Exporting needs pairing first; without it export fails with the pairing message and creates no
// file.
TEST_F(DeployExport, UnpairedVaultWritesNothing) {
    QString err;
    const QString file = dir.filePath("d.zandor");
    EXPECT_FALSE(db.ExportDeployToFile(file, 24, err));
    EXPECT_EQ(err, "Dispositivo no emparejado. Configure el emparejamiento primero.");
    EXPECT_FALSE(QFile::exists(file));

    // A database with no open vault reports its own message.
    TVaultDB closed;
    EXPECT_FALSE(closed.ExportDeployToFile(file, 24, err));
    EXPECT_EQ(err, "No hay base de datos abierta.");
}

// Builds a tree where only Trabajo is enabled under the root; Apagado is disabled, and Bajo
// apagado and Hondo sit under it, so their entries must be left out.
TEST_F(DeployExport, PhoneOpensTheFileWithTheEnabledContent) {
    const qint64 trabajo = addGrupo("Trabajo", root);
    const qint64 apagado = addGrupo("Apagado", root, true);
    const qint64 bajoApagado = addGrupo("Bajo apagado", apagado);
    const qint64 hondo = addGrupo("Hondo", bajoApagado);

    TClaveRec rica = clave(QString::fromUtf8("Rica \"ñ\"\t\\"), trabajo);
    rica.Icono = QByteArray("\x89PNG icon", 9);
    rica.Notas = "notas de la clave";
    TScriptRec sc = NewScriptRec();
    sc.Descripcion = "Inicio";
    sc.Script = "{USER}{TAB}{PASS}{ENTER}";
    rica.Scripts = {sc};
    TSecuenciaRec sq = NewSecuenciaRec();
    sq.Descripcion = "Login";
    sq.PasosJson = R"([{"type":"send_user"},{"type":"key","token":"{TAB}"},{"type":"send_password"}])";
    rica.Secuencias = {sq};
    TAdjuntoRec ad = NewAdjuntoRec();
    ad.Nombre = "doc.bin";
    ad.Datos = QByteArray("\x00\x01\x02 datos", 9);
    rica.Adjuntos = {ad};
    addClave(rica);
    addClave(clave("En la raíz", root));
    TClaveRec off = clave("Desactivada", trabajo);
    off.Desactivada = true;
    addClave(off);
    addClave(clave("Bajo grupo apagado", bajoApagado));
    addClave(clave("Muy honda", hondo));

    QString err, qr;
    // Pairing must happen before export; GetLinkSecret then gives the key the phone side uses to
    // open the file.
    ASSERT_TRUE(db.ConfigurePairing("123456", 60, qr, err)) << err.toStdString();
    QByteArray secret;
    QString vaultId;
    ASSERT_TRUE(db.GetLinkSecret(secret, vaultId, err));
    // Taken before the export, to prove that exporting a vault without unsaved changes does not
    // rewrite the vault file.
    const int writes = db.VaultFileWriteCount();

    const QString file = dir.filePath("despliegue-cajadepr.zandor");
    // Zero hours of validity, which clamps to one hour (3600 s, checked below).
    ASSERT_TRUE(db.ExportDeployToFile(file, 0, err)) << err.toStdString();
    EXPECT_EQ(db.VaultFileWriteCount(), writes); // the vault is not saved

    const zmtest::PhoneResult phone =
        zmtest::runPhoneSide({"deploy", file, QString::fromLatin1(secret.toHex()), "caja-de-prueba"});
    ASSERT_TRUE(phone.ok) << phone.error.toStdString();
    const QJsonObject doc = QJsonDocument::fromJson(phone.plaintext).object();
    EXPECT_EQ(doc.value("expiresAt").toInteger() - doc.value("issuedAt").toInteger(), 3600);

    QStringList grupos, claves;
    for (const QJsonValue& g : doc.value("grupos").toArray())
        grupos << g.toObject().value("titulo").toString();
    for (const QJsonValue& c : doc.value("claves").toArray())
        claves << c.toObject().value("titulo").toString();
    // Only the root and the enabled group remain; the disabled, deleted-through-parent and deep
    // entries are all missing from the list.
    EXPECT_EQ(grupos, QStringList({QString::fromUtf8("Raíz"), "Trabajo"}));
    EXPECT_EQ(claves, QStringList({"En la raíz", QString::fromUtf8("Rica \"ñ\"\t\\")}));

    // Index 1 holds the rich entry, per the title order checked just above.
    const QJsonObject c = doc.value("claves").toArray().at(1).toObject();
    EXPECT_EQ(c.value("clave").toString(), rica.Clave);
    EXPECT_EQ(QByteArray::fromBase64(c.value("icono").toString().toLatin1()), rica.Icono);
    EXPECT_EQ(QByteArray::fromBase64(c.value("adjunto").toString().toLatin1()), ad.Datos);
    EXPECT_EQ(c.value("adjuntoNombre").toString(), "doc.bin");
    EXPECT_EQ(c.value("scripts").toArray().size(), 1);
    EXPECT_EQ(c.value("secuencias").toArray().at(0).toObject().value("pasos").toArray().size(), 3);
    const QJsonObject plain = doc.value("claves").toArray().at(0).toObject();
    // An entry without an attachment gets JSON null for both attachment fields, not empty strings.
    EXPECT_TRUE(plain.value("adjunto").isNull());
    EXPECT_TRUE(plain.value("adjuntoNombre").isNull());

    // Byte for byte what the document writer gives for the vault's own lists.
    TGrupoList gl;
    TClaveList cl;
    TDispositivoRec disp;
    ASSERT_TRUE(db.LoadAllGrupos(gl, err));
    ASSERT_TRUE(db.LoadClaves(cl, err));
    ASSERT_TRUE(db.LoadDispositivo(disp, err));
    // issuedAt is taken from the decrypted document, and 1 hour matches the clamped 0 used for the
    // export, so the encrypted payload must equal a fresh build from the vault's own lists.
    EXPECT_EQ(phone.plaintext, BuildDeployJson(disp, vaultId, gl, cl, doc.value("issuedAt").toInteger(), 1));
}

// Each stored text passes SecuenciaPasosJsonOk yet holds forms a strict reader refuses; the phone
// must still receive strict JSON with the same values.
TEST_F(DeployExport, PhoneReadsADeploymentMadeFromLenientSteps) {
    // Steps that the step check takes (it reads them as Qt does) but a strict reader refuses.
    const struct {
        QString stored;
        const char* pasos; // what the phone must find under "pasos"
    } steps[] = {
        {QStringLiteral(R"([{"type":"delay","ms":5.}])"), R"([{"ms":5,"type":"delay"}])"},
        {QStringLiteral(R"([{"type":"delay","ms":1.e3,"nota":.5},{"type":"pause"}])"),
         R"([{"ms":1000,"nota":0.5,"type":"delay"},{"type":"pause"}])"},
        {QStringLiteral("[{\"type\":\"text\",\"value\":\"a\tb\x01\"}]"),
         R"([{"type":"text","value":"a\tb\u0001"}])"},
        {QStringLiteral(R"([{"type":"key","token":"{TAB}"},{"type":"text","value":"\q"}])"),
         R"([{"token":"{TAB}","type":"key"},{"type":"text","value":"q"}])"},
    };
    TClaveRec c = clave("Laxa", root);
    for (const auto& st : steps) {
        TSecuenciaRec sq = NewSecuenciaRec();
        // Descriptions are the index as text, so none is blank and none of the sequences is
        // dropped.
        sq.Descripcion = QString::number(c.Secuencias.size());
        sq.PasosJson = st.stored;
        ASSERT_TRUE(SecuenciaPasosJsonOk(sq.PasosJson)) << st.stored.toStdString();
        sq.Orden = int(c.Secuencias.size());
        c.Secuencias.push_back(sq);
    }
    addClave(c);
    QString err, qr;
    ASSERT_TRUE(db.ConfigurePairing("123456", 60, qr, err)) << err.toStdString();
    QByteArray secret;
    QString vaultId;
    ASSERT_TRUE(db.GetLinkSecret(secret, vaultId, err));
    const QString file = dir.filePath("d.zandor");
    ASSERT_TRUE(db.ExportDeployToFile(file, 24, err)) << err.toStdString();

    const zmtest::PhoneResult phone =
        zmtest::runPhoneSide({"deploy", file, QString::fromLatin1(secret.toHex())});
    ASSERT_TRUE(phone.ok) << phone.error.toStdString();
    const QJsonArray secuencias = QJsonDocument::fromJson(phone.plaintext)
                                      .object()
                                      .value("claves")
                                      .toArray()
                                      .at(0)
                                      .toObject()
                                      .value("secuencias")
                                      .toArray();
    // All four sequences must reach the phone.
    ASSERT_EQ(secuencias.size(), qsizetype(std::size(steps)));
    for (qsizetype i = 0; i < secuencias.size(); ++i) {
        const QJsonObject s = secuencias.at(i).toObject();
        EXPECT_EQ(s.value("pasos").toArray(), QJsonDocument::fromJson(steps[i].pasos).array())
            << steps[i].stored.toStdString();
        EXPECT_EQ(s.value("pasosJson").toString(), steps[i].stored.trimmed());
        // Checks the exact bytes as well, since comparing parsed arrays would hide differences in
        // key order or spacing.
        EXPECT_TRUE(phone.plaintext.contains(QByteArray("\"pasos\":") + steps[i].pasos)) << steps[i].pasos;
    }
}

// A deployment holds only what the vault file holds: changes a failed write left in memory are saved
// first, and when that save fails (or another program changed the file) nothing is emitted.
TEST_F(DeployExport, UnsavedChangesAreSavedFirstAndAFailedSaveEmitsNothing) {
    QString err, qr;
    ASSERT_TRUE(db.ConfigurePairing("123456", 60, qr, err)) << err.toStdString();
    QByteArray secret;
    QString vaultId;
    ASSERT_TRUE(db.GetLinkSecret(secret, vaultId, err));
    const QString vaultFile = db.VaultPath();
    // Turning the hook on fails only atomic writes aimed at the vault file, so the deploy file can
    // still be written; turning it off clears the forced failures.
    auto failVaultWrites = [&](bool on) {
        if (on)
            zm_testhooks::SetAtomicWriteFailHook([vaultFile](const QString& t) { return t == vaultFile; });
        else
            zmtest::FailWrites(false);
    };
    // An import whose final write failed: its entry is in memory only.
    failVaultWrites(true);
    {
        // The bulk scope delays the save to End, which fails under the hook, leaving the new entry
        // in memory only.
        TVaultBulkScope bulk(db);
        addClave(clave("Importada", root));
        EXPECT_FALSE(bulk.End(err));
    }
    ASSERT_TRUE(db.HasUnsavedChanges());
    const QString file = dir.filePath("d.zandor");
    // Export is refused, no file appears, and the unsaved changes remain.
    EXPECT_FALSE(db.ExportDeployToFile(file, 24, err));
    EXPECT_TRUE(err.startsWith("No se ha emitido el despliegue")) << err.toStdString();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(db.HasUnsavedChanges());

    // With room again the emission saves first: the file and the phone get the entry.
    failVaultWrites(false);
    const int writes = db.VaultFileWriteCount();
    ASSERT_TRUE(db.ExportDeployToFile(file, 24, err)) << err.toStdString();
    // Exactly one vault write: the pending save runs before the deploy file is built.
    EXPECT_EQ(db.VaultFileWriteCount(), writes + 1);
    EXPECT_FALSE(db.HasUnsavedChanges());
    QByteArray plain;
    // The decrypted vault file itself now holds the entry, not only memory.
    ASSERT_TRUE(DecryptFileToBytes(vaultFile, "clave-de-prueba", plain));
    EXPECT_TRUE(plain.contains("Importada"));
    const zmtest::PhoneResult phone =
        zmtest::runPhoneSide({"deploy", file, QString::fromLatin1(secret.toHex()), "caja-de-prueba"});
    ASSERT_TRUE(phone.ok) << phone.error.toStdString();
    EXPECT_TRUE(phone.plaintext.contains("\"Importada\""));

    // Another program saved the vault: memory no longer is what the file holds.
    TVaultDB other;
    // A second instance saves the vault, so the first one's memory no longer matches the file on
    // disk.
    ASSERT_TRUE(other.OpenVault(vaultFile, "clave-de-prueba", err)) << err.toStdString();
    TGrupoRec theirs = NewGrupoRec();
    theirs.Titulo = "De la otra";
    theirs.IdPadre = root;
    ASSERT_TRUE(other.InsertGrupo(theirs, err)) << err.toStdString();
    other.CloseVault();
    const QByteArray emitted = zmtest::readAll(file);
    // Refused with the on-disk-change message, and the deploy file from the previous run is left
    // byte for byte as it was.
    EXPECT_FALSE(db.ExportDeployToFile(file, 24, err));
    EXPECT_EQ(err, VaultChangedOnDiskDeployMessage());
    EXPECT_EQ(zmtest::readAll(file), emitted);
}

TEST_F(DeployExport, WriteErrorIsReportedAndKeepsThePreviousFile) {
    QString err, qr;
    ASSERT_TRUE(db.ConfigurePairing("123456", 60, qr, err));
    // A target folder that does not exist makes the export fail with a non-empty error.
    EXPECT_FALSE(db.ExportDeployToFile(dir.filePath("no-such-folder/d.zandor"), 24, err));
    EXPECT_FALSE(err.isEmpty());

    const QString file = dir.filePath("d.zandor");
    ASSERT_TRUE(db.ExportDeployToFile(file, 24, err)) << err.toStdString();
    const QByteArray before = zmtest::readAll(file);
    // With every write forced to fail, the export fails and the earlier deploy file keeps its
    // previous bytes.
    zmtest::FailWrites(true);
    EXPECT_FALSE(db.ExportDeployToFile(file, 24, err));
    zmtest::FailWrites(false);
    EXPECT_FALSE(err.isEmpty());
    EXPECT_EQ(zmtest::readAll(file), before);
}

} // namespace
