/*
 * Tests the vault's schema-version machinery, from the catalogue of numbered upgrade scripts and
 * the SQL helpers up to the full TVaultDB open path on older, newer and broken vault files.
 * legacyImage builds an in-memory database at a chosen version by replaying upgrade scripts 1..n
 * over the pre-version tables and returns its serialized bytes. The parameterized tests encrypt
 * such an image to a file, open it, and check that it reaches version 23 with its data kept. The
 * refusal tests capture the file bytes before opening and compare them afterwards, showing that a
 * refused or failed open leaves the file as it was.
 */
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "common/testutil.h"
#include "vault/ucrypto.h"
#include "vault/udatabase.h"
#include "vault/udbscriptsres.h"
#include "vault/udbversion.h"

namespace {

// Password for every vault file these tests encrypt or open, except the fixture files, which use
// their own.
const QString kPw = QStringLiteral("clave-antigua");

// The vault tables as they were before the version register existed.
const char* kPreVersion1Schema = R"(
CREATE TABLE dispositivo (
  uuid TEXT PRIMARY KEY NOT NULL, nombre TEXT, usuario TEXT, notas TEXT,
  created_at INTEGER NOT NULL DEFAULT 0, updated_at INTEGER NOT NULL DEFAULT 0,
  permite_edicion INTEGER NOT NULL DEFAULT 1, permite_backup INTEGER NOT NULL DEFAULT 1,
  permite_anadir_claves INTEGER NOT NULL DEFAULT 1);
CREATE TABLE claves (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, icono BLOB, titulo TEXT, usuario TEXT, clave TEXT,
  clave_otp TEXT, url TEXT, enviar_enter INTEGER NOT NULL DEFAULT 0, pin_uso_clave TEXT,
  fecha_caducidad INTEGER, notas TEXT, created_at INTEGER NOT NULL DEFAULT 0,
  updated_at INTEGER NOT NULL DEFAULT 0, bt_mac TEXT);
INSERT INTO dispositivo (uuid, nombre, usuario, notas, created_at, updated_at, permite_edicion, permite_backup,
  permite_anadir_claves) VALUES ('boveda-antigua-0001', 'Portatil', 'ana', 'n', 1600000000, 1600000001, 1, 0, 1);
INSERT INTO claves (titulo, usuario, clave, fecha_caducidad, created_at, updated_at)
  VALUES ('Correo', 'ana@example.com', 'sécreto1', 20301231, 1600000100, 1600000200);
INSERT INTO claves (titulo, usuario, clave, created_at) VALUES ('Banco', 'ana', 'sécreto2', 1600000300);
)";

// Loads upgrade script n by the bare name "dbupdateN". A load failure is a non-fatal expectation,
// so callers keep running with whatever text was loaded.
QString script(int n) {
    QString sql, err;
    EXPECT_TRUE(LoadSqlScript(QStringLiteral("dbupdate%1").arg(n), sql, err)) << err.toStdString();
    return sql;
}

// A database image at schema version `version`: the old tables plus upgrades 1..version, with data
// written by each era (the legacy script after upgrade 8, the legacy attachment after upgrade 16).
QByteArray legacyImage(int version) {
    TSqlConnection c;
    c.openMemory();
    // The old tables are created before begin(), so they sit outside the upgrade transaction.
    c.exec(QString::fromUtf8(kPreVersion1Schema));
    c.begin();
    // Scripts run in order 1..version; version 0 runs none, so the image then has no ovversion
    // table at all.
    for (int n = 1; n <= version; ++n) {
        QString err;
        EXPECT_TRUE(RunSqlScript(c, script(n), err)) << n << ": " << err.toStdString();
        // Entry 1 gets a real script and entry 2 a whitespace-only one, so the test can later
        // check that only non-blank scripts become list items.
        if (n == 8)
            c.exec("UPDATE claves SET script = '{USER}{TAB}{PASS}' WHERE id = 1; "
                   "UPDATE claves SET script = ' \t ' WHERE id = 2");
        if (n == 16) c.exec("UPDATE claves SET adjunto = x'00010203', adjunto_nombre = 'a.bin' WHERE id = 1");
    }
    // Both the runner and the begin() above can leave a transaction open, so commit only when one
    // is, before serializing.
    if (c.inTransaction()) c.commit();
    return c.serialize();
}

