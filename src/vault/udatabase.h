#pragma once
// The open vault: one SQLite database held in memory only (deserialized from the decrypted
// container, serialized and re-encrypted on every save), its lifecycle, its schema and the frame that
// every vault operation runs in.
//
// How an operation is written (all writers follow this):
//
//     bool TVaultDB::DoSomething(..., QString& err) {
//         return RunOp(err, [&](QString& e) -> bool {
//             ... statements on Conn() ...; on a rule violation: e = "mensaje"; return false;
//             return true;
//         });
//     }
//
// RunOp checks that a vault is open ("No hay base de datos abierta."), opens a savepoint, runs the body
// and catches every exception (its text becomes the message). On failure it rolls back to the savepoint,
// so a failed operation leaves the vault exactly as it was. On success the outermost operation writes
// the vault file while its savepoint is still open and commits only after the write succeeded; when the
// write fails (disk full, read-only folder...) it rolls back to the savepoint too, so the operation
// fails as a whole and memory keeps matching the file. Inside a TVaultBulkScope the write is deferred
// to the end of the scope; nested RunOp calls share the outer write. A body never commits, begins or
// saves on its own.
//
// The working copy is the decrypted image itself, handed to SQLite as an in-memory database
// (sqlite3_deserialize); SQLite grows it in place and wipes it when the vault closes. Its buffer holds
// the last commit only, so a save commits first and encrypts straight from that buffer, piece by
// piece; when that write fails, an operation that must leave no trace reloads the database from the
// file (which still holds the state before it). Neither an open nor a save makes a full-size copy.
//
// What memory holds never silently parts from the file:
//  - A write that fails for a reason a later save can mend (disk full, a folder gone for a while) and
//    keeps its changes (the completed items of a bulk scope, SaveVault) leaves memory ahead of the
//    file (HasUnsavedChanges). A copy of memory as it then stands is kept, so that a later failed
//    operation goes back to it and not to the file: only that operation's own changes are undone, and
//    the next successful save writes the rest. The failed write's message says they were kept.
//    Closing never drops them silently: whoever closes the vault saves them first (SaveVault).
//  - A write refused because another program saved other content can never succeed in this session:
//    everything memory holds beyond what this object last read or wrote is undone (LastWriteRefused).
//  - When memory cannot be brought back to what it should hold (the file cannot be read again after a
//    failed write, or memory was ahead when the refusal came), the vault is closed; the file keeps its
//    last saved state and the one message says so, how to go on and which changes were not saved.
//  - Every time memory is replaced or rolled back as a whole, MemoryGeneration changes, so that a
//    window showing the vault knows it must read it again.
//  - A deployment is built only from what the file holds (ExportDeployToFile saves unsaved changes
//    first and refuses when that fails).
//
// Two programs on one vault: "changed on disk" means the database in the file changed. Every write
// draws a new salt and nonce, so a file whose header is the one this object last read or wrote is
// unchanged; a file with another header (rewritten by a program that only opened it, or with other
// content) is decrypted and its database compared by digest with the last one this object knew. A
// save never overwrites other content: the operation fails with "reopen the vault" and the other
// program's change stays. A file that was only touched, or rewritten with the same database, takes
// the save; file times and sizes decide nothing. While a vault is open, an advisory lock file beside it tells
// a second instance that opens the same vault (HeldByOtherInstance); the open itself is not refused.
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>

#include "vault/ucrypto.h"
#include "vault/udatabase_records.h"
#include "vault/usqlite.h"

class QLockFile;

inline constexpr int C_DBVERSION = 23;
inline constexpr int C_DBVERSIONMAX = 23;
inline constexpr int C_DBVERSIONMIN = 1;
inline constexpr const char* C_DBVERSION_LABEL = "1.0.0.23";
inline constexpr const char* C_ROOT_GROUP_TITLE = "Ra\xC3\xADz"; // "Raíz" in UTF-8
inline constexpr const char* C_VAULT_FILE_EXT = ".zandordb";
inline constexpr const char* C_VAULT_FILE_FILTER =
    "Base de datos Zandor Manager (*.zandordb;*.db;*.zandor)|*.zandordb;*.db;*.zandor|Todos (*.*)|*.*";

// Called during long work so that the GUI can keep painting. Must not throw.
using TVaultBusyPulse = std::function<void()>;

// Raised by EnsureSchema when the schema script or the root group cannot be set up; CreateVault and
// OpenVault catch it and report its text.
class EVaultError : public std::runtime_error {
public:
    explicit EVaultError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

class TVaultBulkScope;

class TVaultDB {
public:
    TVaultDB();
    ~TVaultDB();
    TVaultDB(const TVaultDB&) = delete;
    TVaultDB& operator=(const TVaultDB&) = delete;

