// KDBX 3.1 and 4.x reader: outer header, key derivation, payload blocks, decryption,
// decompression, inner header and protected values.
#include "interchange/ukdbx.h"

#include "base/ovpickedfile.h"
#include "interchange/ukdbxcrypto.h"

#include <QFile>
#include <QFileInfo>

#include <climits>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Messages (Spanish source texts; callers translate when they show them).
const char* const kMsgNoFile = "Fichero no existe.";
const char* const kMsgUnreadable = "No se puede leer el fichero.";
const char* const kMsgTruncated = "Fichero truncado o dañado.";
const char* const kMsgSignature = "Firma KDBX no válida.";
const char* const kMsgVersion = "Versión no soportada.";
const char* const kMsgCipher = "Cifrado no soportado.";
const char* const kMsgKdf = "KDF no soportado.";
const char* const kMsgWrongKey = "Contraseña incorrecta o fichero dañado.";
const char* const kMsgDecompress = "Error al descomprimir el payload.";
const char* const kMsgInnerHeader = "Cabecera interna KDBX no válida.";

// Phase labels for the progress callback: the open phase reports 0/1 at the start and 1/1 once
// everything has succeeded.
const QString kPhaseOpen = QStringLiteral("Abriendo KDBX\u2026");
const QString kPhaseKdf = QStringLiteral("KDF");
const QString kPhaseDecrypt = QStringLiteral("Descifrando\u2026");

constexpr quint32 kSig1 = 0x9AA2D903u;
constexpr quint32 kSig2 = 0xB54BFB67u;
// Keeping counts at or below this value means the later qint32 casts in KdbxDerive keep their
// values.
constexpr quint64 kMaxKdfCount = 0x7FFFFFFFu; // iterations and rounds above this are refused

// Per-thread hooks: an empty deriver means KdbxDerive runs directly. A cap of 0 means no cap.
thread_local TKdbxDeriveProc tDeriveProc;
thread_local quint64 tMaxArgon2Memory = 0;
thread_local quint64 tMaxKdfCount = 0;

// A zero cap disables the check. For example, with cap 1000 a value of 1001 is over, while with
// cap 0 every value passes.
bool overCap(quint64 value, quint64 cap) {
    return cap != 0 && value > cap;
}

// Byte identifiers compared against the outer header's cipher field and the $UUID entry of the KDF
// parameters.
const QByteArray kCipherAes = QByteArray::fromHex("31c1f2e6bf714350be5805216afc5aff");
const QByteArray kCipherChaCha20 = QByteArray::fromHex("d6038a2b8b6f4cb5a524339a31dbb59a");
const QByteArray kKdfAes = QByteArray::fromHex("c9d9f39a628a4460bf740d08c18a4fea");
const QByteArray kKdfAesAlias = QByteArray::fromHex("7c02bb8279a74ac0927d114a00648238");
const QByteArray kKdfArgon2d = QByteArray::fromHex("ef636ddf8c29444b91f7a9a403e30a0c");
const QByteArray kKdfArgon2id = QByteArray::fromHex("9e298b1956db4773b23dfc3ec6f0a1e6");

// Raw outer-header fields as found in the file. Fields that are absent keep these defaults.
// HeaderBytes covers everything from offset 0 through the end-of-header field; it is hashed and
// MACed.
struct TOuterHeader {
    quint16 VersionMajor = 0;
    quint16 VersionMinor = 0;
    QByteArray CipherID;
    quint32 Compression = 0;
    QByteArray MainSeed;
    QByteArray TransformSeed;
    quint64 TransformRounds = 0;
    QByteArray EncryptionIV;
    QByteArray StreamKey;
    QByteArray StreamStartBytes;
    quint32 InnerRandomStreamID = 2;
    QByteArray KdfParameters;
    QByteArray HeaderBytes;

    // Called by the reader's destructor, so every exit path clears the seeds, IV, stream key and
    // header copy.
    void wipe() {
        for (QByteArray* b : {&CipherID, &MainSeed, &TransformSeed, &EncryptionIV, &StreamKey,
                              &StreamStartBytes, &KdfParameters, &HeaderBytes})
            KdbxSecureZero(*b);
    }
};

struct TVariantEntry {
    QByteArray Name;
    quint8 VType = 0;
    QByteArray Value;
};
using TVariantMap = QList<TVariantEntry>;

// Little-endian readers; callers must already have checked that enough bytes remain.
quint16 rd16(const char* p) {
    const auto* u = reinterpret_cast<const uchar*>(p);
    return static_cast<quint16>(u[0] | (u[1] << 8));
}
quint32 rd32(const char* p) {
    const auto* u = reinterpret_cast<const uchar*>(p);
    return quint32(u[0]) | (quint32(u[1]) << 8) | (quint32(u[2]) << 16) | (quint32(u[3]) << 24);
}
quint64 rd64(const char* p) {
    return quint64(rd32(p)) | (quint64(rd32(p + 4)) << 32);
}

