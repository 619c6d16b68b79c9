#pragma once
// Cryptographic building blocks of the KeePass (KDBX) reader. Plain functions without state: bad
// sizes or counts give an empty result or false, never an exception or a message.
#include <QByteArray>
#include <QList>
#include <cstddef>

// Argon2 variants, numbered as the reference implementation numbers them.
enum TKdbxArgon2Type : int { kdbxArgon2d = 0, kdbxArgon2i = 1, kdbxArgon2id = 2 };

QByteArray KdbxSha256(const QByteArray& data);
QByteArray KdbxSha512(const QByteArray& data);
// An empty key is a valid HMAC key (all-zero block).
QByteArray KdbxHmacSha256(const QByteArray& key, const QByteArray& data);
// Hash of the concatenation, without building it.
QByteArray KdbxSha256Parts(const QList<QByteArray>& parts);
QByteArray KdbxSha512Parts(const QList<QByteArray>& parts);

// AES-256-CBC with PKCS#7 padding checked and removed. Key 32, IV 16, cipher a non-empty
// multiple of 16; a bad key shows as bad padding (false, empty output).
bool KdbxAes256CbcDecrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& cipher,
                          QByteArray& plain);
// One AES-256 block (key 32, block 16).
bool KdbxAes256EcbEncryptBlock(const QByteArray& key, const QByteArray& blockIn, QByteArray& blockOut);
// KeePass AES key transformation: both 16-byte halves of the 32-byte key encrypted `rounds`
// times under the seed, then SHA-256. Key and seed must have 32 bytes.
bool KdbxAesKdf(const QByteArray& compositeKey, const QByteArray& transformSeed, quint64 rounds,
                QByteArray& transformedKey);

// RFC 8439 ChaCha20 (key 32, nonce 12, 32-bit block counter that wraps); data XORed in place.
void KdbxChaCha20Xor(const QByteArray& key, const QByteArray& nonce, quint32 initialCounter,
                     QByteArray& data);
// Salsa20/20 (key 32, nonce 8, counter from 0); data XORed in place.
void KdbxSalsa20Xor(const QByteArray& key, const QByteArray& nonce, QByteArray& data);

// Unkeyed BLAKE2b with a digest of 1..64 bytes (empty otherwise).
QByteArray Blake2bHash(const QByteArray& data, int digestLen);
// The variable-length hash H' of Argon2 (RFC 9106).
QByteArray Blake2bLong(int outLen, const QByteArray& data);

// Argon2 version 0x13 (the KDBX reader leaves secret and associated data empty). Requires type 0..2,
// iterations >= 1, parallelism >= 1, outLen >= 4, memoryBytes >= parallelism * 8 KiB and a multiple of 1024.
// Lanes are computed in parallel threads (the result does not depend on it).
bool KdbxArgon2(int type, const QByteArray& password, const QByteArray& salt, qint32 iterations,
                qint32 memoryBytes, qint32 parallelism, qint32 outLen, QByteArray& derived,
                const QByteArray& secret = {}, const QByteArray& associatedData = {});

// Physical memory of the machine in bytes (0 when unknown); bounds what a file may ask Argon2 for.
quint64 KdbxPhysicalMemoryBytes();

// Zero every byte, then empty the array (detaches first so that the bytes zeroed are ours).
void KdbxSecureZero(QByteArray& data);
void SecureZeroMem(void* address, std::size_t length);

// Inflates gzip (header skipped by its flags, trailer not checked), else zlib-wrapped, else raw
// deflate data. Fails when no form is accepted or the output would exceed maxOut bytes; capExceeded
// then tells whether it failed because a form would have exceeded maxOut.
bool TryGunzipBytes(const QByteArray& input, QByteArray& output, qint64 maxOut, bool* capExceeded = nullptr);
