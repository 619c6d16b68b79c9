// Key files, the composite key and the protected-value rewriting.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "common/testutil.h"
#include "interchange/ukdbx.h"
#include "interchange/ukdbxcrypto.h"
#include "test_kdbx_writer.h"

namespace {

const std::string kInvalid = "Keyfile inválido.";

// The key of a key file given by content ("" = refused).
std::string keyOf(const QByteArray& content) {
    QByteArray bytes = content;
    // detach gives keyOf its own buffer, so the wipe checked below cannot reach the caller's
    // content.
    bytes.detach();
    QByteArray key;
    QString err;
    // The result is the key in hex, or an empty string when the content is refused, so outcomes
    // compare as plain strings.
    if (!KdbxKeyFromKeyFileBytes(bytes, key, err)) {
        EXPECT_EQ(err.toStdString(), kInvalid);
        return "";
    }
    EXPECT_TRUE(bytes.isEmpty()) << "content wiped";
    return key.toHex().toStdString();
}

// Builds an XML key file of version 2.0 with the given Data text and Hash attribute.
QByteArray v2File(const QByteArray& data, const QByteArray& hash) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KeyFile>\n    <Meta>\n        "
           "<Version>2.0</Version>\n"
           "    </Meta>\n    <Key>\n        <Data Hash=\"" +
           hash + "\">\n" + data + "\n        </Data>\n    </Key>\n</KeyFile>\n";
}

TEST(KdbxKeyFile, PlainForms) {
    const QByteArray raw32("0123456789abcdef0123456789ABCDEF"); // 32 bytes, also hex digits
    // Thirty-two raw bytes are the key as they stand; they are not parsed as hex, even though
    // every byte is a hex digit.
    EXPECT_EQ(keyOf(raw32), raw32.toHex().toStdString());
    const QByteArray hex64 = QByteArray(32, '\xAB').toHex();
    // Sixty-four hex digits decode to a 32-byte key.
    EXPECT_EQ(keyOf(hex64), hex64.toStdString());
    QByteArray notHex = hex64;
    notHex[10] = 'g';
    // A single non-hex character turns the 64 characters into ordinary content, so the key becomes
    // their SHA-256.
    EXPECT_EQ(keyOf(notHex), KdbxSha256(notHex).toHex().toStdString());
    // Too short to be taken for XML: hashed.
    EXPECT_EQ(keyOf("<?xml a"), KdbxSha256("<?xml a").toHex().toStdString());
    EXPECT_EQ(keyOf("any other content"), KdbxSha256("any other content").toHex().toStdString());
    // Empty content is refused, not hashed.
    EXPECT_EQ(keyOf(QByteArray()), "");
    // XML without a key file element is refused, never hashed.
    EXPECT_EQ(keyOf("<?xml version=\"1.0\"?><Other/>"), "");
}

TEST(KdbxKeyFile, XmlForms) {
    const QByteArray key =
        QByteArray::fromHex("c8f80e2f0d9ff7a6d8aa1a299c2833c5b575366a98191d27bcab0248bfb031bb");
    // The Hash attribute is the first 4 bytes of the key's SHA-256, in upper-case hex.
    const QByteArray hash = KdbxSha256(key).left(4).toHex().toUpper();
    // Groups of 8 digits with spaces and a newline between them; this whitespace must be ignored
    // when the key is read.
    const QByteArray grouped =
        "            C8F80E2F 0D9FF7A6 D8AA1A29 9C2833C5\n            B575366A 98191D27 BCAB0248 BFB031BB";
    EXPECT_EQ(keyOf(v2File(grouped, hash)), key.toHex().toStdString());
    // Tabs between the groups are layout as well.
    QByteArray tabs = grouped;
    tabs.replace(' ', '\t');
    EXPECT_EQ(keyOf(v2File(tabs, hash)), key.toHex().toStdString());
    QByteArray badHash = hash;
    // Changes only the first hash character, so exactly one digit differs from the right hash.
    badHash[0] = badHash[0] == 'A' ? 'B' : 'A';
    EXPECT_EQ(keyOf(v2File(grouped, badHash)), "");
    // A hash that is not hex is refused.
    EXPECT_EQ(keyOf(v2File(grouped, "XYZ")), "");
    EXPECT_EQ(keyOf(v2File("C8F80E2", hash)), ""); // odd number of digits
    // Version 1.0: Base64.
    const QByteArray v1 =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<KeyFile><Meta><Version>1.00</Version></Meta>"
        "<Key><Data>" +
        key.toBase64() + "</Data></Key></KeyFile>";
    EXPECT_EQ(keyOf(v1), key.toHex().toStdString());
    // An element opened in lower case may be closed as the name is written.
    QByteArray mixedCase = v1;
    mixedCase.replace("<Data>", "<data>");
    EXPECT_EQ(keyOf(mixedCase), key.toHex().toStdString());
    // An empty Data element, or a Key with no Data at all, is refused.
    EXPECT_EQ(keyOf("<KeyFile><Meta><Version>1.00</Version></Meta><Key><Data></Data></Key></KeyFile>"), "");
    EXPECT_EQ(keyOf("<KeyFile><Meta><Version>1.00</Version></Meta><Key></Key></KeyFile>"), "");
}

