#pragma once
// Encrypted payloads for the paired phone: the PIN-protected pairing QR, the credential QR and the
// deployment file. Byte layouts and labels are shared with the phone app and must not change.
//
// Pairing payload:    "YHYMQPH8NZFG9:" + HEX(salt16 | nonce12 | ciphertext | tag16),
//                     key = PBKDF2-HMAC-SHA-256(PIN, salt, 120000), 32 bytes.
// Credential payload: "LIBJPOX5HIKS9:" + HEX(nonce12 | ciphertext | tag16),
//                     key = link purpose key with the credential label.
// Deployment file:    "NGT8MZB3" | 0x01 | u16 BE L | vault id (L bytes) | nonce12 | ciphertext | tag16,
//                     key = link purpose key with the deployment label.
// Link purpose key:   SHA-256(link secret | 0x01 | UTF-8 trimmed vault id | ASCII label).
// All ciphers are AES-256-GCM without associated data; HEX is upper case.
#include "vault/ucrypto.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

inline constexpr int C_PBKDF2_ITER = 120000;
inline constexpr const char* C_PAIR_PREFIX = "YHYMQPH8NZFG9:";
inline constexpr const char* C_CRED_PREFIX = "LIBJPOX5HIKS9:";
inline constexpr int C_CRED_TTL_SEC = 3600;
inline constexpr const char* C_DEPLOY_MAGIC = "NGT8MZB3";
inline constexpr quint8 C_DEPLOY_VERSION = 1;
inline constexpr int C_LINK_SECRET_LEN = 32;
inline constexpr int C_PAIR_PIN_LEN = 6;

// Purpose labels mixed into the link purpose key, so that a credential key never equals a
// deployment key. The phone app uses the same texts.
inline constexpr const char* C_PURPOSE_CRED = "RODAZOZ1-CRED-V1";
inline constexpr const char* C_PURPOSE_DEPLOY = "RODAZOZ1-DEPLOY-V1";

// PBKDF2 with HMAC-SHA-256, 32 bytes. Empty when the salt or the password is empty, the iterations
// are below 1 or the primitive fails. The password is used untrimmed, as UTF-8.
TSecureBytes DeriveKeyPbkdf2(const QByteArray& salt, const QString& password, int iterations);

// SHA-256(secret | 0x01 | trimmed vault id | purpose). Empty when the secret, the trimmed identifier
// or the purpose is empty.
TSecureBytes DeriveLinkPurposeKey(const QByteArray& linkSecret, const QString& vaultId,
                                  const QString& purpose);

// The pairing plaintext (without the optional identity strings, which this installation leaves
// empty) encrypted under the PIN. Times are Unix seconds. False with an empty payload on any check
// or crypto failure.
bool EncryptPairQr(const QString& vaultId, const QByteArray& linkSecret, const QString& pin, qint64 issuedAt,
                   qint64 expiresAt, QString& payload);

// One key entry's plaintext (built by the caller, not trimmed) for the paired phone.
bool EncryptCredQr(const QString& plaintext, const QByteArray& linkSecret, const QString& vaultId,
                   QString& payload);

// Encrypts the deployment JSON and writes the whole file atomically over fileName. False when a
// check or the encryption fails (nothing written). File-system errors escape as EVaultFileError
// and leave any previous file unchanged.
bool EncryptDeployFile(const QByteArray& json, const QByteArray& linkSecret, const QString& vaultId,
                       const QString& fileName);
