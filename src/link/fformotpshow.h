#pragma once
// The code window: the live one-time password of a key entry's secret, with a countdown to the next
// code and a clock dial whose hand turns once per 30-second period.
//
// TOtpCodeView holds what the window shows at a given moment (code, countdown, hand angle) and is
// refreshed from the TOTP clock of vault/utotp.h, so tests fix the clock and read it directly;
// OtpDialGeometry computes the dial's lines and points for an area. The window only paints them
// and refreshes every 40 ms while it is shown. Nothing is written anywhere.
#include "forms/fformbase.h"

#include <QLine>
#include <QPoint>
#include <QPolygon>
#include <QSize>
#include <QString>
#include <QVector>

class QLabel;
class QTimer;

// "123 456" for a six-character code; any other code unchanged.
QString FormatOtpCode(const QString& code);
// Degrees clockwise from 3 o'clock: -90 (12 o'clock) with the whole period left, turning clockwise
// as it runs out.
double OtpHandAngle(double fractionRemaining);

class TOtpCodeView {
public:
    TOtpCodeView(const QString& secret, const QString& desc);
    ~TOtpCodeView();
    TOtpCodeView(const TOtpCodeView&) = delete;
    TOtpCodeView& operator=(const TOtpCodeView&) = delete;

    // Reads the code, the seconds left and the hand's angle from the TOTP clock.
    void Refresh();

    QString Code() const { return FCode; }
    int Seconds() const { return FSeconds; }
    double Angle() const { return FAngle; }
    QString CodeText() const { return FormatOtpCode(FCode); }
    QString CountdownText() const; // "Actualización en %d s", translated
    QString DescText() const;      // the description, or the translated "Authenticator"

private:
    QString FSecret;
    QString FDesc;
    QString FCode;
    int FSeconds = 0;
    double FAngle = -90.0;
};

// The dial in an area: nothing but the background when the radius would fall below 10 pixels.
struct TOtpDial {
    bool HasFace = false;
    QPoint Center;
    int Radius = 0;
    QVector<QLine> Ticks; // twelve, from radius R - 10 to R - 4
    QPolygon Trail;       // 41 points at radius R - 10, 80 degrees behind the hand
    QPoint HandEnd;       // at radius R - 12
};
TOtpDial OtpDialGeometry(const QSize& area, double angleDeg);

class TOtpDialBox;

class TFormOtpShow : public TFormBaseSalir {
    Q_OBJECT
public:
    // The view is not owned and must outlive the window.
    explicit TFormOtpShow(TOtpCodeView* view, QWidget* parent = nullptr);

    QLabel* lblDesc = nullptr;
    TOtpDialBox* paintClock = nullptr;
    QLabel* lblCode = nullptr;
    QLabel* lblCountdown = nullptr;
    QTimer* tmrTick = nullptr;

    // One refresh of the view and of what shows it.
    void RefreshView();

protected:
    void FormShow() override;
    void DoClose() override;

private:
    TOtpCodeView* FView;
};

// Shows the live code of a secret; a secret that gives no code only gets the message.
void ShowTotpCodeDialog(const QString& desc, const QString& secret);