TEST(KdbxKeyFile, FixturesFromKeePassXC) {
    // keepassxc-cli wrote key_v2.keyx; the same bytes through the file loader.
    QByteArray key;
    QString err;
    // The file loader must give a 32-byte key from the file written by the other tool.
    ASSERT_TRUE(KdbxLoadKeyFile(QStringLiteral(ZM_FIXTURES "/kdbx/key_v2.keyx"), key, err));
    EXPECT_EQ(key.size(), 32);
    // A missing file gives the same invalid-key-file message as bad content, and the out key is
    // cleared.
    EXPECT_FALSE(KdbxLoadKeyFile(QStringLiteral(ZM_FIXTURES "/kdbx/missing.keyx"), key, err));
    EXPECT_EQ(err.toStdString(), kInvalid);
    EXPECT_TRUE(key.isEmpty());
}

TEST(KdbxKeyFile, LargeFileIsHashed) {
    QTemporaryDir dir;
    const QString path = dir.filePath("big.bin");
    // About 17 MiB with an XML-like start: the key must be the SHA-256 of the whole file, so
    // content this large is hashed, not parsed.
    QByteArray big(17 * 1024 * 1024, 'z');
    big.prepend("<KeyFile>");
    ASSERT_TRUE(zmtest::writeAll(path, big));
    QByteArray key;
    QString err;
    ASSERT_TRUE(KdbxLoadKeyFile(path, key, err));
    EXPECT_EQ(key, KdbxSha256(big));
}

TEST(KdbxKeyFile, CompositeKey) {
    // The password part is the SHA-256 of the UTF-8 password, and the parts are then hashed
    // together; an empty password still adds its hash.
    EXPECT_EQ(KdbxCompositeKey(QString(), {}), KdbxSha256(KdbxSha256(QByteArray())));
    EXPECT_EQ(KdbxCompositeKey(QString::fromUtf8("contraseña"), {}),
              KdbxSha256(KdbxSha256(QString::fromUtf8("contraseña").toUtf8())));
    const QByteArray k(32, 'k');
    // Spaces in the password are kept, and the key-file key follows the password hash.
    EXPECT_EQ(KdbxCompositeKey(" pw ", k), KdbxSha256(KdbxSha256(" pw ") + k));
    // With no password part, the composite is a single SHA-256 of the key-file key.
    EXPECT_EQ(KdbxCompositeKeyFileOnly(k), KdbxSha256(k));
}

// Protected values -------------------------------------------------------------------------

const QByteArray kStreamKey(64, '\x44');

// Decrypts a copy and returns the rewritten document, or "<failed>" so that a failure shows in the
// comparison; errOut gets the message in both cases.
QByteArray decrypt(QByteArray xml, quint32 id, QString* errOut = nullptr) {
    QString err;
    const bool ok = DecryptProtectedStrings(xml, id, kStreamKey, err);
    if (errOut) *errOut = err;
    return ok ? xml : QByteArray("<failed>");
}

