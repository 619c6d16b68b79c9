// TOTP codes against RFC 6238 / RFC 4648 vectors and the tolerant Base32 reading.
#include "vault/utotp.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

// Every code test below derives its expected values from this key, so changing it invalidates the
// RFC vector table.
const QString kRfcSecret = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"); // "12345678901234567890"

// Pins the TOTP clock to a fixed millisecond value for one scope. The destructor passes an empty
// function, which SystemClockIsUsedByDefault shows puts the system clock back.
struct ClockGuard {
    explicit ClockGuard(qint64 ms) {
        SetTotpClock([ms] { return ms; });
    }
    ~ClockGuard() { SetTotpClock({}); }
};

TEST(Totp, Rfc6238Sha1Vectors) {
    // Time and the RFC's 8-digit value; we show its last six digits.
    const struct {
        // Values above 2^32, such as 20000000000, check that the time is not squeezed into 32
        // bits.
        qint64 t;
        const char* code8;
    } cases[] = {{59, "94287082"},         {1111111109, "07081804"}, {1111111111, "14050471"},
                 {1234567890, "89005924"}, {2000000000, "69279037"}, {20000000000LL, "65353130"}};
    // Each vector is checked twice, once with an explicit time and once through the pinned clock,
    // so both paths must agree.
    for (const auto& c : cases) {
        // right(6) keeps the last six digits, so 94287082 becomes 287082.
        EXPECT_EQ(GetTotpCodeAt(kRfcSecret, c.t), QString::fromLatin1(c.code8).right(6)) << c.t;
        // Pinning at t seconds plus 999 ms checks that milliseconds are truncated, not rounded:
        // for t = 59 the clock reads 59999 ms, still second 59 and so step 1 (30 to 59 s).
        ClockGuard clock(c.t * 1000 + 999);
        EXPECT_EQ(GetTotpCode(kRfcSecret), QString::fromLatin1(c.code8).right(6)) << c.t;
    }
}

TEST(Totp, Rfc4648Base32Vectors) {
    const struct {
        const char* text;
        bool ok;
        QByteArray bytes;
    } cases[] = {
        {"MY======", false, {}},     // "f": too few symbols for a secret
        {"MZXW6===", false, {}},     // "foo"
        {"MZXW6YQ=", false, {}},     // "foob": 7 symbols
        {"MZXW6YTB", true, "fooba"}, // 8 symbols -> 5 bytes
        {"MZXW6YTBOI======", true, "foobar"},
        {"AD7RBAD772V433Y=", true, QByteArray::fromHex("00ff10807ffeabcdef")},
    };
    // The last case has 15 symbols, or 75 bits, giving 9 whole bytes with 3 bits dropped. The
    // failing cases show that fewer than 8 symbols are refused even when they make whole bytes,
    // such as 7 symbols giving 4.
    for (const auto& c : cases) {
        // out starts non-empty, so a failing decode must clear it: the failed cases expect an
        // empty array, not leftover bytes.
        QByteArray out("stale");
        EXPECT_EQ(Base32Decode(QString::fromLatin1(c.text), out), c.ok) << c.text;
        EXPECT_EQ(out, c.bytes) << c.text;
    }
}

TEST(Totp, TolerantSecretsGiveTheCleanCode) {
    const QString clean = GetTotpCodeAt(kRfcSecret, 1111111109);
    ASSERT_EQ(clean, "081804");
    for (const char* variant :
         {"gezdgnbvgy3tqojqgezdgnbvgy3tqojq", "GEZD GNBV GY3T QOJQ GEZD GNBV GY3T QOJQ",
          "gezd-gnbv-gy3t-qojq-gezd-gnbv-gy3t-qojq",
          "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ====", " GEZDGNBV\tGY3TQOJQ 0189 GEZDGNBVGY3TQOJQ\n"}) {
        // The variants add lower case, spaces, hyphens, trailing padding, tabs, newlines and the
        // symbols 0, 1, 8 and 9, none of them in the alphabet, so all are skipped and the same 32
        // symbols decode to the same 20 bytes.
        EXPECT_EQ(GetTotpCodeAt(QString::fromLatin1(variant), 1111111109), clean) << variant;
    }
    // Everything after the first "=" is ignored.
    QByteArray cut, whole;
    ASSERT_TRUE(Base32Decode("MZXW6YTB=OI", cut));
    ASSERT_TRUE(Base32Decode("MZXW6YTB", whole));
    EXPECT_EQ(cut, whole);
    // Non-ASCII letters are not part of the alphabet.
    EXPECT_EQ(Base32Value(QChar(0x00C1)), -1);
    EXPECT_EQ(Base32Value(QChar('1')), -1);
    // Letters match case-insensitively and the digits 2 to 7 follow the 26 letters, so 'b' gives 1
    // and '7' gives 31.
    EXPECT_EQ(Base32Value(QChar('b')), 1);
    EXPECT_EQ(Base32Value(QChar('7')), 31);
}

