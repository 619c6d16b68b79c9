/*
 * Puts text on the system clipboard and empties it after C_OV_CLIP_TTL_MS. TOvClipGuard keeps a
 * snapshot of the text it put or armed and a token counter. Each schedule takes a new token, and a
 * pending clear runs only if its token is still current, so a newer copy, ClearIfOurs or
 * destruction cancels it. The guard's own clipboard writes set an ignore flag and a tick window,
 * so the dataChanged they cause does not rearm it. Other changes rearm it when their text matches
 * the focused edit or the application is in front. An application event filter takes Ctrl+C and
 * Ctrl+Insert in text edits, and one global guard is made on first use and freed on aboutToQuit.
 */
#include "forms/uclipboard.h"

#include "base/ovlang.h"
#include "forms/fformtoast.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>

namespace {

class TSystemClipClock : public TOvClipClock {
public:
    TSystemClipClock() { m_timer.start(); }
    quint64 TickMs() override { return static_cast<quint64>(m_timer.elapsed()); }
    void After(int ms, QObject* ctx, std::function<void()> fn) override {
        // With ctx given, Qt drops the call if ctx is destroyed before the timeout, so a deleted
        // guard's pending clear never runs.
        QTimer::singleShot(ms, ctx, std::move(fn));
    }

private:
    QElapsedTimer m_timer;
};

TOvClipGuard* GClip = nullptr;

// The announcement of a coming clearing.
void OvClipShowToast(const QString& message) {
    ShowFormToast(nullptr, tsInfo, message, 5000);
}

QClipboard* clipboard() {
    // Under a plain QCoreApplication there is no clipboard; every caller checks for null.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                        : nullptr;
}

} // namespace

std::unique_ptr<TOvClipClock> OvClipMakeSystemClock() {
    return std::make_unique<TSystemClipClock>();
}

bool OvClipEditTextToCopy(QObject* widget, QString& text) {
    // The text is emptied first, so a false return always leaves it empty.
    text.clear();
    if (auto* le = qobject_cast<QLineEdit*>(widget)) {
        text = le->hasSelectedText() ? le->selectedText() : le->text();
        return true;
    }
    if (auto* te = qobject_cast<QTextEdit*>(widget)) {
        const QString sel = te->textCursor().selectedText();
        // Paragraph breaks in a selection come as U+2029.
        text = !sel.isEmpty() ? QString(sel).replace(QChar(0x2029), QLatin1Char('\n')) : te->toPlainText();
        return true;
    }
    if (auto* pe = qobject_cast<QPlainTextEdit*>(widget)) {
        const QString sel = pe->textCursor().selectedText();
        text = !sel.isEmpty() ? QString(sel).replace(QChar(0x2029), QLatin1Char('\n')) : pe->toPlainText();
        return true;
    }
    // Other widgets give false, so OnAppKeyDown lets their key through to their own handling.
    return false;
}

TOvClipGuard::TOvClipGuard(std::unique_ptr<TOvClipClock> clock, QObject* parent)
    : QObject(parent), FClock(clock ? std::move(clock) : OvClipMakeSystemClock()) {
    OnToast = [](const QString& message) { OvClipShowToast(message); };
    OnBeep = [] { QApplication::beep(); };
}

TOvClipGuard::~TOvClipGuard() {
    // The token moves first, so a clear whose timer is still pending finds itself stale;
    // ClearIfOurs then empties the clipboard if a snapshot is held.
    NextToken();
    UninstallHooks();
    ClearIfOurs();
}

qint32 TOvClipGuard::NextToken() {
    // The counter wraps before overflowing qint32: after 2000000000 comes 1.
    FToken = FToken >= 2000000000 ? 1 : FToken + 1;
    return FToken;
}

void TOvClipGuard::BeginIgnoreClip() {
    FIgnoreClip = true;
    FIgnoreUntilTick = FClock->TickMs() + C_OV_CLIP_IGNORE_MS;
}

void TOvClipGuard::QueueClearIgnore() {
    // Queued, so the flag stays set while the notifications already queued by this write are
    // handled; checks that come later, such as AsyncClipChange's second look, are covered by the
    // tick window of BeginIgnoreClip.
    QMetaObject::invokeMethod(
        this, [this] { FIgnoreClip = false; }, Qt::QueuedConnection);
}

