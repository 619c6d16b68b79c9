/*
 * Tests TVaultDB, which keeps an open vault in memory and saves it to its encrypted file. The
 * tests cover creating, opening and closing vaults and checking their input, then RunOp, where
 * each operation is committed and saved or wholly rolled back. TVaultBulkScope delays the save to
 * a single write at the end, and can also drop all of its changes. Further tests cover changing
 * the password, file permissions, the lock file and the refusal to save over a file another
 * program changed, the out-of-memory message, and keeping every file out of the temporary folder.
 * Failures are forced with hooks for writes, for data written and for the random generator, and
 * are checked through the exact messages returned in err.
 */
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include "common/failing_writes.h"
#include "common/testutil.h"
#include "vault/ucrypto.h"
#include "vault/udatabase.h"
#include "vault_testutil.h"

using namespace vaulttest;

namespace {

const QString kPw = QStringLiteral("clave-de-prueba");

// Joins the names of all entries in the folder, hidden ones included, so a left-over temporary or
// lock file shows up in the comparison.
QString folderListing(const QString& path) {
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(',');
}

// Inserts one key entry row as an operation (the key-entry operations live elsewhere).
bool insertKey(TVaultDB& db, const QString& titulo, QString& err) {
    // The lambda returns true so RunOp commits and saves; a failing query throws and RunOp turns
    // that into false and a message.
    return db.RunOp(err, [&](QString&) {
        TSqlQuery q(db.Conn(), "INSERT INTO claves (grupo_id, titulo) VALUES (1, :t)");
        q.bindText(":t", titulo);
        q.exec();
        return true;
    });
}

// Changes the device row's notes as an operation.
bool setNotas(TVaultDB& db, const QString& notas, QString& err) {
    return db.RunOp(err, [&](QString&) {
        TSqlQuery q(db.Conn(), "UPDATE dispositivo SET notas = :n");
        q.bindText(":n", notas);
        q.exec();
        return true;
    });
}

} // namespace

class VaultDbTest : public ::testing::Test {
protected:
    // Closing first, then clearing every hook, keeps a forced failure from spilling into the next
    // test even when this test stopped at an ASSERT.
    void TearDown() override {
        db.CloseVault();
        zmtest::FailWrites(false);
        zm_testhooks::SetAfterWriteHook({});
        zm_testhooks::SetRandomBytesFailure(false);
    }
    QString path(const QString& name = QStringLiteral("v.zandordb")) const { return dir.filePath(name); }
    QTemporaryDir dir;
    TVaultDB db;
    QString err;
};

TEST_F(VaultDbTest, CreateThenReopenShowsVersionRootAndDeviceDefaults) {
    // The identifier is passed with spaces around it; it is stored trimmed, as LoadDispositivo
    // shows below.
    ASSERT_TRUE(db.CreateVault(path(), kPw, QStringLiteral("  mi-boveda-01  "), err)) << err.toStdString();
    EXPECT_TRUE(err.isEmpty());
    EXPECT_TRUE(db.IsOpen());
    EXPECT_EQ(db.DbVersion(), 23);
    db.CloseVault();
    EXPECT_FALSE(db.IsOpen());
    // Once the vault is closed the version reads 0, and a second close must do nothing.
    EXPECT_EQ(db.DbVersion(), 0);
    db.CloseVault(); // harmless twice

    ASSERT_TRUE(db.OpenVault(path(), kPw, err)) << err.toStdString();
    EXPECT_EQ(db.DbVersion(), 23);
    EXPECT_EQ(db.ReadIdVersionDb(), 23);
    // Exactly one row in ovversion, holding the version the open reports.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM ovversion"), 1);
    TSqlQuery g(db.Conn(), "SELECT id, titulo, id_padre IS NULL, keepass_uuid FROM grupos");
    ASSERT_TRUE(g.next());
    EXPECT_EQ(g.text(1), QStringLiteral("Raíz"));
    EXPECT_EQ(g.int64(2), 1);
    // A 36-character text, the length of a UUID in its usual hyphenated form.
    EXPECT_EQ(g.text(3).size(), 36);
    EXPECT_FALSE(g.next());

    TDispositivoRec d;
    ASSERT_TRUE(db.LoadDispositivo(d, err)) << err.toStdString();
    EXPECT_EQ(d.Uuid, "mi-boveda-01");
    EXPECT_TRUE(d.Nombre.isEmpty());
    EXPECT_TRUE(d.PermiteEdicion && d.PermiteBackup && d.PermiteAnadirClaves);
    EXPECT_FALSE(d.PairConfirmed);
    EXPECT_TRUE(d.LinkSecret.isEmpty());
    EXPECT_GT(d.CreatedAt, 1700000000000LL);
    // CreatedAt is in milliseconds and has no fraction of a second, and the creation and update
    // times start equal.
    EXPECT_EQ(d.CreatedAt % 1000, 0);
    EXPECT_EQ(d.CreatedAt, d.UpdatedAt);

    // The version-23 column order of a new vault.
    QStringList cols;
    TSqlQuery ti(db.Conn(), "SELECT name FROM pragma_table_info('claves')");
    while (ti.next())
        cols << ti.text(0);
    EXPECT_EQ(cols.join(','),
              "id,grupo_id,icono,titulo,usuario,clave,clave_otp,otp_desc,url,enviar_enter,"
              "enviar_tab,pin_uso_clave,fecha_caducidad,notas,texto_libre,script,script_paso_a_paso,"
              "requiere_biometria,ocultar_clave,keyboard_layout,created_at,updated_at,bt_mac,"
              "favorito,desactivada,adjunto,adjunto_nombre,keepass_uuid");
}