// Little-endian encoding used for block indexes in the KDBX 4 HMAC keys; for example, 1 becomes 01
// followed by seven zero bytes.
QByteArray le64(quint64 v) {
    QByteArray b(8, '\0');
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
}
QByteArray le32(quint32 v) {
    return le64(v).left(4);
}

// Holds the state of one opening so that every exit path wipes the same things.
class KdbxReader {
public:
    // One reader serves one open() call; the callback may be empty.
    KdbxReader(const TKdbxProgressEvent& progress) : FProgress(progress) {}
    // Runs on every return and also when a bad_alloc leaves open(), so the file copy and header
    // secrets never outlive the attempt.
    ~KdbxReader() {
        FHeader.wipe();
        KdbxSecureZero(FFile);
    }

    bool open(QByteArray& fileBytes, const QString& password, const QByteArray& keyFileKey, bool hasKeyFile,
              QByteArray& xml, TKdbxBinaryPool& pool, QString& err);

private:
    void progress(const QString& phase, int cur, int total) {
        if (FProgress) FProgress(phase, cur, total);
    }
    bool fail(QString& err, const char* msg) {
        err = QString::fromUtf8(msg);
        return false;
    }

    bool parseOuterHeader(QString& err);
    bool deriveTransformedKey(const QByteArray& composite, QByteArray& transformed, QString& err);
    bool deriveKdbx4(const QByteArray& composite, QByteArray& transformed);
    bool decryptPayload(const QByteArray& encKey, const QByteArray& cipher, QByteArray& plain, QString& err);
    bool maybeDecompress(QByteArray& data, QString& err);
    bool openKdbx4(const QByteArray& composite, QByteArray& xml, TKdbxBinaryPool& pool, QString& err);
    bool openKdbx3(const QByteArray& composite, QByteArray& xml, QString& err);
    bool checkHeaderHash(const QByteArray& xml) const;
    bool derive(const TKdbxKdfRequest& request, const QByteArray& composite, QByteArray& transformed);

    TKdbxProgressEvent FProgress;
    QByteArray FFile;
    TOuterHeader FHeader;
    // Offset just past the end-of-header field: the KDBX 4 hash/HMAC pair, or the KDBX 3
    // ciphertext, starts here.
    qsizetype FPayloadStart = 0;
    bool FKeyRejected = false; // the failure shows a wrong composite key
    QString FDeriveErr;        // the deriver's own message, when it gave one
};

// Layout: two 4-byte signature words, minor then major version at offsets 8 and 10, then fields of
// a 1-byte id, a length and data, up to id 0. Any read past the end fails as truncated.
bool KdbxReader::parseOuterHeader(QString& err) {
    const char* d = FFile.constData();
    const qsizetype n = FFile.size();
    if (n < 12) return fail(err, kMsgTruncated);
    if (rd32(d) != kSig1 || rd32(d + 4) != kSig2) return fail(err, kMsgSignature);
    FHeader.VersionMinor = rd16(d + 8);
    FHeader.VersionMajor = rd16(d + 10);
    if (FHeader.VersionMajor != 3 && FHeader.VersionMajor != 4) return fail(err, kMsgVersion);
    // The field length is 2 bytes in version 3 and 4 bytes in version 4, so a version 4 field
    // header takes 5 bytes.
    const qsizetype sizeLen = FHeader.VersionMajor == 3 ? 2 : 4;
    qsizetype pos = 12;
    for (;;) {
        if (n - pos < 1 + sizeLen) return fail(err, kMsgTruncated);
        const quint8 id = static_cast<quint8>(d[pos]);
        const quint64 size = sizeLen == 2 ? rd16(d + pos + 1) : rd32(d + pos + 1);
        pos += 1 + sizeLen;
        // Compared as unsigned 64-bit, so a 4-byte length larger than the remaining data is
        // refused before mid() is called.
        if (size > static_cast<quint64>(n - pos)) return fail(err, kMsgTruncated);
        const QByteArray data = FFile.mid(pos, static_cast<qsizetype>(size));
        pos += static_cast<qsizetype>(size);
        switch (id) {
        case 0:
            break;
        case 2:
            FHeader.CipherID = data;
            break;
        case 3:
            // Fields too short to hold their number are ignored and keep the default.
            if (data.size() >= 4) FHeader.Compression = rd32(data.constData());
            break;
        case 4:
            FHeader.MainSeed = data;
            break;
        case 5:
            FHeader.TransformSeed = data;
            break;
        case 6:
            // An 8-byte rounds field is read whole; a 4-byte field is accepted as well.
            if (data.size() >= 8)
                FHeader.TransformRounds = rd64(data.constData());
            else if (data.size() >= 4)
                FHeader.TransformRounds = rd32(data.constData());
            break;
        case 7:
            FHeader.EncryptionIV = data;
            break;
        case 8:
            FHeader.StreamKey = data;
            break;
        case 9:
            FHeader.StreamStartBytes = data;
            break;
        case 10:
            if (data.size() >= 4) FHeader.InnerRandomStreamID = rd32(data.constData());
            break;
        case 11:
            FHeader.KdfParameters = data;
            break;
        default:
            break; // comment, public custom data, unknown ids
        }
        // The end field's length and data were consumed first, so HeaderBytes and FPayloadStart
        // include them.
        if (id == 0) break;
    }
    FHeader.HeaderBytes = FFile.left(pos);
    FPayloadStart = pos;
    if (FHeader.CipherID.size() != 16 ||
        (FHeader.CipherID != kCipherAes && FHeader.CipherID != kCipherChaCha20))
        return fail(err, kMsgCipher);
    // The main seed feeds both key hashes, so any other size is refused before the KDF runs.
    if (FHeader.MainSeed.size() != 32) return fail(err, kMsgTruncated);
    return true;
}

