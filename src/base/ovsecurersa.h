#pragma once
// RSA operations on keys in the OVRSA key text form: hybrid encryption of a text for the holder
// of the private key (RSA-OAEP-SHA256 + AES-256-GCM) and RSASSA-PKCS1-v1_5/SHA-256 verification.
//
// An OVRSA key text is a begin marker line, one line of Base64 of an RSA key blob (little-endian
// header: magic, bit length, exponent length, modulus length, prime 1 length, prime 2 length;
// then the big-endian exponent and modulus, and in a private blob the two primes), and an end
// marker line. The kind of key is told by which begin marker occurs.
#include <QByteArray>
#include <QString>

inline constexpr const char* C_OVRSA_PUBLIC_BEGIN = "-----BEGIN OVRSA PUBLIC KEY-----";
inline constexpr const char* C_OVRSA_PUBLIC_END = "-----END OVRSA PUBLIC KEY-----";
inline constexpr const char* C_OVRSA_PRIVATE_BEGIN = "-----BEGIN OVRSA PRIVATE KEY-----";
inline constexpr const char* C_OVRSA_PRIVATE_END = "-----END OVRSA PRIVATE KEY-----";

// Blob magics ("RSA1" public, "RSA2" private, read as little-endian numbers).
inline constexpr quint32 C_OVRSA_PUBLIC_MAGIC = 0x31415352u;
inline constexpr quint32 C_OVRSA_PRIVATE_MAGIC = 0x32415352u;

// Status codes carried in the messages; they keep the values that the Windows provider reports
// for the same conditions, so that a message means the same on every platform.
inline constexpr quint32 C_OV_STATUS_INVALID_PARAMETER = 0xC000000Du;
inline constexpr quint32 C_OV_STATUS_NOT_SUPPORTED = 0xC00000BBu;
inline constexpr quint32 C_OV_STATUS_INVALID_SIGNATURE = 0xC000A000u;

// Builds the five-line hybrid package ("OVRSA", "alg=...", "bits=4096", "key=...", "data=...",
// each ended by CR LF) of plain for the holder of the private key matching publicKeyText.
bool OvRsaHybridEncrypt(const QString& publicKeyText, const QString& plain, QString& package, QString& err);

// True when signature is a valid RSASSA-PKCS1-v1_5 SHA-256 signature over data.
bool OvRsaVerifySha256(const QString& publicKeyText, const QByteArray& data, const QByteArray& signature,
                       QString& err);

// OVRSA public key text (begin marker, CR LF, Base64, CR LF, end marker) of a PEM public key
// ("BEGIN PUBLIC KEY", as written by `openssl rsa -pubout`). Used to prepare the keys that the
// program is configured with.
bool OvRsaPublicKeyTextFromPem(const QByteArray& pem, QString& keyText, QString& err);
