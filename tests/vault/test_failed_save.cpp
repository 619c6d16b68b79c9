// A vault operation whose own changes succeed but whose file write fails (disk full, read-only folder)
// fails as a whole: memory goes back to what the file holds, the caller's record is unchanged, and the
// next successful save writes no phantom rows.
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

#if defined(Q_OS_UNIX)
#include <cerrno>
#endif

#include "common/failing_writes.h"
#include "forms/forms_testlang.h"
#include "vault/ucrypto.h"
#include "vault/udatabase.h"
#include "vault_testutil.h"

using namespace vaulttest;

namespace {

const QString kPw = QStringLiteral("clave-de-prueba");

// Every row of every table, in a stable order, as text.
QStringList dump(TSqlConnection& conn) {
    QStringList tables;
    {
        TSqlQuery q(conn, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND "
                                         "name NOT LIKE 'sqlite_%' ORDER BY name"));
        while (q.next())
            tables << q.text(0);
    }
    QStringList out;
    for (const QString& t : tables) {
        TSqlQuery q(conn, QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(t));
        while (q.next()) {
            QStringList row{t};
            for (int i = 0; i < q.columnCount(); ++i) {
                const TSqlField f = q.field(i);
                row << (f.isNull()                   ? QStringLiteral("<null>")
                        : f.type() == TSqlType::Blob ? QString::fromLatin1(f.asBlob().toHex())
                                                     : f.asText());
            }
            out << row.join(QLatin1Char('|'));
        }
    }
    return out;
}

// What the vault file holds, read without going through TVaultDB (opening would write the file).
QStringList fileDump(const QString& path) {
    QByteArray plain;
    if (!DecryptFileToBytes(path, kPw, plain)) return {QStringLiteral("<no se pudo leer>")};
    TSqlConnection conn;
    conn.openFromImage(plain);
    return dump(conn);
}

class FailedSave : public ::testing::Test {
public: // the case table below reaches the fixture
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(db.CreateVault(path(), kPw, QStringLiteral("boveda-fallo-01"), err)) << s(err);
        ASSERT_TRUE(db.EnsureRootGrupo(root, err)) << s(err);
        g1 = NewGrupoRec();
        g1.Titulo = "uno";
        g1.IdPadre = root;
        ASSERT_TRUE(db.InsertGrupo(g1, err)) << s(err);
        g2 = NewGrupoRec();
        g2.Titulo = "dos";
        g2.IdPadre = root;
        ASSERT_TRUE(db.InsertGrupo(g2, err)) << s(err);
        k1 = NewClaveRec();
        k1.GrupoId = g1.Id;
        k1.Titulo = "existente";
        k1.Clave = "secreto";
        TAdjuntoRec a = NewAdjuntoRec();
        a.Nombre = "grande.bin";
        a.Datos = QByteArray(40000, 'z'); // spans many pages
        k1.Adjuntos = {a};
        ASSERT_TRUE(db.InsertClave(k1, err)) << s(err);
    }
    void TearDown() override {
        zmtest::FailWrites(false);
        db.CloseVault();
    }
    QString path() const { return dir.filePath(QStringLiteral("v.zandordb")); }

    QTemporaryDir dir;
    TVaultDB db;
    QString err;
    qint64 root = 0;
    TGrupoRec g1, g2;
    TClaveRec k1;
};