// Format: two version bytes, of which only the second is checked, then entries made of a type
// byte, a 4-byte name length, the name, a 4-byte value length and the value. A type byte of 0 ends
// the map. Running out of data before that terminator fails the whole map.
bool parseVariantMap(const QByteArray& b, TVariantMap& map) {
    map.clear();
    const char* d = b.constData();
    const qsizetype n = b.size();
    if (n < 2 || static_cast<quint8>(d[1]) != 0x01) return false;
    qsizetype pos = 2;
    for (;;) {
        if (pos >= n) return false;
        TVariantEntry e;
        e.VType = static_cast<quint8>(d[pos++]);
        if (e.VType == 0) return true;
        if (n - pos < 4) return false;
        const quint32 nameLen = rd32(d + pos);
        pos += 4;
        // Widened to 64 bits so that a length near 0xFFFFFFFF cannot wrap past the bound.
        if (nameLen > static_cast<quint64>(n - pos)) return false;
        e.Name = b.mid(pos, nameLen);
        pos += nameLen;
        if (n - pos < 4) return false;
        const quint32 valueLen = rd32(d + pos);
        pos += 4;
        if (valueLen > static_cast<quint64>(n - pos)) return false;
        e.Value = b.mid(pos, valueLen);
        pos += valueLen;
        map.append(e);
    }
}

// When a name appears more than once, the first entry wins.
const TVariantEntry* findEntry(const TVariantMap& m, const char* name) {
    for (const TVariantEntry& e : m)
        if (e.Name == name) return &e;
    return nullptr;
}
bool lookupBytes(const TVariantMap& m, const char* name, QByteArray& out) {
    const TVariantEntry* e = findEntry(m, name);
    if (!e) return false;
    out = e->Value;
    return true;
}
bool lookup32(const TVariantMap& m, const char* name, quint32& out) {
    const TVariantEntry* e = findEntry(m, name);
    // A value shorter than the requested width counts as missing.
    if (!e || e->Value.size() < 4) return false;
    out = rd32(e->Value.constData());
    return true;
}
bool lookup64(const TVariantMap& m, const char* name, quint64& out) {
    const TVariantEntry* e = findEntry(m, name);
    if (!e || e->Value.size() < 8) return false;
    out = rd64(e->Value.constData());
    return true;
}

// Reads the KDF parameters from field 11. An unknown $UUID, a missing entry or a count outside the
// limits returns false, which the caller reports as an unsupported KDF.
bool KdbxReader::deriveKdbx4(const QByteArray& composite, QByteArray& transformed) {
    TVariantMap map;
    if (!parseVariantMap(FHeader.KdfParameters, map)) return false;
    QByteArray uuid, seed;
    if (!lookupBytes(map, "$UUID", uuid)) return false;
    bool ok = false;
    if (uuid == kKdfAes || uuid == kKdfAesAlias) {
        quint64 rounds = 0;
        // Both the fixed limit and the per-thread cap apply to AES rounds. There is no zero check
        // here, unlike the KDBX 3 path.
        if (lookupBytes(map, "S", seed) && lookup64(map, "R", rounds) && rounds <= kMaxKdfCount &&
            !overCap(rounds, tMaxKdfCount))
            ok = derive({kdbxKdfAes, seed, rounds, 0, 0}, composite, transformed);
    } else if (uuid == kKdfArgon2d || uuid == kKdfArgon2id) {
        quint32 parallelism = 0, version = 0x13;
        quint64 memory = 0, iterations = 0;
        if (!lookupBytes(map, "S", seed) || !lookup32(map, "P", parallelism) || !lookup64(map, "M", memory) ||
            !lookup64(map, "I", iterations))
            return false;
        // V is optional; when it is absent, the default is kept, and that default is the only
        // version accepted below.
        lookup32(map, "V", version);
        // A result of 0 means the size is unknown, and the physical-memory check is then skipped.
        const quint64 phys = KdbxPhysicalMemoryBytes();
        // Counts come from the file: anything a 32-bit signed count cannot hold, or memory the
        // machine does not have, is refused rather than attempted.
        if (parallelism == 0 || memory == 0 || iterations == 0 || version != 0x13 ||
            parallelism > kMaxKdfCount || memory > kMaxKdfCount || iterations > kMaxKdfCount ||
            (phys > 0 && memory > phys) || overCap(memory, tMaxArgon2Memory) ||
            overCap(iterations, tMaxKdfCount))
            return false;
        ok = derive(
            {uuid == kKdfArgon2d ? kdbxKdfArgon2d : kdbxKdfArgon2id, seed, iterations, memory, parallelism},
            composite, transformed);
    }
    return ok;
}

