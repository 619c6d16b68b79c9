// Reading a TOTP secret typed, pasted or scanned: bare Base32 secrets and otpauth URIs.
#include "link/uotpinput.h"

#include <gtest/gtest.h>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

const char* const kNoSecretParam = "URI otpauth sin parámetro secret.";
const char* const kNoSecret = "URI otpauth sin secret=…";
const char* const kUriNotBase32 = "El secret de la URI no parece Base32 válido.";
const char* const kBareNotBase32 = "Indique un secret Base32 o una URI otpauth://totp/…?secret=…";

TEST(OtpInput, ParseTable) {
    const struct {
        const char* input;
        bool ok;
        const char* secret;
        const char* desc;
        const char* title;
        const char* issuer;
        const char* account;
        const char* msg;
    } cases[] = {
        // Empty and blank input.
        {"", false, "", "", "", "", "", "El campo OTP está vacío."},
        {" \t\r\n ", false, "", "", "", "", "", "El campo OTP está vacío."},
        // Bare secrets: lower case, blanks and hyphens, digits outside the alphabet are dropped.
        {"jbsw y3dp-ehpk 3pxp", true, "JBSWY3DPEHPK3PXP", "", "", "", "", ""},
        {"JBSW0189Y3DP", true, "JBSWY3DP", "", "", "", "", ""},
        // "=" inside stays, trailing ones go; seven characters left is too few.
        {"ABCD=EFGH==", true, "ABCD=EFGH", "", "", "", "", ""},
        {"ABCDEFG===", false, "", "", "", "", "", kBareNotBase32},
        {"ñ-ú 0189 ABCDEFG", false, "", "", "", "", "", kBareNotBase32},
        // An address of another kind is no secret, though its letters would clean to one.
        {"https://www.example.com/login", false, "", "", "", "", "", kBareNotBase32},
        {"  HTTP://EXAMPLE.COM ", false, "", "", "", "", "", kBareNotBase32},
        // URIs.
        {"otpauth://totp/ACME:alice@example.com?secret=JBSWY3DPEHPK3PXP&issuer=ACME", true,
         "JBSWY3DPEHPK3PXP", "ACME: alice@example.com", "ACME", "ACME", "alice@example.com", ""},
        // Scheme, type and parameter names in upper case.
        {"OTPAUTH://TOTP/ACME:bob?SECRET=jbswy3dpehpk3pxp&ISSUER=ACME", true, "JBSWY3DPEHPK3PXP", "ACME: bob",
         "ACME", "ACME", "bob", ""},
        // The issuer parameter wins over the label's.
        {"otpauth://totp/Old%20Name:carol?issuer=New+Name&secret=JBSWY3DPEHPK3PXP", true, "JBSWY3DPEHPK3PXP",
         "New Name: carol", "New Name", "New Name", "carol", ""},
        // Percent-encoded colon, "+" as a blank, UTF-8 in percent form.
        {"otpauth://totp/Caf%C3%A9%3Adave+smith?secret=JBSWY3DPEHPK3PXP", true, "JBSWY3DPEHPK3PXP",
         "Café: dave smith", "Café", "Café", "dave smith", ""},
        // No issuer anywhere: the account is title and description.
        {"otpauth://totp/erin?secret=JBSWY3DPEHPK3PXP", true, "JBSWY3DPEHPK3PXP", "erin", "erin", "", "erin",
         ""},
        // Only an issuer parameter.
        {"otpauth://totp/?secret=JBSWY3DPEHPK3PXP&issuer=%20Bank%20", true, "JBSWY3DPEHPK3PXP", "Bank",
         "Bank", "Bank", "", ""},
        // Empty label, no issuer: succeeds with empty texts.
        {"otpauth://totp/?secret=JBSWY3DPEHPK3PXP", true, "JBSWY3DPEHPK3PXP", "", "", "", "", ""},
        // Without the type's slash the label starts right after "://".
        {"otpauth://totp?secret=JBSWY3DPEHPK3PXP", true, "JBSWY3DPEHPK3PXP", "totp", "totp", "", "totp", ""},
        // A label with further slashes keeps what follows the first one.
        {"otpauth://hotp/x/ACME:frank?secret=JBSWY3DPEHPK3PXP&counter=3", true, "JBSWY3DPEHPK3PXP",
         "ACME: frank", "ACME", "ACME", "frank", ""},
        // Algorithm, digits and period are not read, however out of range.
        {"otpauth://totp/A:b?secret=JBSWY3DPEHPK3PXP&algorithm=SHA512&digits=99&period=-5", true,
         "JBSWY3DPEHPK3PXP", "A: b", "A", "A", "b", ""},
        // Malformed URIs.
        {"otpauth://totp/ACME:alice", false, "", "", "", "", "", kNoSecretParam},
        {"otpauth://totp/ACME?issuer=ACME", false, "", "", "", "", "", kNoSecret},
        {"otpauth://totp/ACME?secret=&issuer=ACME", false, "", "", "", "", "", kNoSecret},
        {"otpauth://totp/ACME?secret", false, "", "", "", "", "", kNoSecret},
        {"otpauth://totp/ACME?secret=ABC%", false, "", "", "", "", "", kUriNotBase32},
        {"otpauth://totp/ACME?secret=0189-0189", false, "", "", "", "", "", kUriNotBase32},
        {"otpauth://", false, "", "", "", "", "", kNoSecretParam},
        {"otpauth://?", false, "", "", "", "", "", kNoSecret},
        // Broken percent escapes are copied as they are.
        {"otpauth://totp/%ZZ%4:%?secret=JBSWY3DPEHPK3PXP", true, "JBSWY3DPEHPK3PXP", "%ZZ%4: %", "%ZZ%4",
         "%ZZ%4", "%", ""},
    };
    for (const auto& c : cases) {
        TOtpParseInfo info;
        info.Secret = QStringLiteral("stale");
        QString msg = QStringLiteral("stale");
        EXPECT_EQ(ParseOtpInput(S(c.input), info, msg), c.ok) << c.input;
        EXPECT_EQ(info.Secret, S(c.secret)) << c.input;
        EXPECT_EQ(info.Desc, S(c.desc)) << c.input;
        EXPECT_EQ(info.SuggestedTitle, S(c.title)) << c.input;
        EXPECT_EQ(info.Issuer, S(c.issuer)) << c.input;
        EXPECT_EQ(info.Account, S(c.account)) << c.input;
        EXPECT_EQ(msg, S(c.msg)) << c.input;
    }
}