bool TOvClipGuard::ShouldIgnoreClipEvent() const {
    return FIgnoreClip || FClock->TickMs() < FIgnoreUntilTick;
}

void TOvClipGuard::WinSetText(const QString& text) {
    BeginIgnoreClip();
    if (QClipboard* cb = clipboard()) {
        // An empty text clears the clipboard instead of putting an empty text on it.
        if (text.isEmpty()) {
            cb->clear();
        } else {
            auto* mime = new QMimeData;
            mime->setText(text);
            // The hint format sits beside the plain text; OnAppKeyDown makes the copy itself so
            // that the hint is kept.
            mime->setData(QLatin1String(C_OV_CLIP_SECRET_MIME), QByteArray("secret"));
            cb->setMimeData(mime);
        }
    }
    QueueClearIgnore();
}

void TOvClipGuard::WinEmpty() {
    BeginIgnoreClip();
    if (QClipboard* cb = clipboard()) cb->clear();
    QueueClearIgnore();
    // Every emptying beeps through OnBeep, which can be replaced or set empty.
    if (OnBeep) OnBeep();
}

QString TOvClipGuard::WinGetText() const {
    QClipboard* cb = clipboard();
    return cb ? cb->text() : QString();
}

bool TOvClipGuard::AppIsForeground() const {
    // The IsForeground hook, when set, replaces the application-state check.
    if (IsForeground) return IsForeground();
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

bool TOvClipGuard::TextMatchesActiveEdit(const QString& text) const {
    QString editText;
    // An empty edit text never matches, so clipboard text never arms the guard through an empty
    // edit.
    return OvClipEditTextToCopy(QApplication::focusWidget(), editText) && !editText.isEmpty() &&
           text == editText;
}

bool TOvClipGuard::ShouldArmForClipboardText(const QString& text) const {
    return TextMatchesActiveEdit(text) || AppIsForeground();
}

void TOvClipGuard::ScheduleClear(const QString& text, bool showToast) {
    // Empty text schedules nothing and leaves any earlier pending clear running, since the token
    // does not move.
    if (text.isEmpty()) return;
    const qint32 token = NextToken();
    SetSnapshot(text);
    BeginIgnoreClip();
    // Example: text copied at tick 1000 is cleared at tick 1000 + C_OV_CLIP_TTL_MS unless a newer
    // schedule has taken a new token by then.
    FClock->After(C_OV_CLIP_TTL_MS, this, [this, token] { ClearForToken(token); });
    if (showToast && OnToast)
        OnToast(
            FormatTR(QStringLiteral("El portapapeles se vaciará en %d segundos."), OvClipboardTtlSeconds()));
}

void TOvClipGuard::ClearForToken(qint32 token) {
    if (token != FToken) return; // superseded by a newer schedule
    // WinEmpty clears whatever the clipboard holds by then, not only the guard's own text.
    WipeSnapshot();
    WinEmpty();
}

void TOvClipGuard::SetSnapshot(const QString& text) {
    // A deep copy: shared with the caller's text, it could not be wiped without wiping theirs, and
    // it would keep their text alive after they let it go.
    QString own(text.constData(), text.size());
    // The old snapshot is wiped before the new one replaces it.
    WipeSnapshot();
    FSnapshot = std::move(own);
}

void TOvClipGuard::WipeSnapshot() {
    // A shared buffer would detach on fill and wipe only a fresh copy, so only a detached buffer
    // is zeroed.
    if (!FSnapshot.isEmpty() && FSnapshot.isDetached()) FSnapshot.fill(QChar(0));
    FSnapshot.clear();
}

void TOvClipGuard::PutText(const QString& text, bool showToast) {
    WinSetText(text);
    ScheduleClear(text, showToast);
}

bool TOvClipGuard::ClearIfOurs() {
    // The token moves even when nothing is held, so a pending clear is dropped; without a snapshot
    // the clipboard itself is left alone.
    NextToken();
    if (FSnapshot.isEmpty()) return false;
    WipeSnapshot();
    WinEmpty();
    return true;
}

void TOvClipGuard::ArmFromClipboardChange() {
    if (ShouldIgnoreClipEvent()) return;
    const QString text = WinGetText();
    if (text.isEmpty() || !ShouldArmForClipboardText(text)) return;
    // Copying the same text again restarts the timer without a second toast; different text shows
    // one.
    const bool again = !FSnapshot.isEmpty() && text == FSnapshot;
    ScheduleClear(text, !again);
}

// A data value of 0 is the first look and queues a second look; 1 queues nothing more.
void TOvClipGuard::AsyncClipChange(int data) {
    ArmFromClipboardChange();
    // Look once more after whatever is already queued behind this notification.
    if (data == 0)
        QMetaObject::invokeMethod(
            this, [this] { AsyncClipChange(1); }, Qt::QueuedConnection);
}

void TOvClipGuard::HandleClipboardUpdate() {
    // The check is queued, so it runs after the clipboard's notification has returned, not inside
    // it.
    QMetaObject::invokeMethod(
        this, [this] { AsyncClipChange(0); }, Qt::QueuedConnection);
}

bool TOvClipGuard::OnAppKeyDown(QObject* target, int key, Qt::KeyboardModifiers mods) {
    if (key != Qt::Key_C && key != Qt::Key_Insert) return false;
    // Only Ctrl alone counts, with the keypad modifier masked: Ctrl+Shift+C gives false.
    if ((mods & ~Qt::KeypadModifier) != Qt::ControlModifier) return false;
    Q_UNUSED(target);
    QString text;
    // The focused widget supplies the text, not the event's target; the filter sees the press at
    // each object it reaches.
    if (!OvClipEditTextToCopy(QApplication::focusWidget(), text)) return false;
    if (text.isEmpty()) return false;
    PutText(text, true);
    // Consumed: the edit's own copy would replace our text with one that lacks the secret hint.
    return true;
}

bool TOvClipGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* ke = static_cast<QKeyEvent*>(event);
        if (OnAppKeyDown(watched, ke->key(), ke->modifiers())) return true;
    }
    return QObject::eventFilter(watched, event);
}

