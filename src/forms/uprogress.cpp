/*
 * Implements the two progress windows and the wait that runs work on a worker thread.
 * TFormProgressBase holds the cancel rules: DoCancel, closeEvent and reject each mark the window
 * cancelled once, call OnCancel and stop the animation, while CloseProgress closes without
 * counting as a cancel. TFormProgress turns items or bytes into a percent and sizes a fill widget
 * inside a track. TFormProgressIndeterminado turns a dial on a 40 ms timer. File-scope QPointers
 * follow the window of each kind last shown, and an atomic flag copies the busy window's cancel
 * state so the worker can read it through IsProgressCancelled.
 */
#include "forms/uprogress.h"

#include "base/ovlang.h"
#include "forms/fformbase.h"
#include "forms/ovbitbtnicons.h"
#include "forms/ovdpiscale.h"
#include "forms/ubusy.h"
#include "forms/uerrorreport.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <cmath>
#include <exception>

namespace {

// Corner size for PaintBarPart, which halves it and caps it by the part's own size.
constexpr int C_BAR_RADIUS = 12;
// Dynamic property on the owner's top-level window while a wait runs on it; RunIndeterminateWait
// sets it and clears it with an empty QVariant.
constexpr const char* kWaitProp = "ovBusyWait";

// QPointers become null by themselves when their window is destroyed, so the accessors below never
// return a dangling pointer. Each is set in showEvent, so it follows the window last shown, not
// the one last built.
QPointer<TFormProgressIndeterminado> GActiveIndet;
QPointer<TFormProgress> GActiveProgress;
// What IsProgressCancelled reads from the worker: the active busy window's flag, mirrored.
std::atomic<bool> GActiveIndetCancelled{false};

// Every size in this file is a design pixel value passed through here.
int px(int design) {
    return OvScalePxFromDesign(design);
}

// A status text of the progress windows: its designed height, never smaller than the
// program's own texts.
void SetStatusFont(QLabel* label, int designPx) {
    QFont f = label->font();
    // The larger of the scaled design size and the application font's pixel size for this label.
    // For example, a design 18 that scales to 18 against a 20 px program font gives 20.
    f.setPixelSize(std::max(px(designPx), QFontInfo(QApplication::font(label)).pixelSize()));
    label->setFont(f);
}

// One part of the bar (track or fill), drawn as an antialiased rounded rectangle.
void PaintBarPart(QWidget* w, const QColor& color, int radius) {
    // A part narrower or lower than 2 px is not drawn at all.
    if (w->width() < 2 || w->height() < 2) return;
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // Corner radius is half the smallest of radius, width and height, and at least 1. For example,
    // on a 38 px high track min(12, w, 38) = 12 gives 6, and a fill 5 px wide gives 2.5.
    const qreal r = std::max(1.0, std::min({qreal(radius), qreal(w->width()), qreal(w->height())}) / 2.0);
    p.drawRoundedRect(QRectF(w->rect()), r, r);
}

// Angles turn clockwise on screen because y grows downward: -90 points straight up and 0 points
// right. The result is rounded to whole pixels.
QPoint polar(int cx, int cy, double radius, double degrees) {
    const double a = degrees * M_PI / 180.0;
    return QPoint(cx + static_cast<int>(std::lround(radius * std::cos(a))),
                  cy + static_cast<int>(std::lround(radius * std::sin(a))));
}

} // namespace

// ---------------------------------------------------------------------------------------------
int OvProgressPercentForItems(qint64 done, qint64 max) {
    // Negative done counts as 0. A max below 1 or nothing done gives 0, a count below max
    // truncates, and max or more gives 100. For example, 1 of 3 gives 33, while 3 of 3 and 5 of 3
    // both give 100.
    if (done < 0) done = 0;
    if (max < 1 || done < 1) return 0;
    if (done < max) return static_cast<int>(done * 100 / max);
    return 100;
}

