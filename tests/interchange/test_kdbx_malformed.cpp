// The reader's error table on files made wrong on purpose by the test writer.
#include <gtest/gtest.h>

#include "test_kdbx_writer.h"

namespace {

using namespace kdbxtest;

// The expected messages, one for each class of error the reader reports.
const std::string kTruncated = "Fichero truncado o dañado.";
const std::string kSignature = "Firma KDBX no válida.";
const std::string kVersion = "Versión no soportada.";
const std::string kCipher = "Cifrado no soportado.";
const std::string kKdf = "KDF no soportado.";
const std::string kWrongKey = "Contraseña incorrecta o fichero dañado.";
const std::string kDecompress = "Error al descomprimir el payload.";
const std::string kInner = "Cabecera interna KDBX no válida.";

// The message as a std::string, so that failures print readably.
std::string openErr(const QByteArray& file, const QString& pw = "pw") {
    QByteArray xml;
    QString err;
    // A successful open gives "<opened>", so a test can expect success as a string; a failed open
    // must leave xml empty.
    if (open(file, pw, xml, err)) return "<opened>";
    EXPECT_TRUE(xml.isEmpty());
    return err.toStdString();
}

// A 3.1 spec with inner stream id 2 and a 32-byte stream key; every other field keeps the Spec
// defaults, and Spec{} serves as the 4.x form.
Spec v3() {
    Spec s;
    s.major = 3;
    s.minor = 1;
    s.innerStreamId = 2;
    s.streamKey = QByteArray(32, '\x44');
    return s;
}

TEST(KdbxMalformed, WriterFilesOpen) {
    // Every pairing of major version, cipher and compression on or off must open. The IV length
    // follows the cipher: 16 bytes for AES, 12 for ChaCha20.
    for (Spec s : {Spec{}, v3()}) {
        for (QByteArray cipher : {kCipherAes, kCipherChaCha20}) {
            for (quint32 comp : {0u, 1u}) {
                s.cipherId = cipher;
                s.iv = QByteArray(cipher == kCipherAes ? 16 : 12, '\x11');
                s.compression = comp;
                s.xml = "<KeePassFile><Meta></Meta><Root>x</Root></KeePassFile>";
                s.headerHash = true;
                QByteArray xml;
                QString err;
                ASSERT_TRUE(open(build(s), "pw", xml, err)) << qPrintable(err) << s.major;
                EXPECT_TRUE(xml.contains("<Root>x</Root>"));
            }
        }
    }
}

TEST(KdbxMalformed, SignatureVersionAndShortFiles) {
    const QByteArray good = build(Spec{});
    // Both 11 bytes and exactly 12 bytes are too short to read further, and each reads as a
    // truncation.
    EXPECT_EQ(openErr(good.left(11)), kTruncated);
    EXPECT_EQ(openErr(good.left(12)), kTruncated);
    Spec s;
    s.sig2 = 0xB54BFB65u; // KeePass 1
    EXPECT_EQ(openErr(build(s)), kSignature);
    QByteArray bad = good;
    bad[0] = 'X';
    EXPECT_EQ(openErr(bad), kSignature);
    s = Spec{};
    s.major = 2;
    // A header alone with major 2 or major 5 must be refused for its version.
    EXPECT_EQ(openErr(headerOf(s)), kVersion);
    s.major = 5;
    EXPECT_EQ(openErr(headerOf(s)), kVersion);
}

TEST(KdbxMalformed, EveryTruncationIsReported) {
    for (Spec s : {Spec{}, v3()}) {
        // A 3000-byte payload, stored uncompressed in 1000-byte blocks, so there are several
        // blocks to cut through.
        s.xml = QByteArray("<KeePassFile>") + QByteArray(3000, 'x') + "</KeePassFile>";
        s.compression = 0;
        s.blockSize = 1000;
        const QByteArray good = build(s);
        const qsizetype headerLen = headerOf(s).size();
        // 4.x: every cut up to the last block is a truncation; 3.x: every cut in the header.
        const qsizetype last = s.major == 4 ? good.size() - 40 : headerLen;
        for (qsizetype cut = 0; cut < last; ++cut)
            ASSERT_EQ(openErr(good.left(cut)), kTruncated) << "major " << s.major << " cut " << cut;
        if (s.major == 3) {
            // Cuts in the encrypted payload break its padding or its blocks.
            for (qsizetype cut : {headerLen + 16, headerLen + 1000, good.size() - 16})
                EXPECT_EQ(openErr(good.left(cut)), kWrongKey) << cut;
        }
    }
}

TEST(KdbxMalformed, HugeLengthFields) {
    // Header field sizes of all ones.
    Spec s;
    // An extra header field with a 4-byte length of all ones; 100 zero bytes follow, so the length
    // is the only fault. The 3.1 header uses a 2-byte length instead.
    s.extraFields = QByteArray(1, '\x01') + le(0xFFFFFFFFu, 4);
    EXPECT_EQ(openErr(headerOf(s) + QByteArray(100, '\0')), kTruncated);
    Spec s3 = v3();
    s3.extraFields = QByteArray(1, '\x01') + le(0xFFFF, 2);
    EXPECT_EQ(openErr(headerOf(s3) + QByteArray(100, '\0')), kTruncated);
    // Variant dictionary name and value lengths.
    s = Spec{};
    // After the leading two-byte value and entry type 0x42, the first dictionary has a name length
    // of all ones; the second has a valid name followed by a value length of all ones.
    s.kdfParams = le(0x0100, 2) + QByteArray(1, '\x42') + le(0xFFFFFFFFu, 4) + "$UUID";
    EXPECT_EQ(openErr(build(s)), kKdf);
    s.kdfParams = le(0x0100, 2) + QByteArray(1, '\x42') + le(5, 4) + "$UUID" + le(0xFFFFFFFFu, 4);
    EXPECT_EQ(openErr(build(s)), kKdf);
    // A block size of all ones.
    QByteArray file = build(Spec{});
    // The first block starts 64 bytes past the header, and the four bytes 32 bytes into it are set
    // to all ones.
    const qsizetype firstBlock = headerOf(Spec{}).size() + 64;
    file.replace(firstBlock + 32, 4, le(0xFFFFFFFFu, 4));
    EXPECT_EQ(openErr(file), kTruncated);
    // Inner header field size of all ones.
    s = Spec{};
    // A valid first inner field, then a field of type 2 whose length is all ones but which has
    // only three bytes after it.
    s.innerHeaderOverride = field(4, 1, le(3, 4)) + QByteArray(1, '\x02') + le(0xFFFFFFFFu, 4) + "abc";
    EXPECT_EQ(openErr(build(s)), kInner);
}

TEST(KdbxMalformed, Kdbx3BlockSizes) {
    // The hashed block stream checked as the reader meets it: a negative size and a size past the
    // end are truncations, a wrong index or hash a damaged file.
    Spec s = v3();
    s.compression = 0;
    const QByteArray header = headerOf(s);
    // The payload key is the SHA-256 of the main seed joined with the transformed key, so blocks
    // can be built by hand and encrypted the way the reader decrypts them.
    const QByteArray encKey = KdbxSha256(s.mainSeed + transformedKey(s, KdbxCompositeKey("pw", {})));
    auto fileWithBlocks = [&](const QByteArray& blocks) {
        return header + aesCbcEncrypt(encKey, s.iv, s.startBytes + blocks);
    };
    const QByteArray d("<KeePassFile/>");
    // The end block: index 1, a zero hash and size 0.
    const QByteArray end = le(1, 4) + QByteArray(32, '\0') + le(0, 4);
    // The well-formed stream opens; each case after it breaks exactly one thing.
    EXPECT_EQ(openErr(fileWithBlocks(le(0, 4) + KdbxSha256(d) + le(d.size(), 4) + d + end)), "<opened>");
    EXPECT_EQ(openErr(fileWithBlocks(le(0, 4) + KdbxSha256(d) + le(0xFFFFFFFFu, 4) + d + end)), kTruncated);
    EXPECT_EQ(openErr(fileWithBlocks(le(0, 4) + KdbxSha256(d) + le(0x7FFFFFFFu, 4) + d + end)), kTruncated);
    EXPECT_EQ(openErr(fileWithBlocks(le(1, 4) + KdbxSha256(d) + le(d.size(), 4) + d + end)), kWrongKey);
    EXPECT_EQ(openErr(fileWithBlocks(le(0, 4) + KdbxSha256("x") + le(d.size(), 4) + d + end)), kWrongKey);
    // Without the end block, the stream ends early.
    EXPECT_EQ(openErr(fileWithBlocks(le(0, 4) + KdbxSha256(d) + le(d.size(), 4) + d)), kTruncated);
    // Start bytes: a wrong key.
    Spec w = s;
    w.startBytes = QByteArray(32, '\x56');
    QByteArray f = build(w);
    // The file is written with start bytes of 0x56; those bytes in the header are then changed to
    // 0x55, so the decrypted start no longer matches the header.
    f.replace(headerOf(w).indexOf(QByteArray(32, '\x56')), 32, QByteArray(32, '\x55'));
    EXPECT_EQ(openErr(f), kWrongKey);
}

TEST(KdbxMalformed, CiphersAndIvs) {
    Spec s;
    // An unsupported cipher id is refused in both versions, as are a 15-byte id and IVs of the
    // wrong length (15 for AES, 8 for ChaCha20).
    s.cipherId = kCipherTwofish;
    EXPECT_EQ(openErr(build(s)), kCipher);
    s = v3();
    s.cipherId = kCipherTwofish;
    EXPECT_EQ(openErr(build(s)), kCipher);
    s = Spec{};
    s.cipherId = kCipherAes.left(15);
    EXPECT_EQ(openErr(build(s)), kCipher);
    s = Spec{};
    s.iv = QByteArray(15, '\x11');
    EXPECT_EQ(openErr(build(s)), kCipher);
    s = Spec{};
    s.cipherId = kCipherChaCha20;
    s.iv = QByteArray(8, '\x11');
    EXPECT_EQ(openErr(build(s)), kCipher);
    s = Spec{};
    s.mainSeed = QByteArray(31, '\x22');
    // A 31-byte main seed reads as a truncation, not as a cipher error.
    EXPECT_EQ(openErr(build(s)), kTruncated);
}

TEST(KdbxMalformed, KdfParameters) {
    Spec s;
    // Each case changes one value of an Argon2 set that would otherwise open (64 KiB, 1, 1), and
    // each must be refused with the KDF message.
    s.kdfParams = argon2Params(kKdfArgon2d, 64 * 1024, 1, 1, 0x10);
    EXPECT_EQ(openErr(build(s)), kKdf);
    s.kdfParams = argon2Params(kKdfArgon2id, 0x80000000ull, 1, 1);
    EXPECT_EQ(openErr(build(s)), kKdf);
    s.kdfParams = argon2Params(kKdfArgon2d, quint64(1) << 45, 1, 1); // far beyond physical memory
    EXPECT_EQ(openErr(build(s)), kKdf);
    s.kdfParams = argon2Params(kKdfArgon2d, 64 * 1024, 0x80000000ull, 1);
    EXPECT_EQ(openErr(build(s)), kKdf);
    s.kdfParams = argon2Params(kKdfArgon2d, 64 * 1024, 0, 1);
    EXPECT_EQ(openErr(build(s)), kKdf);
    s.kdfParams = argon2Params(kKdfArgon2d, 64 * 1024, 1, 0);
    EXPECT_EQ(openErr(build(s)), kKdf);
    // 64 KiB spread over 9 lanes gives about 7.1 KiB per lane, which is below the 8 KiB each lane
    // needs.
    s.kdfParams = argon2Params(kKdfArgon2d, 64 * 1024, 1, 9); // 8 KiB per lane needed
    EXPECT_EQ(openErr(build(s)), kKdf);
    // AES-KDF with 2^31 rounds is refused.
    s.kdfParams = aesKdfParams(0x80000000ull);
    EXPECT_EQ(openErr(build(s)), kKdf);
    // A dictionary whose $UUID matches none of the KDFs the reader knows.
    s.kdfParams = variantDict({{0x42, "$UUID", QByteArray(16, '\x01')}});
    EXPECT_EQ(openErr(build(s)), kKdf);
    s.kdfParams = variantDict({{0x42, "$UUID", kKdfAes}, {0x42, "S", QByteArray(32, 'x')}});
    EXPECT_EQ(openErr(build(s)), kKdf); // no rounds
    // A dictionary with version value 0x0200 is refused, while 0x01FF in KdfVariantsThatOpen is
    // accepted.
    s.kdfParams = variantDict(
        {{0x42, "$UUID", kKdfAes}, {0x05, "R", le(1, 8)}, {0x42, "S", QByteArray(32, 'x')}}, 0x0200);
    EXPECT_EQ(openErr(build(s)), kKdf);
    s.kdfParams = aesKdfParams(1).left(20); // ends before the terminating byte
    EXPECT_EQ(openErr(build(s)), kKdf);

    Spec s3 = v3();
    // For 3.x, zero rounds, 2^31 rounds and a 31-byte transform seed are all KDF errors.
    s3.rounds = 0;
    EXPECT_EQ(openErr(build(s3)), kKdf);
    s3.rounds = 0x80000000ull;
    EXPECT_EQ(openErr(build(s3)), kKdf);
    s3.rounds = 5;
    s3.transformSeed = QByteArray(31, 'x');
    EXPECT_EQ(openErr(build(s3)), kKdf);
}

TEST(KdbxMalformed, KdfVariantsThatOpen) {
    // AES-KDF with 0 rounds opens, as does the alias id; Argon2 entries may come in any order, and
    // 8192 bytes of memory with one lane is accepted.
    for (const QByteArray& params :
         {aesKdfParams(0), aesKdfParams(3, kKdfAesAlias), argon2Params(kKdfArgon2d, 64 * 1024, 2, 2),
          argon2Params(kKdfArgon2id, 64 * 1024, 1, 1),
          variantDict({{0x42, "$UUID", kKdfAes}, {0x05, "R", le(1, 8)}, {0x42, "S", QByteArray(32, 'x')}},
                      0x01FF),
          variantDict({{0x42, "$UUID", kKdfArgon2d},
                       {0x42, "S", QByteArray(32, 'x')},
                       {0x04, "P", le(1, 4)},
                       {0x05, "M", le(8192, 8)},
                       {0x05, "I", le(1, 8)}})}) {
        Spec s;
        s.kdfParams = params;
        QByteArray xml;
        QString err;
        EXPECT_TRUE(open(build(s), "pw", xml, err)) << qPrintable(err) << params.toHex().constData();
    }
}

TEST(KdbxMalformed, ChangedHeaderAndBlockHmac) {
    const QByteArray good = build(Spec{});
    QByteArray file = good;
    file[50] = static_cast<char>(file[50] ^ 1); // inside the master seed
    QByteArray xml;
    QString err;
    QStringList phases;
    // The header check must refuse the file before the KDF phase is reported, so a damaged header
    // costs no derivation time.
    EXPECT_FALSE(open(file, "pw", xml, err, nullptr, &phases));
    EXPECT_EQ(err.toStdString(), kWrongKey);
    EXPECT_FALSE(phases.contains("KDF")) << "refused before any key derivation";

    // A header whose digest matches but whose HMAC does not.
    Spec s;
    s.extraFields = field(4, 1, "comment");
    file = build(s);
    const qsizetype hl = headerOf(s).size();
    // 32 bytes past the header: flipping a bit here breaks the header HMAC while the digest before
    // it still matches.
    file[hl + 32] = static_cast<char>(file[hl + 32] ^ 1);
    EXPECT_EQ(openErr(file), kWrongKey);

    file = good;
    const qsizetype firstBlock = headerOf(Spec{}).size() + 64;
    // A bit flipped in the first block's HMAC, and then one in its data, must each be refused with
    // the wrong-key message, just as a wrong password is.
    file[firstBlock] = static_cast<char>(file[firstBlock] ^ 1);
    EXPECT_EQ(openErr(file), kWrongKey);
    file = good;
    file[firstBlock + 40] = static_cast<char>(file[firstBlock + 40] ^ 1); // block data
    EXPECT_EQ(openErr(file), kWrongKey);
    EXPECT_EQ(openErr(good, "otra"), kWrongKey);
}

TEST(KdbxMalformed, Compression) {
    Spec s;
    s.compression = 2;
    // Compression id 2 is unknown. A broken gzip CRC is still accepted, but a payload flagged as
    // compressed and stored plain fails in both versions.
    EXPECT_EQ(openErr(build(s)), kDecompress);
    s.compression = 1;
    s.breakGzipCrc = true;
    EXPECT_EQ(openErr(build(s)), "<opened>");
    s = Spec{};
    s.compression = 1;
    s.payloadNotCompressed = true;
    EXPECT_EQ(openErr(build(s)), kDecompress);
    s = v3();
    s.compression = 1;
    s.payloadNotCompressed = true;
    EXPECT_EQ(openErr(build(s)), kDecompress);
}

TEST(KdbxMalformed, InnerHeader) {
    Spec s;
    s.innerStreamId = 0;
    // Inner stream ids 0 and 1 are refused in a 4.x file, whereas 3.x takes 0 as a valid stream
    // further below.
    EXPECT_EQ(openErr(build(s)), kCipher);
    s.innerStreamId = 1;
    EXPECT_EQ(openErr(build(s)), kCipher);
    s = Spec{};
    s.writeStreamKey = false;
    // Without the stream key field, the inner header is invalid.
    EXPECT_EQ(openErr(build(s)), kInner);
    s = Spec{};
    s.innerHeaderOverride = field(4, 1, le(3, 4)) + field(4, 2, QByteArray(64, 'k')); // no end field
    s.xml = QByteArray();
    EXPECT_EQ(openErr(build(s)), kInner);
    s = v3();
    s.writeStreamKey = false;
    EXPECT_EQ(openErr(build(s)), kInner);
    s = v3();
    s.startBytes = QByteArray(31, 'x');
    // A 31-byte start-bytes field in a 3.1 header reads as a truncation.
    EXPECT_EQ(openErr(build(s)), kTruncated);

    // A binary of size 0 adds nothing, so later binaries take the lower numbers.
    s = Spec{};
    s.binaries = {QByteArray("first"), QByteArray(), QByteArray("third")};
    QByteArray xml;
    QString err;
    TKdbxBinaryPool pool;
    ASSERT_TRUE(open(build(s), "pw", xml, err, &pool)) << qPrintable(err);
    // Pool indexes are dense: the empty binary leaves no gap.
    ASSERT_EQ(pool.size(), 2);
    EXPECT_EQ(pool[0].Data, "first");
    EXPECT_EQ(pool[1].Data, "third");
}

TEST(KdbxMalformed, ProtectedValuesThroughTheFile) {
    for (Spec s : {Spec{}, v3()}) {
        // One keystream covers all three values, the empty one included, in file order.
        const QList<QByteArray> c = protectValues({"uno<&", "", "tres"}, s.innerStreamId, s.streamKey);
        s.xml = "<KeePassFile><Root><Value Protected=\"True\">" + c[0] +
                "</Value><Value Protected=\"True\">" + c[1] +
                "</Value><Value>plain</Value><Value Protected=\"True\">" + c[2] +
                "</Value></Root></KeePassFile>";
        QByteArray xml;
        QString err;
        ASSERT_TRUE(open(build(s), "pw", xml, err)) << qPrintable(err);
        EXPECT_EQ(
            xml,
            "<KeePassFile><Root><Value Protected=\"False\">uno&lt;&amp;</Value><Value "
            "Protected=\"False\"></Value><Value>plain</Value><Value Protected=\"False\">tres</Value></Root>"
            "</KeePassFile>");
        s.xml = "<KeePassFile><Value Protected=\"True\">abc</KeePassFile>";
        // A protected value with no closing tag makes the whole open fail with the wrong-key
        // message.
        EXPECT_EQ(openErr(build(s)), kWrongKey);
    }
    // 3.x: an unknown inner stream only matters when something is protected.
    Spec s = v3();
    s.innerStreamId = 1;
    s.xml = "<KeePassFile><Value>x</Value></KeePassFile>";
    EXPECT_EQ(openErr(build(s)), "<opened>");
    s.xml = "<KeePassFile><Value Protected=\"True\">eHl6</Value></KeePassFile>";
    EXPECT_EQ(openErr(build(s)), kCipher);
    // 3.x: inner stream 0 is Salsa20.
    s.innerStreamId = 0;
    // Encrypted with stream 2 but opened with id 0, so getting "ok" back shows that 0 selects the
    // same stream as 2.
    s.xml = "<KeePassFile><Value Protected=\"True\">" + protectValues({"ok"}, 2, s.streamKey)[0] +
            "</Value></KeePassFile>";
    QByteArray xml;
    QString err;
    ASSERT_TRUE(open(build(s), "pw", xml, err)) << qPrintable(err);
    EXPECT_TRUE(xml.contains(">ok</Value>"));
}

TEST(KdbxMalformed, Kdbx3HeaderHash) {
    Spec s = v3();
    s.xml = "<KeePassFile><Meta><Generator>x</Generator></Meta><Root/></KeePassFile>";
    s.headerHash = true;
    QByteArray file = build(s);
    EXPECT_EQ(openErr(file), "<opened>");
    // A changed unprotected header field (a comment) is caught by the stored digest.
    s.extraFields = field(3, 1, "a");
    QByteArray withComment = build(s);
    // Adding 3 skips the field id and the two length bytes, landing on the value "a".
    withComment[headerOf(s).indexOf(field(3, 1, "a")) + 3] = 'b';
    EXPECT_EQ(openErr(withComment), kWrongKey);
    // Without the element nothing is compared.
    s.headerHash = false;
    EXPECT_EQ(openErr(build(s)), "<opened>");
}

TEST(KdbxMalformed, KeyFileWithEmptyPassword) {
    // The same key file opens a key-file-only database and one with an empty password.
    QByteArray keyFile(32, '\x7E');
    // A 32-byte key file is taken as the key itself, so key equals the file contents.
    const QByteArray key = keyFile;
    for (bool withPasswordPart : {false, true}) {
        Spec s;
        // One composite has an empty password part and the other is key-file only; both must open
        // from the same key file.
        s.composite = withPasswordPart ? KdbxCompositeKey(QString(), key) : KdbxCompositeKeyFileOnly(key);
        QByteArray xml;
        QString err;
        TKdbxBinaryPool pool;
        EXPECT_TRUE(KdbxOpenBytes(build(s), QString(), keyFile, true, xml, pool, err)) << qPrintable(err);
        // Without the key file neither opens.
        EXPECT_FALSE(KdbxOpenBytes(build(s), QString(), {}, false, xml, pool, err));
        EXPECT_EQ(err.toStdString(), kWrongKey);
    }
    // An empty password without a key file always has its password part.
    Spec s;
    s.password = QString();
    QByteArray xml;
    QString err;
    // An empty password with no key file must still open.
    EXPECT_TRUE(open(build(s), QString(), xml, err)) << qPrintable(err);
}

} // namespace

