/*
 * Builds the encrypted payloads for the paired phone. Keys come from one of two derivations:
 * PBKDF2 over a six-digit PIN for the pairing payload, or a SHA-256 purpose key over the link
 * secret and vault id for the credential payload and the deployment file. Each builder checks its
 * inputs, derives a key, calls AesGcmEncrypt (which draws the nonce), then lays out the result:
 * prefixed upper-case hex for the two QR payloads, a binary header plus ciphertext written by
 * WriteFileBytes for the deployment file. The pairing and credential plaintexts are wiped once
 * encrypted.
 */
#include "vault/ucrypto_payload.h"

#include <botan/hash.h>
#include <botan/hex.h>
#include <botan/mem_ops.h>
#include <botan/pwdhash.h>

#include <exception>
#include <memory>

namespace {

// Holds the UTF-8 bytes of a secret text and overwrites them when it goes out of scope.
struct WipedUtf8 {
    QByteArray bytes;
    explicit WipedUtf8(const QString& text) : bytes(text.toUtf8()) {}
    ~WipedUtf8() { WipeBytes(bytes); }
    // Copying is deleted so that exactly one owner wipes the bytes, once.
    WipedUtf8(const WipedUtf8&) = delete;
    WipedUtf8& operator=(const WipedUtf8&) = delete;
};

bool isSixDigitPin(const QString& pin) {
    // Only ASCII digits pass, so "12345a" and full-width digits are both rejected.
    if (pin.size() != C_PAIR_PIN_LEN) return false;
    for (const QChar c : pin)
        if (c < u'0' || c > u'9') return false;
    return true;
}

} // namespace

TSecureBytes DeriveKeyPbkdf2(const QByteArray& salt, const QString& password, int iterations) {
    if (salt.isEmpty() || iterations < 1) return {};
    const WipedUtf8 pass(password);
    if (pass.bytes.isEmpty()) return {};
    try {
        // Botan throws on a bad name or parameter; the catch turns that into an empty key, which
        // callers detect by its size.
        const auto family = Botan::PasswordHashFamily::create_or_throw("PBKDF2(SHA-256)");
        const auto pbkdf2 = family->from_params(static_cast<size_t>(iterations));
        TSecureBytes key(C_KEY_LEN);
        pbkdf2->derive_key(
            key.data(), key.size(), pass.bytes.constData(), static_cast<size_t>(pass.bytes.size()),
            reinterpret_cast<const uint8_t*>(salt.constData()), static_cast<size_t>(salt.size()));
        return key;
    } catch (const std::exception&) {
        return {};
    }
}

TSecureBytes DeriveLinkPurposeKey(const QByteArray& linkSecret, const QString& vaultId,
                                  const QString& purpose) {
    // The id is trimmed, so " abc " and "abc" give the same key; the purpose label is used as
    // given.
    const QByteArray id = vaultId.trimmed().toUtf8();
    const QByteArray label = purpose.toUtf8();
    if (linkSecret.isEmpty() || id.isEmpty() || label.isEmpty()) return {};
    try {
        const auto sha = Botan::HashFunction::create_or_throw("SHA-256");
        sha->update(reinterpret_cast<const uint8_t*>(linkSecret.constData()),
                    static_cast<size_t>(linkSecret.size()));
        // Hashed in order: secret, one 0x01 byte, id bytes, label bytes.
        sha->update(uint8_t{0x01});
        sha->update(reinterpret_cast<const uint8_t*>(id.constData()), static_cast<size_t>(id.size()));
        sha->update(reinterpret_cast<const uint8_t*>(label.constData()), static_cast<size_t>(label.size()));
        return sha->final();
    } catch (const std::exception&) {
        return {};
    }
}