// Clearing FDeriveErr stops a message from an earlier candidate key from being reported for this
// one; only a custom deriver can fill it.
bool KdbxReader::derive(const TKdbxKdfRequest& request, const QByteArray& composite,
                        QByteArray& transformed) {
    FDeriveErr.clear();
    if (!tDeriveProc) return KdbxDerive(request, composite, transformed);
    return tDeriveProc(request, composite, transformed, FDeriveErr);
}

// KDBX 3 takes its seed and rounds from the outer header and needs a 32-byte seed with non-zero
// rounds; KDBX 4 reads the parameter map. An allocation failure, a false result or an output of
// any size other than 32 bytes all end here as a failure.
bool KdbxReader::deriveTransformedKey(const QByteArray& composite, QByteArray& transformed, QString& err) {
    progress(kPhaseKdf, 0, 1);
    bool ok = false;
    try {
        if (FHeader.VersionMajor == 3) {
            ok = FHeader.TransformSeed.size() == 32 && FHeader.TransformRounds != 0 &&
                 FHeader.TransformRounds <= kMaxKdfCount && !overCap(FHeader.TransformRounds, tMaxKdfCount) &&
                 derive({kdbxKdfAes, FHeader.TransformSeed, FHeader.TransformRounds, 0, 0}, composite,
                        transformed);
        } else {
            ok = deriveKdbx4(composite, transformed);
        }
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok || transformed.size() != 32) {
        KdbxSecureZero(transformed);
        // A message from the custom deriver takes precedence over the generic KDF message.
        if (!FDeriveErr.isEmpty()) {
            err = FDeriveErr;
            return false;
        }
        return fail(err, kMsgKdf);
    }
    progress(kPhaseKdf, 1, 1);
    return true;
}

bool KdbxReader::decryptPayload(const QByteArray& encKey, const QByteArray& cipher, QByteArray& plain,
                                QString& err) {
    // Wiped first so that no earlier contents survive a failed or partial decryption.
    KdbxSecureZero(plain);
    if (FHeader.CipherID == kCipherAes) {
        if (FHeader.EncryptionIV.size() != 16) return fail(err, kMsgCipher);
        // The AES routine's failure is the only sign of a wrong key on this path, so it marks the
        // key as rejected.
        if (!KdbxAes256CbcDecrypt(encKey, FHeader.EncryptionIV, cipher, plain)) {
            FKeyRejected = true;
            return fail(err, kMsgWrongKey);
        }
        return true;
    }
    if (FHeader.EncryptionIV.size() < 12) return fail(err, kMsgCipher);
    // detach gives plain its own buffer, so the XOR does not change cipher, which in KDBX 3 is a
    // raw view of FFile.
    plain = cipher;
    plain.detach();
    KdbxChaCha20Xor(encKey, FHeader.EncryptionIV.left(12), 0, plain);
    return true;
}

bool KdbxReader::maybeDecompress(QByteArray& data, QString& err) {
    // Compression 0 means none and 1 means gzip. Any other value fails, as does output over
    // C_KDBX_MAX_PAYLOAD.
    if (FHeader.Compression == 0) return true;
    QByteArray out;
    if (FHeader.Compression != 1 || !TryGunzipBytes(data, out, C_KDBX_MAX_PAYLOAD)) {
        KdbxSecureZero(data);
        return fail(err, kMsgDecompress);
    }
    KdbxSecureZero(data);
    data = out;
    return true;
}

