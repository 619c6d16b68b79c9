// RSA, AES and SHA-256 helpers, checked against openssl and python3-cryptography.
#include "base/ovaes.h"
#include "base/ovsecurersa.h"
#include "base/ovsha256.h"

#include "common/testutil.h"
#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs a program, returns its stdout; exit code in *rc.
void writeFile(const QString& path, const QByteArray& data) {
    // Opening for writing truncates any existing file. The ASSERT_TRUE only returns from this void
    // helper, so the calling test keeps running after a failed open.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// One throwaway 4096-bit key pair made by openssl for the whole suite.
class OvRsaTest : public ::testing::Test {
protected:
    // Created in SetUpTestSuite and deleted in TearDownTestSuite, so the key files live for the
    // whole suite; priv() dereferences it and is only usable in between.
    static QTemporaryDir* dir;
    // The public key in the text form that OvRsaHybridEncrypt and OvRsaVerifySha256 take,
    // converted once from the PEM that openssl writes.
    static QString pubText;

    // Three steps in order, each fatal on failure: openssl makes the private key, openssl derives
    // pub.pem from it, and OvRsaPublicKeyTextFromPem turns that PEM into pubText. The 4096-bit
    // size makes every signature 512 bytes.
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        int rc = -1;
        zmtest::runProcess("openssl", {"genrsa", "-out", priv(), "4096"}, &rc);
        ASSERT_EQ(rc, 0);
        zmtest::runProcess("openssl", {"rsa", "-in", priv(), "-pubout", "-out", dir->filePath("pub.pem")},
                           &rc);
        ASSERT_EQ(rc, 0);
        QString err;
        ASSERT_TRUE(OvRsaPublicKeyTextFromPem(zmtest::readAll(dir->filePath("pub.pem")), pubText, err))
            << err.toStdString();
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static QString priv() { return dir->filePath("priv.pem"); }

    // Decrypts a hybrid package: the session key with openssl pkeyutl, the data with python3.
    static QByteArray decryptPackage(const QString& package) {
        // A package is five CRLF-ended lines, so splitting gives six parts with an empty last one;
        // part 3 is "key=" plus Base64 and part 4 is "data=" plus Base64.
        const QStringList lines = package.split("\r\n");
        EXPECT_EQ(lines.size(), 6);
        // Returns early because the indexing of parts 3 and 4 below would go out of range on a
        // shorter list.
        if (lines.size() != 6) return {};
        // mid(4) drops "key=", leaving the Base64 of the RSA-wrapped session key, which is written
        // as raw bytes for pkeyutl to read.
        writeFile(dir->filePath("wrapped.bin"), QByteArray::fromBase64(lines[3].mid(4).toLatin1()));
        int rc = -1;
        // The three pkeyopt settings fix OAEP with SHA-256 for both the hash and MGF1, so a
        // package wrapped with other parameters fails here with a non-zero rc. The output is the
        // 32-byte AES-256 session key.
        const QByteArray sessionKey = zmtest::runProcess(
            "openssl",
            {"pkeyutl", "-decrypt", "-inkey", priv(), "-in", dir->filePath("wrapped.bin"), "-pkeyopt",
             "rsa_padding_mode:oaep", "-pkeyopt", "rsa_oaep_md:sha256", "-pkeyopt", "rsa_mgf1_md:sha256"},
            &rc);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(sessionKey.size(), 32);
        // The script splits the data as a 12-byte nonce followed by the ciphertext with its
        // 16-byte GCM tag at the end, the layout AESGCM.decrypt expects, and writes the plaintext
        // bytes to stdout unchanged.
        const char* script = "import sys,base64\n"
                             "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
                             "k=bytes.fromhex(sys.argv[1]); b=base64.b64decode(sys.argv[2])\n"
                             "sys.stdout.buffer.write(AESGCM(k).decrypt(b[:12], b[12:], None))\n";
        // The key goes over as hex and the data as its Base64 text (mid(5) drops "data="), so no
        // raw binary passes on the command line.
        const QByteArray plain =
            zmtest::runProcess("/usr/bin/python3",
                               {"-c", script, QString::fromLatin1(sessionKey.toHex()), lines[4].mid(5)}, &rc);
        EXPECT_EQ(rc, 0);
        return plain;
    }
};
QTemporaryDir* OvRsaTest::dir = nullptr;
QString OvRsaTest::pubText;

TEST_F(OvRsaTest, PublicKeyTextHasTheFixedShape) {
    // 786 characters are the 720-character Base64 line, the begin and end marker lines and the two
    // CRLFs between the three lines. 720 Base64 characters decode to 538 to 540 bytes.
    ASSERT_EQ(pubText.size(), 786);
    const QStringList parts = pubText.split("\r\n");
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0], QLatin1String(C_OVRSA_PUBLIC_BEGIN));
    EXPECT_EQ(parts[1].size(), 720);
    EXPECT_EQ(parts[2], QLatin1String(C_OVRSA_PUBLIC_END));
    // The decoded blob starts with the ASCII tag RSA1, and the three bytes at offset 24 are 01 00
    // 01, the exponent 65537 that openssl genrsa uses by default.
    const QByteArray blob = QByteArray::fromBase64(parts[1].toLatin1());
    EXPECT_EQ(blob.left(4), QByteArray("RSA1"));
    EXPECT_EQ(blob.mid(24, 3), QByteArray::fromHex("010001"));
}