// Returns column 0 of the first row as an integer, or -1 when the query yields no row, so a
// missing row never reads as a count of 0.
qint64 scalar(TSqlConnection& c, const QString& sql) {
    TSqlQuery q(c, sql);
    return q.next() ? q.int64(0) : -1;
}

QString text(TSqlConnection& c, const QString& sql) {
    TSqlQuery q(c, sql);
    return q.next() ? q.text(0) : QStringLiteral("<none>");
}

} // namespace

// Checks that the catalogue has 23 entries with versions 1..23 in order, and that each script
// dbupdateN registers its own version string '1.0.0.N'.
TEST(DbVersion, CatalogueListsEveryScript) {
    TDbUpdateItems items;
    QString err;
    ASSERT_TRUE(LoadDbUpdateCatalog(items, err)) << err.toStdString();
    ASSERT_EQ(items.size(), 23u);
    for (int i = 0; i < 23; ++i) {
        EXPECT_EQ(items[i].VersionId, i + 1);
        EXPECT_EQ(items[i].ScriptName, QStringLiteral("dbupdate%1").arg(i + 1));
        QString sql;
        ASSERT_TRUE(LoadSqlScript(items[i].ScriptName + ".SQL", sql, err)) << err.toStdString();
        // Every upgrade ends by registering its own version row.
        EXPECT_TRUE(sql.contains(QStringLiteral("INSERT OR IGNORE INTO ovversion"))) << i + 1;
        EXPECT_TRUE(sql.contains(QStringLiteral("'1.0.0.%1'").arg(i + 1))) << i + 1;
    }
    QString sql;
    EXPECT_TRUE(LoadDbText("ov_versiondb.xml", sql, err));
    EXPECT_TRUE(LoadSqlScript("databaseddl", sql, err));
    // A blank name fails with the "(vacío)" message, and an unknown name fails with a message
    // starting with the same prefix.
    EXPECT_FALSE(LoadDbText("  ", sql, err));
    EXPECT_EQ(err, "Falta script SQL: (vacío)");
    EXPECT_FALSE(LoadDbText("dbupdate99", sql, err));
    EXPECT_TRUE(err.startsWith("Falta script SQL: ")) << err.toStdString();
    // A path-like name climbing with ".." is not served by the embedded loader.
    EXPECT_FALSE(TryLoadEmbeddedDbText("../sql/dbupdate1", sql));
    // Entries without a positive version or a script name are left out; none left is an error.
    ASSERT_TRUE(ParseDbUpdateCatalog("<db_version><version><versionid>x</versionid><script>s0</script>"
                                     "</version><version><versionid> 4 </versionid><script> dbupdate4 "
                                     "</script><comentario>c</comentario><fecha>2024-01-01</fecha></version>"
                                     "<version><versionid>5</versionid></version></db_version>",
                                     items, err));
    // Of the three entries only the second survives: "x" is not a positive version and the third
    // has no script. The spaces around " 4 " and " dbupdate4 " are trimmed.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].VersionId, 4);
    EXPECT_EQ(items[0].ScriptName, "dbupdate4");
    EXPECT_EQ(items[0].Fecha, "2024-01-01");
    // Version 0 is not positive, so this catalogue ends up empty, which is reported as an error.
    EXPECT_FALSE(ParseDbUpdateCatalog("<db_version><version><versionid>0</versionid><script>s</script>"
                                      "</version></db_version>",
                                      items, err));
    EXPECT_EQ(err, QStringLiteral("ov_versiondb.xml sin entradas de versión."));
    // ExtractXmlTag returns the trimmed content of the first matching tag, and an empty string
    // when that tag is never closed.
    EXPECT_EQ(ExtractXmlTag("<a><b> x </b><b>y</b></a>", "b"), "x");
    EXPECT_EQ(ExtractXmlTag("<a><b> x </a>", "b"), "");
}