// After the header come its SHA-256 (32 bytes), its HMAC-SHA-256 (32 bytes), then blocks of a
// 32-byte HMAC, a 4-byte size and the data. A zero-size block ends the payload. The decrypted
// payload starts with an inner header, followed by the XML.
bool KdbxReader::openKdbx4(const QByteArray& composite, QByteArray& xml, TKdbxBinaryPool& pool,
                           QString& err) {
    const char* d = FFile.constData();
    const qsizetype n = FFile.size();
    if (n - FPayloadStart < 64) return fail(err, kMsgTruncated);
    // Checked before the costly KDF. A mismatch shows the wrong-key message but leaves
    // FKeyRejected clear, so open() tries no second candidate.
    if (KdbxSha256(FHeader.HeaderBytes) != FFile.mid(FPayloadStart, 32)) return fail(err, kMsgWrongKey);
    QByteArray transformed;
    if (!deriveTransformedKey(composite, transformed, err)) return false;
    QByteArray encKey = KdbxSha256Parts({FHeader.MainSeed, transformed});
    // The key for every HMAC is derived from SHA-512 of the main seed, the transformed key and one
    // 0x01 byte.
    QByteArray hmacBase = KdbxSha512Parts({FHeader.MainSeed, transformed, QByteArray(1, '\x01')});
    KdbxSecureZero(transformed);
    QByteArray cipher, plain;
    auto cleanup = [&]() {
        KdbxSecureZero(encKey);
        KdbxSecureZero(hmacBase);
        KdbxSecureZero(cipher);
        KdbxSecureZero(plain);
    };
    {
        // The header's HMAC key uses the index with all 64 bits set, so it never collides with a
        // block index.
        QByteArray headerKey = KdbxSha512Parts({le64(~quint64(0)), hmacBase});
        const bool match =
            KdbxHmacSha256(headerKey, FHeader.HeaderBytes) == FFile.mid(FPayloadStart + 32, 32);
        KdbxSecureZero(headerKey);
        if (!match) {
            cleanup();
            // Only this mismatch marks the composite key as rejected, which lets open() retry with
            // the next candidate.
            FKeyRejected = true;
            return fail(err, kMsgWrongKey);
        }
    }
    progress(kPhaseDecrypt, 0, 1);
    qsizetype pos = FPayloadStart + 64;
    for (quint64 i = 0;; ++i) {
        if (n - pos < 36) {
            cleanup();
            return fail(err, kMsgTruncated);
        }
        const quint32 size = rd32(d + pos + 32);
        // n - pos - 36 cannot be negative here because the check above guarantees 36 bytes.
        if (size > static_cast<quint64>(n - pos - 36)) {
            cleanup();
            return fail(err, kMsgTruncated);
        }
        QByteArray blockKey = KdbxSha512Parts({le64(i), hmacBase});
        // The MAC covers the block index, the size field and the data, so reordering, truncating
        // or resizing blocks all change it.
        const QByteArray mac = KdbxHmacSha256(
            blockKey, le64(i) + QByteArray::fromRawData(d + pos + 32, 4 + static_cast<qsizetype>(size)));
        KdbxSecureZero(blockKey);
        if (mac != QByteArray::fromRawData(d + pos, 32)) {
            cleanup();
            // Block MAC failures are not treated as key rejection, because the header HMAC already
            // accepted the key.
            return fail(err, kMsgWrongKey);
        }
        // The block count is unknown ahead of time, so the total grows with each block; the clamps
        // keep both values within int.
        progress(kPhaseDecrypt, static_cast<int>(std::min<quint64>(i, INT_MAX - 1)),
                 static_cast<int>(std::min<quint64>(i + 1, INT_MAX)));
        // The empty end block has its MAC checked before the loop stops.
        if (size == 0) break;
        cipher.append(d + pos + 36, size);
        pos += 36 + static_cast<qsizetype>(size);
    }
    KdbxSecureZero(hmacBase);
    const bool decrypted = decryptPayload(encKey, cipher, plain, err);
    KdbxSecureZero(encKey);
    KdbxSecureZero(cipher);
    if (!decrypted || !maybeDecompress(plain, err)) {
        cleanup();
        return false;
    }
    // Inner header.
    const char* p = plain.constData();
    const qsizetype pn = plain.size();
    qsizetype ip = 0;
    quint32 streamId = 0;
    QByteArray streamKey;
    auto innerFail = [&](const char* msg) {
        KdbxSecureZero(streamKey);
        cleanup();
        pool.clear();
        return fail(err, msg);
    };
    // Inner header fields use a 1-byte id and a 4-byte size: id 1 is the stream id, 2 the stream
    // key, 3 a binary whose first byte is not kept, and 0 the end. Failures also clear the pool.
    for (;;) {
        if (pn - ip < 5) return innerFail(kMsgInnerHeader);
        const quint8 id = static_cast<quint8>(p[ip]);
        const quint32 size = rd32(p + ip + 1);
        ip += 5;
        if (size > static_cast<quint64>(pn - ip)) return innerFail(kMsgInnerHeader);
        // Binaries are appended in file order, and that order gives each one its index.
        if (id == 1 && size >= 4)
            streamId = rd32(p + ip);
        else if (id == 2)
            streamKey = plain.mid(ip, size);
        else if (id == 3 && size > 0)
            pool.append(TKdbxBinary{plain.mid(ip + 1, size - 1)});
        // Every field is skipped by its declared size, including ids that are ignored.
        ip += size;
        if (id == 0) break;
    }
    // Only stream ids 2 and 3 are accepted; anything else, including an absent field (0), is
    // refused.
    if (streamId != 2 && streamId != 3) return innerFail(kMsgCipher);
    if (streamKey.isEmpty()) return innerFail(kMsgInnerHeader);
    // The XML is everything after the inner end field.
    xml = plain.mid(ip);
    KdbxSecureZero(plain);
    // DecryptProtectedStrings rewrites the protected values inside xml using the inner stream; a
    // failure wipes the XML and clears the pool.
    const bool ok = DecryptProtectedStrings(xml, streamId, streamKey, err);
    KdbxSecureZero(streamKey);
    cleanup();
    if (!ok) {
        KdbxSecureZero(xml);
        pool.clear();
        return false;
    }
    progress(kPhaseDecrypt, 1, 1);
    return true;
}

