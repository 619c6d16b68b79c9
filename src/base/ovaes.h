#pragma once
// AES-256-GCM of a text under a raw 32-byte key, packed as Base64(nonce | ciphertext | tag).
#include <QByteArray>
#include <QString>

// AES package sizes: 12-byte nonce in front, 16-byte tag behind, no associated data.
constexpr int C_OV_AES_NONCE_LEN = 12;
constexpr int C_OV_AES_TAG_LEN = 16;
constexpr int C_OV_AES_KEY_LEN = 32;

// Encrypts the UTF-8 bytes of plain under key (exactly 32 bytes). False, with an empty package,
// on a wrong key length or a cipher failure.
bool OvAesEncryptRawKey(const QString& plain, const QByteArray& key, QString& package);