    // ==== Lifecycle (udatabase.cpp) =================================================================
    bool CreateVault(const QString& vaultPath, const QString& password, const QString& uuid, QString& err);
    bool OpenVault(const QString& vaultPath, const QString& password, QString& err);
    // Writes memory to the file. With changes kept after a failed write (HasUnsavedChanges), a failed
    // save keeps them for the next try; a save refused because another program saved the file closes
    // the vault (they can never be saved now) and err says so.
    bool SaveVault(QString& err);
    // Closes at once: whatever memory holds beyond the file is dropped.
    void CloseVault();
    // Closes after one last save of the changes memory keeps beyond the file, for the ends where
    // nobody can be asked any more (a window gone without its close question, the program's end);
    // the vault closes whatever that save does. Inside an operation or a bulk scope nothing is saved.
    void CloseVaultAfterLastSave();
    bool ChangePassword(const QString& newPassword, QString& err);
    bool IsOpen() const { return FOpen; }
    QString VaultPath() const { return FVaultPath; }
    // The last open or create found the vault held open by another instance of the program (its lock
    // file belongs to a program that is still running). The start form then shows
    // VaultHeldElsewhereMessage(); saves stay guarded by the file check either way.
    bool HeldByOtherInstance() const { return m_heldElsewhere; }
    int DbVersion() const { return FDbVersion; }
    const TVaultBusyPulse& OnBusyPulse() const { return FOnBusyPulse; }
    void SetOnBusyPulse(TVaultBusyPulse pulse) { FOnBusyPulse = std::move(pulse); }
    void BusyPulse();
    static qint64 NowMs();
    // The decrypted database never reaches a file, so there is no work file to delete; kept so that
    // the lifecycle keeps its steps.
    void WipeWorkFile();
    bool TableExists(const QString& tableName);
    bool ColumnExists(const QString& tableName, const QString& columnName);
    // Runs the schema script and ensures the root group; throws EVaultError/ESqlError on failure.
    void EnsureSchema();
    bool LoadDispositivo(TDispositivoRec& rec, QString& err); // a database error is the message
    // The device record's whitelist as LoadDispositivo reads it, read again only after the device
    // row changed (the key-entry writers check every entry against it). Database errors throw.
    bool LoadMacAutorizadas(QString& whitelist, QString& err);
    bool EnsureRootGrupo(qint64& rootId, QString& err);

    // ==== Schema versions (udatabase_schema.cpp) ====================================================
    int ReadIdVersionDb();
    bool ApplyUpgradeTo(int target, QString& err);
    bool EnsureCompatible(QString& err);
    bool FillEmptyKeepassUuids(QString& err);
    bool FillEmptyAdjuntoUuids(QString& err);

    // ==== Operation frame (udatabase.cpp) ===========================================================
    // The connection of the open vault (for the operations' statements).
    TSqlConnection& Conn() { return FConn; }
    // body: bool(QString& err). See the top of this file.
    template <typename F> bool RunOp(QString& err, F&& body);
    // Commits the long transaction and starts a new one, unless an operation or a bulk scope is running
    // (then their end takes care of it).
    void CommitWork();
    bool InBulk() const { return m_bulkDepth > 0; }
    // Number of times the vault file was written since the program started (tests).
    int VaultFileWriteCount() const { return m_writeCount; }
    // Memory holds changes the vault file does not (a write that keeps its changes failed); the next
    // successful save writes them. Whoever closes the vault saves them first (SaveVault) and asks
    // what to do when that fails; CloseVaultAfterLastSave is for closes where nobody can be asked.
    bool HasUnsavedChanges() const { return m_ahead; }
    // The last write was refused because another program saved other content in the file.
    bool LastWriteRefused() const { return m_lastWriteRefused; }
    // Changes whenever memory is replaced or rolled back as a whole (after a failed write) and when the
    // vault closes: whoever shows the vault reads it again when this moved.
    quint64 MemoryGeneration() const { return m_memoryGeneration; }