void TOvClipGuard::InstallHooks() {
    // The hooks are installed once, and only under a QApplication.
    if (FHooksInstalled || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    qApp->installEventFilter(this);
    if (QClipboard* cb = clipboard())
        FListener = connect(cb, &QClipboard::dataChanged, this, [this] { HandleClipboardUpdate(); });
    FHooksInstalled = true;
}

void TOvClipGuard::UninstallHooks() {
    if (FListener) disconnect(FListener);
    FListener = {};
    if (FHooksInstalled && QCoreApplication::instance()) qApp->removeEventFilter(this);
    FHooksInstalled = false;
}

TOvClipGuard& OvClipGuard() {
    // The guard has no parent and lives until OvClipboardFreeGuard deletes it.
    if (!GClip) GClip = new TOvClipGuard;
    return *GClip;
}

void OvClipboardPutText(const QString& text, bool showToast) {
    OvClipGuard().PutText(text, showToast);
}

void OvClipboardInstallAppHooks() {
    TOvClipGuard& g = OvClipGuard();
    g.InstallHooks();
    // Pending text goes also when the application object goes down by another road.
    static bool hooked = false;
    // The static flag connects aboutToQuit only once per process, however often the hooks are
    // installed.
    if (!hooked && QCoreApplication::instance()) {
        hooked = true;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { OvClipboardFreeGuard(); });
    }
}

int OvClipboardTtlSeconds() {
    // Integer division: a TTL of 1500 ms would show as 1 second.
    return C_OV_CLIP_TTL_MS / 1000;
}

bool OvClipboardClearIfOurs() {
    // A guard is not created here; without one the result is false.
    return GClip && GClip->ClearIfOurs();
}

void OvClipboardFreeGuard() {
    // The destructor empties the clipboard if the guard holds a snapshot; with GClip null, the
    // next OvClipGuard call makes a fresh guard.
    delete GClip;
    GClip = nullptr;
}
