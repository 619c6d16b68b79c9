#pragma once
// The vault container ("ZDR1" vault files, "ZDRX" encrypted XML exports) and the symmetric helpers
// shared with the phone payloads.
//
// Container layout: magic(4) | version u16 LE (1) | salt(16) | nonce(12) | ciphertext(N) | tag(16).
// Key = SHA-256(salt || UTF-8 password), one pass. AES-256-GCM without associated data.
//
// The crypto helpers never throw: they report failure as false or an empty array. The file helpers
// let file-system errors escape as EVaultFileError, whose text is the whole message in the interface
// language (path and system's reason included), ready to show.
#include "base/uatomicfile.h"

#include <QByteArray>
#include <QString>
#include <botan/secmem.h>
#include <cstdint>
#include <stdexcept>

inline constexpr const char* C_VAULT_MAGIC = "ZDR1";
inline constexpr const char* C_XML_EXPORT_MAGIC = "ZDRX";
inline constexpr int C_VAULT_VERSION = 1;
inline constexpr int C_SALT_LEN = 16;
inline constexpr int C_NONCE_LEN = 12;
inline constexpr int C_TAG_LEN = 16;
inline constexpr int C_KEY_LEN = 32;
inline constexpr int C_MIN_PASS_LEN = 5;
// magic + version + salt + nonce + tag
inline constexpr int C_CONTAINER_OVERHEAD = 4 + 2 + C_SALT_LEN + C_NONCE_LEN + C_TAG_LEN;

using TSecureBytes = Botan::secure_vector<uint8_t>;
struct TFileStamp;

// What tells one written container from another and what it holds: its 34 header bytes (magic,
// version, salt and nonce; salt and nonce are new at every write) and the SHA-256 of its plaintext.
struct TContainerFacts {
    QByteArray Header;
    QByteArray PlainDigest;
};
inline constexpr int C_CONTAINER_HEADER_LEN = 4 + 2 + C_SALT_LEN + C_NONCE_LEN;

// A file-system error (cannot create, write, rename or read a file).
class EVaultFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QByteArray Sha256Bytes(const QByteArray& data);
// Two upper-case hex digits per byte, no separators.
QString BytesToHex(const QByteArray& data);
// SHA-256(salt || UTF-8 password); the caller's secure_vector wipes itself.
TSecureBytes DeriveKeyFromPassword(const QByteArray& salt, const QString& password);
// count bytes from the system generator; empty for count < 1 or a failing generator.
QByteArray RandomBytes(int count);

// AES-256-GCM with a fresh 12-byte nonce drawn here; ciphertext has the plaintext's length.
bool AesGcmEncrypt(const TSecureBytes& key, const QByteArray& plain, QByteArray& nonce, QByteArray& cipher,
                   QByteArray& tag);
bool AesGcmDecrypt(const TSecureBytes& key, const QByteArray& nonce, const QByteArray& cipher,
                   const QByteArray& tag, QByteArray& plain);
// Overloads for keys held in a QByteArray (the caller wipes it).
bool AesGcmEncrypt(const QByteArray& key, const QByteArray& plain, QByteArray& nonce, QByteArray& cipher,
                   QByteArray& tag);
bool AesGcmDecrypt(const QByteArray& key, const QByteArray& nonce, const QByteArray& cipher,
                   const QByteArray& tag, QByteArray& plain);

// A heap buffer of decrypted (secret) bytes, wiped once when it is freed, unless it was encrypted in
// place and holds only ciphertext by then. Move-only.
class TPlainBuffer {
public:
    using TFreeFn = void (*)(void*);
    TPlainBuffer() = default;
    // n uninitialised bytes (the first writer fills them); empty for n == 0 or when memory runs out.
    static TPlainBuffer Allocate(size_t n);
    // The same from SQLite's allocator, with room for `capacity` bytes (at least n), so that the
    // buffer can be handed to SQLite as a database (TSqlConnection::openImage).
    static TPlainBuffer AllocateForSqlite(size_t n, size_t capacity);
    // Takes over n bytes allocated elsewhere, later released with freeFn.
    static TPlainBuffer Adopt(uint8_t* data, size_t n, TFreeFn freeFn);
    ~TPlainBuffer() { Reset(); }
    TPlainBuffer(TPlainBuffer&& other) noexcept;
    TPlainBuffer& operator=(TPlainBuffer&& other) noexcept;
    TPlainBuffer(const TPlainBuffer&) = delete;
    TPlainBuffer& operator=(const TPlainBuffer&) = delete;

    uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }
    // Gives the bytes up without wiping or freeing them (their new owner does both).
    uint8_t* Release();
    bool empty() const { return m_size == 0; }
    // Wipes the bytes (unless they are ciphertext) and frees them now.
    void Reset();
    // The bytes were overwritten with ciphertext: freeing them needs no wipe.
    void MarkNotSecret() { m_secret = false; }