// KDBX 3.1 writers keep the SHA-256 of the header in Meta/HeaderHash; a mismatch means the header
// was changed (the payload itself carries no other protection of it).
bool KdbxReader::checkHeaderHash(const QByteArray& xml) const {
    // Only the first <HeaderHash> counts, and it must come before </Meta> when </Meta> exists. A
    // missing tag is accepted. An unclosed tag is refused, and so is empty content, because it
    // decodes to nothing.
    const qsizetype metaEnd = xml.indexOf("</Meta>");
    const qsizetype open = xml.indexOf("<HeaderHash>");
    if (open < 0 || (metaEnd >= 0 && open > metaEnd)) return true;
    // 12 is the length of "<HeaderHash>".
    const qsizetype start = open + 12;
    const qsizetype close = xml.indexOf("</HeaderHash>", start);
    if (close < 0) return false;
    const QByteArray stored = QByteArray::fromBase64(xml.mid(start, close - start).trimmed());
    return stored == KdbxSha256(FHeader.HeaderBytes);
}

// The whole rest of the file is one ciphertext. Its plaintext starts with the 32 stream start
// bytes and continues with blocks of a 4-byte index, a 32-byte SHA-256, a 4-byte size and the
// data. A zero-size block ends it.
bool KdbxReader::openKdbx3(const QByteArray& composite, QByteArray& xml, QString& err) {
    if (FHeader.StreamStartBytes.size() != 32) return fail(err, kMsgTruncated);
    if (FHeader.StreamKey.isEmpty()) return fail(err, kMsgInnerHeader);
    QByteArray transformed;
    if (!deriveTransformedKey(composite, transformed, err)) return false;
    QByteArray encKey = KdbxSha256Parts({FHeader.MainSeed, transformed});
    KdbxSecureZero(transformed);
    progress(kPhaseDecrypt, 0, 1);
    QByteArray plain, payload;
    auto cleanup = [&]() {
        KdbxSecureZero(encKey);
        KdbxSecureZero(plain);
        KdbxSecureZero(payload);
    };
    const QByteArray cipher =
        QByteArray::fromRawData(FFile.constData() + FPayloadStart, FFile.size() - FPayloadStart);
    if (!decryptPayload(encKey, cipher, plain, err)) {
        cleanup();
        return false;
    }
    KdbxSecureZero(encKey);
    // Matching start bytes are the only proof that the key is right, so a mismatch marks the key
    // as rejected and allows a retry.
    if (plain.size() < 32 || std::memcmp(plain.constData(), FHeader.StreamStartBytes.constData(), 32) != 0) {
        cleanup();
        FKeyRejected = true;
        return fail(err, kMsgWrongKey);
    }
    const char* p = plain.constData();
    const qsizetype pn = plain.size();
    qsizetype pos = 32;
    for (quint32 i = 0;; ++i) {
        if (pn - pos < 40) {
            cleanup();
            return fail(err, kMsgTruncated);
        }
        // Block indexes must count up from 0 with no gaps.
        if (rd32(p + pos) != i) {
            cleanup();
            return fail(err, kMsgWrongKey);
        }
        // Read as signed, so a size of 0x80000000 or more becomes negative and fails as truncated
        // instead of overflowing the arithmetic below.
        const qint32 size = static_cast<qint32>(rd32(p + pos + 36));
        // The end block's hash is not compared before stopping.
        if (size == 0) break;
        if (size < 0 || size > pn - pos - 40) {
            cleanup();
            return fail(err, kMsgTruncated);
        }
        const QByteArray data = QByteArray::fromRawData(p + pos + 40, size);
        if (KdbxSha256(data) != QByteArray::fromRawData(p + pos + 4, 32)) {
            cleanup();
            return fail(err, kMsgWrongKey);
        }
        payload.append(data);
        pos += 40 + size;
    }
    KdbxSecureZero(plain);
    if (!maybeDecompress(payload, err)) {
        cleanup();
        return false;
    }
    // Checked on the decompressed XML. A mismatch uses the wrong-key message without FKeyRejected,
    // so no other candidate is tried.
    if (!checkHeaderHash(payload)) {
        cleanup();
        return fail(err, kMsgWrongKey);
    }
    xml = payload;
    payload = QByteArray();
    // A stream id of 0 in the header field is treated as 2.
    const quint32 streamId = FHeader.InnerRandomStreamID == 0 ? 2 : FHeader.InnerRandomStreamID;
    if (!DecryptProtectedStrings(xml, streamId, FHeader.StreamKey, err)) {
        KdbxSecureZero(xml);
        cleanup();
        return false;
    }
    cleanup();
    progress(kPhaseDecrypt, 1, 1);
    return true;
}

