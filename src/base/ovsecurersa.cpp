#include "base/ovsecurersa.h"

#include "base/ovaes.h"

#include <botan/data_src.h>
#include <botan/hash.h>
#include <botan/mem_ops.h>
#include <botan/pubkey.h>
#include <botan/rsa.h>
#include <botan/system_rng.h>
#include <botan/x509_key.h>

#include <memory>

namespace {

enum class TKeyKind { Public, Private };

const QString CRLF = QStringLiteral("\r\n");

QString hex8(quint32 status) {
    return QStringLiteral("%1").arg(status, 8, 16, QLatin1Char('0')).toUpper();
}

QString msgImportFailed(quint32 status) {
    return QStringLiteral("BCryptImportKeyPair fallo (%1).").arg(static_cast<qint32>(status));
}

// Key text to blob bytes and kind.
bool UnwrapKeyText(const QString& keyText, QByteArray& blob, TKeyKind& kind, QString& err) {
    blob.clear();
    const QString text = keyText.trimmed();
    const QString privBegin = QLatin1String(C_OVRSA_PRIVATE_BEGIN);
    const QString pubBegin = QLatin1String(C_OVRSA_PUBLIC_BEGIN);
    qsizetype beginPos = text.indexOf(privBegin);
    QString endMarker;
    qsizetype bodyStart = 0;
    if (beginPos >= 0) {
        kind = TKeyKind::Private;
        endMarker = QLatin1String(C_OVRSA_PRIVATE_END);
        bodyStart = beginPos + privBegin.size();
    } else {
        beginPos = text.indexOf(pubBegin);
        if (beginPos < 0) {
            err = QStringLiteral("Formato de clave OVRSA no reconocido.");
            return false;
        }
        kind = TKeyKind::Public;
        endMarker = QLatin1String(C_OVRSA_PUBLIC_END);
        bodyStart = beginPos + pubBegin.size();
    }
    const qsizetype endPos = text.indexOf(endMarker);
    if (endPos < 0 || endPos < bodyStart) {
        err = QStringLiteral("Clave OVRSA incompleta.");
        return false;
    }
    QString body = text.mid(bodyStart, endPos - bodyStart).trimmed();
    body.remove(QLatin1Char('\r'));
    body.remove(QLatin1Char('\n'));
    body.remove(QLatin1Char(' '));
    body.remove(QLatin1Char('\t'));
    if (!body.isEmpty()) blob = QByteArray::fromBase64(body.toLatin1()); // skips foreign characters
    if (blob.isEmpty()) {
        err = QStringLiteral("Base64 de clave OVRSA invalido.");
        return false;
    }
    return true;
}

quint32 readLe32(const QByteArray& b, int off) {
    const auto* p = reinterpret_cast<const uint8_t*>(b.constData()) + off;
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

Botan::BigInt bigEndian(const QByteArray& b, qint64 off, qint64 len) {
    return Botan::BigInt(reinterpret_cast<const uint8_t*>(b.constData()) + off, static_cast<size_t>(len));
}

// Blob to a public key. Only public blobs are imported: nothing in the program uses a private
// key, and the caller refuses a private text before it gets here.
std::unique_ptr<Botan::RSA_PublicKey> ImportRsaPublicKey(const QByteArray& blob, QString& err) {
    constexpr int headerLen = 24;
    if (blob.size() < headerLen || readLe32(blob, 0) != C_OVRSA_PUBLIC_MAGIC) {
        err = msgImportFailed(C_OV_STATUS_INVALID_PARAMETER);
        return nullptr;
    }
    const qint64 bits = readLe32(blob, 4);
    const qint64 expLen = readLe32(blob, 8);
    const qint64 modLen = readLe32(blob, 12);
    if (expLen < 1 || expLen > 8 || modLen < 1 || modLen != (bits + 7) / 8 ||
        headerLen + expLen + modLen > blob.size()) {
        err = msgImportFailed(C_OV_STATUS_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        const Botan::BigInt e = bigEndian(blob, headerLen, expLen);
        const Botan::BigInt n = bigEndian(blob, headerLen + expLen, modLen);
        auto key = std::make_unique<Botan::RSA_PublicKey>(n, e);
        Botan::System_RNG rng;
        if (!key->check_key(rng, false)) {
            err = msgImportFailed(C_OV_STATUS_INVALID_PARAMETER);
            return nullptr;
        }
        return key;
    } catch (const std::exception&) {
        err = msgImportFailed(C_OV_STATUS_INVALID_PARAMETER);
        return nullptr;
    }
}

std::unique_ptr<Botan::RSA_PublicKey> ImportPublicKeyFromText(const QString& keyText, QString& err) {
    QByteArray blob;
    TKeyKind kind = TKeyKind::Public;
    if (!UnwrapKeyText(keyText, blob, kind, err)) return nullptr;
    if (kind != TKeyKind::Public) {
        err = QStringLiteral("Se esperaba clave publica OVRSA.");
        return nullptr;
    }
    return ImportRsaPublicKey(blob, err);
}

void appendLe32(QByteArray& out, quint32 v) {
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

QByteArray toBytes(const Botan::BigInt& v) {
    const auto enc = Botan::BigInt::encode(v);
    return QByteArray(reinterpret_cast<const char*>(enc.data()), static_cast<int>(enc.size()));
}

} // namespace

bool OvRsaHybridEncrypt(const QString& publicKeyText, const QString& plain, QString& package, QString& err) {
    package.clear();
    err.clear();
    std::unique_ptr<Botan::RSA_PublicKey> key = ImportPublicKeyFromText(publicKeyText, err);
    if (!key) return false;

    Botan::System_RNG rng;
    Botan::secure_vector<uint8_t> sessionKey(C_OV_AES_KEY_LEN);
    try {
        rng.randomize(sessionKey.data(), sessionKey.size());
    } catch (const std::exception&) {
        err = QStringLiteral("No se pudo generar clave AES de sesion.");
        return false;
    }

    std::vector<uint8_t> wrapped;
    try {
        Botan::PK_Encryptor_EME enc(*key, rng, "OAEP(SHA-256)");
        if (enc.maximum_input_size() < sessionKey.size()) {
            err = QStringLiteral("RSA-OAEP encrypt size fallo (%1).")
                      .arg(static_cast<qint32>(C_OV_STATUS_INVALID_PARAMETER));
            return false;
        }
        wrapped = enc.encrypt(sessionKey, rng);
    } catch (const std::exception&) {
        err = QStringLiteral("RSA-OAEP encrypt fallo (%1).")
                  .arg(static_cast<qint32>(C_OV_STATUS_NOT_SUPPORTED));
        return false;
    }

    QByteArray keyCopy(reinterpret_cast<const char*>(sessionKey.data()), static_cast<int>(sessionKey.size()));
    QString data;
    const bool aesOk = OvAesEncryptRawKey(plain, keyCopy, data);
    Botan::secure_scrub_memory(keyCopy.data(), static_cast<size_t>(keyCopy.size()));
    if (!aesOk) {
        err = QStringLiteral("AES-GCM del informe fallo.");
        return false;
    }

    const QByteArray wrappedB64 =
        QByteArray(reinterpret_cast<const char*>(wrapped.data()), static_cast<int>(wrapped.size()))
            .toBase64();
    package = QStringLiteral("OVRSA") + CRLF + QStringLiteral("alg=RSA-OAEP-SHA256+AES-256-GCM") + CRLF +
              QStringLiteral("bits=4096") + CRLF + QStringLiteral("key=") + QString::fromLatin1(wrappedB64) +
              CRLF + QStringLiteral("data=") + data + CRLF;
    return true;
}

bool OvRsaVerifySha256(const QString& publicKeyText, const QByteArray& data, const QByteArray& signature,
                       QString& err) {
    err.clear();
    if (signature.isEmpty()) {
        err = QStringLiteral("Firma vacia.");
        return false;
    }
    std::unique_ptr<Botan::RSA_PublicKey> key = ImportPublicKeyFromText(publicKeyText, err);
    if (!key) return false;
    bool valid = false;
    try {
        Botan::PK_Verifier verifier(*key, "EMSA3(SHA-256)");
        valid = verifier.verify_message(
            reinterpret_cast<const uint8_t*>(data.constData()), static_cast<size_t>(data.size()),
            reinterpret_cast<const uint8_t*>(signature.constData()), static_cast<size_t>(signature.size()));
    } catch (const std::exception&) {
        valid = false;
    }
    if (!valid) {
        err =
            QStringLiteral("Firma no valida ($") + hex8(C_OV_STATUS_INVALID_SIGNATURE) + QStringLiteral(").");
        return false;
    }
    return true;
}

bool OvRsaPublicKeyTextFromPem(const QByteArray& pem, QString& keyText, QString& err) {
    keyText.clear();
    err.clear();
    try {
        Botan::DataSource_Memory src(reinterpret_cast<const uint8_t*>(pem.constData()),
                                     static_cast<size_t>(pem.size()));
        std::unique_ptr<Botan::Public_Key> k(Botan::X509::load_key(src));
        const auto* rsa = dynamic_cast<const Botan::RSA_PublicKey*>(k.get());
        if (!rsa) {
            err = QStringLiteral("La clave no es RSA.");
            return false;
        }
        const QByteArray e = toBytes(rsa->get_e());
        const QByteArray n = toBytes(rsa->get_n());
        QByteArray blob;
        appendLe32(blob, C_OVRSA_PUBLIC_MAGIC);
        appendLe32(blob, static_cast<quint32>(rsa->get_n().bits()));
        appendLe32(blob, static_cast<quint32>(e.size()));
        appendLe32(blob, static_cast<quint32>(n.size()));
        appendLe32(blob, 0);
        appendLe32(blob, 0);
        blob += e;
        blob += n;
        keyText = QLatin1String(C_OVRSA_PUBLIC_BEGIN) + CRLF + QString::fromLatin1(blob.toBase64()) + CRLF +
                  QLatin1String(C_OVRSA_PUBLIC_END);
        return true;
    } catch (const std::exception&) {
        err = QStringLiteral("Clave pública PEM no válida.");
        return false;
    }
}