TEST_F(OvRsaTest, HybridPackageDecryptsWithOpenssl) {
    // An empty text and one with non-ASCII characters and an embedded CRLF; the round trip is
    // compared as UTF-8 bytes, so the package must carry the text as UTF-8.
    for (const QString& plain : {QString(), QStringLiteral("Informe: contraseña ñ €\r\nsegunda línea")}) {
        QString package, err;
        ASSERT_TRUE(OvRsaHybridEncrypt(pubText, plain, package, err)) << err.toStdString();
        EXPECT_TRUE(err.isEmpty());
        const QStringList lines = package.split("\r\n");
        ASSERT_EQ(lines.size(), 6);
        EXPECT_EQ(lines[0], "OVRSA");
        EXPECT_EQ(lines[1], "alg=RSA-OAEP-SHA256+AES-256-GCM");
        EXPECT_EQ(lines[2], "bits=4096");
        EXPECT_TRUE(lines[3].startsWith("key="));
        EXPECT_TRUE(lines[4].startsWith("data="));
        EXPECT_EQ(lines[5], "");
        // 12 nonce bytes plus 16 tag bytes plus ciphertext as long as the UTF-8 plaintext, since
        // GCM adds no padding: the empty text gives exactly 28 bytes.
        EXPECT_EQ(QByteArray::fromBase64(lines[4].mid(5).toLatin1()).size(), 28 + plain.toUtf8().size());
        EXPECT_EQ(decryptPackage(package), plain.toUtf8());
    }
}

TEST_F(OvRsaTest, TwoPackagesOfOneTextDifferFromTheKeyLineOn) {
    QString a, b, err;
    ASSERT_TRUE(OvRsaHybridEncrypt(pubText, "x", a, err));
    ASSERT_TRUE(OvRsaHybridEncrypt(pubText, "x", b, err));
    const QStringList la = a.split("\r\n"), lb = b.split("\r\n");
    // Two encryptions of the same text share neither the wrapped-key line nor the data line.
    EXPECT_NE(la[3], lb[3]);
    EXPECT_NE(la[4], lb[4]);
}

TEST_F(OvRsaTest, KeyTextIsReadLeniently) {
    // Surrounding blanks and line breaks inside the Base64 read the same as the clean text.
    const QStringList parts = pubText.split("\r\n");
    QString body = parts[1];
    // Breaks go in from offset 640 down to 64 in steps of 64, so each insertion leaves the offsets
    // still to come untouched. Multiples of 128 get "\r\n " with a trailing blank and the rest a
    // bare "\n": 640 gets "\r\n ", 576 gets "\n".
    for (int i = 640; i > 0; i -= 64)
        body.insert(i, i % 128 ? "\n" : "\r\n ");
    // Blanks and a CRLF in front, LF and a bare CR as separators, and two LFs and blanks behind.
    const QString messy = "  \r\n" + parts[0] + "\n" + body + "\r" + parts[2] + "\n\n  ";
    QString package, err;
    ASSERT_TRUE(OvRsaHybridEncrypt(messy, "hola", package, err)) << err.toStdString();
    EXPECT_EQ(decryptPackage(package), QByteArray("hola"));
}