TEST(DbVersion, StripAndIgnorableRules) {
    const QString oneLine =
        "CREATE TABLE t (x);\ninsert or ignore into OVVERSION (idversiondb) values (3);\nSELECT 1;";
    // Matching ignores case ("insert or ignore into OVVERSION"), and the removed statement takes
    // its trailing newline with it.
    EXPECT_EQ(StripOvversionInserts(oneLine), "CREATE TABLE t (x);\nSELECT 1;");
    const QString twoLines = "CREATE TABLE t (x);\nINSERT OR IGNORE INTO ovversion (version, idversiondb)\n  "
                             "VALUES ('1.0.0.3', 3);\nSELECT 1;";
    // A registration statement spread over two lines is removed up to its semicolon.
    EXPECT_EQ(StripOvversionInserts(twoLines), "CREATE TABLE t (x);\nSELECT 1;");
    // Any statement mentioning the given text is dropped whole, even across lines; neighbouring
    // statements stay.
    EXPECT_EQ(StripStatementsContaining("CREATE TABLE t (x);\nCREATE INDEX IF NOT EXISTS idx_claves_grupo\n"
                                        "  ON claves (grupo_id);\nSELECT 1;",
                                        "idx_claves_grupo"),
              "CREATE TABLE t (x);\nSELECT 1;");
    // Errors saying a column or table already exists, including the Spanish duplicate-column text,
    // are ignorable; a missing table is not.
    EXPECT_TRUE(IsIgnorableSqlError("duplicate column name: favorito"));
    EXPECT_TRUE(IsIgnorableSqlError("table grupos already exists"));
    EXPECT_TRUE(IsIgnorableSqlError("Columna duplicada"));
    EXPECT_FALSE(IsIgnorableSqlError("no such table: claves"));
}

TEST(DbVersion, RunnerSkipsIgnorableErrorsAndReportsOthers) {
    TSqlConnection c;
    c.openMemory();
    c.begin();
    QString err;
    // This script mixes a comment line, a blank line and a repeated ADD COLUMN whose duplicate
    // error is skipped. Its last statement has no semicolon and still runs, as y = 2 shows below.
    ASSERT_TRUE(RunSqlScript(c,
                             "-- comment\nCREATE TABLE t (x);\n\nALTER TABLE t ADD COLUMN y INTEGER;\n"
                             "ALTER TABLE t ADD COLUMN y INTEGER;\nINSERT INTO t (x, y) VALUES (1, 2)",
                             err))
        << err.toStdString();
    EXPECT_TRUE(c.inTransaction()); // committed and a new transaction started
    EXPECT_EQ(scalar(c, "SELECT y FROM t"), 2);

    // A 100-character failing statement shows that the error quotes only its first 80 characters
    // in brackets after the SQLite message.
    const QString longStmt = "INSERT INTO no_existe (a) VALUES ('" + QString(100, 'z') + "')";
    EXPECT_FALSE(RunSqlScript(
        c, "INSERT INTO t (x) VALUES (5);\n" + longStmt + ";\nINSERT INTO t (x) VALUES (6);", err));
    EXPECT_EQ(err, "no such table: no_existe [" + longStmt.left(80) + "]");
    // Earlier statements stay in the open transaction; later ones never ran.
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM t WHERE x = 5"), 1);
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM t WHERE x = 6"), 0);
}

TEST(DbVersion, UpgradeErrorsNameTheScript) {
    TSqlConnection c;
    c.openMemory();
    c.begin();
    QString err;
    // Script 1 creates the ovversion table used on the next line.
    ASSERT_TRUE(RunSqlScript(c, script(1), err));
    // Registering version 6 makes the upgrade start at script 7, which needs the key table that
    // was never created here.
    c.exec("INSERT INTO ovversion (idversiondb) VALUES (6)");
    // No key table: upgrade 7 cannot add its column.
    EXPECT_FALSE(ApplyDbUpdateScripts(c, 6, 23, nullptr, err));
    // The error names the script and its version before the SQLite message and the statement
    // excerpt.
    EXPECT_TRUE(err.startsWith("Error en dbupdate7 (v7): no such table: claves [ALTER TABLE claves"))
        << err.toStdString();

    // A script whose version row is not found leaves the version below its own.
    TSqlConnection d;
    d.openMemory();
    d.begin();
    // The callable passed fourth gives the version seen after each script. Returning 0 makes
    // dbupdate1 look as if it never registered version 1, so the call fails.
    EXPECT_FALSE(ApplyDbUpdateScripts(
        d, 0, 1, [] { return 0; }, err));
    EXPECT_EQ(err, "El script dbupdate1 no registró ovversion idversiondb=1.");
}

