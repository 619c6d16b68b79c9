/*
 * Builds KDBX byte files from a Spec whose defaults describe a version 4.1 file, so a test changes
 * only the field it wants wrong. build takes the composite key, writes the outer header with
 * headerOf, derives the transformed key with transformedKey and hashes it with the main seed into
 * the payload key. For major 3 the XML is compressed, framed in hashed blocks after startBytes and
 * encrypted as one piece. Otherwise an inner header is put before the XML, the two are compressed
 * and encrypted together, and the ciphertext is split into HMAC-signed blocks after a header hash
 * and header HMAC. open hands the bytes back to KdbxOpenBytes and records the phases it reports.
 */
#pragma once
// A test-only KDBX writer whose every field can be set wrong on purpose. The files it makes are
// checked against the reader's error table; the good ones are also opened by keepassxc-cli in the
// benchmark, and the reader is checked against files of other programs elsewhere.
#include <QByteArray>
#include <QList>
#include <QString>

#include <botan/cipher_mode.h>
#include <zlib.h>

#include "interchange/ukdbx.h"
#include "interchange/ukdbxcrypto.h"

namespace kdbxtest {

// Sixteen-byte identifiers compared with Spec::cipherId and with the $UUID entry of the KDF
// parameters; encrypt takes the stream cipher only on an exact match with kCipherChaCha20, and
// every other value gets AES-CBC.
inline const QByteArray kCipherAes = QByteArray::fromHex("31c1f2e6bf714350be5805216afc5aff");
inline const QByteArray kCipherChaCha20 = QByteArray::fromHex("d6038a2b8b6f4cb5a524339a31dbb59a");
inline const QByteArray kCipherTwofish = QByteArray::fromHex("ad68f29f576f4bb9a36ad47af965346c");
inline const QByteArray kKdfAes = QByteArray::fromHex("c9d9f39a628a4460bf740d08c18a4fea");
// transformedKey treats this alias exactly like kKdfAes; any other $UUID, unknown or empty
// included, goes to the Argon2 branch, as Argon2d only for kKdfArgon2d.
inline const QByteArray kKdfAesAlias = QByteArray::fromHex("7c02bb8279a74ac0927d114a00648238");
inline const QByteArray kKdfArgon2d = QByteArray::fromHex("ef636ddf8c29444b91f7a9a403e30a0c");
inline const QByteArray kKdfArgon2id = QByteArray::fromHex("9e298b1956db4773b23dfc3ec6f0a1e6");

// Writes the low n bytes of v, least significant first; higher bytes are dropped, e.g. le(0x0102,
// 1) gives 02 and le(0x0102, 3) gives 02 01 00.
inline QByteArray le(quint64 v, int n) {
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
}

// One variant-dictionary entry; the type byte is written as given and is never checked against the
// value.
struct VItem {
    quint8 type;
    QByteArray name;
    QByteArray value;
};

// Layout: 2-byte version, then per item a type byte, 4-byte name length, name, 4-byte value length
// and value. Example: {0x05, "R", 8 bytes} takes 1+4+1+4+8 = 18 bytes, so a dictionary holding
// only it is 2+18+1 = 21 bytes.
inline QByteArray variantDict(const QList<VItem>& items, quint16 version = 0x0100) {
    QByteArray d = le(version, 2);
    for (const VItem& i : items)
        d += QByteArray(1, static_cast<char>(i.type)) + le(i.name.size(), 4) + i.name +
             le(i.value.size(), 4) + i.value;
    // The zero type byte ends the dictionary; the walk in transformedKey stops at it.
    d += QByteArray(1, '\0');
    return d;
}

// The uuid argument lets tests write the alias or a wrong identifier with the same rounds and
// fixed salt.
inline QByteArray aesKdfParams(quint64 rounds, const QByteArray& uuid = kKdfAes) {
    return variantDict(
        {{0x42, "$UUID", uuid}, {0x05, "R", le(rounds, 8)}, {0x42, "S", QByteArray(32, '\x5A')}});
}

// Memory and iterations take 8 bytes, parallelism and version 4; transformedKey looks entries up
// by name, so their order does not matter to it.
inline QByteArray argon2Params(const QByteArray& uuid, quint64 memory, quint64 iterations,
                               quint32 parallelism, quint32 version = 0x13) {
    return variantDict({{0x42, "$UUID", uuid},
                        {0x42, "S", QByteArray(32, '\x21')},
                        {0x04, "P", le(parallelism, 4)},
                        {0x05, "M", le(memory, 8)},
                        {0x05, "I", le(iterations, 8)},
                        {0x04, "V", le(version, 4)}});
}

// Window bits 15 + 16 ask zlib for a gzip wrapper; the output buffer is at least deflateBound, so
// one Z_FINISH call finishes the stream.
inline QByteArray gzip(const QByteArray& data) {
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound for the input size, plus 32 bytes of margin.
    QByteArray out(static_cast<qsizetype>(deflateBound(&zs, static_cast<uLong>(data.size())) + 32), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    // Trims the buffer to the bytes actually produced.
    out.resize(static_cast<qsizetype>(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// PKCS7 always adds padding, so the output is the input rounded up to the next multiple of 16: a
// 32-byte input gives 48. set_key reads exactly 32 key bytes and start exactly 16 IV bytes.
inline QByteArray aesCbcEncrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& plain) {
    auto mode = Botan::Cipher_Mode::create_or_throw("AES-256/CBC/PKCS7", Botan::ENCRYPTION);
    mode->set_key(reinterpret_cast<const uint8_t*>(key.constData()), 32);
    mode->start(reinterpret_cast<const uint8_t*>(iv.constData()), 16);
    Botan::secure_vector<uint8_t> buf(plain.begin(), plain.end());
    mode->finish(buf);
    return QByteArray(reinterpret_cast<const char*>(buf.data()), static_cast<qsizetype>(buf.size()));
}

// Base64 texts of values protected with one inner stream, in document order.
inline QList<QByteArray> protectValues(const QList<QByteArray>& plains, quint32 streamId,
                                       const QByteArray& streamKey) {
    // The values are joined so one keystream runs across them, each value's bytes depending on the
    // lengths of all before it.
    QByteArray all;
    for (const QByteArray& p : plains)
        all += p;
    // Stream id 3: ChaCha20 keyed with the first 32 bytes of SHA-512(streamKey), nonce the next
    // 12. Every other id uses Salsa20 with SHA-256(streamKey) and a fixed 8-byte nonce.
    if (streamId == 3) {
        const QByteArray h = KdbxSha512(streamKey);
        KdbxChaCha20Xor(h.left(32), h.mid(32, 12), 0, all);
    } else {
        KdbxSalsa20Xor(KdbxSha256(streamKey), QByteArray::fromHex("e830094b97205d2a"), all);
    }
    QList<QByteArray> out;
    // Cuts the stream back apart by the original sizes and base64-encodes each piece.
    qsizetype pos = 0;
    for (const QByteArray& p : plains) {
        out << all.mid(pos, p.size()).toBase64();
        pos += p.size();
    }
    return out;
}

// All settings of one file; fields marked 3.x are read only when major is 3, and kdfParams,
// binaries and innerHeaderOverride only otherwise.
struct Spec {
    int major = 4;
    quint16 minor = 1;
    quint32 sig2 = 0xB54BFB67u;
    QByteArray cipherId = kCipherAes;
    QByteArray iv = QByteArray(16, '\x11');
    // 1 makes compressMaybe gzip the payload; any other value is written to the header and leaves
    // the payload as it is.
    quint32 compression = 1;
    QByteArray mainSeed = QByteArray(32, '\x22');
    QByteArray kdfParams = aesKdfParams(10);           // 4.x
    QByteArray transformSeed = QByteArray(32, '\x33'); // 3.x
    quint64 rounds = 10;                               // 3.x
    QByteArray streamKey = QByteArray(64, '\x44');
    quint32 innerStreamId = 3;
    // false leaves out field 8 of a 3.x header or inner field 2 of a 4.x file.
    bool writeStreamKey = true;
    QByteArray startBytes = QByteArray(32, '\x55'); // 3.x
    QByteArray extraFields;                         // raw fields placed before the end field
    QByteArray xml = "<KeePassFile><Root/></KeePassFile>";
    // A null entry writes an empty inner field without the flag byte.
    QList<QByteArray> binaries;     // 4.x inner binaries (flag byte added)
    QByteArray innerHeaderOverride; // 4.x: replaces the whole inner header
    bool headerHash = false;        // 3.x: put Meta/HeaderHash into the XML
    // Splits the 3.x payload into hashed blocks and the 4.x ciphertext into HMAC blocks.
    int blockSize = 1024 * 1024;
    // Flips the first byte of the gzip trailer, which holds the CRC-32 followed by the input size.
    bool breakGzipCrc = false;
    bool payloadNotCompressed = false; // header says gzip, payload is plain
    QByteArray composite;              // empty: KdbxCompositeKey(password, {})
    QString password = "pw";
};

// Id byte, length in 2 bytes for major 3 and 4 bytes otherwise, then the data: a 4-byte value
// makes 7 bytes in 3.x and 9 in 4.x.
inline QByteArray field(int major, quint8 id, const QByteArray& data) {
    return QByteArray(1, static_cast<char>(id)) + le(static_cast<quint64>(data.size()), major == 3 ? 2 : 4) +
           data;
}

inline QByteArray headerOf(const Spec& s) {
    // Two 4-byte signatures, then minor before major, 2 bytes each.
    QByteArray h = le(0x9AA2D903u, 4) + le(s.sig2, 4) + le(s.minor, 2) + le(static_cast<quint64>(s.major), 2);
    h += field(s.major, 2, s.cipherId);
    h += field(s.major, 3, le(s.compression, 4));
    h += field(s.major, 4, s.mainSeed);
    h += field(s.major, 7, s.iv);
    // Key-derivation and inner-stream fields go in the 3.x header; a 4.x header carries only field
    // 11, and its stream data goes into the inner header.
    if (s.major == 3) {
        h += field(3, 5, s.transformSeed);
        h += field(3, 6, le(s.rounds, 8));
        if (s.writeStreamKey) h += field(3, 8, s.streamKey);
        h += field(3, 9, s.startBytes);
        h += field(3, 10, le(s.innerStreamId, 4));
    } else {
        h += field(4, 11, s.kdfParams);
    }
    // Raw bytes after the known fields, so tests can add unknown or repeated fields.
    h += s.extraFields;
    // End field with a 4-byte body.
    h += field(s.major, 0, "\r\n\r\n");
    return h;
}

// The transformed key, computed with the (separately verified) primitives.
inline QByteArray transformedKey(const Spec& s, const QByteArray& composite) {
    QByteArray t(32, '\0'); // files the reader must refuse before deriving get a dummy key
    if (s.major == 3) {
        // Rounds above 0x7FFFFFFF skip derivation and leave the zero key.
        if (s.rounds <= 0x7FFFFFFF) KdbxAesKdf(composite, s.transformSeed, s.rounds, t);
        return t;
    }
    // Only the parameters the writer itself produces are understood here.
    const QByteArray& p = s.kdfParams;
    // Entries: type byte, 4-byte name length, name, 4-byte value length, value. A length that runs
    // past the end (the malformed files some tests build) ends the walk.
    auto u32At = [&](qsizetype at) {
        // Little-endian 32-bit read; find checks the bounds before each call.
        quint64 v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | static_cast<quint8>(p[at + i]);
        return v;
    };
    auto find = [&](const QByteArray& name) -> QByteArray {
        // Starts after the 2-byte version.
        qsizetype pos = 2;
        // Stops at the zero type byte or when fewer than 5 bytes remain for a type and a name
        // length.
        while (pos + 5 <= p.size() && p[pos] != '\0') {
            const quint64 nl = u32At(pos + 1);
            if (nl > quint64(p.size() - pos - 5)) return {};
            const qsizetype vpos = pos + 5 + qsizetype(nl);
            if (vpos + 4 > p.size()) return {};
            const quint64 vl = u32At(vpos);
            if (vl > quint64(p.size() - vpos - 4)) return {};
            // The first entry with the name wins; a missing name falls out of the loop as an empty
            // array.
            if (p.mid(pos + 5, qsizetype(nl)) == name) return p.mid(vpos + 4, qsizetype(vl));
            pos = vpos + 4 + qsizetype(vl);
        }
        return {};
    };
    // Little-endian value of any length; empty gives 0, so a missing entry reads as zero.
    auto num = [](const QByteArray& b) {
        quint64 v = 0;
        for (int i = b.size() - 1; i >= 0; --i)
            v = (v << 8) | static_cast<quint8>(b[i]);
        return v;
    };
    const QByteArray uuid = find("$UUID");
    if (uuid == kKdfAes || uuid == kKdfAesAlias) {
        // Too many rounds leave the zero key, as for 3.x.
        if (num(find("R")) > 0x7FFFFFFF) return t;
        KdbxAesKdf(composite, find("S"), num(find("R")), t);
    } else if (num(find("M")) <= 0x7FFFFFFF && num(find("I")) <= 0x7FFFFFFF) {
        KdbxArgon2(uuid == kKdfArgon2d ? kdbxArgon2d : kdbxArgon2id, composite, find("S"),
                   static_cast<qint32>(num(find("I"))), static_cast<qint32>(num(find("M"))),
                   static_cast<qint32>(num(find("P"))), 32, t);
    }
    return t;
}

inline QByteArray compressMaybe(const Spec& s, const QByteArray& data) {
    if (s.compression != 1 || s.payloadNotCompressed) return data;
    QByteArray z = gzip(data);
    // z.size() - 8 is the first CRC byte of the trailer.
    if (s.breakGzipCrc) z[z.size() - 8] = static_cast<char>(z[z.size() - 8] ^ 0xFF);
    return z;
}

// ChaCha20 takes the first 12 IV bytes with counter 0. AES-CBC gets a zero IV when the IV is not
// exactly 16 bytes, so bytes still come out for a header with a wrong-length IV.
inline QByteArray encrypt(const Spec& s, const QByteArray& key, const QByteArray& plain) {
    if (s.cipherId == kCipherChaCha20) {
        QByteArray c = plain;
        KdbxChaCha20Xor(key, s.iv.left(12), 0, c);
        return c;
    }
    return aesCbcEncrypt(key, s.iv.size() == 16 ? s.iv : QByteArray(16, '\0'), plain);
}

inline QByteArray build(const Spec& s) {
    // An empty Spec::composite means the key is made from the password alone.
    const QByteArray composite = s.composite.isEmpty() ? KdbxCompositeKey(s.password, {}) : s.composite;
    const QByteArray header = headerOf(s);
    const QByteArray t = transformedKey(s, composite);
    // The same payload key serves both versions: SHA-256(mainSeed + transformed key).
    const QByteArray encKey = KdbxSha256(s.mainSeed + t);
    QByteArray xml = s.xml;
    if (s.major == 3) {
        // replace acts on every <Meta> in the XML; the default XML has none, so the flag needs
        // custom XML.
        if (s.headerHash)
            xml.replace("<Meta>", "<Meta><HeaderHash>" + KdbxSha256(header).toBase64() + "</HeaderHash>");
        const QByteArray payload = compressMaybe(s, xml);
        // 3.x plaintext: startBytes, then per block a 4-byte index, SHA-256 of the data, 4-byte
        // size and the data.
        QByteArray blocks = s.startBytes;
        quint32 index = 0;
        for (qsizetype pos = 0; pos < payload.size(); pos += s.blockSize) {
            const QByteArray d = payload.mid(pos, s.blockSize);
            blocks += le(index++, 4) + KdbxSha256(d) + le(d.size(), 4) + d;
        }
        // Closing block: next index, 32 zero bytes, size 0; an empty payload gives only this
        // block, with index 0.
        blocks += le(index, 4) + QByteArray(32, '\0') + le(0, 4);
        return header + encrypt(s, encKey, blocks);
    }
    // A non-empty override is used byte for byte; the fields below are then not written.
    QByteArray inner = s.innerHeaderOverride;
    if (inner.isEmpty()) {
        inner += field(4, 1, le(s.innerStreamId, 4));
        if (s.writeStreamKey) inner += field(4, 2, s.streamKey);
        for (const QByteArray& b : s.binaries)
            inner += field(4, 3, b.isNull() ? QByteArray() : QByteArray(1, '\x01') + b);
        inner += field(4, 0, {});
    }
    // Inner header and XML are compressed and encrypted as one stream.
    const QByteArray cipher = encrypt(s, encKey, compressMaybe(s, inner + xml));
    // Base of every HMAC key: SHA-512(mainSeed + transformed key + 0x01).
    const QByteArray hmacBase = KdbxSha512(s.mainSeed + t + QByteArray(1, '\x01'));
    // Header, its SHA-256, then its HMAC keyed with SHA-512 of an all-ones 8-byte index plus the
    // base.
    QByteArray out =
        header + KdbxSha256(header) + KdbxHmacSha256(KdbxSha512(le(~quint64(0), 8) + hmacBase), header);
    quint64 index = 0;
    // The key for block i is SHA-512(8-byte i + base); the HMAC covers index, size and data, but
    // only HMAC, size and data are written.
    auto block = [&](const QByteArray& d) {
        const QByteArray k = KdbxSha512(le(index, 8) + hmacBase);
        out += KdbxHmacSha256(k, le(index, 8) + le(d.size(), 4) + d) + le(d.size(), 4) + d;
        ++index;
    };
    for (qsizetype pos = 0; pos < cipher.size(); pos += s.blockSize)
        block(cipher.mid(pos, s.blockSize));
    // An empty block ends the stream; an empty ciphertext gives only this block, with index 0.
    block({});
    return out;
}

// Opens bytes with a password and no key file.
inline bool open(const QByteArray& file, const QString& password, QByteArray& xml, QString& err,
                 TKdbxBinaryPool* pool = nullptr, QStringList* phases = nullptr) {
    // Pool used when the caller passes none.
    TKdbxBinaryPool p;
    return KdbxOpenBytes(file, password, {}, false, xml, pool ? *pool : p, err,
                         [phases](const QString& phase, int, int) {
                             // Records a phase only when it differs from the last one recorded, so
                             // repeated reports collapse into one; the progress numbers are
                             // ignored.
                             if (phases && (phases->isEmpty() || phases->last() != phase))
                                 phases->append(phase);
                         });
}

} // namespace kdbxtest