TEST(OtpInput, Helpers) {
    EXPECT_EQ(CleanBase32(S("ab=c d-e==")), S("AB=CDE"));
    EXPECT_EQ(CleanBase32(S("====")), QString());
    EXPECT_TRUE(IsPlausibleBase32Secret(S("abcd efgh")));
    EXPECT_FALSE(IsPlausibleBase32Secret(S("abcd efg=")));

    EXPECT_EQ(UrlDecodeSimple(QByteArray("a%41%4a%4Bb+c%")), QByteArray("aAJKb c%"));
    EXPECT_EQ(UrlDecodeSimple(QByteArray("%%41%4")), QByteArray("%A%4"));
    EXPECT_EQ(UrlDecodeSimple(QByteArray("%00x")), QByteArray("\0x", 2));

    EXPECT_EQ(ExtractQueryParam(S("a=1&Secret=x%20y&secret=z"), S("secret")), S("x y"));
    EXPECT_EQ(ExtractQueryParam(S("secret&b=2"), S("secret")), QString());
    EXPECT_EQ(ExtractQueryParam(S("b=c=d"), S("B")), S("c=d"));
    // Names are not decoded; only "&" separates.
    EXPECT_EQ(ExtractQueryParam(S("s%65cret=x;secret=y"), S("secret")), QString());

    EXPECT_EQ(BuildDesc(S(" I "), S(" a "), S("L")), S("I: a"));
    EXPECT_EQ(BuildDesc(S("I"), S(""), S(" L ")), S("L"));
    EXPECT_EQ(BuildDesc(S(" I "), S(""), S(" ")), S("I"));
    EXPECT_EQ(BuildDesc(S(""), S(" a "), S("")), S("a"));
}

TEST(OtpInput, HostileInputNeverBreaks) {
    // Long and odd inputs end with a result or a message.
    const QString huge = QStringLiteral("otpauth://totp/") + QString(200000, QLatin1Char('%')) +
                         QStringLiteral("?secret=") + QString(100000, QLatin1Char('&'));
    TOtpParseInfo info;
    QString msg;
    EXPECT_FALSE(ParseOtpInput(huge, info, msg));
    EXPECT_EQ(msg, S(kNoSecret));
    EXPECT_FALSE(ParseOtpInput(QString(300000, QChar(0xD800)), info, msg));
    EXPECT_EQ(msg, S(kBareNotBase32));
    EXPECT_TRUE(ParseOtpInput(S("otpauth://totp/%F0%9F%94%91%FF:x?secret=JBSWY3DPEHPK3PXP"), info, msg));
    EXPECT_EQ(info.Account, S("x"));
}

TEST(OtpInput, WebcamProbeIsReplaceable) {
    SetWebcamProbe([] { return true; });
    EXPECT_TRUE(HasWebcamDriver());
    SetWebcamProbe([] { return false; });
    EXPECT_FALSE(HasWebcamDriver());
    SetWebcamProbe({});
}

} // namespace