TEST(KdbxProtected, KeystreamIsSharedInDocumentOrder) {
    // Stream ids 2 and 3 must both rewrite in the same way.
    for (quint32 id : {2u, 3u}) {
        const QByteArray a(5, 'a'), c(70, 'c');
        // protectValues encrypts the plain values in order with one keystream; decryption must
        // consume it in document order, nested History included.
        const auto enc = kdbxtest::protectValues({a, c}, id, kStreamKey);
        // An empty element with the attribute and an element with no text use no keystream.
        const QByteArray xml = "<Entry><Value Protected=\"True\">" + enc[0] +
                               "</Value><Value Protected=\"True\"/><Value Protected=\"True\"></Value>"
                               "<History><Value Protected=\"True\">" +
                               enc[1] + "</Value></History></Entry>";
        // Decrypted elements get Protected="False"; the self-closing element keeps True.
        EXPECT_EQ(decrypt(xml, id),
                  "<Entry><Value Protected=\"False\">aaaaa</Value><Value Protected=\"True\"/>"
                  "<Value Protected=\"False\"></Value><History><Value Protected=\"False\">" +
                      c + "</Value></History></Entry>");
    }
}

TEST(KdbxProtected, AttributeForms) {
    const auto enc = kdbxtest::protectValues({"x<&>\"'y"}, 3, kStreamKey);
    // Single quotes and "1"; lower-case element, attribute and closing tag; capitals.
    EXPECT_EQ(decrypt("<Value Protected='1'>" + enc[0] + "</Value>", 3),
              "<Value Protected='False'>x&lt;&amp;&gt;&quot;'y</Value>");
    EXPECT_EQ(decrypt("<value protected=\"TRUE\">" + enc[0] + "</value>", 3),
              "<value protected=\"False\">x&lt;&amp;&gt;&quot;'y</value>");
    // Not protected: other values, other attributes, longer element names.
    for (const QByteArray& xml :
         {QByteArray("<Value Protected=\"False\">abc</Value>"), QByteArray("<Value>abc</Value>"),
          QByteArray("<Value ProtectInMemory=\"True\">abc</Value>"),
          QByteArray("<ValueX Protected=\"True\">abc</ValueX>")})
        EXPECT_EQ(decrypt(xml, 3), xml);
    // Without protected values the stream id does not matter.
    EXPECT_EQ(decrypt("<Value>abc</Value>", 9), "<Value>abc</Value>");
    QString err;
    EXPECT_EQ(decrypt("<Value Protected=\"True\">" + enc[0] + "</Value>", 9, &err), "<failed>");
    EXPECT_EQ(err.toStdString(), "Cifrado no soportado.");
    // A protected value with no closing tag gives the wrong-key message instead of passing
    // silently.
    EXPECT_EQ(decrypt("<Value Protected=\"True\">abc", 3, &err), "<failed>");
    EXPECT_EQ(err.toStdString(), "Contraseña incorrecta o fichero dañado.");
    // An unterminated opening tag ends the scan; what was found stands.
    EXPECT_EQ(decrypt("<Value Protected=\"True\">" + enc[0] + "</Value><Value Protected=\"True\"", 3),
              "<Value Protected=\"False\">x&lt;&amp;&gt;&quot;'y</Value><Value Protected=\"True\"");
}

TEST(KdbxProtected, ManyValuesStayLinear) {
    // 20,000 values in a 1.5 MB document: one pass, no rebuild per value.
    QList<QByteArray> plains;
    for (int i = 0; i < 20000; ++i)
        plains << QByteArray::number(i) + "-secret";
    const auto enc = kdbxtest::protectValues(plains, 3, kStreamKey);
    QByteArray xml = "<Root>";
    for (const QByteArray& e : enc)
        xml +=
            "<Entry><String><Key>Password</Key><Value Protected=\"True\">" + e + "</Value></String></Entry>";
    xml += "</Root>";
    QString err;
    ASSERT_TRUE(DecryptProtectedStrings(xml, 3, kStreamKey, err));
    // The last of the 20,000 values decrypts correctly, which shows the keystream stayed in step
    // throughout, and no True attribute is left.
    EXPECT_TRUE(xml.contains("<Value Protected=\"False\">19999-secret</Value>"));
    EXPECT_FALSE(xml.contains("\"True\""));
}

} // namespace