bool EncryptPairQr(const QString& vaultId, const QByteArray& linkSecret, const QString& pin, qint64 issuedAt,
                   qint64 expiresAt, QString& payload) {
    payload.clear();
    const QString trimmedPin = pin.trimmed();
    const QByteArray id = vaultId.trimmed().toUtf8();
    // The link secret must be exactly 32 bytes, and the PIN is judged after trimming.
    if (id.isEmpty() || linkSecret.size() != C_LINK_SECRET_LEN || !isSixDigitPin(trimmedPin)) return false;
    // Expiry must be strictly later, so issuedAt=1000 with expiresAt=1000 is refused.
    if (issuedAt <= 0 || expiresAt <= issuedAt) return false;
    const QByteArray salt = RandomBytes(C_SALT_LEN);
    if (salt.size() != C_SALT_LEN) return false;
    const TSecureBytes key = DeriveKeyPbkdf2(salt, trimmedPin, C_PBKDF2_ITER);
    if (key.size() != static_cast<size_t>(C_KEY_LEN)) return false;

    // The plaintext carries the link secret: build it in one reserved buffer so that no partial
    // copy is left behind by a reallocation, and wipe it afterwards.
    const QByteArray issued = QByteArray::number(issuedAt);
    const QByteArray exp = QByteArray::number(expiresAt);
    QByteArray plain;
    // The fixed labels add 25+12+10+5 = 52 bytes, within the 64 reserved, so no append
    // reallocates.
    plain.reserve(64 + id.size() + 2 * C_LINK_SECRET_LEN + issued.size() + exp.size());
    plain.append("RODAZOZ1|pair|v1|vaultId=").append(id).append("|linkSecret=");
    const qsizetype hexAt = plain.size();
    // The hex digits are written straight into the reserved buffer: 32 bytes become 64 upper-case
    // characters.
    plain.resize(hexAt + 2 * C_LINK_SECRET_LEN);
    Botan::hex_encode(plain.data() + hexAt, reinterpret_cast<const uint8_t*>(linkSecret.constData()),
                      C_LINK_SECRET_LEN, true);
    plain.append("|issuedAt=").append(issued).append("|exp=").append(exp);

    QByteArray nonce, cipher, tag;
    const bool ok = AesGcmEncrypt(key, plain, nonce, cipher, tag);
    // Wiped whether or not encryption succeeded.
    WipeBytes(plain);
    if (!ok) return false;
    // A 150-byte plaintext gives 16+12+150+16 = 194 bytes, that is 388 hex characters after the
    // prefix.
    payload = QString::fromLatin1(C_PAIR_PREFIX) + BytesToHex(salt + nonce + cipher + tag);
    return true;
}

bool EncryptCredQr(const QString& plaintext, const QByteArray& linkSecret, const QString& vaultId,
                   QString& payload) {
    payload.clear();
    // A whitespace-only plaintext is refused, though the text itself is encrypted untrimmed.
    if (plaintext.trimmed().isEmpty() || linkSecret.isEmpty() || vaultId.trimmed().isEmpty()) return false;
    const TSecureBytes key = DeriveLinkPurposeKey(linkSecret, vaultId, QString::fromLatin1(C_PURPOSE_CRED));
    if (key.size() != static_cast<size_t>(C_KEY_LEN)) return false;
    const WipedUtf8 plain(plaintext);
    QByteArray nonce, cipher, tag;
    if (!AesGcmEncrypt(key, plain.bytes, nonce, cipher, tag)) return false;
    // No salt is sent: the receiver derives the same key from the link secret and vault id.
    payload = QString::fromLatin1(C_CRED_PREFIX) + BytesToHex(nonce + cipher + tag);
    return true;
}

bool EncryptDeployFile(const QByteArray& json, const QByteArray& linkSecret, const QString& vaultId,
                       const QString& fileName) {
    if (json.isEmpty() || linkSecret.isEmpty() || vaultId.trimmed().isEmpty() || fileName.trimmed().isEmpty())
        return false;
    const TSecureBytes key = DeriveLinkPurposeKey(linkSecret, vaultId, QString::fromLatin1(C_PURPOSE_DEPLOY));
    if (key.size() != static_cast<size_t>(C_KEY_LEN)) return false;
    const QByteArray id = vaultId.trimmed().toUtf8();
    // The id length must fit the two-byte length field.
    if (id.size() > 0xFFFF) return false;
    QByteArray nonce, cipher, tag;
    if (!AesGcmEncrypt(key, json, nonce, cipher, tag)) return false;

    QByteArray file;
    file.reserve(8 + 1 + 2 + id.size() + nonce.size() + cipher.size() + tag.size());
    file.append(C_DEPLOY_MAGIC, 8);
    file.append(static_cast<char>(C_DEPLOY_VERSION));
    // Length in big-endian order: a 36-byte id gives 0x00 then 0x24.
    file.append(static_cast<char>((id.size() >> 8) & 0xFF));
    file.append(static_cast<char>(id.size() & 0xFF));
    file.append(id).append(nonce).append(cipher).append(tag);
    // File-system failures escape from here as EVaultFileError; the file is written without the
    // owner-only flag.
    return WriteFileBytes(fileName, file);
}
