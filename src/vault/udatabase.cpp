// The vault object: create, open, save, close, change password, and the operation frame.
#include "vault/udatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <cstring>
#include <map>
#include <new>
#include <sqlite3.h>
#include <string>

#include "base/ovlang.h"
#include "vault/ucrypto.h"
#include "vault/udatabase_internal.h"

TVaultDB Vault;

namespace {
using namespace vaultdb;

// "SAVEPOINT zmop2", "RELEASE zmop2"...: the statements of the operation frame, made once per depth.
const QString& opSavepointSql(const char* verb, int depth) {
    thread_local std::map<std::pair<std::string, int>, QString> made;
    QString& sql = made[{verb, depth}];
    if (sql.isEmpty()) sql = QLatin1String(verb) + QStringLiteral("zmop") + QString::number(depth);
    return sql;
}

void wipeString(QString& s) {
    if (!s.isEmpty() && s.isDetached()) s.fill(QChar(0));
    s.clear();
}

} // namespace

QString VaultChangedOnDiskMessage() {
    return QStringLiteral("Otro programa ha guardado cambios en el fichero de la base de datos desde que se "
                          "abrió. Para no sobrescribirlos, este cambio no se ha guardado. Cierre la base de "
                          "datos y vuelva a abrirla.");
}

QString VaultChangedOnDiskImportMessage() {
    return QStringLiteral(
        "Otro programa ha guardado cambios en el fichero de la base de datos desde que se "
        "abrió. Para no sobrescribirlos, la importación no se ha guardado: no se ha añadido "
        "ni cambiado nada. Cierre la base de datos y vuelva a abrirla.");
}

QString VaultClosedAfterFailedWriteMessage() {
    return QStringLiteral(
        "No se pudo volver a leer el fichero de la base de datos para deshacer el cambio, así "
        "que la base de datos se ha cerrado. El fichero conserva lo último que se guardó; "
        "vuelva a abrirla para seguir trabajando.");
}

QString VaultKeptChangesMessage() {
    return QStringLiteral("Los cambios se conservan en el programa y se escribirán en el fichero con el próximo "
                          "guardado que salga bien; al cerrar la base de datos también se intentará "
                          "guardarlos.");
}

QString VaultChangedOnDiskClosedMessage() {
    return QStringLiteral(
        "Otro programa ha guardado cambios en el fichero de la base de datos desde que se abrió. Para no "
        "sobrescribirlos, no se ha guardado este cambio ni los cambios anteriores que estaban pendientes "
        "de guardar. La base de datos se ha cerrado; vuelva a abrirla para seguir trabajando.");
}

QString VaultPendingChangedOnDiskClosedMessage() {
    return QStringLiteral(
        "Otro programa ha guardado cambios en el fichero de la base de datos desde que se abrió. Para no "
        "sobrescribirlos, los cambios que estaban pendientes de guardar no se pueden guardar y se han "
        "perdido. La base de datos se ha cerrado; vuelva a abrirla para seguir trabajando.");
}

namespace {
// A refusal that closed the vault with nothing pending before it (memory could not be put back).
QString changeRefusedClosedMessage() {
    return QStringLiteral(
        "Otro programa ha guardado cambios en el fichero de la base de datos desde que se abrió. Para no "
        "sobrescribirlos, este cambio no se ha guardado. La base de datos se ha cerrado; vuelva a abrirla "
        "para seguir trabajando.");
}
} // namespace

QString VaultChangedOnDiskDeployMessage() {
    return QStringLiteral(
        "Otro programa ha guardado cambios en el fichero de la base de datos desde que se "
        "abrió. No se ha emitido el despliegue. Cierre la base de datos y vuelva a abrirla.");
}

QString OutOfMemoryMessage() {
    return QStringLiteral("No hay memoria suficiente para completar la operación.");
}

QString VaultExceptionText(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e)) return OutOfMemoryMessage();
    if (const auto* sql = dynamic_cast<const ESqlError*>(&e); sql && (sql->code() & 0xff) == SQLITE_NOMEM)
        return OutOfMemoryMessage();
    const QString s = QString::fromUtf8(e.what());
    return s.isEmpty() ? QStringLiteral("Error desconocido.") : s;
}