TEST_F(VaultDbTest, CreateChecks) {
    ASSERT_TRUE(zmtest::writeAll(path("existe.txt"), "no es una boveda"));
    struct Case {
        QString file, pw, expect;
    } cases[] = {
        {path("a.zandordb"), "1234", "La clave debe tener al menos 5 caracteres."},
        {path("a.zandordb"), "ñññ", ""}, // 6 UTF-8 bytes: long enough
        {path("existe.txt"), kPw, "El fichero ya existe."},
        {dir.filePath("falta/b.zandordb"), kPw, "La carpeta destino no existe."},
    };
    for (const Case& c : cases) {
        const bool ok = db.CreateVault(c.file, c.pw, QString(), err);
        EXPECT_EQ(ok, c.expect.isEmpty()) << c.file.toStdString();
        EXPECT_EQ(err, c.expect);
        db.CloseVault();
    }
    EXPECT_EQ(zmtest::readAll(path("existe.txt")), "no es una boveda");
    // The failed creates left nothing: only the vault from the one valid case and the file that
    // was already there, and no folder "falta".
    EXPECT_EQ(folderListing(dir.path()), "a.zandordb,existe.txt");

    // A blank identifier gets a new lower-case UUID.
    ASSERT_TRUE(db.OpenVault(path("a.zandordb"), "ñññ", err)) << err.toStdString();
    TDispositivoRec d;
    ASSERT_TRUE(db.LoadDispositivo(d, err));
    // Blank identifier, so the 36-character value here is made by CreateVault and stored in lower
    // case.
    EXPECT_EQ(d.Uuid.size(), 36);
    EXPECT_EQ(d.Uuid, d.Uuid.toLower());
}

TEST_F(VaultDbTest, BadPasswordsAndBadFilesChangeNothing) {
    ASSERT_TRUE(db.CreateVault(path(), kPw, QString(), err));
    db.CloseVault();
    const QByteArray good = zmtest::readAll(path());
    QByteArray flipped = good;
    // A single bit flipped in the middle of the file; authentication must catch it.
    flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x40);
    // A valid container whose plaintext is not a database: it decrypts, and only the database
    // check can refuse it.
    ASSERT_TRUE(EncryptBytesToFile(path("noesbd.zandordb"), QByteArray(2048, 'x'), kPw));
    struct Case {
        const char* name;
        QByteArray bytes;
        QString pw;
    } cases[] = {
        {"wrong password", good, QStringLiteral("otra-clave")},
        {"damaged", flipped, kPw},
        {"truncated", good.left(good.size() - 7), kPw},
        {"49 bytes", good.left(49), kPw},
        {"not a database inside", zmtest::readAll(path("noesbd.zandordb")), kPw},
        {"magic ZDR2", QByteArray("ZDR2") + good.mid(4), kPw},
        {"version 2", good.left(4) + QByteArray("\x02\x00", 2) + good.mid(6), kPw},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(zmtest::writeAll(path("t.zandordb"), c.bytes));
        EXPECT_FALSE(db.OpenVault(path("t.zandordb"), c.pw, err)) << c.name;
        // Every case gets the same message, so the user is not told which check failed; the file
        // also stays unchanged.
        EXPECT_EQ(err, QStringLiteral("Clave incorrecta o fichero no válido.")) << c.name;
        EXPECT_FALSE(db.IsOpen());
        EXPECT_EQ(zmtest::readAll(path("t.zandordb")), c.bytes) << c.name;
    }
    EXPECT_FALSE(db.OpenVault(path("nada.zandordb"), kPw, err));
    EXPECT_EQ(err, "El fichero no existe.");
}

