/*
 * Computes and paints the live one-time-password window. TOtpCodeView takes the code, the seconds
 * left and the hand angle from the TOTP clock on each Refresh. OtpDialGeometry turns an area and
 * an angle into the dial's face, ticks, trail and hand, and TOtpDialBox only paints that geometry.
 * TFormOtpShow lays out the labels and the dial and, while shown, calls RefreshView every 40 ms.
 * ShowTotpCodeDialog first checks that the secret gives a code, then runs the window modally over
 * a view kept on its own stack.
 */
#include "link/fformotpshow.h"

#include "forms/ovdpiscale.h"
#include "forms/uilang_forms.h"
#include "forms/uprompt.h"
#include "vault/utotp.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>
#include <memory>

namespace {
// Refresh period in ms: much finer than the one-second countdown step, so the hand and its trail
// move smoothly.
constexpr int C_TICK_MS = 40;

// Point at the given radius from c, with the angle measured from the positive x axis. Screen y
// grows downward, so growing angles turn clockwise; for example, -90 gives the point straight
// above c.
QPoint onCircle(const QPoint& c, double radius, double angleDeg) {
    const double a = qDegreesToRadians(angleDeg);
    return QPoint(qRound(c.x() + radius * std::cos(a)), qRound(c.y() + radius * std::sin(a)));
}
} // namespace

// Only codes of exactly six characters are split 3+3, so "123456" becomes "123 456". An empty code
// from a failed computation, or a longer code, passes through unchanged.
QString FormatOtpCode(const QString& code) {
    if (code.size() != 6) return code;
    return code.left(3) + QLatin1Char(' ') + code.right(3);
}

// Linear map: fraction 1 gives -90 (12 o'clock), 0.5 gives 90 (6 o'clock) and 0 gives 270, which
// is back at 12 o'clock.
double OtpHandAngle(double fractionRemaining) {
    return (1.0 - fractionRemaining) * 360.0 - 90.0;
}

// ---------------------------------------------------------------- TOtpCodeView

TOtpCodeView::TOtpCodeView(const QString& secret, const QString& desc) : FSecret(secret), FDesc(desc) {}

// Overwrites the held secret and the last code with NUL characters before the strings go away.
TOtpCodeView::~TOtpCodeView() {
    FSecret.fill(QChar(u'\0'));
    FCode.fill(QChar(u'\0'));
}

// Each call recomputes the code from the secret, so the first refresh after a period boundary
// already shows the new code.
void TOtpCodeView::Refresh() {
    FCode = GetTotpCode(FSecret);
    FSeconds = TotpSecondsRemaining();
    FAngle = OtpHandAngle(TotpFractionRemaining());
}

QString TOtpCodeView::CountdownText() const {
    return FormatTR(QStringLiteral("Actualización en %d s"), FSeconds);
}

QString TOtpCodeView::DescText() const {
    return FDesc.isEmpty() ? TranslateTR(QStringLiteral("Authenticator")) : FDesc;
}

// ---------------------------------------------------------------- dial

TOtpDial OtpDialGeometry(const QSize& area, double angleDeg) {
    // Radius is half the smaller side minus a 4-pixel margin. In a 160x140 box the center is
    // (80,70), so the radius is 70-4 = 66.
    TOtpDial d;
    d.Center = QPoint(area.width() / 2, area.height() / 2);
    d.Radius = std::min(d.Center.x(), d.Center.y()) - 4;
    // Below 10 pixels the ticks drawn at R-10 would have no room, so the result has HasFace false
    // and only the background is painted.
    if (d.Radius < 10) return d;
    d.HasFace = true;
    const int r = d.Radius;
    for (int i = 0; i < 12; ++i) {
        // Twelve ticks 30 degrees apart, the first at 12 o'clock (-90).
        const double a = i * 30.0 - 90.0;
        d.Ticks << QLine(onCircle(d.Center, r - 10, a), onCircle(d.Center, r - 4, a));
    }
    // 41 points stepping back 2 degrees each from the hand, covering the 80 degrees it has just
    // swept.
    for (int i = 0; i <= 40; ++i)
        d.Trail << onCircle(d.Center, r - 10, angleDeg - 2.0 * i);
    // The hand stops 2 pixels inside the trail's radius.
    d.HandEnd = onCircle(d.Center, r - 12, angleDeg);
    return d;
}