QString VaultHeldElsewhereMessage() {
    return QStringLiteral("Esta base de datos ya está abierta en otra instancia de Zandor Manager. Puede "
                          "trabajar con ella, pero cuando una de las dos guarde un cambio, la otra no podrá "
                          "guardar hasta que vuelva a abrir la base de datos.");
}

TVaultDB::TVaultDB() {
    // What the key-entry writers read from the device row stays valid while the row does not change.
    FConn.watchTable(QStringLiteral("dispositivo"));
}

TVaultDB::~TVaultDB() {
    FOnBusyPulse = nullptr;
    CloseVault();
}

void TVaultDB::BusyPulse() {
    if (!FOnBusyPulse) return;
    try {
        FOnBusyPulse();
    } catch (...) {
        // A pulse only keeps windows painting; its failure must not break a save.
    }
}

qint64 TVaultDB::NowMs() {
    return NowUnixMs();
}

void TVaultDB::WipeWorkFile() {
    if (!FWorkPath.isEmpty() && QFileInfo::exists(FWorkPath)) QFile::remove(FWorkPath);
    FWorkPath.clear();
}

void TVaultDB::forgetPassword() {
    wipeString(FPassword);
}

void TVaultDB::takeLock() {
    m_lock.reset();
    m_heldElsewhere = false;
    const QFileInfo info(FVaultPath);
    auto lock = std::make_unique<QLockFile>(
        info.absoluteDir().filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".lock")));
    // Stale only when its program is gone: a vault may stay open for days.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        m_lock = std::move(lock);
        return;
    }
    // A folder where no lock can be made (read-only, no rights) tells nothing about other instances.
    m_heldElsewhere = lock->error() == QLockFile::LockFailedError;
}

// ---------------------------------------------------------------------------------------------------
// Lifecycle

bool TVaultDB::CreateVault(const QString& vaultPath, const QString& password, const QString& uuid,
                           QString& err) {
    err.clear();
    QString id = uuid.trimmed();
    if (id.isEmpty()) id = NewStandardUuid();
    if (password.toUtf8().size() < C_MIN_PASS_LEN) {
        err = FormatTR(QStringLiteral("La clave debe tener al menos %d caracteres."), C_MIN_PASS_LEN);
        return false;
    }
    const QFileInfo info(vaultPath);
    if (info.exists() || info.isSymLink()) {
        err = QStringLiteral("El fichero ya existe.");
        return false;
    }
    const QString folder = info.path();
    if (!folder.isEmpty() && !QDir(folder).exists()) {
        err = QStringLiteral("La carpeta destino no existe.");
        return false;
    }
    CloseVault();
    try {
        FConn.openMemory();
        FConn.begin();
        m_opening = true;
        if (!runSchemaSteps(err)) return false;
        {
            TSqlQuery q(FConn,
                        QStringLiteral("INSERT INTO dispositivo (uuid, nombre, usuario, notas, created_at, "
                                       "updated_at, permite_edicion, permite_backup, permite_anadir_claves) "
                                       "VALUES (:u, '', '', '', :c, :c, 1, 1, 1)"));
            q.bindText(QStringLiteral(":u"), id);
            q.bindInt64(QStringLiteral(":c"), TimestampMsToDb(NowUnixMs()));
            q.exec();
        }
        FConn.commit();
        TPlainBuffer image = FConn.serializeToBuffer();
        FConn.close();
        if (!EncryptBufferToFile(vaultPath, image, password, QString::fromLatin1(C_VAULT_MAGIC), nullptr,
                                 &m_fileFacts)) {
            CloseVault();
            err = QStringLiteral("No se pudo crear la base de datos cifrada.");
            return false;
        }
        image.Reset();
        ++m_writeCount;
        // Read the new file back, so that what stays open is what the file holds.
        bool reread = false;
        try {
            TPlainBuffer back;
            reread = DecryptFileToBuffer(vaultPath, password, back, nullptr, nullptr, &m_fileFacts, true);
            if (reread) FConn.openImage(std::move(back));
        } catch (...) {
            reread = false;
        }
        if (!reread) {
            CloseVault();
            err = QStringLiteral("Base de datos creada pero no se pudo reabrir.");
            return false;
        }
        FConn.begin();
        if (!runSchemaSteps(err)) return false;
        FVaultPath = vaultPath;
        FWorkPath.clear();
        FPassword = password;
        FOpen = true;
        m_opening = false;
        takeLock();
        return true;
    } catch (const std::exception& e) {
        err = VaultExceptionText(e);
        CloseVault();
        return false;
    }
}