// The parameter is the schema version of the starting image.
class LegacyVaultTest : public ::testing::TestWithParam<int> {};

TEST_P(LegacyVaultTest, OpensUpgradesAndKeepsData) {
    const int version = GetParam();
    QTemporaryDir dir;
    const QString file = dir.filePath("antigua.zandordb");
    const QByteArray image = legacyImage(version);
    {
        TSqlConnection probe;
        probe.openFromImage(image);
        // Recomputes the image's version: 0 when no ovversion table exists, otherwise its highest
        // id. This confirms legacyImage produced the requested version before the real check.
        const qint64 v = scalar(probe, "SELECT count(*) FROM sqlite_master WHERE name = 'ovversion'") == 0
                             ? 0
                             : scalar(probe, "SELECT max(idversiondb) FROM ovversion");
        ASSERT_EQ(v, version);
    }
    // Encrypting with kPw yields a file that OpenVault reads like any vault file.
    ASSERT_TRUE(EncryptBytesToFile(file, image, kPw));

    TVaultDB db;
    QString err;
    // Opening upgrades the vault from `version` to 23.
    ASSERT_TRUE(db.OpenVault(file, kPw, err)) << err.toStdString();
    EXPECT_EQ(db.DbVersion(), 23);
    TSqlConnection& c = db.Conn();
    // 23 rows with 23 distinct ids in 1..23 means that no version was registered twice or skipped.
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM ovversion"), 23);
    EXPECT_EQ(
        scalar(c, "SELECT count(DISTINCT idversiondb) FROM ovversion WHERE idversiondb BETWEEN 1 AND 23"),
        23);

    // Every column of version 23 is there.
    for (const char* col : {"grupo_id", "otp_desc", "favorito", "texto_libre", "script", "script_paso_a_paso",
                            "keyboard_layout", "requiere_biometria", "ocultar_clave", "desactivada",
                            "adjunto", "adjunto_nombre", "enviar_tab", "keepass_uuid"})
        EXPECT_TRUE(db.ColumnExists("claves", col)) << col;
    for (const char* col :
         {"pair_salt", "link_secret", "pair_confirmed", "pair_confirmed_at", "mac_autorizadas", "pair_notas"})
        EXPECT_TRUE(db.ColumnExists("dispositivo", col)) << col;
    for (const char* t :
         {"grupos", "historial_claves", "clave_adjuntos", "clave_scripts", "clave_secuencias"})
        EXPECT_TRUE(db.TableExists(t)) << t;
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM sqlite_master WHERE type='index' AND name='idx_claves_grupo'"),
              1);

    // Data kept.
    EXPECT_EQ(text(c, "SELECT clave FROM claves WHERE titulo = 'Correo'"), QStringLiteral("sécreto1"));
    EXPECT_EQ(text(c, "SELECT usuario FROM claves WHERE titulo = 'Banco'"), "ana");
    // The expiry date keeps its integer value through all upgrades.
    EXPECT_EQ(scalar(c, "SELECT fecha_caducidad FROM claves WHERE id = 1"), 20301231);
    TDispositivoRec d;
    ASSERT_TRUE(db.LoadDispositivo(d, err)) << err.toStdString();
    EXPECT_EQ(d.Uuid, "boveda-antigua-0001");
    EXPECT_EQ(d.Nombre, "Portatil");
    // created_at was stored as 1600000000 and is read back as 1600000000000, a factor of 1000.
    EXPECT_EQ(d.CreatedAt, 1600000000000LL);
    EXPECT_TRUE(d.PermiteEdicion);
    // permite_backup was inserted as 0 while permite_edicion was 1.
    EXPECT_FALSE(d.PermiteBackup);
    EXPECT_TRUE(d.MacAutorizadas.isEmpty());

    // One root group; every entry sits in an existing group.
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM grupos WHERE id_padre IS NULL"), 1);
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM claves WHERE grupo_id NOT IN (SELECT id FROM grupos)"), 0);
    EXPECT_EQ(text(c, "SELECT titulo FROM grupos WHERE id_padre IS NULL"), QStringLiteral("Raíz"));

    // Legacy script and attachment became list items exactly once; blank scripts are left out.
    if (version >= 8) {
        EXPECT_EQ(scalar(c, "SELECT count(*) FROM clave_scripts"), 1);
        EXPECT_EQ(
            text(
                c,
                "SELECT descripcion || '|' || script || '|' || orden || '|' || created_at FROM clave_scripts "
                "WHERE clave_id = 1"),
            "Script|{USER}{TAB}{PASS}|0|1600000100");
    }
    // The migrated attachment's identifier is "LEGACY:" followed by the entry id, 1.
    if (version >= 16) {
        EXPECT_EQ(scalar(c, "SELECT count(*) FROM clave_adjuntos"), 1);
        EXPECT_EQ(text(c, "SELECT keepass_uuid || '|' || nombre || '|' || hex(datos) FROM clave_adjuntos"),
                  "LEGACY:1|a.bin|00010203");
    }
    // Stable identifiers everywhere.
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM claves WHERE trim(keepass_uuid) = ''"), 0);
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM grupos WHERE trim(keepass_uuid) = ''"), 0);
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM clave_adjuntos WHERE trim(keepass_uuid) = ''"), 0);

    // The upgraded vault was written once and opens again as version 23 without running scripts.
    db.CloseVault();
    QByteArray plain;
    // Decrypting the file directly shows that the upgraded schema was saved to disk, not only kept
    // in memory.
    ASSERT_TRUE(DecryptFileToBytes(file, kPw, plain));
    TSqlConnection reread;
    reread.openFromImage(plain);
    EXPECT_EQ(scalar(reread, "SELECT max(idversiondb) FROM ovversion"), 23);
    // The second open finds version 23 already registered and adds no rows.
    ASSERT_TRUE(db.OpenVault(file, kPw, err)) << err.toStdString();
    EXPECT_EQ(scalar(db.Conn(), "SELECT count(*) FROM ovversion"), 23);
}