bool KdbxReader::open(QByteArray& fileBytes, const QString& password, const QByteArray& keyFileKey,
                      bool hasKeyFile, QByteArray& xml, TKdbxBinaryPool& pool, QString& err) {
    // Dropping the caller's reference leaves FFile as the only holder of the buffer that the
    // destructor wipes.
    FFile = fileBytes;
    fileBytes = QByteArray();
    if (FFile.size() < 12) return fail(err, kMsgTruncated);
    if (!parseOuterHeader(err)) return false;
    // A key file with an empty password: first as a key-file-only database (no password part),
    // then with the empty password as part of the key.
    QList<QByteArray> candidates;
    // A key file with an empty password gives two candidates, with the key-file-only key tried
    // first; every other case gives one.
    if (hasKeyFile && password.isEmpty()) candidates << KdbxCompositeKeyFileOnly(keyFileKey);
    candidates << KdbxCompositeKey(password, keyFileKey);
    bool ok = false;
    for (qsizetype c = 0; c < candidates.size(); ++c) {
        FKeyRejected = false;
        xml.clear();
        pool.clear();
        err.clear();
        ok = FHeader.VersionMajor == 4 ? openKdbx4(candidates[c], xml, pool, err)
                                       : openKdbx3(candidates[c], xml, err);
        // Stops on success, or on any failure not caused by a rejected key, such as truncation or
        // an unsupported cipher, since another key would fail the same way.
        if (ok || !FKeyRejected) break;
    }
    for (QByteArray& k : candidates)
        KdbxSecureZero(k);
    return ok;
}

// Wraps the reader so that a bad_alloc is reported as a truncated file. The key-file key and the
// file buffer are wiped on every path. A failure clears the outputs, and only success reports the
// open phase as finished.
bool openPrepared(QByteArray& fileBytes, const QString& password, QByteArray& keyFileKey, bool hasKeyFile,
                  QByteArray& xml, TKdbxBinaryPool& pool, QString& err,
                  const TKdbxProgressEvent& onProgress) {
    bool ok = false;
    try {
        KdbxReader reader(onProgress);
        ok = reader.open(fileBytes, password, keyFileKey, hasKeyFile, xml, pool, err);
    } catch (const std::bad_alloc&) {
        ok = false;
        err = QString::fromUtf8(kMsgTruncated);
    }
    KdbxSecureZero(keyFileKey);
    KdbxSecureZero(fileBytes);
    if (!ok) {
        xml.clear();
        pool.clear();
        return false;
    }
    if (onProgress) onProgress(kPhaseOpen, 1, 1);
    return true;
}

} // namespace

// Works on copies, so the caller's arrays stay unchanged. Outputs and err are cleared first, so a
// failure never leaves old results behind.
bool KdbxOpenBytes(const QByteArray& fileBytes, const QString& password, const QByteArray& keyFileBytes,
                   bool hasKeyFile, QByteArray& xmlUtf8, TKdbxBinaryPool& binaryPool, QString& err,
                   const TKdbxProgressEvent& onProgress) {
    xmlUtf8.clear();
    binaryPool.clear();
    err.clear();
    if (onProgress) onProgress(kPhaseOpen, 0, 1);
    QByteArray keyFileKey;
    if (hasKeyFile) {
        QByteArray kf = keyFileBytes;
        kf.detach();
        // Detached so that turning the key file into a key works on a private copy.
        if (!KdbxKeyFromKeyFileBytes(kf, keyFileKey, err)) return false;
    }
    QByteArray file = fileBytes;
    return openPrepared(file, password, keyFileKey, hasKeyFile, xmlUtf8, binaryPool, err, onProgress);
}