TEST_F(VaultDbTest, EncryptionAndReadBackFailuresGiveTheirMessages) {
    // A generator that fails: the new vault cannot be encrypted and nothing is created.
    zm_testhooks::SetRandomBytesFailure(true);
    EXPECT_FALSE(db.CreateVault(path("r.zandordb"), kPw, QStringLiteral("boveda-r"), err));
    EXPECT_EQ(err, "No se pudo crear la base de datos cifrada.");
    EXPECT_FALSE(db.IsOpen());
    EXPECT_FALSE(QFile::exists(path("r.zandordb")));
    zm_testhooks::SetRandomBytesFailure(false);

    // The written file does not read back: the file stays, the vault is not open.
    zm_testhooks::SetAfterWriteHook([](const QString& target) {
        QByteArray b = zmtest::readAll(target);
        b[b.size() - 1] = char(b[b.size() - 1] ^ 0x01);
        zmtest::writeAll(target, b);
    });
    EXPECT_FALSE(db.CreateVault(path("c.zandordb"), kPw, QString(), err));
    EXPECT_EQ(err, "Base de datos creada pero no se pudo reabrir.");
    EXPECT_FALSE(db.IsOpen());
    // The file stays in place even though the vault is not open.
    EXPECT_TRUE(QFile::exists(path("c.zandordb")));
    zm_testhooks::SetAfterWriteHook({});

    // A save that cannot encrypt fails with its message, keeps the file and rolls the operation back,
    // so a later save writes nothing of it.
    ASSERT_TRUE(db.CreateVault(path(), kPw, QString(), err)) << err.toStdString();
    const QByteArray saved = zmtest::readAll(path());
    zm_testhooks::SetRandomBytesFailure(true);
    EXPECT_FALSE(insertKey(db, "pendiente", err));
    EXPECT_EQ(err, "No se pudo cifrar la base de datos.");
    zm_testhooks::SetRandomBytesFailure(false);
    EXPECT_TRUE(db.IsOpen());
    EXPECT_EQ(zmtest::readAll(path()), saved);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM claves"), 0);
    ASSERT_TRUE(insertKey(db, "guardada", err)) << err.toStdString();
    db.CloseVault();
    ASSERT_TRUE(db.OpenVault(path(), kPw, err));
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM claves"), 1);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM claves WHERE titulo='pendiente'"), 0);
}

TEST_F(VaultDbTest, NewVaultFileIsPrivateAndKeepsPermissionsGivenLater) {
#if defined(Q_OS_UNIX)
    // Every group and other bit; a new vault must carry none of them.
    const auto wide = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                      QFileDevice::WriteOther | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    ASSERT_TRUE(db.CreateVault(path(), kPw, QString(), err));
    EXPECT_EQ(QFile::permissions(path()) & wide, QFileDevice::Permissions());
    EXPECT_TRUE(QFile::permissions(path()) & QFileDevice::WriteOwner);
    // A mode the administrator chose for an existing file survives every save.
    const auto chosen = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(path(), chosen));
    ASSERT_TRUE(insertKey(db, "k", err));
    // The save keeps the mode it found: the group read bit set by hand is the only one of these
    // bits left afterwards.
    EXPECT_EQ(QFile::permissions(path()) & wide, QFileDevice::ReadGroup);
#else
    GTEST_SKIP() << "owner-only file modes are checked on Unix";
#endif
}

TEST_F(VaultDbTest, PasswordIsNotChangedInsideAnotherOperation) {
    ASSERT_TRUE(db.CreateVault(path(), kPw, QString(), err));
    QString inner;
    EXPECT_FALSE(db.RunOp(err, [&](QString& e) {
        // The inner call's message is copied into e so that RunOp hands it back through err.
        if (db.ChangePassword("otra-clave-1", inner)) return true;
        e = inner;
        return false;
    }));
    EXPECT_EQ(err, "No se puede cambiar la clave durante otra operación.");
    {
        // An open bulk scope counts as another operation too, so the change is refused there as
        // well.
        TVaultBulkScope bulk(db);
        EXPECT_FALSE(db.ChangePassword("otra-clave-2", err));
        EXPECT_EQ(err, "No se puede cambiar la clave durante otra operación.");
    }
    db.CloseVault();
    // The old password still opens the vault, so neither attempt changed it.
    ASSERT_TRUE(db.OpenVault(path(), kPw, err)) << err.toStdString();
}

TEST_F(VaultDbTest, OpenRewritesFileSaveWhileClosedFailsWithoutPulse) {
    ASSERT_TRUE(db.CreateVault(path(), kPw, QString(), err));
    db.CloseVault();
    const QByteArray before = zmtest::readAll(path());
    ASSERT_TRUE(db.OpenVault(path(), kPw, err));
    // Opening writes the file again, so its bytes change even though its content did not.
    EXPECT_NE(zmtest::readAll(path()), before);
    db.CloseVault();
    int pulses = 0;
    db.SetOnBusyPulse([&] { ++pulses; });
    // With no vault open the save fails at once and calls the busy callback not even once; the
    // open below calls it at least once.
    EXPECT_FALSE(db.SaveVault(err));
    EXPECT_EQ(err, "No hay base de datos abierta.");
    EXPECT_EQ(pulses, 0);
    ASSERT_TRUE(db.OpenVault(path(), kPw, err));
    EXPECT_GT(pulses, 0);
    db.SetOnBusyPulse(nullptr);
}