bool TVaultDB::runSchemaSteps(QString& err) {
    EnsureSchema();
    QString e;
    if (EnsureCompatible(e)) return true;
    CloseVault();
    err = e;
    return false;
}

bool TVaultDB::OpenVault(const QString& vaultPath, const QString& password, QString& err) {
    err.clear();
    if (vaultPath.isEmpty() || !QFileInfo::exists(vaultPath)) {
        err = QStringLiteral("El fichero no existe.");
        return false;
    }
    CloseVault();
    try {
        TPlainBuffer plain;
        TContainerFacts facts;
        if (!DecryptFileToBuffer(vaultPath, password, plain, nullptr, nullptr, &facts, true)) {
            err = QStringLiteral("Clave incorrecta o fichero no válido.");
            return false;
        }
        try {
            // The decrypted buffer becomes the database itself.
            FConn.openImage(std::move(plain));
        } catch (const ESqlError&) {
            // Authentic container that does not hold a database: as foreign as a damaged file.
            CloseVault();
            err = QStringLiteral("Clave incorrecta o fichero no válido.");
            return false;
        }
        FConn.begin();
        FVaultPath = vaultPath;
        FWorkPath.clear();
        FPassword = password;
        FOpen = true;
        m_fileFacts = facts;
        m_opening = true;
        if (!runSchemaSteps(err)) return false;
        m_opening = false;
        // Everything succeeded: write the (possibly upgraded) vault once, with a fresh salt and nonce.
        QString e;
        if (!SaveVault(e)) {
            CloseVault();
            err = e;
            return false;
        }
        takeLock();
        return true;
    } catch (const std::exception& e) {
        err = VaultExceptionText(e);
        CloseVault();
        return false;
    }
}

bool TVaultDB::fileChangedElsewhere() {
    if (m_fileFacts.Header.isEmpty()) return false; // nothing read or written yet
    QByteArray header;
    // A vault file that is gone holds nothing to lose.
    if (!ReadContainerHeader(FVaultPath, header)) return false;
    // Every write draws a new salt and nonce: the same header is the file this program knows.
    if (header == m_fileFacts.Header) return false;
    // Rewritten: by a program that only opened it (same database), or with other content. Times and
    // sizes cannot tell; the content can. A file that does not open under this password changed.
    QByteArray digest;
    if (!ContainerFileDigest(FVaultPath, FPassword, digest)) return true;
    return digest != m_fileFacts.PlainDigest;
}

bool TVaultDB::reloadFromFile() {
    TPlainBuffer plain;
    TContainerFacts facts;
    if (!DecryptFileToBuffer(FVaultPath, FPassword, plain, nullptr, nullptr, &facts, true)) return false;
    if (facts.PlainDigest != m_fileFacts.PlainDigest) return false;
    FConn.openImage(std::move(plain));
    m_fileFacts = facts;
    return true;
}

void TVaultDB::beginAgain() {
    try {
        if (FConn.isOpen() && !FConn.inTransaction()) FConn.begin();
    } catch (...) {
    }
}

