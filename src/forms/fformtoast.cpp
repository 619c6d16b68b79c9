/*
 * A non-modal notice window that never takes focus. Construction only stores the style, message
 * and duration and builds the labels and the single-shot timer. Setters for position, size and
 * colour can be called before Run. Run then applies them in a fixed order: size, then colours and
 * icon, then the message (which can make the toast taller), then placement, and finally show and
 * start the timer. Run places the toast after the message has sized it, so its final height is
 * what gets positioned. The timer, a mouse press or Escape all lead to Dismiss. Dismiss closes the
 * toast, and WA_DeleteOnClose then deletes it.
 */
#include "forms/fformtoast.h"

#include "forms/ovlibicons.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTimer>

// Any style outside the three named cases, tsInfo included, gets the dark grey.
QColor OvToastStyleColor(TOvToastStyle style) {
    switch (style) {
    case tsWarning:
        return QColor(140, 90, 20);
    case tsError:
        return QColor(140, 30, 30);
    case tsQuestion:
        return QColor(30, 70, 120);
    default:
        return QColor(30, 30, 30);
    }
}

QString OvToastStyleIcon(TOvToastStyle style) {
    switch (style) {
    case tsWarning:
        return QString::fromLatin1(C_OV_ICON_WARNING);
    case tsError:
        return QString::fromLatin1(C_OV_ICON_ERROR);
    case tsQuestion:
        return QString::fromLatin1(C_OV_ICON_QUESTION);
    default:
        return QString::fromLatin1(C_OV_ICON_INFO);
    }
}

// Example with r = (0,0,800,600) and a 480x72 toast: centred gives (160,264), and bottom gives top
// = 600 - 72 - 48 = 480.
QPoint OvToastPlace(const QRect& r, const QSize& toast, TOvToastPosition pos) {
    const int rRight = r.left() + r.width();
    const int rBottom = r.top() + r.height();
    int left = r.left() + (r.width() - toast.width()) / 2;
    int top = (pos == tpOwnerBottom || pos == tpScreenBottom) ? rBottom - toast.height() - 48
                                                              : r.top() + (r.height() - toast.height()) / 2;
    // Right margin: a toast that would end within 8 pixels of the right edge is pulled left.
    if (left + toast.width() > rRight - 8) left = rRight - toast.width() - 8;
    // The left and top margins win over the right one, so that a toast wider than its owner
    // still starts inside it rather than off to its left.
    if (top < r.top() + 8) top = r.top() + 8;
    // Example: a 900-wide toast on an 800-wide owner first gets left -50, then -108 from the
    // right-edge rule, and finally 8 from this line.
    if (left < r.left() + 8) left = r.left() + 8;
    return QPoint(left, top);
}

namespace {
// The toast is parented to the owner's top-level window, not to the widget itself. A non-widget
// owner gives no parent.
QWidget* ownerWindow(QObject* owner) {
    if (auto* w = qobject_cast<QWidget*>(owner)) return w->window();
    return nullptr;
}
} // namespace