TEST_F(VaultDbTest, ChangePassword) {
    ASSERT_TRUE(db.CreateVault(path(), kPw, QString(), err));
    EXPECT_FALSE(db.ChangePassword("1234", err));
    EXPECT_EQ(err, "La clave debe tener al menos 5 caracteres.");
    ASSERT_TRUE(db.ChangePassword("nueva-clave", err)) << err.toStdString();
    db.CloseVault();
    EXPECT_FALSE(db.ChangePassword("nueva-clave", err));
    EXPECT_EQ(err, "No hay base de datos abierta.");
    // After a successful change only the new password opens the file.
    EXPECT_FALSE(db.OpenVault(path(), kPw, err));
    ASSERT_TRUE(db.OpenVault(path(), "nueva-clave", err));

    // A failed save keeps the old password in memory: the next save still uses the file's password.
    zmtest::FailWrites(true);
    // With every write failing, the change cannot be saved and is dropped, so the key in memory
    // stays "nueva-clave" and the next save below uses it.
    EXPECT_FALSE(db.ChangePassword("tercera-clave", err));
    EXPECT_FALSE(err.isEmpty());
    zmtest::FailWrites(false);
    ASSERT_TRUE(insertKey(db, "k", err)) << err.toStdString();
    db.CloseVault();
    EXPECT_FALSE(db.OpenVault(path(), "tercera-clave", err));
    ASSERT_TRUE(db.OpenVault(path(), "nueva-clave", err));
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM claves"), 1);
}

TEST_F(VaultDbTest, FailedOperationRollsBackAndSucceededOneIsSaved) {
    ASSERT_TRUE(db.CreateVault(path(), kPw, QString(), err));
    // Taken after CreateVault, whose own writes are not counted in what follows; each successful
    // operation adds exactly one.
    const int writes = db.VaultFileWriteCount();
    ASSERT_TRUE(insertKey(db, "primera", err));
    EXPECT_EQ(db.VaultFileWriteCount(), writes + 1);
    const QByteArray saved = zmtest::readAll(path());

    // A body that wrote and then failed leaves nothing behind and writes no file.
    EXPECT_FALSE(db.RunOp(err, [&](QString& e) {
        TSqlQuery q(db.Conn(), "INSERT INTO claves (grupo_id, titulo) VALUES (1, 'a medias')");
        q.exec();
        e = QStringLiteral("Regla incumplida.");
        return false;
    }));
    EXPECT_EQ(err, "Regla incumplida.");
    // A database exception becomes the message.
    EXPECT_FALSE(db.RunOp(err, [&](QString&) {
        TSqlQuery q(db.Conn(), "INSERT INTO claves (grupo_id, titulo) VALUES (1, 'x')");
        q.exec();
        // An exception from a failing statement is caught by RunOp, which rolls back and puts the
        // database's message, naming the table, into err.
        db.Conn().exec("INSERT INTO tabla_que_no_existe VALUES (1)");
        return true;
    }));
    EXPECT_TRUE(err.contains("tabla_que_no_existe")) << err.toStdString();
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM claves"), 1);
    EXPECT_EQ(db.VaultFileWriteCount(), writes + 1);
    EXPECT_EQ(zmtest::readAll(path()), saved);

    // A failed save fails the operation as a whole: the change is rolled back with the file left as
    // it was, and the next save writes nothing of it.
    zmtest::FailWrites(true);
    // The failed save leaves neither the file nor memory changed, and the explicit SaveVault after
    // it has nothing of "segunda" to write.
    EXPECT_FALSE(insertKey(db, "segunda", err));
    EXPECT_FALSE(err.isEmpty());
    zmtest::FailWrites(false);
    EXPECT_EQ(zmtest::readAll(path()), saved);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM claves"), 1);
    ASSERT_TRUE(db.SaveVault(err));
    ASSERT_TRUE(insertKey(db, "tercera", err));
    db.CloseVault();
    ASSERT_TRUE(db.OpenVault(path(), kPw, err));
    // Two rows: "primera" and "tercera"; "segunda" was never kept.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM claves"), 2);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM claves WHERE titulo='segunda'"), 0);

    db.CloseVault();
    // An operation on a closed vault fails with the same message as a save.
    EXPECT_FALSE(insertKey(db, "cerrada", err));
    EXPECT_EQ(err, "No hay base de datos abierta.");
}

