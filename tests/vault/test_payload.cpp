// Payload envelopes for the phone, opened by an independent implementation of the phone's side.
#include "vault/ucrypto_payload.h"

#include "common/failing_writes.h"
#include "common/testutil.h"
#include "phone_side.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Thirty-two bytes holding 0 to 31 in order; the reference digests below were computed over
// exactly these bytes, and dropping the last byte gives the 31-byte "short secret" case.
QByteArray testSecret() {
    QByteArray s(32, '\0');
    for (int i = 0; i < 32; ++i)
        s[i] = static_cast<char>(i);
    return s;
}

// QByteArray::toHex yields lower-case hex, which is how the reference digests below are written.
QString hexOf(const TSecureBytes& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size())).toHex();
}

// Checks the prefix, then requires everything from character 14 on to be a non-empty, even-length
// run of upper-case hex pairs; the size checks below take the same 14-character prefix.
bool upperHexAfter(const QString& payload, const char* prefix) {
    static const QRegularExpression re(QStringLiteral("^(?:[0-9A-F]{2})+$"));
    return payload.startsWith(QLatin1String(prefix)) && re.match(payload.mid(14)).hasMatch();
}

TEST(Payload, KeyDerivations) {
    // RFC 7914 PBKDF2-HMAC-SHA-256 vector (first 32 bytes), and the pairing cost checked by python's hashlib.
    EXPECT_EQ(hexOf(DeriveKeyPbkdf2("salt", "passwd", 1)),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
    // Runs at the real pairing cost with a 16-byte zero salt and a six-digit PIN.
    EXPECT_EQ(hexOf(DeriveKeyPbkdf2(QByteArray(16, '\0'), "123456", C_PBKDF2_ITER)),
              "4b6771200fe8c77a96b65a8e4a45eaa36096ecd6031ad321f05f7f2c3cd462e0");
    // An empty salt, a null password or zero iterations each give an empty key instead of a usable
    // one.
    EXPECT_TRUE(DeriveKeyPbkdf2(QByteArray(), "x", 1).empty());
    EXPECT_TRUE(DeriveKeyPbkdf2("salt", QString(), 1).empty());
    EXPECT_TRUE(DeriveKeyPbkdf2("salt", "x", 0).empty());
    // The password is not trimmed.
    EXPECT_NE(hexOf(DeriveKeyPbkdf2("salt", " passwd", 1)), hexOf(DeriveKeyPbkdf2("salt", "passwd", 1)));

    // SHA-256(secret | 01 | trimmed UTF-8 id | label), computed with python's hashlib.
    const QString id = QString::fromUtf8("  bóveda-1234 ");
    // The identifier has blanks on both sides and a two-byte character; the reference was hashed
    // over the trimmed UTF-8 form.
    EXPECT_EQ(hexOf(DeriveLinkPurposeKey(testSecret(), id, C_PURPOSE_CRED)),
              "bca4d90b778901a775be63a12ca2027beabf5a80e17736d14ffc58a5cb71239a");
    EXPECT_EQ(hexOf(DeriveLinkPurposeKey(testSecret(), id, C_PURPOSE_DEPLOY)),
              "2e741fc0806aa2e2b31284d102a299cef6b0385718d0d61b83ed0cb9f4882bb9");
    // The label lengths are part of the hashed input, so a changed label would silently change
    // every derived key.
    EXPECT_EQ(strlen(C_PURPOSE_CRED), 16u);
    EXPECT_EQ(strlen(C_PURPOSE_DEPLOY), 18u);
    EXPECT_TRUE(DeriveLinkPurposeKey(QByteArray(), "vault-1234", C_PURPOSE_CRED).empty());
    // An identifier that trims to nothing is refused, as is an empty secret or a null label.
    EXPECT_TRUE(DeriveLinkPurposeKey(testSecret(), "   ", C_PURPOSE_CRED).empty());
    EXPECT_TRUE(DeriveLinkPurposeKey(testSecret(), "vault-1234", QString()).empty());
}

TEST(Payload, PairingRefusesBadInput) {
    const QString id = QStringLiteral("0f8e4c1a-2b3d-4e5f-8a9b-0c1d2e3f4a5b");
    const struct {
        const char* what;
        QString id;
        QByteArray secret;
        QString pin;
        qint64 issued, exp;
    } cases[] = {
        {"five digits", id, testSecret(), "12345", 100, 200},
        {"seven digits", id, testSecret(), "1234567", 100, 200},
        {"letter", id, testSecret(), "12a456", 100, 200},
        {"non-ASCII digit", id, testSecret(), QString::fromUtf8("12345٦"), 100, 200},
        {"expiry equal to issue", id, testSecret(), "123456", 100, 100},
        {"no issue time", id, testSecret(), "123456", 0, 200},
        {"short secret", id, testSecret().left(31), "123456", 100, 200},
        {"blank id", "  ", testSecret(), "123456", 100, 200},
    };
    // Output is preset to "stale" so each refusal is also shown to clear it, not merely leave it
    // alone.
    for (const auto& c : cases) {
        QString payload = "stale";
        EXPECT_FALSE(EncryptPairQr(c.id, c.secret, c.pin, c.issued, c.exp, payload)) << c.what;
        EXPECT_TRUE(payload.isEmpty()) << c.what;
    }
}

TEST(Payload, PairingOpensOnThePhoneWithTheTrimmedPin) {
    const QString id = QStringLiteral("0f8e4c1a-2b3d-4e5f-8a9b-0c1d2e3f4a5b");
    QString payload;
    // Blanks and a tab around the id and spaces around the PIN are all stripped, as the expected
    // plaintext and the phone's bare PIN show.
    ASSERT_TRUE(EncryptPairQr(QStringLiteral(" ") + id + "\t", testSecret(), " 042917 ", 1700000000,
                              1700003600, payload));
    // Seven pipe-separated fields, with the link secret as upper-case hex.
    const QByteArray expected = "RODAZOZ1|pair|v1|vaultId=" + id.toUtf8() +
                                "|linkSecret=" + testSecret().toHex().toUpper() +
                                "|issuedAt=1700000000|exp=1700003600";
    // 14 characters of prefix, then two hex characters per byte of 44 fixed bytes plus the
    // plaintext; here the plaintext is 173 bytes (26 + 36 id + 12 + 64 hex + 20 + 15), so 14 + 2 ×
    // 217 = 448.
    EXPECT_EQ(payload.size(), 14 + 2 * (44 + expected.size()));
    EXPECT_TRUE(upperHexAfter(payload, C_PAIR_PREFIX));

    // The phone side gets the mode, the payload and the PIN, and opens it independently of the
    // encrypting code.
    const zmtest::PhoneResult phone = zmtest::runPhoneSide({"pair", payload, "042917"});
    ASSERT_TRUE(phone.ok) << phone.error.toStdString();
    EXPECT_EQ(phone.plaintext, expected);
    EXPECT_EQ(phone.plaintext.split('|').size(), 7);

    // Changing only the last PIN digit must make opening fail.
    EXPECT_FALSE(zmtest::runPhoneSide({"pair", payload, "042918"}).ok);
}

TEST(Payload, CredentialOpensOnThePhone) {
    const QString id = QStringLiteral("vault-1234");
    // Leading blanks, a trailing newline, a two-byte ñ and a pipe all travel unchanged.
    const QString plain = QString::fromUtf8("  {\"t\":\"Señal\",\"p\":\"x|y\"}\n");
    QString payload;
    ASSERT_TRUE(EncryptCredQr(plain, testSecret(), id, payload));
    // The plaintext is 27 UTF-8 bytes (ñ counts two), so 14 + 2 × (28 + 27) = 124.
    EXPECT_EQ(payload.size(), 14 + 2 * (28 + plain.toUtf8().size()));
    EXPECT_TRUE(upperHexAfter(payload, C_CRED_PREFIX));

    // The phone receives the secret as lower-case hex and the same vault id used for the key
    // derivation.
    const zmtest::PhoneResult phone =
        zmtest::runPhoneSide({"cred", payload, QString::fromLatin1(testSecret().toHex()), id});
    ASSERT_TRUE(phone.ok) << phone.error.toStdString();
    EXPECT_EQ(phone.plaintext, plain.toUtf8()); // not trimmed

    // Another link secret (a re-pairing) can no longer open it.
    QByteArray other = testSecret();
    // Altering a single byte of the secret is enough to change the derived key.
    other[0] = 'X';
    EXPECT_FALSE(zmtest::runPhoneSide({"cred", payload, QString::fromLatin1(other.toHex()), id}).ok);

    // A blank plaintext, an empty secret and a blank id are each refused, and the "stale" output
    // must come back empty.
    for (const auto& bad : {std::tuple<QString, QByteArray, QString>{" \n", testSecret(), id},
                            {plain, QByteArray(), id},
                            {plain, testSecret(), "  "}}) {
        QString out = "stale";
        EXPECT_FALSE(EncryptCredQr(std::get<0>(bad), std::get<1>(bad), std::get<2>(bad), out));
        EXPECT_TRUE(out.isEmpty());
    }
}

TEST(Payload, DeploymentFileLayoutAndPhone) {
    QTemporaryDir dir;
    const QString file = dir.filePath("despliegue-abc.zandor");
    const QByteArray json = R"({"dataVersion":4,"vaultId":"abc","grupos":[],"claves":[]})";
    // The id " abc " is written trimmed, as the three-byte length and the "abc" in the header
    // show.
    ASSERT_TRUE(EncryptDeployFile(json, testSecret(), " abc ", file));
    const QByteArray first = zmtest::readAll(file);
    // 39 fixed bytes plus the 3 id bytes give 42, then one output byte per JSON byte.
    ASSERT_EQ(first.size(), 42 + json.size());
    // The first 14 bytes run through the end of the identifier; the explicit length keeps the
    // embedded zero byte.
    EXPECT_EQ(first.left(14), QByteArray("NGT8MZB3\x01\x00\x03"
                                         "abc",
                                         14));

    const QString secretHex = QString::fromLatin1(testSecret().toHex());
    // The phone reads the file from its path and needs the same secret and id to open it.
    zmtest::PhoneResult phone = zmtest::runPhoneSide({"deploy", file, secretHex, "abc"});
    ASSERT_TRUE(phone.ok) << phone.error.toStdString();
    EXPECT_EQ(phone.plaintext, json);

    // A second deployment of the same JSON differs (new nonce) and opens too.
    ASSERT_TRUE(EncryptDeployFile(json, testSecret(), "abc", file));
    const QByteArray second = zmtest::readAll(file);
    EXPECT_NE(first, second);
    phone = zmtest::runPhoneSide({"deploy", file, secretHex, "abc"});
    ASSERT_TRUE(phone.ok) << phone.error.toStdString();
    EXPECT_EQ(phone.plaintext, json);

    // The length field counts the identifier's UTF-8 bytes, not its characters.
    const QString wide = QString::fromUtf8("bóveda-ñ");
    const QByteArray wideJson = R"({"dataVersion":4,"vaultId":"bóveda-ñ"})";
    // "bóveda-ñ" is 8 characters but 10 UTF-8 bytes.
    ASSERT_TRUE(EncryptDeployFile(wideJson, testSecret(), wide, file));
    const QByteArray third = zmtest::readAll(file);
    // Bytes 9 and 10 hold the length big-endian (0x000A = 10), and the UTF-8 id follows.
    EXPECT_EQ(third.mid(9, 2 + 10), QByteArray("\x00\x0a", 2) + wide.toUtf8());
    // 39 fixed bytes + 10 id bytes + the JSON.
    EXPECT_EQ(third.size(), 39 + 10 + wideJson.size());
    phone = zmtest::runPhoneSide({"deploy", file, secretHex, wide});
    ASSERT_TRUE(phone.ok) << phone.error.toStdString();
    EXPECT_EQ(phone.plaintext, wideJson);
}

TEST(Payload, DeploymentFileChecksAndSafeWrite) {
    QTemporaryDir dir;
    const QString file = dir.filePath("d.zandor");
    const QByteArray json = R"({"dataVersion":4})";
    // Empty JSON, an empty secret, a blank id, a blank path and a 65536-character id are all
    // refused by returning false.
    EXPECT_FALSE(EncryptDeployFile(QByteArray(), testSecret(), "abc", file));
    EXPECT_FALSE(EncryptDeployFile(json, QByteArray(), "abc", file));
    EXPECT_FALSE(EncryptDeployFile(json, testSecret(), " ", file));
    EXPECT_FALSE(EncryptDeployFile(json, testSecret(), "abc", "  "));
    EXPECT_FALSE(EncryptDeployFile(json, testSecret(), QString(65536, 'v'), file));
    // None of the refusals may leave a file behind.
    EXPECT_FALSE(QFile::exists(file));

    // A 65535-byte identifier still fits its 16-bit length field.
    ASSERT_TRUE(EncryptDeployFile(json, testSecret(), QString(65535, 'v'), file));
    const QByteArray big = zmtest::readAll(file);
    // 65535 written as 0xFFFF, the largest value two bytes hold.
    EXPECT_EQ(big.mid(9, 2), QByteArray("\xFF\xFF", 2));
    // 39 + 65535 + 17 JSON bytes.
    EXPECT_EQ(big.size(), 39 + 65535 + json.size());

    // An interrupted write leaves the previous file as it was.
    const QByteArray before = zmtest::readAll(file);
    // FailWrites sets a switch that makes writes fail; it must be turned off again at once, or
    // later tests would fail too.
    zmtest::FailWrites(true);
    // A failed write is thrown as EVaultFileError, unlike bad input, which only returns false.
    EXPECT_THROW(EncryptDeployFile(json, testSecret(), "abc", file), EVaultFileError);
    zmtest::FailWrites(false);
    EXPECT_EQ(zmtest::readAll(file), before);

    // A path under a directory that does not exist also throws rather than returning false.
    EXPECT_THROW(EncryptDeployFile(json, testSecret(), "abc", dir.filePath("missing/d.zandor")),
                 EVaultFileError);
}

} // namespace
