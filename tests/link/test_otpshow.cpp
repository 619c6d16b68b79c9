// The code window: codes of the RFC 6238 secret, countdown, dial, and the window's wiring.
#include "forms/uprompt_script.h"
#include "link/fformotpshow.h"
#include "vault/utotp.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtMath>
#include <gtest/gtest.h>

namespace {

// RFC 6238's SHA-1 seed "12345678901234567890" in Base32.
const QString kRfcSecret = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");

struct ClockAt {
    explicit ClockAt(qint64 ms) {
        SetTotpClock([ms] { return ms; });
    }
    ~ClockAt() { SetTotpClock({}); }
};

TEST(OtpShow, ViewShowsTheRfcCodes) {
    const struct {
        qint64 ms;
        const char* code;
        const char* shown;
        int seconds;
        double angle;
    } cases[] = {
        // The RFC's 8-digit values, of which the last six are shown, split 3 + 3.
        {59000, "287082", "287 082", 1, 258.0},
        {1111111109000LL, "081804", "081 804", 1, 258.0},
        {1111111111000LL, "050471", "050 471", 29, -78.0},
        {1234567890000LL, "005924", "005 924", 30, -90.0},
        {2000000000000LL, "279037", "279 037", 10, 150.0},
        {20000000000000LL, "353130", "353 130", 10, 150.0},
        // The first millisecond of a period: a full countdown and the hand at 12 o'clock.
        {1111111080000LL, "081804", "081 804", 30, -90.0},
        // Three quarters left: 3 o'clock.
        {1111111087500LL, "081804", "081 804", 23, 0.0},
    };
    for (const auto& c : cases) {
        ClockAt clock(c.ms);
        TOtpCodeView v(kRfcSecret, QString());
        v.Refresh();
        EXPECT_EQ(v.Code(), QString::fromLatin1(c.code)) << c.ms;
        EXPECT_EQ(v.CodeText(), QString::fromLatin1(c.shown)) << c.ms;
        EXPECT_EQ(v.Seconds(), c.seconds) << c.ms;
        EXPECT_NEAR(v.Angle(), c.angle, 1e-9) << c.ms;
        EXPECT_EQ(v.CountdownText(), QStringLiteral("Actualización en %1 s").arg(c.seconds));
    }
    EXPECT_EQ(FormatOtpCode(QStringLiteral("12345")), QStringLiteral("12345"));
    EXPECT_EQ(FormatOtpCode(QString()), QString());
}

TEST(OtpShow, DialGeometry) {
    // 12 o'clock, 3 o'clock, and the hand turning clockwise (screen y grows downwards).
    TOtpDial d = OtpDialGeometry(QSize(160, 140), OtpHandAngle(1.0));
    ASSERT_TRUE(d.HasFace);
    EXPECT_EQ(d.Center, QPoint(80, 70));
    EXPECT_EQ(d.Radius, 66);
    EXPECT_EQ(d.HandEnd, QPoint(80, 70 - 54));
    EXPECT_EQ(OtpDialGeometry(QSize(160, 140), OtpHandAngle(0.75)).HandEnd, QPoint(80 + 54, 70));
    EXPECT_EQ(OtpDialGeometry(QSize(160, 140), OtpHandAngle(0.5)).HandEnd, QPoint(80, 70 + 54));
    ASSERT_EQ(d.Ticks.size(), 12);
    EXPECT_EQ(d.Ticks[0], QLine(QPoint(80, 70 - 56), QPoint(80, 70 - 62)));
    EXPECT_EQ(d.Ticks[3], QLine(QPoint(80 + 56, 70), QPoint(80 + 62, 70)));
    // The trail: 41 points at R - 10, from the hand back 80 degrees (counter-clockwise).
    ASSERT_EQ(d.Trail.size(), 41);
    EXPECT_EQ(d.Trail.first(), QPoint(80, 70 - 56));
    EXPECT_EQ(d.Trail.last(), QPoint(qRound(80 + 56 * std::cos(qDegreesToRadians(-170.0))),
                                     qRound(70 + 56 * std::sin(qDegreesToRadians(-170.0)))));

    // Below 28 pixels in either direction only the background is painted.
    EXPECT_FALSE(OtpDialGeometry(QSize(27, 200), -90).HasFace);
    EXPECT_FALSE(OtpDialGeometry(QSize(200, 27), -90).HasFace);
    EXPECT_TRUE(OtpDialGeometry(QSize(28, 28), -90).HasFace);
}

TEST(OtpShow, WindowShowsAndStops) {
    ClockAt clock(59000);
    TOvScriptedPrompt prompt;
    // A secret that gives no code: only the message.
    ShowTotpCodeDialog(QStringLiteral("x"), QStringLiteral("abc"));
    ASSERT_EQ(prompt.Messages.size(), 1);
    EXPECT_EQ(prompt.Messages[0].Message,
              QStringLiteral("No se pudo calcular el TOTP. Revise el secret Base32."));
    EXPECT_TRUE(prompt.Dialogs.isEmpty());

    QPointer<TFormOtpShow> seen;
    prompt.AnswerDialog([&](QDialog* d) {
        auto* f = qobject_cast<TFormOtpShow*>(d);
        EXPECT_TRUE(f);
        if (!f) return int(mrCancel);
        seen = f;
        EXPECT_EQ(f->lblDesc->text(), QStringLiteral("Authenticator"));
        EXPECT_EQ(f->lblCode->text(), QStringLiteral("287 082"));
        EXPECT_EQ(f->lblCountdown->text(), QStringLiteral("Actualización en 1 s"));
        EXPECT_TRUE(f->tmrTick->isActive());
        EXPECT_EQ(f->tmrTick->interval(), 40);
        f->btSalir->click();
        EXPECT_FALSE(f->tmrTick->isActive());
        return -1;
    });
    ShowTotpCodeDialog(QStringLiteral("   "), kRfcSecret);
    ASSERT_EQ(prompt.Dialogs.size(), 1);
    EXPECT_EQ(prompt.Dialogs[0].ClassName, QStringLiteral("TFormOtpShow"));
    EXPECT_EQ(prompt.Dialogs[0].Title, QStringLiteral("Zandor Manager — Código OTP"));
    EXPECT_TRUE(seen.isNull()); // freed after closing

    // The description is shown trimmed, as plain text.
    prompt.AnswerDialog([](QDialog* d) {
        EXPECT_EQ(static_cast<TFormOtpShow*>(d)->lblDesc->text(), QStringLiteral("<b>ACME</b>: a"));
        EXPECT_EQ(static_cast<TFormOtpShow*>(d)->lblDesc->textFormat(), Qt::PlainText);
        return int(mrClose);
    });
    ShowTotpCodeDialog(QStringLiteral("  <b>ACME</b>: a "), kRfcSecret);
}

} // namespace