TEST_F(FailedSave, EachOperationRollsBackWhenItsWriteFails) {
    struct Case {
        const char* name;
        // Runs the operation (writes failing) and checks that the caller's data did not change.
        std::function<bool(FailedSave&, QString&)> run;
    };
    const Case cases[] = {
        {"InsertClave",
         [](FailedSave& f, QString& e) {
             TClaveRec r = NewClaveRec();
             r.GrupoId = f.g2.Id;
             r.Titulo = "nueva";
             TScriptRec sc = NewScriptRec();
             sc.Descripcion = "d";
             sc.Script = "x";
             r.Scripts = {sc};
             const bool ok = f.db.InsertClave(r, e);
             EXPECT_EQ(r.Id, 0);
             EXPECT_EQ(r.CreatedAt, 0);
             EXPECT_EQ(r.UpdatedAt, 0);
             EXPECT_TRUE(r.KeepassUuid.isEmpty());
             return ok;
         }},
        {"UpdateClave",
         [](FailedSave& f, QString& e) {
             TClaveRec r = f.k1;
             r.Titulo = "cambiada";
             r.Adjuntos.clear();
             const bool ok = f.db.UpdateClave(r, e);
             EXPECT_EQ(r.Id, f.k1.Id);
             EXPECT_EQ(r.UpdatedAt, f.k1.UpdatedAt);
             EXPECT_EQ(r.Titulo, "cambiada");
             return ok;
         }},
        {"DeleteClave", [](FailedSave& f, QString& e) { return f.db.DeleteClave(f.k1.Id, e); }},
        {"InsertGrupo",
         [](FailedSave& f, QString& e) {
             TGrupoRec g = NewGrupoRec();
             g.Titulo = "tres";
             g.IdPadre = f.g1.Id;
             const bool ok = f.db.InsertGrupo(g, e);
             EXPECT_EQ(g.Id, 0);
             EXPECT_EQ(g.CreatedAt, 0);
             EXPECT_TRUE(g.KeepassUuid.isEmpty());
             return ok;
         }},
        {"UpdateGrupo",
         [](FailedSave& f, QString& e) {
             TGrupoRec g = f.g2;
             g.Titulo = "otro nombre";
             g.KeepassUuid.clear();
             const bool ok = f.db.UpdateGrupo(g, e);
             EXPECT_TRUE(g.KeepassUuid.isEmpty());
             return ok;
         }},
        {"MoveGrupo", [](FailedSave& f, QString& e) { return f.db.MoveGrupo(f.g2.Id, f.g1.Id, e); }},
        {"SaveDispositivo",
         [](FailedSave& f, QString& e) {
             TDispositivoRec d;
             EXPECT_TRUE(f.db.LoadDispositivo(d, e));
             d.Nombre = "Portátil de Ana";
             d.PermiteBackup = false;
             return f.db.SaveDispositivo(d, e);
         }},
        {"ConfigurePairing",
         [](FailedSave& f, QString& e) {
             QString qr;
             const bool ok = f.db.ConfigurePairing("123456", 60, qr, e);
             EXPECT_TRUE(qr.isEmpty());
             return ok;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList before = dump(db.Conn());
        ASSERT_EQ(fileDump(path()), before);
        const int writes = db.VaultFileWriteCount();

        zmtest::FailWrites(true);
        EXPECT_FALSE(c.run(*this, err));
        zmtest::FailWrites(false);
        EXPECT_FALSE(err.isEmpty());
        EXPECT_EQ(db.VaultFileWriteCount(), writes);
        EXPECT_TRUE(db.IsOpen());
        EXPECT_EQ(dump(db.Conn()), before); // memory went back to what the file holds
        EXPECT_EQ(fileDump(path()), before);

        // The next successful operation writes its own change and nothing of the failed one.
        TGrupoRec g = NewGrupoRec();
        g.Titulo = QStringLiteral("tras %1").arg(QString::fromLatin1(c.name));
        g.IdPadre = root;
        ASSERT_TRUE(db.InsertGrupo(g, err)) << s(err);
        EXPECT_EQ(db.VaultFileWriteCount(), writes + 1);
        const QStringList after = dump(db.Conn());
        EXPECT_EQ(fileDump(path()), after);
        EXPECT_EQ(after.size(), before.size() + 1);
    }

    // The vault still opens and holds exactly the committed work.
    const QStringList last = dump(db.Conn());
    db.CloseVault();
    ASSERT_TRUE(db.OpenVault(path(), kPw, err)) << s(err);
    EXPECT_EQ(dump(db.Conn()), last);
}

TEST_F(FailedSave, RetryAfterAFailedInsertAddsTheEntryOnce) {
    TClaveRec r = NewClaveRec();
    r.GrupoId = g1.Id;
    r.Titulo = "reintento";
    zmtest::FailWrites(true);
    EXPECT_FALSE(db.InsertClave(r, err));
    EXPECT_FALSE(err.isEmpty());
    zmtest::FailWrites(false);
    ASSERT_TRUE(db.InsertClave(r, err)) << s(err); // the administrator tries again
    EXPECT_GT(r.Id, k1.Id);
    db.CloseVault();
    ASSERT_TRUE(db.OpenVault(path(), kPw, err)) << s(err);
    TSqlQuery q(db.Conn(), QStringLiteral("SELECT count(*) FROM claves WHERE titulo='reintento'"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.int64(0), 1);
    TSqlQuery h(db.Conn(), QStringLiteral("SELECT count(*) FROM historial_claves"));
    ASSERT_TRUE(h.next());
    EXPECT_EQ(h.int64(0), 2); // one snapshot per successful insert
}

TEST_F(FailedSave, BulkScopeFinalWriteFailure) {
    const QStringList before = dump(db.Conn());
    auto insertSome = [&](const QString& prefix) {
        for (int i = 0; i < 5; ++i) {
            TGrupoRec g = NewGrupoRec();
            g.Titulo = prefix + QString::number(i);
            g.IdPadre = g1.Id;
            ASSERT_TRUE(db.InsertGrupo(g, err)) << s(err);
        }
    };

    // All-or-nothing: the failed final write takes the whole scope back.
    {
        TVaultBulkScope bulk(db, true);
        insertSome("todo");
        zmtest::FailWrites(true);
        EXPECT_FALSE(bulk.End(err));
        zmtest::FailWrites(false);
        EXPECT_FALSE(err.isEmpty());
        EXPECT_FALSE(err.contains(VaultKeptChangesMessage())) << s(err);
    }
    EXPECT_EQ(dump(db.Conn()), before);
    EXPECT_EQ(fileDump(path()), before);

    // Keeping completed items: they stay in memory and the next save writes them.
    {
        TVaultBulkScope bulk(db);
        insertSome("parcial");
        zmtest::FailWrites(true);
        EXPECT_FALSE(bulk.End(err));
        zmtest::FailWrites(false);
        // The message tells what the window shows: the items are kept, not lost.
        EXPECT_TRUE(err.endsWith(QStringLiteral("\n") + VaultKeptChangesMessage())) << s(err);
    }
    const QStringList kept = dump(db.Conn());
    EXPECT_EQ(kept.size(), before.size() + 5);
    EXPECT_EQ(fileDump(path()), before);
    ASSERT_TRUE(db.SaveVault(err)) << s(err);
    EXPECT_EQ(fileDump(path()), kept);

    // A group delete (many items, keeps completed ones) whose final write fails: the file is
    // untouched and memory holds the deletion until the next save.
    zmtest::FailWrites(true);
    EXPECT_FALSE(db.DeleteGrupoWithContents(g1.Id, err));
    zmtest::FailWrites(false);
    EXPECT_TRUE(err.endsWith(QStringLiteral("\n") + VaultKeptChangesMessage())) << s(err);
    EXPECT_EQ(fileDump(path()), kept);
    TGrupoRec gone;
    EXPECT_FALSE(db.GetGrupo(g1.Id, gone, err));
}

// A write that failed for a reason a later save can mend leaves memory ahead of the file; a later
// operation whose write fails too takes back only its own changes, and the next successful save
// writes everything the administrator saw done.
TEST_F(FailedSave, ALaterFailureUndoesOnlyItsOwnChangesAndKeepsTheEarlierOnes) {
    struct Case {
        const char* name;
        std::function<bool(FailedSave&, QString&)> run;
    };
    const Case cases[] = {
        {"UpdateClave",
         [](FailedSave& f, QString& e) {
             TClaveRec r = f.k1;
             r.Titulo = "cambiada";
             return f.db.UpdateClave(r, e);
         }},
        {"InsertGrupo",
         [](FailedSave& f, QString& e) {
             TGrupoRec g = NewGrupoRec();
             g.Titulo = "nuevo";
             g.IdPadre = f.root;
             return f.db.InsertGrupo(g, e);
         }},
        {"DeleteClave", [](FailedSave& f, QString& e) { return f.db.DeleteClave(f.k1.Id, e); }},
        {"all-or-nothing scope",
         [](FailedSave& f, QString& e) {
             TVaultBulkScope bulk(f.db, true);
             TGrupoRec g = NewGrupoRec();
             g.Titulo = "en bloque";
             g.IdPadre = f.g2.Id;
             EXPECT_TRUE(f.db.InsertGrupo(g, e));
             return bulk.End(e);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A group with content, deleted while the disk is full: the deletion stays in memory.
        TGrupoRec doomed = NewGrupoRec();
        doomed.Titulo = QStringLiteral("borrar %1").arg(QString::fromLatin1(c.name));
        doomed.IdPadre = root;
        ASSERT_TRUE(db.InsertGrupo(doomed, err)) << s(err);
        TClaveRec inside = NewClaveRec();
        inside.GrupoId = doomed.Id;
        inside.Titulo = "dentro";
        ASSERT_TRUE(db.InsertClave(inside, err)) << s(err);
        const QStringList saved = fileDump(path());
        ASSERT_EQ(dump(db.Conn()), saved);

        zmtest::FailWrites(true);
        EXPECT_FALSE(db.DeleteGrupoWithContents(doomed.Id, err));
        const QStringList deleted = dump(db.Conn());
        EXPECT_LT(deleted.size(), saved.size());
        EXPECT_TRUE(db.HasUnsavedChanges());
        const quint64 generation = db.MemoryGeneration();

        // A second operation fails while writes still fail: its own change goes, the deletion stays.
        EXPECT_FALSE(c.run(*this, err));
        EXPECT_FALSE(err.isEmpty());
        EXPECT_TRUE(db.IsOpen());
        EXPECT_EQ(dump(db.Conn()), deleted);
        EXPECT_TRUE(db.HasUnsavedChanges());
        EXPECT_NE(db.MemoryGeneration(), generation); // whoever shows the vault reads it again
        EXPECT_EQ(fileDump(path()), saved);

        // With room again, the next save writes the deletion and the new change.
        zmtest::FailWrites(false);
        TGrupoRec g = NewGrupoRec();
        g.Titulo = QStringLiteral("tras %1").arg(QString::fromLatin1(c.name));
        g.IdPadre = root;
        ASSERT_TRUE(db.InsertGrupo(g, err)) << s(err);
        EXPECT_FALSE(db.HasUnsavedChanges());
        EXPECT_EQ(fileDump(path()), dump(db.Conn()));
        EXPECT_EQ(dump(db.Conn()).size(), deleted.size() + 1);
        TGrupoRec gone;
        EXPECT_FALSE(db.GetGrupo(doomed.Id, gone, err));
    }

    // Two bulk scopes that keep their completed items both fail: memory keeps both, and a failed
    // operation after them keeps both too.
    const QStringList saved = fileDump(path());
    zmtest::FailWrites(true);
    for (const char* prefix : {"primera", "segunda"}) {
        TVaultBulkScope bulk(db);
        TGrupoRec g = NewGrupoRec();
        g.Titulo = QString::fromLatin1(prefix);
        g.IdPadre = g2.Id;
        ASSERT_TRUE(db.InsertGrupo(g, err)) << s(err);
        EXPECT_FALSE(bulk.End(err));
    }
    const QStringList both = dump(db.Conn());
    EXPECT_EQ(both.size(), saved.size() + 2);
    TClaveRec r = k1;
    r.Titulo = "otra vez";
    EXPECT_FALSE(db.UpdateClave(r, err));
    EXPECT_EQ(dump(db.Conn()), both);
    zmtest::FailWrites(false);
    ASSERT_TRUE(db.SaveVault(err)) << s(err);
    EXPECT_EQ(fileDump(path()), both);
}

// A failed write whose read-back fails too (a share that drops between the two): memory cannot be
// brought back, so the vault closes; the file keeps its last saved state and never gets the change.
TEST_F(FailedSave, WhenTheFileCannotBeReadBackTheVaultClosesAndKeepsItsLastSavedState) {
    const QString away = dir.filePath(QStringLiteral("fuera.zandordb"));
    for (bool earlierFailure : {false, true}) {
        SCOPED_TRACE(earlierFailure ? "memory ahead of the file" : "memory as the file");
        if (!db.IsOpen()) ASSERT_TRUE(db.OpenVault(path(), kPw, err)) << s(err);
        const QStringList saved = fileDump(path());
        if (earlierFailure) {
            // Memory ahead of the file: the copy kept of it brings memory back without the file, and
            // the vault stays open.
            zmtest::FailWrites(true);
            TVaultBulkScope bulk(db);
            TGrupoRec g = NewGrupoRec();
            g.Titulo = "pendiente";
            g.IdPadre = root;
            ASSERT_TRUE(db.InsertGrupo(g, err)) << s(err);
            EXPECT_FALSE(bulk.End(err));
            zmtest::FailWrites(false);
            ASSERT_TRUE(db.HasUnsavedChanges());
        }
        zm_testhooks::SetAtomicWriteFailHook([&](const QString& target) {
            QFile::rename(target, away); // the file is gone when memory wants to read it again
            return true;
        });
        TClaveRec r = NewClaveRec();
        r.GrupoId = g2.Id;
        r.Titulo = "nunca guardada";
        EXPECT_FALSE(db.InsertClave(r, err));
        zmtest::FailWrites(false);
        if (!earlierFailure) {
            EXPECT_FALSE(db.IsOpen());
            EXPECT_TRUE(err.endsWith(VaultClosedAfterFailedWriteMessage())) << s(err);
        }
        ASSERT_TRUE(QFile::rename(away, path()));
        EXPECT_EQ(fileDump(path()), saved);
        // A later save (had the vault stayed open) must not write the failed change either.
        if (db.IsOpen()) ASSERT_TRUE(db.SaveVault(err)) << s(err);
        db.CloseVault();
        ASSERT_TRUE(db.OpenVault(path(), kPw, err)) << s(err);
        TSqlQuery q(db.Conn(), QStringLiteral("SELECT count(*) FROM claves WHERE titulo='nunca guardada'"));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.int64(0), 0);
    }
}

#if defined(Q_OS_UNIX)
TEST_F(FailedSave, WriteFailureGivesTheSystemsReason) {
    // The vault file is some 50 kB: a 4 kB limit stops the write part-way, where Qt itself reports no
    // reason ("Unknown error").
    const QStringList before = fileDump(path());
    TClaveRec r = NewClaveRec();
    r.GrupoId = g2.Id;
    r.Titulo = "no cabe";
    bool ok = true;
    {
        zmtest::ScopedFileSizeLimit limit(4096);
        ASSERT_TRUE(limit.ok());
        ok = db.InsertClave(r, err);
    }
    EXPECT_FALSE(ok);
    EXPECT_TRUE(err.endsWith(qt_error_string(EFBIG))) << s(err);
    EXPECT_FALSE(err.contains(QStringLiteral("Unknown error"))) << s(err);
    EXPECT_EQ(r.Id, 0);
    EXPECT_EQ(fileDump(path()), before);
    ASSERT_TRUE(db.InsertClave(r, err)) << s(err); // with room again the same entry saves
}

// What Qt reports for a file that will not open or read (the system's reason, as it comes).
QString qtReason(const QString& fileName, bool read) {
    QFile f(fileName);
    if (f.open(QIODevice::ReadOnly | QIODevice::Unbuffered) && read) f.read(C_CONTAINER_HEADER_LEN);
    return f.errorString();
}

// A failed file operation reaches the administrator as one sentence of the interface language, with
// the path and the system's reason as they come, whichever message carries it.
TEST_F(FailedSave, FileErrorsReachTheCallerInTheInterfaceLanguage) {
    struct Failure {
        const char* name;
        const char* sentence; // the source text of the catalogue entry
        // Runs the operation with its file failing; gives the caller's message, the path and the reason.
        std::function<QString(FailedSave&, QString& path, QString& reason)> run;
    };
    const Failure failures[] = {
        {"vault write, changes kept", "No se puede escribir el fichero %1: %2",
         [](FailedSave& f, QString& path, QString& reason) {
             path = f.path();
             reason = qt_error_string(EFBIG);
             TGrupoRec g = NewGrupoRec();
             g.Titulo = "borrada sin sitio";
             g.IdPadre = f.root;
             EXPECT_TRUE(f.db.InsertGrupo(g, f.err)) << s(f.err);
             QString msg;
             {
                 zmtest::ScopedFileSizeLimit limit(4096);
                 EXPECT_FALSE(f.db.DeleteGrupoWithContents(g.Id, msg));
             }
             EXPECT_TRUE(f.db.SaveVault(f.err)) << s(f.err);
             return msg;
         }},
        {"emission into a missing folder", "No se puede crear el fichero %1: %2",
         [](FailedSave& f, QString& path, QString& reason) {
             path = f.dir.filePath(QStringLiteral("falta/d.zandor"));
             reason = qt_error_string(ENOENT);
             QString msg;
             EXPECT_FALSE(f.db.ExportDeployToFile(path, 24, msg));
             return msg;
         }},
        {"emission that cannot replace its target", "No se puede guardar el fichero %1: %2",
         [](FailedSave& f, QString& path, QString& reason) {
             path = f.dir.filePath(QStringLiteral("d.zandor"));
             reason = qt_error_string(EISDIR);
             QString msg;
             // A folder takes the target's name between the write and the rename.
             zm_testhooks::SetAtomicWriteFailHook([path](const QString& target) {
                 if (target == path) QDir().mkdir(path);
                 return false;
             });
             EXPECT_FALSE(f.db.ExportDeployToFile(path, 24, msg));
             zm_testhooks::SetAtomicWriteFailHook({});
             EXPECT_TRUE(QDir().rmdir(path));
             return msg;
         }},
        {"opening a vault that is no file", "No se puede abrir el fichero %1: %2",
         [](FailedSave& f, QString& path, QString& reason) {
             path = f.dir.filePath(QStringLiteral("carpeta.zandordb"));
             EXPECT_TRUE(QDir().mkpath(path));
             reason = qtReason(path, false);
             TVaultDB other;
             QString msg;
             EXPECT_FALSE(other.OpenVault(path, kPw, msg));
             return msg;
         }},
#if defined(Q_OS_LINUX)
        {"vault file that fails to read", "No se puede leer el fichero %1: %2",
         [](FailedSave& f, QString& path, QString& reason) {
             // Reading the start of this process's memory fails with an I/O error, as a bad disk does.
             const QString unreadable = QStringLiteral("/proc/self/mem");
             path = f.path();
             reason = qtReason(unreadable, true);
             const QString kept = f.dir.filePath(QStringLiteral("apartado.zandordb"));
             EXPECT_TRUE(QFile::rename(path, kept));
             EXPECT_TRUE(QFile::link(unreadable, path));
             TGrupoRec g = NewGrupoRec();
             g.Titulo = "sin leer";
             g.IdPadre = f.root;
             QString msg;
             EXPECT_FALSE(f.db.InsertGrupo(g, msg));
             EXPECT_TRUE(QFile::remove(path));
             EXPECT_TRUE(QFile::rename(kept, path));
             return msg;
         }},
#endif
    };
    QString qr;
    ASSERT_TRUE(db.ConfigurePairing("123456", 60, qr, err)) << s(err); // emission needs a paired device
    for (const char* lang : {"en", "de", "fr"}) {
        SCOPED_TRACE(lang);
        TScopedTestLanguage active(QString::fromLatin1(lang));
        ASSERT_TRUE(active.Active);
        for (const Failure& c : failures) {
            SCOPED_TRACE(c.name);
            QString path, reason;
            const QString msg = c.run(*this, path, reason);
            const QString sentence = TranslateTR(QString::fromUtf8(c.sentence));
            EXPECT_NE(sentence, QString::fromUtf8(c.sentence));
            EXPECT_TRUE(msg.contains(sentence.arg(path, reason))) << s(msg);
            EXPECT_FALSE(msg.contains(QStringLiteral("No se puede"))) << s(msg);
            EXPECT_FALSE(msg.contains(QStringLiteral("fichero"))) << s(msg);
            ASSERT_TRUE(db.IsOpen());
        }
    }
}
#endif

} // namespace