// 0 is the image with no version table at all, and 22 is the one just below the current version.
INSTANTIATE_TEST_SUITE_P(Versions, LegacyVaultTest, ::testing::Values(0, 1, 6, 7, 18, 22));

TEST(DbVersion, NewerVaultIsRefusedAndLeftUntouched) {
    QTemporaryDir dir;
    const QString file = dir.filePath("nueva.zandordb");
    {
        TVaultDB db;
        QString err;
        ASSERT_TRUE(db.CreateVault(file, kPw, QString(), err)) << err.toStdString();
        // Registers version 24, above the highest this code accepts.
        db.Conn().exec("INSERT INTO ovversion (version, serial, validacion, fecha, idversiondb) "
                       "VALUES ('1.0.0.24', 'serial', 'futuro', datetime('now'), 24)");
        ASSERT_TRUE(db.SaveVault(err));
    }
    // Raw file bytes are captured so the refused open can be shown to write nothing.
    const QByteArray before = zmtest::readAll(file);
    TVaultDB db;
    QString err;
    EXPECT_FALSE(db.OpenVault(file, kPw, err));
    EXPECT_EQ(
        err,
        QStringLiteral(
            "La base de datos es versión 24; esta app solo abre versiones 1–23. Actualice Zandor Manager."));
    EXPECT_FALSE(db.IsOpen());
    // The file is byte-for-byte what it was before the open attempt.
    EXPECT_EQ(zmtest::readAll(file), before);
}