// The file is checked and opened through the picked-file helpers with the payload limit, and the
// key file is loaded before the database is read.
bool KdbxOpenFile(const QString& fileName, const QString& password, const QString& keyFilePath,
                  QByteArray& xmlUtf8, TKdbxBinaryPool& binaryPool, QString& err,
                  const TKdbxProgressEvent& onProgress) {
    xmlUtf8.clear();
    binaryPool.clear();
    err.clear();
    if (onProgress) onProgress(kPhaseOpen, 0, 1);
    // Only a regular file, and none larger than the largest payload accepted: a named pipe would
    // block the open, a device never end.
    if (const TPickedFileStatus checked = CheckPickedFile(fileName, C_KDBX_MAX_PAYLOAD);
        checked != TPickedFileStatus::pfOk) {
        // Each refusal helper may return an empty text, in which case the next one is tried,
        // ending with the generic missing-file message.
        err = PickedFileRefusal512(checked);
        if (err.isEmpty()) err = PickedFolderRefusal(fileName);
        if (err.isEmpty()) err = QString::fromUtf8(kMsgNoFile);
        return false;
    }
    QByteArray keyFileKey;
    const bool hasKeyFile = !keyFilePath.isEmpty();
    if (hasKeyFile && !KdbxLoadKeyFile(keyFilePath, keyFileKey, err)) return false;
    QFile f;
    QByteArray file;
    const TPickedFileStatus opened = OpenPickedFile(f, fileName, C_KDBX_MAX_PAYLOAD);
    bool readOk = opened == TPickedFileStatus::pfOk;
    try {
        if (readOk) {
            file = f.readAll();
            // readAll does not report errors itself, so the device error is checked afterwards.
            readOk = f.error() == QFileDevice::NoError;
        }
    } catch (const std::bad_alloc&) {
        readOk = false; // a file larger than the memory available
    }
    if (!readOk) {
        KdbxSecureZero(keyFileKey);
        KdbxSecureZero(file);
        // When opening succeeded but reading failed, the refusal text may be empty, and the
        // generic unreadable message is used.
        err = PickedFileRefusal512(opened);
        if (err.isEmpty()) err = QString::fromUtf8(kMsgUnreadable);
        return false;
    }
    return openPrepared(file, password, keyFileKey, hasKeyFile, xmlUtf8, binaryPool, err, onProgress);
}

// Also entered through tDeriveProc implementations. transformedKey is wiped before anything else
// and again on allocation failure. The composite key must be 32 bytes.
bool KdbxDerive(const TKdbxKdfRequest& request, const QByteArray& compositeKey, QByteArray& transformedKey) {
    KdbxSecureZero(transformedKey);
    // The request may come from another process: its counts are checked again.
    if (compositeKey.size() != 32 || request.Rounds > kMaxKdfCount) return false;
    try {
        if (request.Kind == kdbxKdfAes)
            return request.Seed.size() == 32 &&
                   KdbxAesKdf(compositeKey, request.Seed, request.Rounds, transformedKey);
        if (request.Kind != kdbxKdfArgon2d && request.Kind != kdbxKdfArgon2id) return false;
        const quint64 phys = KdbxPhysicalMemoryBytes();
        // The same limits as deriveKdbx4, without the version check or the per-thread caps; they
        // also keep the qint32 casts below from changing the values.
        if (request.Rounds == 0 || request.Parallelism == 0 || request.Parallelism > kMaxKdfCount ||
            request.MemoryBytes == 0 || request.MemoryBytes > kMaxKdfCount ||
            (phys > 0 && request.MemoryBytes > phys))
            return false;
        // The output length is 32 bytes, the size that deriveTransformedKey requires.
        return KdbxArgon2(request.Kind == kdbxKdfArgon2d ? kdbxArgon2d : kdbxArgon2id, compositeKey,
                          request.Seed, static_cast<qint32>(request.Rounds),
                          static_cast<qint32>(request.MemoryBytes), static_cast<qint32>(request.Parallelism),
                          32, transformedKey);
    } catch (const std::bad_alloc&) {
        KdbxSecureZero(transformedKey);
        return false;
    }
}

void KdbxSetDeriveProcForThread(TKdbxDeriveProc proc) {
    // Thread-local, so it affects only openings on the calling thread.
    tDeriveProc = std::move(proc);
}

void KdbxSetKdfCostCapForThread(quint64 maxArgon2MemoryBytes, quint64 maxIterationsOrRounds) {
    // Zero turns off the matching cap; both apply only on the calling thread.
    tMaxArgon2Memory = maxArgon2MemoryBytes;
    tMaxKdfCount = maxIterationsOrRounds;
}

// Names are pool positions written as decimal text, so the third binary is named "2".
TKdbxNamedBinaryArray KdbxBinaryPoolToNamed(const TKdbxBinaryPool& pool) {
    TKdbxNamedBinaryArray out;
    out.reserve(pool.size());
    for (qsizetype i = 0; i < pool.size(); ++i)
        out.append(TKdbxNamedBinary{QString::number(i), pool[i].Data});
    return out;
}