TEST_F(VaultDbTest, BulkScopeWritesOnceAtTheEnd) {
    ASSERT_TRUE(db.CreateVault(path(), kPw, QString(), err));
    const int writes = db.VaultFileWriteCount();
    {
        TVaultBulkScope bulk(db);
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(insertKey(db, QString::number(i), err));
        {
            TVaultBulkScope inner(db); // nested scopes share the one write
            ASSERT_TRUE(insertKey(db, "inner", err));
        }
        EXPECT_FALSE(db.RunOp(err, [&](QString& e) {
            e = "falla";
            return false;
        }));
        // Twenty inserts, the nested one and a failed operation, and still no write while the
        // scope is open.
        EXPECT_EQ(db.VaultFileWriteCount(), writes);
        // End saves and reports failure through err; the scope's destructor then has nothing left
        // to write.
        ASSERT_TRUE(bulk.End(err)) << err.toStdString();
    }
    EXPECT_EQ(db.VaultFileWriteCount(), writes + 1);
    // Ending by the destructor (an error path) also writes once.
    try {
        TVaultBulkScope bulk(db);
        ASSERT_TRUE(insertKey(db, "antes del error", err));
        throw std::runtime_error("error");
    } catch (const std::runtime_error&) {
    }
    // The scope left by the exception wrote its change from the destructor: one more write.
    EXPECT_EQ(db.VaultFileWriteCount(), writes + 2);
    // Nothing changed: nothing written.
    { TVaultBulkScope bulk(db); }
    // A scope with no changes writes nothing.
    EXPECT_EQ(db.VaultFileWriteCount(), writes + 2);
    // All-or-nothing: a failed scope restores the vault as it was and writes nothing.
    const QByteArray saved = zmtest::readAll(path());
    {
        // The second argument makes the scope all or nothing: Fail marks it, and End then restores
        // the vault as it was instead of saving, so End itself succeeds.
        TVaultBulkScope bulk(db, true);
        ASSERT_TRUE(insertKey(db, "descartada", err));
        bulk.Fail();
        ASSERT_TRUE(bulk.End(err)) << err.toStdString();
    }
    EXPECT_EQ(db.VaultFileWriteCount(), writes + 2);
    EXPECT_EQ(zmtest::readAll(path()), saved);
    // Inside an enclosing scope, the failed inner scope drops only its own changes: the outer change
    // is still written, once.
    {
        TVaultBulkScope outer(db);
        ASSERT_TRUE(insertKey(db, "exterior", err));
        {
            TVaultBulkScope inner(db, true);
            ASSERT_TRUE(insertKey(db, "interior descartada", err));
            inner.Fail();
        }
        // The failed inner scope left only "exterior"; the write happens when the outer scope
        // closes.
        EXPECT_EQ(db.VaultFileWriteCount(), writes + 2);
    }
    EXPECT_EQ(db.VaultFileWriteCount(), writes + 3);
    // A successful all-or-nothing scope keeps and writes its changes.
    {
        TVaultBulkScope bulk(db, true);
        ASSERT_TRUE(insertKey(db, "conservada", err));
    }
    EXPECT_EQ(db.VaultFileWriteCount(), writes + 4);
    db.CloseVault();
    ASSERT_TRUE(db.OpenVault(path(), kPw, err));
    // 24 rows: the 20 numbered ones, "inner", "antes del error", "exterior" and "conservada".
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM claves"), 24);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM claves WHERE titulo LIKE '%descartada'"), 0);
}