TEST(OvRsaKeyText, MalformedKeysGiveTheirMessages) {
    // Each malformed text must make both entry points fail with the same message, compared word
    // for word.
    const QString pb = QLatin1String(C_OVRSA_PUBLIC_BEGIN), pe = QLatin1String(C_OVRSA_PUBLIC_END);
    const QString vb = QLatin1String(C_OVRSA_PRIVATE_BEGIN), ve = QLatin1String(C_OVRSA_PRIVATE_END);
    // 24 bytes, the RSA1 tag and 20 zero bytes: valid Base64, but refused on import.
    const QByteArray shortBlob = QByteArray("RSA1") + QByteArray(20, '\0');
    // An end marker ahead of the begin marker counts as incomplete, a blank or non-Base64 body as
    // invalid Base64, and private-key markers give the public-key message. "AAAA" decodes to three
    // zero bytes that pass every text check and fail only at import.
    const struct {
        QString text, message;
    } cases[] = {
        {"", "Formato de clave OVRSA no reconocido."},
        {"no es una clave", "Formato de clave OVRSA no reconocido."},
        {pb + "\r\nAAAA", "Clave OVRSA incompleta."},
        {pe + "\r\nAAAA\r\n" + pb, "Clave OVRSA incompleta."},
        {pb + "\r\n \r\n" + pe, "Base64 de clave OVRSA invalido."},
        {pb + "\r\n!!!!\r\n" + pe, "Base64 de clave OVRSA invalido."},
        {vb + "\r\nAAAA\r\n" + ve, "Se esperaba clave publica OVRSA."},
        {pb + "\r\nAAAA\r\n" + pe,
         QStringLiteral("BCryptImportKeyPair fallo (%1).").arg(qint32(C_OV_STATUS_INVALID_PARAMETER))},
        {pb + "\r\n" + QString::fromLatin1(shortBlob.toBase64()) + "\r\n" + pe,
         QStringLiteral("BCryptImportKeyPair fallo (%1).").arg(qint32(C_OV_STATUS_INVALID_PARAMETER))},
    };
    for (const auto& c : cases) {
        // The output starts non-empty so the check below shows that a failed call clears it.
        QString package = "old", err;
        EXPECT_FALSE(OvRsaHybridEncrypt(c.text, "x", package, err)) << c.text.toStdString();
        EXPECT_EQ(err, c.message) << c.text.toStdString();
        EXPECT_TRUE(package.isEmpty());
        // Cleared so the message compared next comes from OvRsaVerifySha256 alone.
        err.clear();
        // A non-empty signature makes the verifier read the key, unlike the empty-signature case
        // at the end of SignaturesFromOpensslVerify.
        EXPECT_FALSE(OvRsaVerifySha256(c.text, "data", "sig", err));
        EXPECT_EQ(err, c.message) << c.text.toStdString();
    }
}

TEST_F(OvRsaTest, SignaturesFromOpensslVerify) {
    const QByteArray data = "<ovcontrol><versioncode>7</versioncode></ovcontrol>";
    writeFile(dir->filePath("data.xml"), data);
    int rc = -1;
    // With an RSA key, openssl dgst -sign produces a PKCS#1 v1.5 signature over the SHA-256
    // digest.
    zmtest::runProcess(
        "openssl",
        {"dgst", "-sha256", "-sign", priv(), "-out", dir->filePath("data.sig"), dir->filePath("data.xml")},
        &rc);
    ASSERT_EQ(rc, 0);
    const QByteArray sig = zmtest::readAll(dir->filePath("data.sig"));
    // A 4096-bit key gives 4096 / 8 = 512 signature bytes.
    ASSERT_EQ(sig.size(), 512);

    // err starts non-empty to show that a successful check clears it.
    QString err = "old";
    EXPECT_TRUE(OvRsaVerifySha256(pubText, data, sig, err));
    EXPECT_TRUE(err.isEmpty());

    // Altered data, a flipped signature bit and a truncated signature all give this one message.
    const QString invalid = QStringLiteral("Firma no valida ($C000A000).");
    QByteArray changed = data;
    changed[5] = 'X';
    EXPECT_FALSE(OvRsaVerifySha256(pubText, changed, sig, err));
    EXPECT_EQ(err, invalid);
    QByteArray badSig = sig;
    badSig[100] = char(badSig[100] ^ 1);
    EXPECT_FALSE(OvRsaVerifySha256(pubText, data, badSig, err));
    EXPECT_EQ(err, invalid);
    EXPECT_FALSE(OvRsaVerifySha256(pubText, data, sig.left(20), err));
    EXPECT_EQ(err, invalid);
    // An empty signature is refused before the key is even read.
    EXPECT_FALSE(OvRsaVerifySha256("basura", data, QByteArray(), err));
    EXPECT_EQ(err, "Firma vacia.");
}