    // ==== Key entries (udatabase_claves.cpp) ========================================================
    // Readers return entries completed with their attachments, scripts and sequences; list readers
    // empty the list first. Writers check the entry, write it with its child lists and a history
    // snapshot, and save; a refused or failed operation, also one whose file write failed, leaves
    // neither rows nor a changed record behind (the record gets its id and times only on success; inside
    // a bulk scope, success means the rows are written in memory and the file write is the scope's).
    bool LoadClaves(TClaveList& list, QString& err);
    // The rows of LoadClaves (same entries, same order) with only what the main window's tree shows.
    bool LoadClaveRows(TClaveRowList& list, QString& err);
    // The same rows for the given groups only, group after group in the order of LoadClaveRows.
    bool LoadClaveRowsOfGrupos(const QList<qint64>& grupoIds, TClaveRowList& list, QString& err);
    bool LoadClavesByGrupo(qint64 grupoId, TClaveList& list, QString& err);
    bool SearchClaves(const QString& query, TClaveList& list, QString& err);
    bool GetClave(qint64 id, TClaveRec& rec, QString& err);
    // Blank identifier or no match: false with an empty message.
    bool FindClaveByKeepassUuid(const QString& uuid, TClaveRec& rec, QString& err);
    // Every KeePass identifier the entries hold (blank ones left out), as stored.
    bool LoadClaveKeepassUuids(QSet<QString>& uuids, QString& err);
    bool InsertClave(TClaveRec& rec, QString& err);
    // Several new entries as one operation (one savepoint for all, which bulk work such as an import
    // needs): each is checked and written as InsertClave does; all are written or none. On failure
    // failedIndex (when given) is the entry whose check or write failed, -1 when the failure came after
    // them (the file write).
    bool InsertClaves(TClaveList& recs, QString& err, int* failedIndex = nullptr);
    bool UpdateClave(TClaveRec& rec, QString& err);
    bool DeleteClave(qint64 id, QString& err);
    // Child lists (neither commit nor save; used by the readers and writers above).
    bool LoadAdjuntosForClave(qint64 claveId, TAdjuntoArray& list, QString& err);
    bool LoadScriptsForClave(qint64 claveId, TScriptArray& list, QString& err);
    bool LoadSecuenciasForClave(qint64 claveId, TSecuenciaArray& list, QString& err);
    bool ReplaceAdjuntosForClave(qint64 claveId, const TAdjuntoArray& list, QString& err);
    bool ReplaceScriptsForClave(qint64 claveId, const TScriptArray& list, QString& err);
    bool ReplaceSecuenciasForClave(qint64 claveId, const TSecuenciaArray& list, QString& err);
    // Indexes on keepass_uuid of key entries and groups for the look-ups by identifier (made on the
    // first look-up of an open vault; a failure only costs speed).
    void EnsureKeepassUuidIndexes();

    // ==== Group tree (udatabase_grupos.cpp) =========================================================
    // Walks over parent links stop after 12 steps ("Jerarquía de grupos inválida (ciclo).").
    bool GetGrupo(qint64 id, TGrupoRec& rec, QString& err);
    bool LoadGruposChildren(qint64 parentId, TGrupoList& list, QString& err);
    bool LoadAllGrupos(TGrupoList& list, QString& err);
    // The rows of LoadAllGrupos (same groups, same order) with only what the main window's tree shows.
    bool LoadGrupoRows(TGrupoRowList& list, QString& err);
    bool SearchGrupos(const QString& query, TGrupoList& list, QString& err);
    // Blank identifier or no match: false with an empty message.
    bool FindGrupoByKeepassUuid(const QString& uuid, TGrupoRec& rec, QString& err);
    bool GetGrupoDepth(qint64 id, int& depth, QString& err);
    bool GetGrupoSubtreeExtraDepth(qint64 id, int& extra, QString& err);
    QString FormatGrupoPath(qint64 grupoId); // never fails; "Raíz" for the root and unknown ids
    // The same path over groups the caller holds: find(id, parent, title) is false for an unknown group.
    static QString FormatGrupoPathWith(qint64 grupoId,
                                       const std::function<bool(qint64, qint64&, QString&)>& find);
    bool InsertGrupo(TGrupoRec& rec, QString& err);
    bool UpdateGrupo(TGrupoRec& rec, QString& err);
    bool MoveGrupo(qint64 grupoId, qint64 nuevoPadreId, QString& err);
    // UpdateGrupo and, when rec.IdPadre differs from the stored parent, MoveGrupo as one operation:
    // a refused move leaves the title, notes, icon and flag as they were too.
    bool UpdateAndMoveGrupo(TGrupoRec& rec, QString& err);
    // These two change many items and write the vault file once at the end (also after an error).
    bool DeleteGrupoWithContents(qint64 id, QString& err);
    bool ClearAllContent(QString& err);

    // ==== Key history (udatabase_historial.cpp) =====================================================
    bool LoadHistorialClave(qint64 claveId, THistorialList& list, QString& err); // newest first
    // Snapshots other than the newest of each entry (that one is the entry as it is now).
    bool CountHistorialAnterior(qint64& count, QString& err);