TEST_F(VaultDbTest, TwoProgramsOnOneVaultNeverLoseASavedChange) {
    ASSERT_TRUE(db.CreateVault(path(), kPw, QString(), err)) << s(err);
    EXPECT_FALSE(db.HeldByOtherInstance());
    // The lock sits beside the vault as a hidden file named after it.
    const QString lockFile = dir.filePath(QStringLiteral(".v.zandordb.lock"));
    EXPECT_TRUE(QFile::exists(lockFile));

    // A second program opens the same vault: it is told, the open goes ahead, and its open rewrites the
    // file, so the first one may no longer save over it.
    TVaultDB other;
    // The open succeeds even though the lock is held, and the second program is told through
    // HeldByOtherInstance.
    ASSERT_TRUE(other.OpenVault(path(), kPw, err)) << s(err);
    EXPECT_TRUE(other.HeldByOtherInstance());
    ASSERT_TRUE(insertKey(other, "de la otra", err)) << s(err);
    const QByteArray saved = zmtest::readAll(path());
    // The first program's memory is no longer what the file holds, so its save is refused, its
    // change rolled back and the other's file kept.
    EXPECT_FALSE(insertKey(db, "de la primera", err));
    EXPECT_EQ(err, VaultChangedOnDiskMessage());
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM claves"), 0); // rolled back
    EXPECT_FALSE(db.ChangePassword("otra-clave", err));
    EXPECT_EQ(err, VaultChangedOnDiskMessage());
    EXPECT_EQ(zmtest::readAll(path()), saved);

    // Reopened, the first program sees the other's change and saves again.
    ASSERT_TRUE(db.OpenVault(path(), kPw, err)) << s(err);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM claves WHERE titulo='de la otra'"), 1);
    ASSERT_TRUE(insertKey(db, "de la primera", err)) << s(err);
    EXPECT_FALSE(insertKey(other, "otra vez", err));
    EXPECT_EQ(err, VaultChangedOnDiskMessage());

    // Closing releases the lock; a lock left by a program that is gone does not count.
    db.CloseVault();
    // Closing removes the lock file.
    EXPECT_FALSE(QFile::exists(lockFile));
    // A lock for this host written by hand, as a program that has ended would leave it; the open
    // below treats it as not held.
    ASSERT_TRUE(zmtest::writeAll(lockFile, "999999\nprograma-terminado\n" +
                                               QSysInfo::machineHostName().toUtf8() + "\n"));
    ASSERT_TRUE(other.OpenVault(path(), kPw, err)) << s(err);
    EXPECT_FALSE(other.HeldByOtherInstance());
    // Two rows: each program's saved change survived.
    EXPECT_EQ(scalar(other, "SELECT count(*) FROM claves"), 2);
    other.CloseVault();
}

// A write refused because another program saved the file can never succeed in this session:
// everything memory holds beyond what this program last read or wrote goes, whatever scope made it.
TEST_F(VaultDbTest, ARefusedWriteUndoesEverythingMemoryHoldsBeyondTheFile) {
    ASSERT_TRUE(db.CreateVault(path(), kPw, QString(), err)) << s(err);
    ASSERT_TRUE(insertKey(db, "guardada", err)) << s(err);
    TVaultDB other;
    ASSERT_TRUE(other.OpenVault(path(), kPw, err)) << s(err);
    ASSERT_TRUE(insertKey(other, "de la otra", err)) << s(err);
    const QByteArray theirs = zmtest::readAll(path());

    // A bulk scope that keeps completed items (an import, a group deletion) and one that is all or
    // nothing (the XML import) are both undone whole.
    for (bool allOrNothing : {false, true}) {
        SCOPED_TRACE(allOrNothing ? "all or nothing" : "keeps completed items");
        // The generation changes whenever memory is thrown away and reloaded, which shows the undo
        // replaced the whole state.
        const quint64 generation = db.MemoryGeneration();
        TVaultBulkScope bulk(db, allOrNothing);
        for (const char* t : {"importada 1", "importada 2"})
            ASSERT_TRUE(insertKey(db, t, err)) << s(err);
        EXPECT_FALSE(bulk.End(err));
        EXPECT_EQ(err, VaultChangedOnDiskMessage());
        EXPECT_TRUE(db.LastWriteRefused());
        EXPECT_FALSE(db.HasUnsavedChanges());
        // One row, "guardada": memory goes back to what this program last wrote, not to the other
        // program's file, so "de la otra" is not there either.
        EXPECT_EQ(scalar(db, "SELECT count(*) FROM claves"), 1);
        EXPECT_NE(db.MemoryGeneration(), generation);
        EXPECT_EQ(zmtest::readAll(path()), theirs);
    }
    // Later operations keep being refused, and the notes stay at their empty default; the vault
    // stays open.
    EXPECT_FALSE(setNotas(db, "cambio", err));
    EXPECT_EQ(text(db, "SELECT notas FROM dispositivo"), "");
    EXPECT_TRUE(db.IsOpen());

    // Memory already ahead of the file (a failed write kept an import's items) when the refusal comes:
    // there is no state left to go back to but the file's, so the vault closes, and one message says
    // so and which changes were lost: an operation's own with the kept ones, or the kept ones alone
    // when they were being saved (closing the vault).
    db.CloseVault();
    other.CloseVault();
    const struct {
        const char* name;
        // Each case's action on the first vault and the exact message it must get.
        std::function<bool(TVaultDB&, QString&)> run;
        QString message;
    } refused[] = {
        {"an operation", [](TVaultDB& d, QString& e) { return insertKey(d, "tras la otra", e); },
         VaultChangedOnDiskClosedMessage()},
        {"the save of the kept changes", [](TVaultDB& d, QString& e) { return d.SaveVault(e); },
         VaultPendingChangedOnDiskClosedMessage()},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(db.OpenVault(path(), kPw, err)) << s(err);
        {
            // The failed end keeps the scope's inserted row in memory without a saved copy, which
            // HasUnsavedChanges confirms below.
            zmtest::FailWrites(true);
            TVaultBulkScope bulk(db);
            ASSERT_TRUE(insertKey(db, "pendiente", err)) << s(err);
            EXPECT_FALSE(bulk.End(err));
            zmtest::FailWrites(false);
        }
        ASSERT_TRUE(db.HasUnsavedChanges());
        ASSERT_TRUE(other.OpenVault(path(), kPw, err)) << s(err);
        ASSERT_TRUE(insertKey(other, "otra más", err)) << s(err);
        const QByteArray theirsAgain = zmtest::readAll(path());
        // The other program's save now differs from what this one last wrote, with this one's
        // unsaved row still pending.
        other.CloseVault();
        EXPECT_FALSE(c.run(db, err));
        EXPECT_EQ(s(err), s(c.message));
        // With no earlier state to go back to, the vault closes, and the file keeps the other
        // program's save.
        EXPECT_FALSE(db.IsOpen());
        EXPECT_EQ(zmtest::readAll(path()), theirsAgain);
    }
}