namespace {

TEST(KdbxMalformed, ProgressCountsVerifiedBlocks) {
    kdbxtest::Spec s;
    s.compression = 0;
    s.blockSize = 100;
    s.xml = QByteArray(250, 'x'); // with the inner header: 4 data blocks and the end block
    QList<std::pair<int, int>> decrypting;
    QStringList phases;
    QByteArray xml;
    TKdbxBinaryPool pool;
    QString err;
    ASSERT_TRUE(KdbxOpenBytes(kdbxtest::build(s), "pw", {}, false, xml, pool, err,
                              [&](const QString& phase, int cur, int total) {
                                  phases << phase;
                                  if (phase == QString::fromUtf8("Descifrando…"))
                                      decrypting.append({cur, total});
                              }))
        << qPrintable(err);
    // Decryption first reports 0 of 1 twice, then i of i+1 as each of the 4 data blocks is
    // verified, and finally 1 of 1.
    const QList<std::pair<int, int>> expected{{0, 1}, {0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {1, 1}};
    EXPECT_EQ(decrypting, expected);
    EXPECT_EQ(phases.first(), QString::fromUtf8("Abriendo KDBX…"));
    // KDF is reported twice in a row, at positions 1 and 2, right after the opening phase.
    EXPECT_EQ(phases.indexOf("KDF"), 1);
    EXPECT_EQ(phases.lastIndexOf("KDF"), 2);
    EXPECT_EQ(phases.last(), QString::fromUtf8("Abriendo KDBX…"));
}

} // namespace
