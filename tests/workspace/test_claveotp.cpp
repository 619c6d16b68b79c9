// The key-entry editor's OTP URI, credential payload and OTP normalisation rules. The credential
// payload is opened by the phone-side script (tests/fixtures/phone/phone_side.py, written on
// python3-cryptography), and the OTP URI is read back by the program's own OTP parser.
#include "vault/phone_side.h"
#include "workspace/uclaveotp.h"

#include <gtest/gtest.h>

namespace {

QByteArray linkSecret() {
    QByteArray s(32, '\0');
    for (int i = 0; i < 32; ++i)
        s[i] = char(0xA0 + i);
    return s;
}

TEST(ClaveOtp, UrlEncodingIsByteWise) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Mi banco", "Mi%20banco"},
        {"José", "Jos%C3%A9"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a/b:c", "a%2Fb%3Ac"},
        {"+&=?#%", "%2B%26%3D%3F%23%25"},
        {"€", "%E2%82%AC"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlEncodeQr(QString::fromUtf8(c.in)), QString::fromLatin1(c.out)) << c.in;
}

TEST(ClaveOtp, OtpAuthUri) {
    EXPECT_EQ(BuildOtpAuthUri(QString(), QStringLiteral("JBSWY3DPEHPK3PXP"), QString()),
              QStringLiteral("otpauth://totp/Zandor%20Manager?secret=JBSWY3DPEHPK3PXP"));
    EXPECT_EQ(BuildOtpAuthUri(QStringLiteral(" Mi banco "), QStringLiteral(" jbsw y3dp ehpk 3pxp "),
                              QStringLiteral("Mi banco")),
              QStringLiteral("otpauth://totp/Mi%20banco?secret=JBSWY3DPEHPK3PXP&issuer=Mi%20banco"));
    EXPECT_EQ(
        BuildOtpAuthUri(QStringLiteral("José"), QStringLiteral("JBSWY3DPEHPK3PXP"), QStringLiteral("  ")),
        QStringLiteral("otpauth://totp/Jos%C3%A9?secret=JBSWY3DPEHPK3PXP"));
}

TEST(ClaveOtp, OtpAuthUriRoundTripsThroughTheParser) {
    // As the editor builds it: the description is both label and issuer.
    const char* const descs[] = {"Mi banco",  "José & Co.",         "a+b=c?d#e%41", "100% / día",
                                 "日本 銀行", "ACME: alice@ex.com", "x/y/z",        "  blanks  "};
    for (const char* d : descs) {
        const QString desc = QString::fromUtf8(d);
        const QString uri = BuildOtpAuthUri(desc, QStringLiteral("jbsw y3dp ehpk 3pxp"), desc);
        TOtpParseInfo info;
        QString msg;
        ASSERT_TRUE(ParseOtpInput(uri, info, msg)) << d << " " << msg.toStdString();
        EXPECT_EQ(info.Secret, QStringLiteral("JBSWY3DPEHPK3PXP")) << d;
        EXPECT_EQ(info.Issuer, desc.trimmed()) << d;
        EXPECT_EQ(info.SuggestedTitle, desc.trimmed()) << d;
        // The label comes back whole too: its account part is what follows a colon, if any.
        const QString label = desc.trimmed();
        const qsizetype colon = label.indexOf(QLatin1Char(':'));
        EXPECT_EQ(info.Account, colon < 0 ? label : label.mid(colon + 1).trimmed()) << d;
    }
}

TEST(ClaveOtp, CredentialPlaintextByteForByteAndOnThePhone) {
    TCredQrFields f;
    f.VaultId = QStringLiteral("3f1c0c1e-6a53-4c4e-9f3b-0d2b6b1d9a10");
    f.Id = 0;
    f.Titulo = QStringLiteral(" Banco | Señal ");
    f.Usuario = QStringLiteral("ana=admin");
    f.Clave = QStringLiteral(" p|w=ñ ");
    f.Otp = QStringLiteral("  otpauth://totp/X?secret=JBSWY3DPEHPK3PXP  ");
    f.OtpDesc = QStringLiteral(" Mi banco ");
    f.ExpUnix = 1700003600;
    const QByteArray expected =
        QByteArray("RODAZOZ1|cred|v1|mode=full|vaultId=3f1c0c1e-6a53-4c4e-9f3b-0d2b6b1d9a10"
                   "|uuid=0|title= Banco | Se\xC3\xB1"
                   "al |user=ana=admin|clave= p|w=\xC3\xB1 |exp=1700003600"
                   "|otp=otpauth://totp/X?secret=JBSWY3DPEHPK3PXP|otpDesc=Mi banco");
    EXPECT_EQ(BuildCredQrPlain(f).toUtf8(), expected);

    QString payload, err;
    ASSERT_TRUE(BuildCredQrPayload(f, linkSecret(), payload, err)) << err.toStdString();
    EXPECT_TRUE(payload.startsWith(QStringLiteral("LIBJPOX5HIKS9:")));
    const zmtest::PhoneResult phone =
        zmtest::runPhoneSide({"cred", payload, QString::fromLatin1(linkSecret().toHex()), f.VaultId});
    ASSERT_TRUE(phone.ok) << phone.error.toStdString();
    EXPECT_EQ(phone.plaintext, expected);

    // Blank OTP fields are left out; a saved entry carries its id.
    f.Id = 42;
    f.Otp = QStringLiteral("   ");
    f.OtpDesc.clear();
    EXPECT_TRUE(BuildCredQrPlain(f).endsWith(QStringLiteral("|exp=1700003600")));
    EXPECT_TRUE(BuildCredQrPlain(f).contains(QStringLiteral("|uuid=42|title=")));

    // No link secret: refused with the message, no payload.
    payload = QStringLiteral("stale");
    EXPECT_FALSE(BuildCredQrPayload(f, QByteArray(), payload, err));
    EXPECT_TRUE(payload.isEmpty());
    EXPECT_EQ(err, QStringLiteral("No se pudo cifrar el QR CRED."));
}

TEST(ClaveOtp, ApplyingAnOtpInputToTheFields) {
    const QString uri =
        QStringLiteral("otpauth://totp/ACME:alice%40example.com?secret=jbswy3dpehpk3pxp&issuer=ACME");
    const struct {
        TOtpEditFields in;
        TOtpEditFields out;
    } cases[] = {
        // Empty title and user are filled; the description is replaced even when filled.
        {{uri, QStringLiteral("old"), QString(), QStringLiteral(" ")},
         {QStringLiteral("JBSWY3DPEHPK3PXP"), QStringLiteral("ACME: alice@example.com"),
          QStringLiteral("ACME"), QStringLiteral("alice@example.com")}},
        // Filled title and user stay.
        {{uri, QString(), QStringLiteral("Mi título"), QStringLiteral("yo")},
         {QStringLiteral("JBSWY3DPEHPK3PXP"), QStringLiteral("ACME: alice@example.com"),
          QStringLiteral("Mi título"), QStringLiteral("yo")}},
        // The account equals the suggested title: the user stays empty.
        {{QStringLiteral("otpauth://totp/bob?secret=JBSWY3DPEHPK3PXP"), QString(), QString(), QString()},
         {QStringLiteral("JBSWY3DPEHPK3PXP"), QStringLiteral("bob"), QStringLiteral("bob"), QString()}},
        // A bare secret: only the secret, the description stays.
        {{QStringLiteral("jbsw-y3dp ehpk-3pxp"), QStringLiteral("Kept"), QString(), QString()},
         {QStringLiteral("JBSWY3DPEHPK3PXP"), QStringLiteral("Kept"), QString(), QString()}},
    };
    for (const auto& c : cases) {
        TOtpEditFields f = c.in;
        TOtpParseInfo info;
        QString msg;
        ASSERT_TRUE(ApplyOtpToFields(c.in.Otp, f, info, msg)) << c.in.Otp.toStdString();
        EXPECT_EQ(f.Otp, c.out.Otp);
        EXPECT_EQ(f.OtpDesc, c.out.OtpDesc);
        EXPECT_EQ(f.Titulo, c.out.Titulo);
        EXPECT_EQ(f.Usuario, c.out.Usuario);
    }

    // Refusals leave the fields as they were.
    for (const QString& raw :
         {QStringLiteral("  "), QStringLiteral("https://www.example.com/"), QStringLiteral("abc")}) {
        TOtpEditFields f{raw, QStringLiteral("d"), QStringLiteral("t"), QStringLiteral("u")};
        TOtpParseInfo info;
        QString msg;
        EXPECT_FALSE(ApplyOtpToFields(raw, f, info, msg));
        EXPECT_EQ(f.Otp, raw);
        EXPECT_EQ(f.OtpDesc, QStringLiteral("d"));
        EXPECT_EQ(msg.isEmpty(), raw.trimmed().isEmpty()) << raw.toStdString();
    }

    TOtpParseInfo info;
    info.Secret = QStringLiteral("JBSWY3DPEHPK3PXP");
    EXPECT_EQ(OtpImportedMessage(info), QStringLiteral("OTP Base32 guardado (16 caracteres)."));
    info.Desc = QStringLiteral("ACME: alice");
    EXPECT_EQ(OtpImportedMessage(info),
              QStringLiteral("OTP importado.\nSecret Base32 guardado.\nDescripción: ACME: alice"));
}

} // namespace