// A file with a vault header and more bytes than memory can take is refused with the program's own
// message, and the next open works.
TEST_F(VaultDbTest, OutOfMemoryGetsTheProgramsOwnMessage) {
    ASSERT_TRUE(db.CreateVault(path(), kPw, QString(), err)) << s(err);
    db.CloseVault();
    QFile big(path(QStringLiteral("enorme.zandordb")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    QFile small(path());
    ASSERT_TRUE(small.open(QIODevice::ReadOnly));
    // The big file starts with a real vault header, so the open gets past the header check and
    // fails only when it tries to take memory for the rest.
    ASSERT_EQ(big.write(small.read(C_CONTAINER_HEADER_LEN)), C_CONTAINER_HEADER_LEN);
    ASSERT_TRUE(big.resize(qint64(5) << 29)); // 2.5 GiB, sparse
    big.close();
    EXPECT_FALSE(db.OpenVault(big.fileName(), kPw, err));
    EXPECT_EQ(s(err), s(OutOfMemoryMessage()));
    EXPECT_FALSE(db.IsOpen());
    // The failed open left no state behind, so the next normal open works.
    ASSERT_TRUE(db.OpenVault(path(), kPw, err)) << s(err);

    // What an operation catches says the same.
    const std::function<void()> throwers[] = {[] { throw std::bad_alloc(); },
                                              [] { throw ESqlError(QStringLiteral("out of memory"), 7); }};
    for (const auto& raise : throwers) {
        EXPECT_FALSE(db.RunOp(err, [&](QString&) {
            raise();
            return true;
        }));
        EXPECT_EQ(s(err), s(OutOfMemoryMessage()));
    }
}

#if defined(Q_OS_UNIX)
// "Changed on disk" means the database in the file changed: what file times, inode and size say
// decides nothing either way.
TEST_F(VaultDbTest, ChangedOnDiskMeansTheDatabaseChanged) {
    struct Case {
        const char* name;
        // Done by each case after the note "original" was saved and before the next save, which is
        // the one that must succeed or be refused.
        std::function<void(const QString& file)> meanwhile; // what happens to the file meanwhile
        bool saves;
    };
    const Case cases[] = {
        {"a tool only touches its times",
         [](const QString& file) {
             QFile f(file);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_TRUE(
                 f.setFileTime(QDateTime::currentDateTime().addSecs(7), QFileDevice::FileModificationTime));
         },
         true},
        {"another program only opens it (and rewrites it with a new salt and nonce)",
         [](const QString& file) {
             const QByteArray before = zmtest::readAll(file);
             TVaultDB other;
             QString e;
             ASSERT_TRUE(other.OpenVault(file, kPw, e)) << s(e);
             other.CloseVault();
             // The header differs after the open, so header bytes alone do not count as a change.
             ASSERT_NE(zmtest::readAll(file).left(C_CONTAINER_HEADER_LEN),
                       before.left(C_CONTAINER_HEADER_LEN));
         },
         true},
        {"another program saves other content in place, under the same times, inode and size",
         [](const QString& file) {
             struct stat before {};
             ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &before), 0);
             QByteArray plain;
             ASSERT_TRUE(DecryptFileToBytes(file, kPw, plain));
             const qsizetype at = plain.indexOf("original");
             ASSERT_GE(at, 0);
             // "cambiada" has the same 8 characters as "original", so the new container has the
             // old size.
             plain.replace(at, 8, "cambiada");
             const QByteArray container = EncryptBytesToContainer(plain, kPw);
             ASSERT_EQ(container.size(), qsizetype(before.st_size));
             {
                 QFile f(file);
                 ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                 ASSERT_EQ(f.write(container), container.size());
             }
             // The old access and modification times are put back, so only the content differs
             // from before.
             const timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
             struct stat after {};
             ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &after), 0);
             ASSERT_EQ(after.st_ino, before.st_ino);
             ASSERT_EQ(after.st_size, before.st_size);
             ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
             ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
         },
         false},
        {"another program saves under another password",
         [](const QString& file) {
             TVaultDB other;
             QString e;
             ASSERT_TRUE(other.OpenVault(file, kPw, e)) << s(e);
             ASSERT_TRUE(other.ChangePassword("otra-clave", e)) << s(e);
             other.CloseVault();
         },
         false},
    };
    // Each case gets its own file, v1 to v4, so one case's changes cannot affect the next.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("v%1.zandordb").arg(++n));
        ASSERT_TRUE(db.CreateVault(file, kPw, QString(), err)) << s(err);
        ASSERT_TRUE(setNotas(db, "original", err)) << s(err);
        c.meanwhile(file);
        // An ASSERT inside the lambda returns only from the lambda, so the loop checks for a fatal
        // failure here and stops.
        if (HasFatalFailure()) return;
        const QByteArray onDisk = zmtest::readAll(file);
        EXPECT_EQ(setNotas(db, "nueva", err), c.saves) << s(err);
        if (c.saves) {
            db.CloseVault();
            ASSERT_TRUE(db.OpenVault(file, kPw, err)) << s(err);
            EXPECT_EQ(text(db, "SELECT notas FROM dispositivo"), "nueva");
        } else {
            EXPECT_EQ(err, VaultChangedOnDiskMessage());
            // When refused, the other program's file stays byte for byte and the note goes back to
            // "original".
            EXPECT_EQ(zmtest::readAll(file), onDisk);                         // nothing overwritten
            EXPECT_EQ(text(db, "SELECT notas FROM dispositivo"), "original"); // rolled back
        }
        db.CloseVault();
    }
}
#endif