class TOtpDialBox : public QWidget {
public:
    explicit TOtpDialBox(QWidget* parent) : QWidget(parent) {}
    double Angle = -90.0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Button));
        // Geometry is recomputed from the current size on every paint, so a resize needs no extra
        // state.
        const TOtpDial d = OtpDialGeometry(size(), Angle);
        if (!d.HasFace) return;
        p.setRenderHint(QPainter::Antialiasing);
        const QColor grey(128, 128, 128), hand(128, 0, 0);
        p.setPen(QPen(grey, 2));
        p.setBrush(Qt::white);
        p.drawEllipse(d.Center, d.Radius, d.Radius);
        p.drawLines(d.Ticks);
        p.setPen(QPen(QColor(166, 202, 240), 3));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(d.Trail);
        p.setPen(QPen(hand, 2));
        p.drawLine(d.Center, d.HandEnd);
        p.setPen(QPen(hand, 1));
        p.setBrush(hand);
        p.drawEllipse(QRect(d.Center - QPoint(3, 3), d.Center + QPoint(3, 3)));
    }
};

// ---------------------------------------------------------------- TFormOtpShow

TFormOtpShow::TFormOtpShow(TOtpCodeView* view, QWidget* parent) : TFormBaseSalir(parent), FView(view) {
    OvCaption(this)->setWindowTitle(QStringLiteral("Zandor Manager — Código OTP"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetDesignClientSize(400, 420);
    SetDesignMinimumSize(360, 360);

    lblDesc = new QLabel(ClientArea());
    lblDesc->setObjectName(QStringLiteral("lblDesc"));
    lblDesc->setTextFormat(Qt::PlainText);
    lblDesc->setAlignment(Qt::AlignCenter);
    lblDesc->setWordWrap(true);
    QFont bold = lblDesc->font();
    bold.setBold(true);
    lblDesc->setFont(bold);

    paintClock = new TOtpDialBox(ClientArea());
    paintClock->setObjectName(QStringLiteral("paintClock"));
    paintClock->setFixedSize(OvScalePxFromDesign(160), OvScalePxFromDesign(140));

    lblCode = new QLabel(QStringLiteral("000 000"), ClientArea());
    lblCode->setObjectName(QStringLiteral("lblCode"));
    lblCode->setTextFormat(Qt::PlainText);
    lblCode->setAlignment(Qt::AlignCenter);
    lblCode->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont big = bold;
    // The code's font is 2.6 times the size of the bold description font.
    big.setPointSizeF(bold.pointSizeF() * 2.6);
    lblCode->setFont(big);

    lblCountdown = new QLabel(ClientArea());
    lblCountdown->setObjectName(QStringLiteral("lblCountdown"));
    lblCountdown->setTextFormat(Qt::PlainText);
    lblCountdown->setAlignment(Qt::AlignCenter);

    auto* lay = new QVBoxLayout(ClientArea());
    const int m = OvScalePxFromDesign(12);
    lay->setContentsMargins(m, m, m, m);
    lay->setSpacing(OvScalePxFromDesign(10));
    lay->addWidget(lblDesc);
    lay->addWidget(paintClock, 0, Qt::AlignHCenter);
    lay->addWidget(lblCode);
    lay->addWidget(lblCountdown);
    lay->addStretch(1);

    tmrTick = new QTimer(this);
    tmrTick->setInterval(C_TICK_MS);
    connect(tmrTick, &QTimer::timeout, this, &TFormOtpShow::RefreshView);
}

void TFormOtpShow::RefreshView() {
    // Without a view the labels keep their initial "000 000" and empty countdown.
    if (!FView) return;
    FView->Refresh();
    // Only changed texts are set again, so a 40 ms tick does not relayout the window.
    const QString code = FView->CodeText(), countdown = FView->CountdownText();
    if (lblCode->text() != code) lblCode->setText(code);
    if (lblCountdown->text() != countdown) lblCountdown->setText(countdown);
    // The angle moves on every tick, so the dial is repainted each time even when neither text
    // changed.
    paintClock->Angle = FView->Angle();
    paintClock->update();
}

void TFormOtpShow::FormShow() {
    // The description never changes, so it is set once. The immediate refresh fills the labels
    // before the first tick arrives.
    if (FView) lblDesc->setText(FView->DescText());
    RefreshView();
    tmrTick->start();
    btSalir->setFocus();
}

void TFormOtpShow::DoClose() {
    // Stopping the timer first means RefreshView cannot run while the window is closing.
    tmrTick->stop();
    TFormBaseSalir::DoClose();
}

void ShowTotpCodeDialog(const QString& desc, const QString& secret) {
    // Computes the code once up front, so a secret that gives no code never opens the window.
    if (GetTotpCode(secret).isEmpty()) {
        ShowMessageTR(QStringLiteral("No se pudo calcular el TOTP. Revise el secret Base32."));
        return;
    }
    TOtpCodeView view(secret, desc.trimmed());
    // f is declared after view, so it is destroyed first and never refers to a view that is
    // already gone.
    auto f = std::make_unique<TFormOtpShow>(&view);
    OvExecModalInAppLanguage(f.get());
}
