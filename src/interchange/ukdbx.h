#pragma once
// Read-only opening of KeePass databases (KDBX 3.1 and 4.x): key files, composite key, decryption
// of the payload and of the protected values. The result is the KeePass 2 XML document (UTF-8,
// protected values already plain and escaped) plus, for 4.x, the inner binary pool; the KeePass
// XML tree reads both.
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

// Payload and attachment limits: decompression stops there instead of filling memory.
inline constexpr qint64 C_KDBX_MAX_PAYLOAD = qint64(512) * 1024 * 1024;
inline constexpr qint64 C_KDBX_MAX_BINARY = qint64(64) * 1024 * 1024;

// One attachment of the inner header of a 4.x file (protection flag removed).
struct TKdbxBinary {
    QByteArray Data;
};
using TKdbxBinaryPool = QList<TKdbxBinary>;

// An attachment named as the KeePass XML refers to it.
struct TKdbxNamedBinary {
    QString Id;
    QByteArray Data;
};
using TKdbxNamedBinaryArray = QList<TKdbxNamedBinary>;

// Progress: phase text ("Abriendo KDBX…", "KDF", "Descifrando…"), current and total.
// Called on the thread that opens the file.
using TKdbxProgressEvent = std::function<void(const QString& phase, int current, int total)>;

// Opens a KDBX file. An empty keyFilePath means no key file. On failure returns false with one
// Spanish message in err and empty outputs.
bool KdbxOpenFile(const QString& fileName, const QString& password, const QString& keyFilePath,
                  QByteArray& xmlUtf8, TKdbxBinaryPool& binaryPool, QString& err,
                  const TKdbxProgressEvent& onProgress = {});

// The same on bytes already in memory. keyFileBytes holds the key file's whole content and
// hasKeyFile says whether one was given (an empty given file is refused as a key file).
bool KdbxOpenBytes(const QByteArray& fileBytes, const QString& password, const QByteArray& keyFileBytes,
                   bool hasKeyFile, QByteArray& xmlUtf8, TKdbxBinaryPool& binaryPool, QString& err,
                   const TKdbxProgressEvent& onProgress = {});

// One key derivation a file asks for (its counts already checked against the limits).
enum TKdbxKdfKind : quint8 { kdbxKdfAes = 1, kdbxKdfArgon2d = 2, kdbxKdfArgon2id = 3 };
struct TKdbxKdfRequest {
    TKdbxKdfKind Kind = kdbxKdfAes;
    QByteArray Seed;
    quint64 Rounds = 0;      // AES rounds, or Argon2 iterations
    quint64 MemoryBytes = 0; // Argon2 only
    quint32 Parallelism = 0; // Argon2 only
};
// The derivation itself, on the calling thread: false for counts out of range or a failure.
bool KdbxDerive(const TKdbxKdfRequest& request, const QByteArray& compositeKey, QByteArray& transformedKey);
// Where the opens of the calling thread derive their keys (KdbxDerive there when empty). A deriver
// may set err to the message the open then fails with (else the KDF message).
using TKdbxDeriveProc = std::function<bool(const TKdbxKdfRequest& request, const QByteArray& compositeKey,
                                           QByteArray& transformedKey, QString& err)>;
void KdbxSetDeriveProcForThread(TKdbxDeriveProc proc);

// Caps the key-derivation cost that files may ask for on the calling thread (0 = no cap beyond
// the usual limits). For fuzzing: a hostile file may otherwise legitimately take minutes.
void KdbxSetKdfCostCapForThread(quint64 maxArgon2MemoryBytes, quint64 maxIterationsOrRounds);

// The pool with ids "0", "1", ... in pool order, as the 4.x XML refers to its binaries.
TKdbxNamedBinaryArray KdbxBinaryPoolToNamed(const TKdbxBinaryPool& pool);

// SHA-256(SHA-256(password UTF-8) || keyFileKey), without the key-file part when it is empty.
QByteArray KdbxCompositeKey(const QString& password, const QByteArray& keyFileKey);
// The composite key of a database protected by a key file alone: SHA-256(keyFileKey).
QByteArray KdbxCompositeKeyFileOnly(const QByteArray& keyFileKey);

// Reads a key file (XML 1.0/2.0, 32 raw bytes, 64 hex digits, or any file hashed).
bool KdbxLoadKeyFile(const QString& path, QByteArray& key, QString& err);
// The same on the file's content; the content is wiped.
bool KdbxKeyFromKeyFileBytes(QByteArray& fileBytes, QByteArray& key, QString& err);

// Decrypts the protected Value elements of a KeePass XML document in document order with the
// inner stream (2 Salsa20, 3 ChaCha20) and rewrites them as plain escaped text.
bool DecryptProtectedStrings(QByteArray& xml, quint32 streamId, const QByteArray& streamKey, QString& err);