private:
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    TFreeFn m_free = nullptr;
    bool m_secret = true;
};

// Builds the container bytes in memory (empty on failure, e.g. a magic that is not 4 characters).
QByteArray EncryptBytesToContainer(const QByteArray& plain, const QString& password,
                                   const QString& magic = QString::fromLatin1(C_VAULT_MAGIC));
// Opens container bytes of either magic; false for anything malformed or not authentic.
bool DecryptContainerToBytes(const QByteArray& container, const QString& password, QByteArray& plain,
                             QString* magicFound = nullptr);

// Writes a container atomically over fileName. False when the crypto fails (nothing written);
// file-system errors throw EVaultFileError and leave any previous file unchanged. A new file is made
// readable by its owner only; a replaced file keeps its permissions. written gets the stamp of the
// file as this write left it.
bool EncryptBytesToFile(const QString& fileName, const QByteArray& plain, const QString& password,
                        const QString& magic = QString::fromLatin1(C_VAULT_MAGIC),
                        TFileStamp* written = nullptr);
// Reads a container of either magic. False for a missing, short, foreign or damaged file or a wrong
// password; read errors throw EVaultFileError.
bool DecryptFileToBytes(const QString& fileName, const QString& password, QByteArray& plain,
                        QString* magicFound = nullptr);

// The two forms that the vault's save and open use: no copy of the plaintext on either side.
// Writes a container of the buffer atomically over fileName, encrypting the buffer in place: on
// return it holds ciphertext (after a write, also a failed one) or has been wiped, never the plaintext.
// Results and errors as EncryptBytesToFile.
bool EncryptBufferToFile(const QString& fileName, TPlainBuffer& plain, const QString& password,
                         const QString& magic = QString::fromLatin1(C_VAULT_MAGIC),
                         TFileStamp* written = nullptr, TContainerFacts* facts = nullptr);
// Writes a container of n bytes that stay as they are (they go through one piece-sized buffer), e.g.
// straight from the buffer where SQLite keeps a database. Results and errors as EncryptBytesToFile;
// facts gets the header written and the digest of the bytes.
bool EncryptMemoryToFile(const QString& fileName, const uint8_t* plain, size_t n, const QString& password,
                         const QString& magic, TContainerFacts* facts);
// Reads a container and decrypts it straight into a new buffer, piece by piece as it is read. Results
// and errors as DecryptFileToBytes; stamp gets the stamp of the file that was read, facts its header
// and the digest of its plaintext. With forSqlite the buffer comes from SQLite's allocator with some
// room to grow (for TSqlConnection::openImage).
bool DecryptFileToBuffer(const QString& fileName, const QString& password, TPlainBuffer& plain,
                         QString* magicFound = nullptr, TFileStamp* stamp = nullptr,
                         TContainerFacts* facts = nullptr, bool forSqlite = false);
// The 34 header bytes of a container file. False when the file does not exist; a file too short to
// hold them gives true with what it holds. Read errors throw EVaultFileError.
bool ReadContainerHeader(const QString& fileName, QByteArray& header);
// Decrypts a container file piece by piece through one small buffer, only to learn the digest of its
// plaintext (no copy of the plaintext is kept). False for a missing, short, foreign or damaged file or
// another password; read errors throw EVaultFileError.
bool ContainerFileDigest(const QString& fileName, const QString& password, QByteArray& digest);

// False (and empty bytes) when the file does not exist; read errors throw. stamp gets the stamp of the
// file that was read.
bool ReadFileBytes(const QString& fileName, QByteArray& bytes, TFileStamp* stamp = nullptr);
// Atomic replace: temporary file in the same folder, flushed and synced, then renamed over the target.
// Errors throw EVaultFileError with the system's reason (no space left, file too large, read-only...)
// and leave the previous file byte-identical. With ownerOnlyWhenNew a file that did not exist yet is
// created readable by its owner only (for files that hold secrets in the clear).
bool WriteFileBytes(const QString& fileName, const QByteArray& bytes, bool ownerOnlyWhenNew = false);
bool EncryptFileToVault(const QString& plainFile, const QString& vaultFile, const QString& password);
bool DecryptVaultToFile(const QString& vaultFile, const QString& plainFile, const QString& password);

// Overwrites the bytes of a QByteArray that held a secret (detaching first would copy it, so the data
// is cleared in place only when it is not shared). One pass that the compiler cannot drop.
void WipeBytes(QByteArray& bytes);

namespace zm_testhooks {
// While set, RandomBytes behaves as a failing generator (returns an empty array). Tests only.
void SetRandomBytesFailure(bool fail);
} // namespace zm_testhooks