bool TVaultDB::writeVaultFile(const QString& password, TWriteMode mode, QString& err) {
    m_lastWriteRefused = false;
    // Another program saved other content since this one read or wrote the file: writing now would
    // replace its change without a trace, and no later write can succeed either.
    bool changedElsewhere = false;
    try {
        changedElsewhere = fileChangedElsewhere();
    } catch (const std::exception& e) {
        err = VaultExceptionText(e);
        return writeFailed(mode, err);
    }
    if (changedElsewhere) {
        err = VaultChangedOnDiskMessage();
        m_lastWriteRefused = true;
        dropUnsavedAfterRefusal(mode, err);
        return false;
    }
    size_t size = 0;
    const bool inPlace = FConn.committedImage(size) != nullptr;
    TPlainBuffer image;
    try {
        if (inPlace) {
            // SQLite keeps this database in one buffer, which holds committed pages only: commit, then
            // encrypt straight from that buffer. A failed write then goes back to a known state.
            if (FConn.inTransaction()) FConn.commit();
        } else {
            // The image is taken with the transaction (and any operation's savepoint) still open; the
            // changes are committed only once the file holds them, so a failed write leaves them to be
            // rolled back.
            image = FConn.serializeToBuffer();
        }
    } catch (const std::exception& e) {
        err = VaultExceptionText(e);
        return writeFailed(mode, err);
    }
    bool ok = false;
    TContainerFacts written;
    try {
        BusyPulse();
        const QString magic = QString::fromLatin1(C_VAULT_MAGIC);
        if (inPlace) {
            const uint8_t* data = FConn.committedImage(size);
            ok = data && EncryptMemoryToFile(FVaultPath, data, size, password, magic, &written);
        } else {
            // Encrypted in place: the one copy of the plaintext becomes the ciphertext that is written.
            ok = EncryptBufferToFile(FVaultPath, image, password, magic, nullptr, &written);
        }
        if (!ok) err = QStringLiteral("No se pudo cifrar la base de datos.");
    } catch (const std::exception& e) {
        err = VaultExceptionText(e);
        ok = false;
    }
    image.Reset();
    if (!ok) return writeFailed(mode, err);
    ++m_writeCount;
    m_fileFacts = written;
    m_ahead = false;
    m_aheadImage.Reset();
    // The file holds this state now: make it the committed one (this also ends open savepoints).
    try {
        if (FConn.inTransaction()) FConn.commit();
    } catch (...) {
        // The changes are still in memory and in the file; the next save commits them.
    }
    beginAgain();
    return true;
}

bool TVaultDB::writeFailed(TWriteMode mode, QString& err) {
    const bool undoOnFailure = mode == wmUndoOnFailure;
    size_t size = 0;
    const bool inPlace = FConn.isOpen() && FConn.committedImage(size) != nullptr;
    if (!inPlace) {
        // Nothing was committed: an operation's savepoint takes its changes back, kept changes wait in
        // the transaction for the next save.
        if (!undoOnFailure) m_ahead = true;
        beginAgain();
        return false;
    }
    if (undoOnFailure) {
        // Still in the transaction (the write failed before its commit): the operation's savepoint takes
        // it back. Committed: memory goes back to what it held before the operation.
        if (!FConn.inTransaction()) restoreBeforeFailure(err);
        beginAgain();
        return false;
    }
    try {
        if (FConn.inTransaction()) FConn.commit();
    } catch (...) {
    }
    noteKeptChanges();
    beginAgain();
    return false;
}

void TVaultDB::restoreBeforeFailure(QString& err) {
    bool ok = false;
    try {
        if (!m_ahead) {
            ok = reloadFromFile();
        } else if (!m_aheadImage.empty()) {
            const size_t n = m_aheadImage.size();
            TPlainBuffer copy = TPlainBuffer::AllocateForSqlite(n, n + n / 8 + (size_t(1) << 20));
            if (!copy.empty()) {
                std::memcpy(copy.data(), m_aheadImage.data(), n);
                FConn.openImage(std::move(copy));
                ok = true;
            }
        }
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        closeAfterFailure(err, VaultClosedAfterFailedWriteMessage());
        return;
    }
    ++m_memoryGeneration;
}

