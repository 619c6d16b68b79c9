/*
 * Encrypts a text with AES-256-GCM under a raw 32-byte key and returns Base64 of the nonce
 * followed by ciphertext and tag. Any exception from Botan ends with false and an empty package.
 */
#include "base/ovaes.h"

#include <botan/aead.h>
#include <botan/mem_ops.h>
#include <botan/system_rng.h>

#include <memory>

bool OvAesEncryptRawKey(const QString& plain, const QByteArray& key, QString& package) {
    package.clear();
    // Any other key length is rejected before touching the cipher.
    if (key.size() != C_OV_AES_KEY_LEN) return false;
    QByteArray utf8 = plain.toUtf8();
    Botan::secure_vector<uint8_t> buf(utf8.begin(), utf8.end());
    // The plaintext lives on only in the secure vector, which Botan clears when freed.
    Botan::secure_scrub_memory(utf8.data(), static_cast<size_t>(utf8.size()));
    try {
        Botan::System_RNG rng;
        // A fresh random 12-byte nonce per call, since one nonce must never repeat under a key.
        std::vector<uint8_t> nonce(C_OV_AES_NONCE_LEN);
        rng.randomize(nonce.data(), nonce.size());
        std::unique_ptr<Botan::AEAD_Mode> gcm =
            Botan::AEAD_Mode::create_or_throw("AES-256/GCM", Botan::ENCRYPTION);
        gcm->set_key(reinterpret_cast<const uint8_t*>(key.constData()), static_cast<size_t>(key.size()));
        gcm->start(nonce);
        // For 5 plain bytes, buf grows to 21 and the package holds 33 bytes.
        gcm->finish(buf); // appends the 16-byte tag
        QByteArray out;
        out.reserve(static_cast<int>(nonce.size() + buf.size()));
        out.append(reinterpret_cast<const char*>(nonce.data()), static_cast<int>(nonce.size()));
        out.append(reinterpret_cast<const char*>(buf.data()), static_cast<int>(buf.size()));
        package = QString::fromLatin1(out.toBase64());
        return true;
    } catch (const std::exception&) {
        package.clear();
        return false;
    }
}