TEST(DbVersion, FailedUpgradeLeavesVaultFileUntouched) {
    // A vault at version 6 that cannot register version 7 (a trigger refuses it).
    TSqlConnection c;
    c.openMemory();
    c.exec(QString::fromUtf8(kPreVersion1Schema));
    c.begin();
    QString err;
    for (int n = 1; n <= 6; ++n)
        ASSERT_TRUE(RunSqlScript(c, script(n), err));
    // The trigger aborts any insert of version 7, so dbupdate7's own registration statement fails
    // while its earlier statements succeed.
    c.exec("CREATE TRIGGER no_v7 BEFORE INSERT ON ovversion WHEN NEW.idversiondb = 7 "
           "BEGIN SELECT RAISE(ABORT, 'bloqueado'); END");
    // Committing puts the trigger into the serialized image.
    c.commit();
    QTemporaryDir dir;
    const QString file = dir.filePath("rota.zandordb");
    ASSERT_TRUE(EncryptBytesToFile(file, c.serialize(), kPw));
    const QByteArray before = zmtest::readAll(file);
    TVaultDB db;
    EXPECT_FALSE(db.OpenVault(file, kPw, err));
    // The error carries the script name and version, the trigger's message and the start of the
    // refused statement.
    EXPECT_TRUE(err.startsWith("Error en dbupdate7 (v7): bloqueado [INSERT OR IGNORE INTO ovversion"))
        << err.toStdString();
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(zmtest::readAll(file), before);
}

TEST(DbVersion, RefusalsOfTheSchemaStepsLeaveTheFileUntouched) {
    struct Case {
        const char* name;
        QByteArray image;
        QString expect;
    };
    // A key-attachment table without its key column: the schema script cannot build its index.
    TSqlConnection a;
    a.openFromImage(legacyImage(22));
    // Rebuilds clave_adjuntos without clave_id, so the schema script's index on that column fails
    // with a "DDL:" error.
    a.exec("DROP TABLE clave_adjuntos; CREATE TABLE clave_adjuntos (id INTEGER PRIMARY KEY, nombre TEXT)");
    // The last upgrade also registers a version above this program's.
    TSqlConnection b;
    b.openFromImage(legacyImage(22));
    // When version 23 is registered the trigger also registers 30, so after the last upgrade the
    // version is beyond the supported range.
    b.exec("CREATE TRIGGER salta AFTER INSERT ON ovversion WHEN NEW.idversiondb = 23 "
           "BEGIN INSERT INTO ovversion (idversiondb) VALUES (30); END");
    const Case cases[] = {
        {"schema script", a.serialize(),
         "DDL: no such column: clave_id [CREATE INDEX IF NOT EXISTS idx_clave_adjuntos_clave ON "
         "clave_adjuntos "
         "(clave_id)]"},
        {"version beyond after upgrade", b.serialize(),
         QStringLiteral("Versión de base de datos incompatible (30). Esta app admite 1–23.")},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString file = dir.filePath("v.zandordb");
        ASSERT_TRUE(EncryptBytesToFile(file, c.image, kPw));
        const QByteArray before = zmtest::readAll(file);
        TVaultDB db;
        QString err;
        EXPECT_FALSE(db.OpenVault(file, kPw, err)) << c.name;
        EXPECT_EQ(err, c.expect) << c.name;
        EXPECT_FALSE(db.IsOpen()) << c.name;
        EXPECT_EQ(zmtest::readAll(file), before) << c.name;
        // Besides keeping the same bytes, the directory holds only the vault file, hidden files
        // included, so a refused open leaves no extra file behind.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"v.zandordb"});
    }
}

TEST(DbVersion, UpgradeBeyondTheCatalogueIsIncomplete) {
    QTemporaryDir dir;
    TVaultDB db;
    QString err;
    ASSERT_TRUE(db.CreateVault(dir.filePath("v.zandordb"), kPw, QString(), err)) << err.toStdString();
    // A newly created vault is at 23, so asking for 23 succeeds with no message, while 24 fails
    // because no script reaches it.
    EXPECT_TRUE(db.ApplyUpgradeTo(23, err));
    EXPECT_TRUE(err.isEmpty());
    EXPECT_FALSE(db.ApplyUpgradeTo(24, err));
    EXPECT_EQ(err, QStringLiteral("Migración incompleta: BD en versión 23, se esperaba 24."));
}