TEST(OvRsaKeyText, KeyTooSmallForOaepSha256) {
    // 512 bits leave no room for a 32-byte key under OAEP with SHA-256.
    QTemporaryDir dir;
    int rc = -1;
    zmtest::runProcess("openssl", {"genrsa", "-out", dir.filePath("k.pem"), "512"}, &rc);
    ASSERT_EQ(rc, 0);
    const QByteArray pub =
        zmtest::runProcess("openssl", {"rsa", "-in", dir.filePath("k.pem"), "-pubout"}, &rc);
    ASSERT_EQ(rc, 0);
    QString text, package, err;
    ASSERT_TRUE(OvRsaPublicKeyTextFromPem(pub, text, err));
    // OAEP with SHA-256 fits at most k - 2*32 - 2 bytes, where k is the key size in bytes. A
    // 512-bit key has k = 64, which leaves -2, so not even an empty message fits, while the
    // suite's 4096-bit key allows 446 bytes.
    EXPECT_FALSE(OvRsaHybridEncrypt(text, "x", package, err));
    EXPECT_EQ(err,
              QStringLiteral("RSA-OAEP encrypt size fallo (%1).").arg(qint32(C_OV_STATUS_INVALID_PARAMETER)));
    EXPECT_TRUE(package.isEmpty());
}

TEST(OvAes, PackageDecryptsAndChecksItsKey) {
    const QByteArray key =
        QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    QString package;
    ASSERT_TRUE(OvAesEncryptRawKey(QStringLiteral("año"), key, package));
    const QByteArray raw = QByteArray::fromBase64(package.toLatin1());
    // 12 nonce bytes, then 4 ciphertext bytes because "año" is four UTF-8 bytes with ñ taking two,
    // then the 16-byte tag. The package is that blob in Base64, with no header lines.
    ASSERT_EQ(raw.size(), 12 + 4 + 16);
    const char* script =
        "import sys,base64\n"
        "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
        "b=base64.b64decode(sys.argv[2])\n"
        "sys.stdout.buffer.write(AESGCM(bytes.fromhex(sys.argv[1])).decrypt(b[:12],b[12:],None))\n";
    int rc = -1;
    EXPECT_EQ(zmtest::runProcess("/usr/bin/python3",
                                 {"-c", script, QString::fromLatin1(key.toHex()), package}, &rc),
              QStringLiteral("año").toUtf8());
    EXPECT_EQ(rc, 0);
    // Only a 32-byte key is accepted; empty, 16-, 31- and 33-byte keys are refused, and the output
    // is cleared each time.
    for (int len : {0, 16, 31, 33}) {
        package = "old";
        EXPECT_FALSE(OvAesEncryptRawKey("x", QByteArray(len, 'k'), package));
        EXPECT_TRUE(package.isEmpty());
    }
}

TEST(OvSha256, StreamDigestKeepsThePosition) {
    QByteArray empty;
    QBuffer b0(&empty);
    b0.open(QIODevice::ReadOnly);
    // The digest of an empty device, with the position left at 0.
    EXPECT_EQ(OvSHA256HexStream(b0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(b0.pos(), 0);

    QByteArray abc = "abc";
    QBuffer b1(&abc);
    b1.open(QIODevice::ReadOnly);
    b1.seek(2);
    // After the seek to 2 the digest is still that of all of "abc", so hashing covers the device
    // from its start and then puts the position back.
    EXPECT_EQ(OvSHA256HexStream(b1), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(b1.pos(), 2);

    // More than one 8 KiB block: "a" x 1,000,000 (FIPS 180-2 vector).
    QByteArray million(1000000, 'a');
    QBuffer b2(&million);
    b2.open(QIODevice::ReadOnly);
    b2.seek(12345);
    // Again the digest covers all million bytes despite the seek, and the position comes back to
    // 12345.
    EXPECT_EQ(OvSHA256HexStream(b2), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(b2.pos(), 12345);
}

} // namespace