void TVaultDB::noteKeptChanges() {
    size_t size = 0;
    const uint8_t* data = FConn.isOpen() ? FConn.committedImage(size) : nullptr;
    if (!data) return;
    const QByteArray digest =
        Sha256Bytes(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    m_aheadImage.Reset();
    m_ahead = digest != m_fileFacts.PlainDigest;
    if (!m_ahead) return;
    // Without this copy a later failure could not come back to these changes: it then closes the
    // vault rather than lose them silently.
    try {
        m_aheadImage = FConn.serializeToBuffer();
    } catch (...) {
        m_aheadImage.Reset();
    }
}

void TVaultDB::dropUnsavedAfterRefusal(TWriteMode mode, QString& err) {
    // One message says it all: the vault was closed, and which changes were not saved.
    const bool pending = m_ahead;
    const auto closeRefused = [&] {
        CloseVault();
        err = !pending                 ? changeRefusedClosedMessage()
              : mode == wmPendingOnly ? VaultPendingChangedOnDiskClosedMessage()
                                      : VaultChangedOnDiskClosedMessage();
    };
    if (pending) {
        // The changes kept from an earlier failed write can never reach the file now, and the file no
        // longer holds what they were made on: there is no state to go back to but the file's.
        closeRefused();
        return;
    }
    // Everything since the last write is still in the transaction.
    try {
        if (FConn.inTransaction()) FConn.rollback();
    } catch (...) {
        closeRefused();
        return;
    }
    ++m_memoryGeneration;
    beginAgain();
}

bool TVaultDB::saveBeforeEmitting(QString& err) {
    err.clear();
    if (!FOpen) {
        err = NotOpenMessage();
        return false;
    }
    if (m_ahead) {
        QString e;
        if (saveNow(e, wmPendingOnly)) return true;
        err = FormatTR(QStringLiteral("No se ha emitido el despliegue porque los cambios pendientes no se "
                                      "pudieron guardar: %s"),
                       TranslateTR(e));
        return false;
    }
    try {
        if (fileChangedElsewhere()) {
            err = VaultChangedOnDiskDeployMessage();
            return false;
        }
    } catch (const std::exception& e) {
        err = VaultExceptionText(e);
        return false;
    }
    return true;
}

void TVaultDB::closeAfterFailure(QString& err, const QString& why) {
    CloseVault();
    err = JoinLinesTR(err, why);
}

bool TVaultDB::saveNow(QString& err, TWriteMode mode, const QString* newPassword) {
    BusyPulse();
    const bool ok = writeVaultFile(newPassword ? *newPassword : FPassword, mode, err);
    if (ok) BusyPulse();
    return ok;
}

bool TVaultDB::SaveVault(QString& err) {
    err.clear();
    if (!FOpen) {
        err = NotOpenMessage();
        return false;
    }
    // Inside an operation or a bulk scope the write happens once, at their end.
    if (m_opDepth > 0) return true;
    if (m_bulkDepth > 0) {
        m_bulkDirty = true;
        return true;
    }
    if (m_opening) return true;
    return saveNow(err, wmPendingOnly);
}

void TVaultDB::CloseVault() {
    if (FConn.isOpen()) {
        try {
            if (FConn.inTransaction()) FConn.commit();
        } catch (...) {
        }
        FConn.close();
    }
    WipeWorkFile();
    forgetPassword();
    m_lock.reset(); // unlocks and removes the lock file
    m_heldElsewhere = false;
    m_fileFacts = TContainerFacts();
    FVaultPath.clear();
    FOpen = false;
    FDbVersion = 0;
    m_opening = false;
    m_opDepth = 0;
    m_bulkDirty = false;
    m_ahead = false;
    m_aheadImage.Reset();
    ++m_memoryGeneration;
}

void TVaultDB::CloseVaultAfterLastSave() {
    if (FOpen && m_ahead && m_opDepth == 0 && m_bulkDepth == 0 && !m_opening) {
        QString err;
        saveNow(err, wmPendingOnly);
    }
    CloseVault();
}

bool TVaultDB::ChangePassword(const QString& newPassword, QString& err) {
    err.clear();
    if (!FOpen) {
        err = NotOpenMessage();
        return false;
    }
    if (newPassword.toUtf8().size() < C_MIN_PASS_LEN) {
        err = FormatTR(QStringLiteral("La clave debe tener al menos %d caracteres."), C_MIN_PASS_LEN);
        return false;
    }
    if (m_opDepth > 0 || m_bulkDepth > 0) {
        err = QStringLiteral("No se puede cambiar la clave durante otra operación.");
        return false;
    }
    if (m_opening) {
        FPassword = newPassword;
        return true;
    }
    // The check before the write reads the file under the password it has now; the write uses the
    // new one, which replaces the old only once the file holds it.
    if (!saveNow(err, wmKeepOnFailure, &newPassword)) return false;
    wipeString(FPassword);
    FPassword = newPassword;
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Operation frame

void TVaultDB::CommitWork() {
    if (m_opDepth > 0 || m_bulkDepth > 0 || !FConn.isOpen()) return;
    if (FConn.inTransaction()) FConn.commit();
    FConn.begin();
}

bool TVaultDB::opBegin(QString& err) {
    if (!FOpen) {
        err = NotOpenMessage();
        return false;
    }
    try {
        if (!FConn.inTransaction()) FConn.begin();
        FConn.run(opSavepointSql("SAVEPOINT ", m_opDepth + 1));
    } catch (const std::exception& e) {
        err = VaultExceptionText(e);
        return false;
    }
    ++m_opDepth;
    return true;
}

bool TVaultDB::opEnd(bool ok, QString& err) {
    const int depth = m_opDepth;
    if (m_opDepth > 0) --m_opDepth;
    if (!FConn.isOpen() || !FOpen) {
        // The body closed the vault (it must not): nothing left to keep or roll back.
        if (ok) err.clear();
        return ok;
    }
    // The outermost operation outside a bulk scope writes the file while its savepoint still holds
    // its changes: a failed write rolls them back, so memory stays what the file holds.
    const bool writeNow = m_opDepth == 0 && m_bulkDepth == 0 && !m_opening;
    if (ok && writeNow) {
        err.clear();
        if (saveNow(err, wmUndoOnFailure)) return true; // committed, savepoint ended
        ok = false;
    } else if (ok) {
        try {
            FConn.run(opSavepointSql("RELEASE ", depth));
        } catch (const std::exception& e) {
            err = VaultExceptionText(e);
            ok = false;
        }
    }
    if (!ok) {
        if (err.isEmpty()) err = QStringLiteral("Error desconocido.");
        try {
            FConn.run(opSavepointSql("ROLLBACK TO ", depth));
        } catch (...) {
        }
        try {
            FConn.run(opSavepointSql("RELEASE ", depth));
        } catch (...) {
        }
        return false;
    }
    err.clear();
    if (m_opDepth > 0) return true;
    return SaveVault(err); // inside a bulk scope: only marks the scope's write as due
}

// ---------------------------------------------------------------------------------------------------
// Bulk scope

void TVaultDB::bulkBegin(bool allOrNothing, int& savepointId, bool& dirtyBefore) {
    savepointId = 0;
    dirtyBefore = m_bulkDirty;
    if (allOrNothing && FOpen && FConn.isOpen()) {
        try {
            if (!FConn.inTransaction()) FConn.begin();
            savepointId = ++m_bulkSeq;
            FConn.exec(QStringLiteral("SAVEPOINT zmbulk%1").arg(savepointId));
        } catch (...) {
            savepointId = 0;
        }
    }
    ++m_bulkDepth;
}

bool TVaultDB::bulkEnd(bool rollback, int savepointId, bool dirtyBefore, QString& err) {
    err.clear();
    if (m_bulkDepth > 0) --m_bulkDepth;
    const bool hasSavepoint = savepointId > 0 && FOpen && FConn.isOpen();
    const QString sp = QStringLiteral("zmbulk%1").arg(savepointId);
    auto dropSavepoint = [&](bool rollBackFirst) {
        bool rolledBack = false;
        try {
            if (rollBackFirst) {
                FConn.exec(QStringLiteral("ROLLBACK TO ") + sp);
                rolledBack = true;
            }
        } catch (...) {
        }
        try {
            FConn.exec(QStringLiteral("RELEASE ") + sp);
        } catch (...) {
        }
        return rolledBack;
    };
    bool holding = hasSavepoint; // the savepoint is still open
    if (hasSavepoint && rollback) {
        // Everything this scope changed is gone again: only what the enclosing scopes changed before
        // it still needs a write.
        if (dropSavepoint(true)) m_bulkDirty = dirtyBefore;
        holding = false;
    }
    const bool writeNow = m_bulkDepth == 0 && FOpen && m_bulkDirty && m_opDepth == 0 && !m_opening;
    if (!writeNow) {
        if (holding) dropSavepoint(false);
        if (m_bulkDepth > 0 || !FOpen) return true;
        const bool dirty = m_bulkDirty;
        m_bulkDirty = false;
        return dirty ? SaveVault(err) : true; // inside an operation: its end writes
    }
    m_bulkDirty = false;
    // A failed write takes an all-or-nothing scope back; one that keeps completed items keeps them.
    if (saveNow(err, holding ? wmUndoOnFailure : wmKeepOnFailure)) return true; // committed, savepoint ended
    // The write failed. An all-or-nothing scope goes back to where it started, as the file does; a
    // scope that keeps completed items keeps them in memory, and the next save writes them: the
    // message says so, as the window shows them done.
    if (holding) dropSavepoint(true);
    if (!holding && FOpen && m_ahead) err = JoinLinesTR(err, VaultKeptChangesMessage());
    return false;
}

TVaultBulkScope::TVaultBulkScope(TVaultDB& db, bool allOrNothing) : m_db(db), m_allOrNothing(allOrNothing) {
    m_db.bulkBegin(allOrNothing, m_savepoint, m_dirtyBefore);
    m_active = true;
}

TVaultBulkScope::~TVaultBulkScope() {
    if (!m_active) return;
    QString err;
    End(err);
}

bool TVaultBulkScope::End(QString& err) {
    err.clear();
    if (!m_active) return true;
    m_active = false;
    return m_db.bulkEnd(m_allOrNothing && m_failed, m_savepoint, m_dirtyBefore, err);
}

// ---------------------------------------------------------------------------------------------------
// Device row and root group

bool TVaultDB::LoadDispositivo(TDispositivoRec& rec, QString& err) {
    rec = TDispositivoRec();
    err.clear();
    if (!FOpen) {
        err = NotOpenMessage();
        return false;
    }
    try {
        return readDispositivo(rec, err);
    } catch (const std::exception& e) {
        rec = TDispositivoRec();
        err = VaultExceptionText(e);
        return false;
    }
}

bool TVaultDB::readDispositivo(TDispositivoRec& rec, QString& err) {
    TSqlQuery q(FConn, QStringLiteral(
                           "SELECT uuid, nombre, usuario, notas, created_at, updated_at, permite_edicion, "
                           "permite_backup, permite_anadir_claves, pair_salt, link_secret, pair_confirmed, "
                           "pair_confirmed_at, mac_autorizadas, pair_notas FROM dispositivo LIMIT 1"));
    if (!q.next()) {
        err = QStringLiteral("Falta fila de dispositivo.");
        return false;
    }
    rec.Uuid = q.text(0);
    rec.Nombre = q.text(1);
    rec.Usuario = q.text(2);
    rec.Notas = q.text(3);
    rec.CreatedAt = ReadTimestampField(q.field(4));
    rec.UpdatedAt = ReadTimestampField(q.field(5));
    rec.PermiteEdicion = q.int64(6) != 0;
    rec.PermiteBackup = q.int64(7) != 0;
    rec.PermiteAnadirClaves = q.int64(8) != 0;
    rec.PairSalt = q.field(9).isNull() ? QByteArray() : q.blob(9);
    rec.LinkSecret = q.field(10).isNull() ? QByteArray() : q.blob(10);
    rec.PairConfirmed = q.int64(11) != 0;
    rec.PairConfirmedAt = ReadTimestampField(q.field(12));
    rec.MacAutorizadas = q.text(13);
    rec.PairNotas = q.text(14);
    return true;
}

bool TVaultDB::LoadMacAutorizadas(QString& whitelist, QString& err) {
    whitelist.clear();
    err.clear();
    if (FOpen && m_whitelistGeneration != 0 && m_whitelistGeneration == FConn.watchedTableGeneration()) {
        whitelist = m_whitelist;
        return true;
    }
    TDispositivoRec dev;
    if (!LoadDispositivo(dev, err)) return false;
    whitelist = dev.MacAutorizadas;
    m_whitelist = dev.MacAutorizadas;
    m_whitelistGeneration = FConn.watchedTableGeneration();
    return true;
}

bool TVaultDB::EnsureRootGrupo(qint64& rootId, QString& err) {
    rootId = 0;
    err.clear();
    try {
        {
            TSqlQuery q(FConn,
                        QStringLiteral("SELECT id FROM grupos WHERE id_padre IS NULL ORDER BY id LIMIT 1"));
            if (q.next()) {
                rootId = q.int64(0);
                return true;
            }
        }
        auto insertRoot = [&]() {
            TSqlQuery ins(FConn, QStringLiteral("INSERT INTO grupos (titulo, notas, id_padre, created_at) "
                                                "VALUES (:t, '', NULL, :ca)"));
            ins.bindText(QStringLiteral(":t"), QString::fromUtf8(C_ROOT_GROUP_TITLE));
            ins.bindInt64(QStringLiteral(":ca"), TimestampMsToDb(NowUnixMs()));
            ins.exec();
            rootId = FConn.lastInsertRowId();
        };
        if (FOpen && !m_opening) {
            // An open vault: a normal operation (rolled back on failure, saved on success).
            qint64 id = 0;
            const bool ok = RunOp(err, [&](QString&) {
                insertRoot();
                id = rootId;
                return true;
            });
            rootId = ok ? id : 0;
            return ok;
        }
        insertRoot();
        CommitWork();
        return true;
    } catch (const std::exception& e) {
        rootId = 0;
        err = VaultExceptionText(e);
        return false;
    }
}