// Vault files at older versions made by an independent writer (tests/fixtures/container/
// make_legacy_vaults.py): its own table layouts, its own container code.
class LegacyFixtureTest : public ::testing::TestWithParam<int> {};

TEST_P(LegacyFixtureTest, UpgradesToTheCurrentVersionAndKeepsData) {
    const int version = GetParam();
    // Password the fixture files were encrypted with.
    const QString pw = QStringLiteral("antigua-ñ-2024");
    QTemporaryDir dir;
    const QString file = dir.filePath("v.zandordb");
    const QByteArray original =
        zmtest::readAll(zmtest::fixturePath(QStringLiteral("container/legacy_v%1.zandordb").arg(version)));
    ASSERT_FALSE(original.isEmpty());
    // The fixture is copied into a temporary directory, so the upgrade writes there and the
    // fixture file itself stays unchanged.
    ASSERT_TRUE(zmtest::writeAll(file, original));

    TVaultDB db;
    QString err;
    ASSERT_TRUE(db.OpenVault(file, pw, err)) << err.toStdString();
    EXPECT_EQ(db.DbVersion(), 23);
    TSqlConnection& c = db.Conn();
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM ovversion"), 23);
    EXPECT_EQ(
        scalar(c, "SELECT count(DISTINCT idversiondb) FROM ovversion WHERE idversiondb BETWEEN 1 AND 23"),
        23);
    EXPECT_EQ(text(c, "SELECT clave || '|' || fecha_caducidad FROM claves WHERE titulo = 'Correo'"),
              QStringLiteral("sécreto1|20301231"));
    // Entries keep their group; before groups existed they all land in the root.
    EXPECT_EQ(
        text(c, "SELECT g.titulo FROM claves c JOIN grupos g ON g.id = c.grupo_id WHERE c.titulo = 'Banco'"),
        version >= 7 ? QStringLiteral("Bancos") : QStringLiteral("Raíz"));
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM grupos WHERE id_padre IS NULL"), 1);
    // Older fixtures hold no history row; from version 2 on there is exactly one.
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM historial_claves"), version >= 2 ? 1 : 0);
    TDispositivoRec d;
    ASSERT_TRUE(db.LoadDispositivo(d, err)) << err.toStdString();
    EXPECT_EQ(d.Uuid, QStringLiteral("boveda-v%1").arg(version));
    EXPECT_EQ(d.Nombre, QStringLiteral("Portátil"));
    EXPECT_FALSE(d.PermiteBackup);

    // The legacy script and attachment are list items exactly once (blank scripts are left out).
    EXPECT_EQ(text(c, "SELECT group_concat(script, ',') FROM clave_scripts"),
              version >= 8 ? QStringLiteral("{USER}{TAB}{PASS}") : QString());
    EXPECT_EQ(text(c, "SELECT group_concat(keepass_uuid || '|' || nombre || '|' || hex(datos), ',') "
                      "FROM clave_adjuntos"),
              version >= 16 ? QStringLiteral("LEGACY:1|a.bin|00010203") : QString());
    // Stable identifiers: kept where present, made where blank.
    if (version >= 18) EXPECT_EQ(text(c, "SELECT keepass_uuid FROM claves WHERE id = 1"), "kp-correo");
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM claves WHERE trim(keepass_uuid) = ''"), 0);
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM grupos WHERE trim(keepass_uuid) = ''"), 0);

    // The upgraded vault was written once and opens again unchanged.
    db.CloseVault();
    // The file differs from the fixture, which shows the upgraded vault was written back.
    EXPECT_NE(zmtest::readAll(file), original);
    ASSERT_TRUE(db.OpenVault(file, pw, err)) << err.toStdString();
    EXPECT_EQ(scalar(db.Conn(), "SELECT count(*) FROM ovversion"), 23);
    EXPECT_EQ(scalar(db.Conn(), "SELECT count(*) FROM clave_adjuntos"), version >= 16 ? 1 : 0);
}

// Fixture versions match the files named legacy_vN.zandordb in the fixture directory.
INSTANTIATE_TEST_SUITE_P(Fixtures, LegacyFixtureTest, ::testing::Values(1, 6, 7, 18, 22));