TFormToast::TFormToast(QObject* owner, TOvToastStyle style, const QString& message, int durationMs)
    : QWidget(ownerWindow(owner), Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                      Qt::WindowDoesNotAcceptFocus),
      FStyle(style), FMessageText(message), FAnchorOwner(owner) {
    setObjectName(QStringLiteral("TFormToast"));
    setWindowTitle(QStringLiteral("Toast"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // The value 230 out of 255 gives about 90% opacity.
    setWindowOpacity(230.0 / 255.0);
    FBackgroundColor = OvToastStyleColor(style);
    // Clamped to at least C_OV_TOAST_MIN_MS, so a value of 200 becomes 1000.
    SetDurationMs(durationMs);

    imgIcon = new QLabel(this);
    imgIcon->setAlignment(Qt::AlignCenter);
    lblMsg = new QLabel(this);
    lblMsg->setTextFormat(Qt::PlainText);
    lblMsg->setWordWrap(true);
    lblMsg->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont f = lblMsg->font();
    f.setPixelSize(17);
    lblMsg->setFont(f);
    tmrClose = new QTimer(this);
    tmrClose->setSingleShot(true);
    // This interval is replaced by FDurationMs in Run, before the timer starts.
    tmrClose->setInterval(C_OV_TOAST_DEFAULT_MS);
    connect(tmrClose, &QTimer::timeout, this, &TFormToast::Dismiss);
}

// FAnchorOwner is a QPointer. If the owner is destroyed before Run, this falls back to the active
// window, which can itself be null.
QWidget* TFormToast::ResolveOwnerForm() const {
    if (auto* w = qobject_cast<QWidget*>(FAnchorOwner.data())) return w->window();
    return QApplication::activeWindow();
}

void TFormToast::ApplySize() {
    resize(FToastWidth, FToastHeight);
    // The icon is 48x48 at x = 12, centred vertically but never nearer than 8 to the top. At the
    // default height of 72 it sits at y = 12. The label starts at x = 72 and leaves 12 on the
    // right (84 in all) and 8 above and below, clamped so that sizes never go negative.
    imgIcon->setGeometry(12, std::max((FToastHeight - 48) / 2, 8), 48, 48);
    lblMsg->setGeometry(72, 8, std::max(FToastWidth - 84, 0), std::max(FToastHeight - 16, 0));
}

void TFormToast::ApplyStyleVisuals() {
    // A colour set through SetBackgroundColor survives here. Otherwise the colour follows FStyle
    // again.
    if (!FBgColorOverride) FBackgroundColor = OvToastStyleColor(FStyle);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, FBackgroundColor);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    lblMsg->setPalette(pal);
    OvLibIconLoadPicture(imgIcon, OvToastStyleIcon(FStyle));
}

void TFormToast::ApplyMessage() {
    const QString m = FMessageText.trimmed();
    // The message is trimmed before it is shown. An empty result skips translation.
    lblMsg->setText(m.isEmpty() ? m : TranslateTR(m));
    // A message longer than the toast makes it taller rather than cut.
    const int need = lblMsg->heightForWidth(lblMsg->width()) + 16;
    if (need > height()) {
        FToastHeight = need;
        ApplySize();
    }
}

void TFormToast::PlaceOnScreen() {
    QRect ref;
    QWidget* ownerForm = ResolveOwnerForm();
    // Owner positions are used only when an owner form exists and is visible. Otherwise the work
    // area of the owner's screen is used, or of the primary screen.
    if ((FToastPosition == tpOwnerCenter || FToastPosition == tpOwnerBottom) && ownerForm &&
        ownerForm->isVisible()) {
        ref = ownerForm->frameGeometry();
    } else {
        QScreen* s = ownerForm ? ownerForm->screen() : QGuiApplication::primaryScreen();
        if (!s) s = QGuiApplication::primaryScreen();
        // With no screen at all, a fixed 1024x768 rectangle is used as the reference.
        ref = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
    }
    move(OvToastPlace(ref, size(), FToastPosition));
}

void TFormToast::Run() {
    ApplySize();
    ApplyStyleVisuals();
    ApplyMessage();
    PlaceOnScreen();
    // Stopping before the interval change means a second Run restarts the full duration rather
    // than keeping the old countdown.
    tmrClose->stop();
    tmrClose->setInterval(FDurationMs);
    show();
    tmrClose->start();
}

void TFormToast::Dismiss() {
    tmrClose->stop();
    close();
}

// A press of any mouse button anywhere on the toast dismisses it.
void TFormToast::mousePressEvent(QMouseEvent*) {
    Dismiss();
}

void TFormToast::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        Dismiss();
        return;
    }
    QWidget::keyPressEvent(e);
}

TFormToast* ShowFormToast(QObject* owner, TOvToastStyle style, const QString& message, int durationMs) {
    // A blank message (after trimming) creates nothing and returns nullptr. Callers must check for
    // it.
    if (message.trimmed().isEmpty()) return nullptr;
    auto* t = new TFormToast(owner, style, message, durationMs);
    t->Run();
    return t;
}

TFormToast* ShowFormToastFmtTR(QObject* owner, TOvToastStyle style, const QString& fmt,
                               const QVariantList& args, int durationMs) {
    return ShowFormToast(owner, style, FormatTRv(fmt, args), durationMs);
}