// A failed decode yields an empty code rather than a code from partial bytes; eight symbols, or
// five bytes, is the smallest input that succeeds.
TEST(Totp, UndecodableSecretGivesEmptyCode) {
    EXPECT_TRUE(GetTotpCodeAt("ABCDEFG", 59).isEmpty());     // 7 symbols
    EXPECT_TRUE(GetTotpCodeAt("ABCD=EFGH", 59).isEmpty());   // cut at "="
    EXPECT_TRUE(GetTotpCodeAt("01890189 !!", 59).isEmpty()); // nothing of the alphabet
    EXPECT_TRUE(GetTotpCodeAt(QString(), 59).isEmpty());
    QByteArray out;
    EXPECT_TRUE(Base32Decode("ABCDEFGH", out));
    EXPECT_EQ(out.size(), 5);
}

TEST(Totp, HmacSha1AcceptsEmptyKey) {
    // RFC 2202 case 2 and the well-known empty-key digest.
    EXPECT_EQ(HmacSha1("Jefe", "what do ya want for nothing?").toHex(),
              "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    EXPECT_EQ(HmacSha1(QByteArray(), QByteArray()).toHex(), "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d");
}

TEST(Totp, RemainingTimeAtStepEdges) {
    const qint64 stepStart = 1700000010LL * 1000; // divisible by 30 s
    ASSERT_EQ(stepStart % 30000, 0);
    // Seconds left are rounded up from the milliseconds left: at +1 ms, 29999 ms remain and show
    // 30; at +29999 ms, 1 ms remains and shows 1; at +1000 ms the result is exactly 29.
    EXPECT_EQ(TotpSecondsRemainingAt(stepStart), 30);
    EXPECT_DOUBLE_EQ(TotpFractionRemainingAt(stepStart), 1.0);
    EXPECT_EQ(TotpSecondsRemainingAt(stepStart + 29999), 1);
    EXPECT_NEAR(TotpFractionRemainingAt(stepStart + 29999), 1.0 / 30000, 1e-9);
    EXPECT_EQ(TotpSecondsRemainingAt(stepStart + 1), 30);
    EXPECT_EQ(TotpSecondsRemainingAt(stepStart + 999), 30);
    EXPECT_EQ(TotpSecondsRemainingAt(stepStart + 1000), 29);

    // At +15500 ms, TotpUnixNow truncates to 15 s, and 14500 ms remain, which rounds up to 15
    // seconds and a fraction of 14500/30000.
    ClockGuard clock(stepStart + 15500);
    EXPECT_EQ(TotpUnixMsNow(), stepStart + 15500);
    EXPECT_EQ(TotpUnixNow(), stepStart / 1000 + 15);
    EXPECT_EQ(TotpSecondsRemaining(), 15);
    EXPECT_NEAR(TotpFractionRemaining(), 14500.0 / 30000, 1e-12);
}

TEST(Totp, SystemClockIsUsedByDefault) {
    SetTotpClock({});
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const qint64 now = TotpUnixMsNow();
    // The 5000 ms bound only allows for a slow run between the two reads; the remaining seconds
    // must fall in the 1 to 30 range that the rounding up gives.
    EXPECT_GE(now, before);
    EXPECT_LT(now - before, 5000);
    const int left = TotpSecondsRemaining();
    EXPECT_GE(left, 1);
    EXPECT_LE(left, 30);
    EXPECT_EQ(GetTotpCode(kRfcSecret).size(), 6);
}

} // namespace