    // ==== Device record and pairing (udatabase_dispositivo.cpp) =====================================
    // The vault is paired when its device row holds a 32-byte link secret. LoadDispositivo is above.
    // Writes names, notes, permissions, whitelist and pairing notes (never the identifier, the creation
    // time or the pairing columns); refused when the whitelist would exclude an entry's preferred dongle.
    bool SaveDispositivo(const TDispositivoRec& rec, QString& err);
    // "Clave «título»: motivo" for the first entry whose preferred dongle the whitelist excludes.
    bool ValidateAllClavesMacAgainstWhitelist(const QString& whitelist, QString& err);
    // Only while unpaired; at least 8 bytes after trimming. The same identifier succeeds without a save.
    bool UpdateDispositivoUuid(const QString& newUuid, QString& err);
    // The link secret and the stored vault identifier of a paired vault. The caller wipes the secret.
    bool GetLinkSecret(QByteArray& linkSecret, QString& vaultId, QString& err);
    // New pairing material, unconfirmed; the PIN-protected payload in pairQr. The minutes are clamped
    // to 1..10080 and stored as the new default. Refused while the vault is paired (revoke first).
    bool ConfigurePairing(const QString& pairPin, int validityMinutes, QString& pairQr, QString& err);
    bool RevokePairing(QString& err);
    bool SetPairingConfirmed(bool confirmed, QString& err);

    // ==== Deployment file (udatabase_deploy.cpp) ====================================================
    // Writes the encrypted deployment file of a paired vault (validity clamped to 1..8760 hours). The
    // vault is not changed. A failed write leaves any previous file as it was.
    bool ExportDeployToFile(const QString& fileName, int validityHours, QString& err);

private:
    friend class TVaultBulkScope;
    bool opBegin(QString& err);
    bool opEnd(bool ok, QString& err);
    void bulkBegin(bool allOrNothing, int& savepointId, bool& dirtyBefore);
    bool bulkEnd(bool rollback, int savepointId, bool dirtyBefore, QString& err);
    // What a write carries and what its failure does with it:
    //  - wmUndoOnFailure: an operation's own change, which a failed write takes back (memory goes back
    //    to what it held before the operation);
    //  - wmKeepOnFailure: a change of its own that memory keeps when the write fails (the completed
    //    items of a bulk scope, a new password, which is only taken once the file holds it);
    //  - wmPendingOnly: only the changes an earlier failed write kept (nothing new of its own).
    enum TWriteMode { wmUndoOnFailure, wmKeepOnFailure, wmPendingOnly };
    // Serializes the current state (open savepoints included), encrypts and writes it; commits only
    // after a successful write.
    bool writeVaultFile(const QString& password, TWriteMode mode, QString& err);
    // writeVaultFile with the busy pulses, no deferral; under newPassword when given.
    bool saveNow(QString& err, TWriteMode mode, const QString* newPassword = nullptr);
    // Whether the vault file now holds another database than the one this object last read or wrote
    // (see the top of this file). Read errors throw.
    bool fileChangedElsewhere();
    // Loads the database again from the vault file, when it still holds what this object last read or
    // wrote. False when it cannot; read errors throw.
    bool reloadFromFile();
    // A write that failed (not refused): what memory keeps or undoes (see the top of this file). Always
    // false, with err completed when the vault had to close.
    bool writeFailed(TWriteMode mode, QString& err);
    // Memory back to what it held before the failed operation: the kept copy when memory was ahead of
    // the file, else the file itself. Closes the vault when neither can be had.
    void restoreBeforeFailure(QString& err);
    // After a write that kept its changes failed: notes whether memory is now ahead of the file and
    // keeps a copy of it then.
    void noteKeptChanges();
    // After a refusal: drops everything memory holds beyond what this object last read or wrote. When
    // memory was ahead of the file, the vault closes; err then says so and which changes were lost.
    void dropUnsavedAfterRefusal(TWriteMode mode, QString& err);
    // Closes the vault because memory can no longer match the file; err gets why and how to go on.
    void closeAfterFailure(QString& err, const QString& why);
    // Starts the long transaction again after a write (when the connection is open).
    void beginAgain();
    // Before a deployment is built: the file must hold what memory holds. Saves unsaved changes and
    // refuses when that fails or another program changed the file (the message says nothing was
    // emitted).
    bool saveBeforeEmitting(QString& err);
    bool readDispositivo(TDispositivoRec& rec, QString& err); // LoadDispositivo's read; database errors throw
    // EnsureSchema then EnsureCompatible (create and open); on a refusal the vault ends closed with its
    // message. EnsureSchema's failures throw.
    bool runSchemaSteps(QString& err);
    void forgetPassword();
    // Whether the schema script would create anything: false when it only creates tables and indexes
    // "if not exists" and every one of them stands.
    bool schemaScriptWouldChange(const QString& script);
    // Takes the advisory lock of the open vault file, or notes that another instance holds it.
    void takeLock();