TEST_F(VaultDbTest, NothingReachesTheTemporaryFolder) {
    QTemporaryDir tmp;
    // The old value is kept so it can be restored at the end; a null array means TMPDIR was not
    // set.
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp.path().toUtf8());
    // Confirms the temporary folder now points to this empty directory, so an empty listing at the
    // end means nothing was written there.
    ASSERT_EQ(QDir::tempPath(), QDir(tmp.path()).canonicalPath());
    ASSERT_TRUE(db.CreateVault(path(), kPw, QString(), err));
    ASSERT_TRUE(insertKey(db, "k1", err));
    db.CloseVault();
    ASSERT_TRUE(db.OpenVault(path(), kPw, err));
    ASSERT_TRUE(insertKey(db, "k2", err));
    ASSERT_TRUE(db.ChangePassword("otra-clave", err));
    {
        TVaultBulkScope bulk(db);
        // Fifty inserts of 200 characters each, so the database grows within one bulk scope.
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(insertKey(db, QString(200, QChar('x')), err));
    }
    db.CloseVault();
    EXPECT_EQ(folderListing(tmp.path()), "");
    // The vault's own folder holds only the vault: no lock, journal or temporary file is left once
    // closed.
    EXPECT_EQ(folderListing(dir.path()), "v.zandordb");
    if (oldTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTmp);
}

TEST_F(VaultDbTest, EnsureRootGrupoRecreatesAMissingRootAndSaves) {
    ASSERT_TRUE(db.CreateVault(path(), kPw, QString(), err));
    qint64 root = 0;
    // A new vault already has its root group with id 1, so no save is needed.
    ASSERT_TRUE(db.EnsureRootGrupo(root, err));
    EXPECT_EQ(root, 1);
    const int writes = db.VaultFileWriteCount();
    ASSERT_TRUE(db.RunOp(err, [&](QString&) {
        db.Conn().exec("DELETE FROM grupos");
        return true;
    }));
    ASSERT_TRUE(db.EnsureRootGrupo(root, err)) << err.toStdString();
    // A new row gets an id above 1, and the count rises by 2: one save for the delete and one for
    // the recreated root.
    EXPECT_GT(root, 1);
    EXPECT_EQ(db.VaultFileWriteCount(), writes + 2);
    db.CloseVault();
    ASSERT_TRUE(db.OpenVault(path(), kPw, err));
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM grupos WHERE id_padre IS NULL"), 1);
}

TEST_F(VaultDbTest, ProcessWideVaultExists) {
    // The process-wide Vault starts closed, and its calls fail with the same message as any closed
    // vault.
    EXPECT_FALSE(Vault.IsOpen());
    QString e;
    TDispositivoRec d;
    EXPECT_FALSE(Vault.LoadDispositivo(d, e));
    EXPECT_EQ(e, "No hay base de datos abierta.");
}