// For example, 1 % of a 150 px track is 1 px, which is raised to 2 so the bar shows; 50 % of 465
// px is 232. The final min keeps that 2 px inside a 1 px track.
int OvProgressFillWidth(int percent, int trackWidth) {
    if (percent < 1 || trackWidth <= 0) return 0;
    if (percent >= 100) return trackWidth;
    int w = percent * trackWidth / 100;
    if (w < 2) w = 2;
    return std::min(w, trackWidth);
}

// With a known total the percent truncates, is at least 1 once any byte has arrived, and is 100
// from total on. For example, 500 of 100000 bytes gives 0, raised to 1, and 50000 of 100000 gives
// 50.
int OvProgressBytesPercent(qint64 received, qint64 total) {
    if (received < 0) received = 0;
    if (total >= 1) {
        if (received >= total) return 100;
        int p = static_cast<int>(received * 100 / total);
        if (received > 0 && p < 1) p = 1;
        return std::min(p, 100);
    }
    // For example, 200000 bytes gives 200000 / 65536 = 3 %; from 99 × 64 KiB on, the value stays
    // at 99.
    if (received <= 0) return 0;
    // Unknown length: one percent per 64 KiB, never full.
    return static_cast<int>(std::clamp<qint64>(received / 65536, 1, 99));
}

// Kilobytes are whole 1024-byte units, truncated. For example, 1500000 of 3000000 bytes reads 50 %
// (1464 / 2929 KB).
QString OvProgressBytesText(qint64 received, qint64 total) {
    if (received < 0) received = 0;
    const int p = OvProgressBytesPercent(received, total);
    if (total >= 1)
        return FormatTR(QStringLiteral("Descargando… %d %% (%d / %d KB)"), p, received / 1024, total / 1024);
    return FormatTR(QStringLiteral("Descargando… %d %% (%d KB)"), p, received / 1024);
}

// ---------------------------------------------------------------------------------------------
TFormProgressBase::TFormProgressBase(QWidget* owner, const QString& title, const QString& message,
                                     bool showCancel)
    : QDialog(owner), FPendingCaption(title), FPendingMessage(message),
      FPendingCancel(QStringLiteral("Cancelar")), FShowCancelBtn(showCancel) {
    // CustomizeWindowHint makes only the listed hints apply: a title bar, kept on top. The window
    // is non-modal, so the caller goes on running while it shows.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setModal(false);
    // Default title; the title passed in replaces it at show time (ApplyPendingTexts), and only
    // when it is not empty.
    setWindowTitle(TranslateTR(QStringLiteral("Progreso")));
    OvDefaultFollowsFocus(this);
}