    QString FVaultPath;
    QString FWorkPath; // always empty: the database lives in memory
    QString FPassword;
    TSqlConnection FConn;
    bool FOpen = false;
    int FDbVersion = 0;
    TVaultBusyPulse FOnBusyPulse;

    bool m_opening = false;   // inside CreateVault/OpenVault: nothing is saved from the open steps
    int m_opDepth = 0;        // running RunOp bodies
    int m_bulkDepth = 0;      // open TVaultBulkScope objects
    bool m_bulkDirty = false; // something changed inside the bulk scope
    int m_bulkSeq = 0;
    int m_writeCount = 0;
    bool m_ahead = false;      // memory holds committed changes the file does not
    TPlainBuffer m_aheadImage; // memory's image when it went ahead (databases kept in one buffer)
    bool m_lastWriteRefused = false;
    quint64 m_memoryGeneration = 0;
    TContainerFacts m_fileFacts;       // the vault file as this object last read or wrote it
    QString m_whitelist;               // the device row's whitelist as read at m_whitelistGeneration
    quint64 m_whitelistGeneration = 0; // 0: not read
    std::unique_ptr<QLockFile> m_lock; // held while open, unless another instance holds it
    bool m_heldElsewhere = false;
};

// Why a save was refused: another program saved the vault file since this one read or wrote it.
QString VaultChangedOnDiskMessage();
// The same refusal at the end of an import: nothing of the import was kept.
QString VaultChangedOnDiskImportMessage();
// The vault had to close after a failed write (memory could not be brought back to the file).
QString VaultClosedAfterFailedWriteMessage();
// Added to the message of a failed write whose changes memory keeps: they stay in the program, the
// next save that succeeds writes them and closing the vault tries too.
QString VaultKeptChangesMessage();
// A write refused because another program saved the file, that closed the vault because memory held
// changes an earlier failed write kept: with an operation's own change, and for a save of those kept
// changes alone (closing the vault, before a deployment).
QString VaultChangedOnDiskClosedMessage();
QString VaultPendingChangedOnDiskClosedMessage();
// Why a deployment was not emitted: the file changed elsewhere.
QString VaultChangedOnDiskDeployMessage();
// Memory ran out (open, import, save): the program's own words instead of the library's.
QString OutOfMemoryMessage();
// The text of an exception caught at an operation's boundary: its own message, or the program's own
// message when memory ran out.
QString VaultExceptionText(const std::exception& e);
// For the start form: the vault just opened is also open in another instance of the program.
QString VaultHeldElsewhereMessage();

// Changes many items in memory and writes the vault file once, when the outermost scope ends (also
// when the work ended with an error). With allOrNothing, Fail() makes the end roll every change made
// inside the scope back instead (nothing is written then unless an outer scope changed something).
// When that one final write fails, End() returns its message and:
//  - an all-or-nothing scope rolls back to where it started, so memory matches the file again;
//  - a scope that keeps completed items (the default) keeps them in memory, as it keeps them after an
//    item's error; they are not in the file yet and are written by the next successful save.
class TVaultBulkScope {
public:
    explicit TVaultBulkScope(TVaultDB& db, bool allOrNothing = false);
    ~TVaultBulkScope(); // ends the scope if End() was not called (a save error is then lost)
    TVaultBulkScope(const TVaultBulkScope&) = delete;
    TVaultBulkScope& operator=(const TVaultBulkScope&) = delete;
    void Fail() { m_failed = true; }
    // Ends the scope; the outermost one saves when something changed. False with the save's message.
    bool End(QString& err);

private:
    TVaultDB& m_db;
    bool m_active = false;
    bool m_allOrNothing = false;
    bool m_failed = false;
    bool m_dirtyBefore = false; // the enclosing scopes' changes waiting for their write
    int m_savepoint = 0;
};

// The process-wide vault.
extern TVaultDB Vault;

template <typename F> bool TVaultDB::RunOp(QString& err, F&& body) {
    err.clear();
    if (!opBegin(err)) return false;
    bool ok = false;
    try {
        ok = static_cast<bool>(body(err));
    } catch (const std::exception& e) {
        err = VaultExceptionText(e);
        ok = false;
    } catch (...) {
        err = QStringLiteral("Error desconocido.");
        ok = false;
    }
    return opEnd(ok, err);
}