// Builds the Cancel row shared by both windows. Each derived constructor calls it once, and
// ApplyPendingTexts relies on btnCancel and lblStatus existing by show time.
void TFormProgressBase::BuildBottom(int designCancelWidth, int designCancelLeft) {
    pnlBottom = new QWidget(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    btnCancel = new QPushButton(TranslateTR(QStringLiteral("Cancelar")), pnlBottom);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
    // Designed width and row height at least; wider when its caption needs it (fitted when shown).
    btnCancel->setMinimumSize(px(designCancelWidth), px(40));
    StyleCancelButton(btnCancel);
    // The click is handled by DoCancel, connected below.
    OvSetButtonModalResult(btnCancel, mrNone);
    auto* lay = new QHBoxLayout(pnlBottom);
    lay->setContentsMargins(0, px(5), px(20), 0);
    // The stretch pushes the button to the right edge, 20 design px in.
    lay->addStretch(1);
    lay->addWidget(btnCancel, 0, Qt::AlignTop);
    Q_UNUSED(designCancelLeft);
    btnCancel->setVisible(FShowCancelBtn);
    btnCancel->setEnabled(FShowCancelBtn);
    // Without Cancel, the row shrinks to an 8 px bottom margin. With it, 58 px holds the 5 px top
    // margin and the 40 px button.
    pnlBottom->setFixedHeight(FShowCancelBtn ? px(58) : px(8));
    connect(btnCancel, &QPushButton::clicked, this, [this] { DoCancel(); });
}

// Runs from each window's showEvent, so texts are translated in the language active when the
// window shows, not when it was built. An empty title or message keeps the default text.
// SetMessage updates FPendingMessage, so the latest message is the one re-translated here.
void TFormProgressBase::ApplyPendingTexts() {
    OvApplyBaseFormTranslation(this);
    if (!FPendingCaption.isEmpty()) setWindowTitle(TranslateTR(FPendingCaption));
    if (!FPendingMessage.isEmpty()) lblStatus->setText(TranslateTR(FPendingMessage));
    if (FShowCancelBtn) {
        btnCancel->setText(TranslateTR(FPendingCancel));
        OvFitGlyphButton(btnCancel);
    }
}

// Acts only once; later calls return early. It sets the worker's flag only when this window is the
// active busy one. OnCancel runs before the close, and FAllowClose is set first so that closeEvent
// does not handle this close as a second cancel.
void TFormProgressBase::DoCancel() {
    if (FCancelled) return;
    FCancelled = true;
    if (this == GActiveIndet.data()) GActiveIndetCancelled = true;
    if (OnCancel) OnCancel();
    FAllowClose = true;
    StopAnimation();
    if (isVisible()) close();
}

// A close that is not a cancel: FAllowClose is set first, so closeEvent leaves FCancelled
// untouched.
void TFormProgressBase::CloseProgress() {
    FAllowClose = true;
    StopAnimation();
    if (isVisible()) close();
}

void TFormProgressBase::closeEvent(QCloseEvent* e) {
    // Closing by other means counts as a cancel; the close itself always goes ahead.
    if (!FAllowClose) {
        FAllowClose = true;
        // Unlike DoCancel there is no close() here, because this event is the close itself and
        // accepting it completes it.
        if (!FCancelled) {
            FCancelled = true;
            if (this == GActiveIndet.data()) GActiveIndetCancelled = true;
            if (OnCancel) OnCancel();
            StopAnimation();
        }
    }
    e->accept();
}

// QDialog::reject is not called, so Esc never hides the window on its own; when Cancel is hidden
// or disabled, the key does nothing.
void TFormProgressBase::reject() {
    // Esc: the Cancel button's work, only while it is offered.
    if (FShowCancelBtn && btnCancel && btnCancel->isEnabled()) DoCancel();
}

// ---------------------------------------------------------------------------------------------
TFormProgress::TFormProgress(QWidget* owner, const QString& title, const QString& message, bool showCancel,
                             int itemCount)
    : TFormProgressBase(owner, title, message, showCancel) {
    setObjectName(QStringLiteral("FormProgress"));
    // This resize can trigger resizeEvent before the track exists; ApplyBarFromPercent returns
    // early in that case.
    resize(px(465), px(200));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(px(20), px(13), px(20), 0);
    lay->setSpacing(px(14));
    lblStatus = new QLabel(TranslateTR(QStringLiteral("Realizando proceso")), this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setTextFormat(Qt::PlainText);
    lblStatus->setWordWrap(true);
    lblStatus->setAlignment(Qt::AlignCenter);
    lblStatus->setMinimumHeight(px(40));
    SetStatusFont(lblStatus, 18);
    lay->addWidget(lblStatus);
    pnlTrack = new QWidget(this);
    pnlTrack->setObjectName(QStringLiteral("pnlTrack"));
    pnlTrack->setFixedHeight(px(38));
    // Both track and fill route their paint events to eventFilter.
    pnlTrack->installEventFilter(this);
    pnlFill = new QWidget(pnlTrack);
    pnlFill->setObjectName(QStringLiteral("pnlFill"));
    pnlFill->installEventFilter(this);
    pnlFill->setGeometry(0, 0, 0, px(38));
    // The fill starts hidden at zero width; ApplyBarFromPercent shows it once its width is above
    // 0.
    pnlFill->hide();
    lay->addWidget(pnlTrack);
    lay->addStretch(1);
    BuildBottom(174, 267);
    lay->addWidget(pnlBottom);
    // A count of 0 or less becomes 1, so a single SetProgress(1) already shows 100 %.
    FMax = itemCount > 0 ? itemCount : 1;
    FPercent = 0;
    ApplyBarFromPercent();
}

TFormProgress::~TFormProgress() = default;

bool TFormProgress::eventFilter(QObject* obj, QEvent* e) {
    // Both parts of the bar are painted here, rounded and antialiased.
    if (e->type() == QEvent::Paint && (obj == pnlTrack || obj == pnlFill)) {
        // The track uses the palette's Dark color and the fill uses Highlight. Returning true
        // stops the widgets' own painting.
        const bool track = obj == pnlTrack;
        PaintBarPart(static_cast<QWidget*>(obj),
                     palette().color(track ? QPalette::Dark : QPalette::Highlight), C_BAR_RADIUS);
        return true;
    }
    return TFormProgressBase::eventFilter(obj, e);
}

// Order: base show, then translated texts, then this window becomes OvActiveProgress, then the bar
// is recomputed against the track's laid-out width.
void TFormProgress::showEvent(QShowEvent* e) {
    TFormProgressBase::showEvent(e);
    ApplyPendingTexts();
    GActiveProgress = this;
    ApplyBarFromPercent();
}

// The track width follows the window, so the fill is rescaled to keep the same percent.
void TFormProgress::resizeEvent(QResizeEvent* e) {
    TFormProgressBase::resizeEvent(e);
    ApplyBarFromPercent();
}

// The untranslated text is stored so that a later show translates it again. repaint and
// processEvents make it appear at once during a long loop on the GUI thread, and they also deliver
// any pending events, a cancel included.
void TFormProgress::SetMessage(const QString& text) {
    FPendingMessage = text;
    lblStatus->setText(TranslateTR(text));
    lblStatus->repaint();
    QCoreApplication::processEvents();
}

void TFormProgress::SetBarPercent(int percent) {
    // For example, 150 becomes 100 and -5 becomes 0.
    FPercent = std::clamp(percent, 0, 100);
    ApplyBarFromPercent();
}

void TFormProgress::SetProgress(qint64 itemsDone) {
    // For example, with FMax 200, 50 items done gives 25 %.
    SetBarPercent(OvProgressPercentForItems(itemsDone, FMax));
}

void TFormProgress::SetProgressBytes(qint64 received, qint64 total) {
    // This text is not stored in FPendingMessage, so showing the window afterwards puts back the
    // last SetMessage text.
    lblStatus->setText(OvProgressBytesText(received, total));
    lblStatus->repaint();
    SetBarPercent(OvProgressBytesPercent(received, total));
}

void TFormProgress::ApplyBarFromPercent() {
    // The guard covers resize events that arrive from the constructor before both parts exist.
    if (!pnlTrack || !pnlFill) return;
    // A minimum of 1 keeps the geometry from being empty before layout.
    const int trackW = std::max(pnlTrack->width(), 1);
    const int trackH = std::max(pnlTrack->height(), 1);
    const int fillW = OvProgressFillWidth(FPercent, trackW);
    pnlFill->setGeometry(0, 0, fillW, trackH);
    pnlFill->setVisible(fillW > 0);
    pnlTrack->update();
    pnlFill->update();
    // Events are pumped only while visible, so the constructor's call does not run the event loop.
    if (isVisible()) QCoreApplication::processEvents();
}

// ---------------------------------------------------------------------------------------------
TFormProgressIndeterminado::TFormProgressIndeterminado(QWidget* owner, const QString& title,
                                                       const QString& message, bool showCancel)
    : TFormProgressBase(owner, title, message, showCancel) {
    setObjectName(QStringLiteral("FormProgressIndeterminado"));
    resize(px(560), px(280));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(px(24), px(28), px(24), 0);
    auto* row = new QHBoxLayout;
    row->setSpacing(px(16));
    paintAnim = new QWidget(this);
    paintAnim->setObjectName(QStringLiteral("paintAnim"));
    // Fixed dial size; PaintDial derives its radius from it.
    paintAnim->setFixedSize(px(112), px(112));
    paintAnim->installEventFilter(this);
    // The dial and its text share one centre line.
    row->addWidget(paintAnim, 0, Qt::AlignVCenter);
    lblStatus = new QLabel(TranslateTR(QStringLiteral("Realizando proceso")), this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setTextFormat(Qt::PlainText);
    lblStatus->setWordWrap(true);
    lblStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    SetStatusFont(lblStatus, 16);
    row->addWidget(lblStatus, 1);
    lay->addLayout(row, 1);
    BuildBottom(120, 414);
    lay->addWidget(pnlBottom);
    tmrAnim = new QTimer(this);
    // 40 ms is 25 ticks a second; at 8 degrees a tick, a full turn takes 45 ticks, 1.8 s.
    tmrAnim->setInterval(40);
    connect(tmrAnim, &QTimer::timeout, this, [this] { TickAnimation(); });
    // Starts pointing straight up.
    FAngle = -90;
    // The dial turns from construction on, before the window shows; StopAnimation halts it on
    // cancel or close.
    tmrAnim->start();
}

TFormProgressIndeterminado::~TFormProgressIndeterminado() {
    // GActiveIndet still points here while this destructor runs, because a QPointer clears only in
    // the QObject destructor. So destroying the active busy window resets the worker's flag, and
    // destroying another window leaves it alone. The destroyed signal fires after this, which lets
    // RunIndeterminateWait set it back to true.
    if (GActiveIndet.data() == this || GActiveIndet.isNull()) GActiveIndetCancelled = false;
}

void TFormProgressIndeterminado::showEvent(QShowEvent* e) {
    TFormProgressBase::showEvent(e);
    ApplyPendingTexts();
    // On show this becomes the active busy window, and the flag takes its own state, so an earlier
    // window's cancel does not carry over.
    GActiveIndet = this;
    GActiveIndetCancelled = FCancelled;
}

void TFormProgressIndeterminado::SetMessage(const QString& text) {
    FPendingMessage = text;
    lblStatus->setText(TranslateTR(text));
    // Like TFormProgress::SetMessage, but without the explicit repaint.
    QCoreApplication::processEvents();
}

void TFormProgressIndeterminado::TickAnimation() {
    FAngle += 8;
    // For example, -90 + 45 × 8 = 270 wraps back to -90, so the angle stays in [-90, 270).
    if (FAngle >= 270) FAngle -= 360;
    paintAnim->update();
}

void TFormProgressIndeterminado::StopAnimation() {
    if (tmrAnim) tmrAnim->stop();
}

bool TFormProgressIndeterminado::eventFilter(QObject* obj, QEvent* e) {
    if (obj == paintAnim && e->type() == QEvent::Paint) {
        PaintDial();
        return true;
    }
    return TFormProgressBase::eventFilter(obj, e);
}

void TFormProgressIndeterminado::PaintDial() {
    QPainter p(paintAnim);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(paintAnim->rect(), palette().color(QPalette::Button));
    const int cx = paintAnim->width() / 2, cy = paintAnim->height() / 2;
    // Radius is half the smaller side less 4; a 112 px dial gives 56 - 4 = 52. Below 10, only the
    // background is painted.
    const int R = std::min(cx, cy) - 4;
    if (R < 10) return;
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 2));
    p.setBrush(Qt::white);
    p.drawEllipse(QPoint(cx, cy), R, R);
    // Twelve ticks 30 degrees apart starting at the top, each running from R - 10 to R - 4.
    for (int i = 0; i < 12; ++i) {
        const double a = -90 + i * 30;
        p.drawLine(polar(cx, cy, R - 10, a), polar(cx, cy, R - 4, a));
    }
    // The trail is 41 points 2 degrees apart, covering the 80 degrees behind the hand's tip.
    QPolygon trail;
    for (int i = 0; i <= 40; ++i)
        trail << polar(cx, cy, R - 10, FAngle - 2 * i);
    p.setPen(QPen(QColor(166, 202, 240), 3));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(trail);
    p.setPen(QPen(QColor(128, 0, 0), 2));
    // The hand stops 12 px short of the rim, inside the ticks.
    p.drawLine(QPoint(cx, cy), polar(cx, cy, R - 12, FAngle));
    p.setBrush(QColor(128, 0, 0));
    p.drawEllipse(QPoint(cx, cy), 3, 3);
}

TFormProgressIndeterminado* OvActiveIndeterminateProgress() {
    return GActiveIndet.data();
}
TFormProgress* OvActiveProgress() {
    return GActiveProgress.data();
}

// The flag is atomic, so the worker thread reads it without a lock.
bool IsProgressCancelled() {
    return GActiveIndetCancelled.load();
}

// ---------------------------------------------------------------------------------------------
bool RunIndeterminateWait(QWidget* owner, const QString& title, const QString& message,
                          const TProgressWorkProc& work, bool showCancel) {
    // Null work returns false before anything is shown.
    if (!work) return false;
    // One wait per window at a time; the window takes no input (and cannot be closed) meanwhile.
    const QPointer<QWidget> ownerWin = owner ? owner->window() : nullptr;
    // A second wait on the same window returns false at once.
    if (ownerWin && ownerWin->property(kWaitProp).toBool()) return false;
    if (ownerWin) ownerWin->setProperty(kWaitProp, true);
    TOvInputBlock block(ownerWin);

    // The busy window belongs to its owner: should the owner go during the wait, the window goes
    // with it, and that counts as a cancel.
    QPointer<TFormProgressIndeterminado> form =
        new TFormProgressIndeterminado(owner, title, message, showCancel);
    // The lambda writes to this local by reference. That works because the connection is removed
    // below, before this function returns.
    bool formGone = false;
    const QMetaObject::Connection goneConn = QObject::connect(form, &QObject::destroyed, [&formGone] {
        formGone = true;
        GActiveIndetCancelled = true;
    });
    // processEvents lets the window paint before the thread starts.
    form->show();
    QCoreApplication::processEvents();

    std::exception_ptr failure;
    // work and failure are captured by reference, which holds because this function waits for the
    // thread before returning.
    QThread* worker = QThread::create([&work, &failure] {
        // Nothing may leave the thread: the error goes to the GUI thread instead.
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // The worker gets a 4 MiB stack.
    worker->setStackSize(4 * 1024 * 1024);
    QEventLoop loop;
    // Queued, so a finish just before exec still quits the loop once exec runs. The isFinished
    // check skips the loop when the work is already done.
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker->start();
    // The GUI keeps painting and taking input until the work returns.
    if (!worker->isFinished()) loop.exec();
    // The thread is joined before it is deleted.
    worker->wait();
    delete worker;

    QObject::disconnect(goneConn);
    // False when the window went with its owner or was cancelled.
    const bool result = !formGone && form && !form->Cancelled();
    if (form) {
        form->CloseProgress();
        // Deleted directly, so its destructor clears the worker flag while it is still the active
        // busy window.
        delete form.data();
    }
    // After the window went with its owner, the flag is rebuilt from whichever busy window is now
    // active, false when there is none.
    if (formGone) GActiveIndetCancelled = GActiveIndet && GActiveIndet->Cancelled();
    if (ownerWin) ownerWin->setProperty(kWaitProp, QVariant());
    // The exception is handed on only after the cleanup; the result is then false.
    if (failure) {
        OvHandleAppException(failure);
        return false;
    }
    return result;
}
