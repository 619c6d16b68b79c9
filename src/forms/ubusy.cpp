/*
 * Marks a busy window with a dynamic property on its top-level window and swallows that window's
 * input through an application-wide event filter while a command runs. TOvBusyCommand sets the
 * property in its constructor, and a second guard that finds it already set never starts and
 * touches nothing. While the guard is started, ShowBusy, Pulse and RunWait pump events. End undoes
 * its steps in order: it restores the previous pulse, closes the busy window, removes the block
 * and clears the property.
 */
#include "forms/ubusy.h"

#include "base/ovlang.h"

#include <QApplication>
#include <QCloseEvent>
#include <QVariant>

namespace {

constexpr const char* kBusyProp = "ovBusyCommand";
// Example: with calls at 0, 10 and 39 ms, only the first one pumps, and a call at 45 ms pumps
// again.
constexpr qint64 kPulseMs = 40;

bool isUserInput(QEvent::Type t) {
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---------------------------------------------------------------- TOvInputBlock

TOvInputBlock::TOvInputBlock(QWidget* window) : FWindow(window ? window->window() : nullptr) {
    // The filter is installed on the application because a click or key goes to the child widget
    // under it, not to the window; eventFilter then picks out the blocked window's widgets.
    if (FWindow && qApp) qApp->installEventFilter(this);
}

TOvInputBlock::~TOvInputBlock() {
    if (qApp) qApp->removeEventFilter(this);
}

bool TOvInputBlock::eventFilter(QObject* obj, QEvent* ev) {
    if (FWindow.isNull()) return false;
    const QEvent::Type t = ev->type();
    // Paint, resize, timer and every other event pass, so the blocked window keeps repainting
    // while the work pumps events.
    if (t != QEvent::Close && t != QEvent::ShortcutOverride && !isUserInput(t)) return false;
    auto* w = qobject_cast<QWidget*>(obj);
    // The busy window is a top-level window of its own, so its widgets fail this test and keep
    // working, its Cancel button included.
    if (!w || w->window() != FWindow.data()) return false;
    // Only the window's own close is refused; a Close sent to a child widget passes.
    if (t == QEvent::Close && w != FWindow.data()) return false;
    // Refused, not merely unhandled: a close stays open, an accepted shortcut override keeps the
    // window's shortcuts from firing, and the key itself is swallowed here.
    if (t == QEvent::Close || t == QEvent::ShortcutOverride) t == QEvent::Close ? ev->ignore() : ev->accept();
    return true;
}

// ---------------------------------------------------------------- TOvBusyCommand

TOvBusyCommand::TOvBusyCommand(QWidget* owner)
    : FOwner(owner ? owner->window() : nullptr), FHadOwner(owner != nullptr) {
    if (FOwner) {
        // Returning before FStarted is set leaves this guard inert, so its End and destructor
        // leave the running guard's property and block alone.
        if (FOwner->property(kBusyProp).toBool()) return;
        FOwner->setProperty(kBusyProp, true);
        FBlock = std::make_unique<TOvInputBlock>(FOwner);
    }
    FStarted = true;
}

TOvBusyCommand::~TOvBusyCommand() {
    End();
}

bool TOvBusyCommand::IsBusy(const QWidget* owner) {
    return owner && owner->window()->property(kBusyProp).toBool();
}

void TOvBusyCommand::ShowBusy(const QString& caption, const QString& message) {
    if (!FStarted || FEnded) return;
    if (FBusy) {
        if (!caption.isEmpty()) FBusy->setWindowTitle(TranslateTR(caption));
        SetMessage(message);
        return;
    }
    // Owned by the window: a transient dialog over it, never on the taskbar.
    FBusy = new TFormProgressIndeterminado(FOwner.data(), caption, message, false);
    FBusy->show();
    // The window is painted and pending events are processed once, so it is visible before the
    // caller's work holds the event loop.
    FBusy->repaint();
    QCoreApplication::processEvents();
    FLastPump.start();
}

void TOvBusyCommand::SetMessage(const QString& message) {
    if (FBusy) FBusy->SetMessage(message);
}

void TOvBusyCommand::Pulse() {
    if (!FStarted || FEnded) return;
    // The timer is invalid until ShowBusy or a first Pulse starts it, so the first Pulse always
    // pumps.
    if (FLastPump.isValid() && FLastPump.elapsed() < kPulseMs) return;
    FLastPump.start();
    QCoreApplication::processEvents();
}

std::function<void()> TOvBusyCommand::PulseCallback() {
    // The lambda holds this, so it may only be called while the guard lives; End gives an attached
    // target its previous pulse back.
    return [this] { Pulse(); };
}

bool TOvBusyCommand::RunWait(const QString& title, const QString& message, const TProgressWorkProc& work,
                             bool showCancel) {
    if (!FStarted || FEnded) return false;
    // Any ShowBusy window is closed, so only the wait's own window is shown.
    CloseBusy();
    const bool ok = RunIndeterminateWait(FOwner.data(), title, message, work, showCancel);
    return ok && OwnerAlive();
}

void TOvBusyCommand::DetachPulse() {
    if (!FDetach) return;
    // FDetach is emptied before the restore runs, so a second DetachPulse finds nothing to do and
    // the previous pulse is set back only once.
    auto detach = std::move(FDetach);
    FDetach = nullptr;
    detach();
}

void TOvBusyCommand::CloseBusy() {
    if (!FBusy) return;
    TFormProgressIndeterminado* f = FBusy.data();
    // FBusy is null before CloseProgress runs, so a BusyWindow or SetMessage call reached while
    // the window closes finds no busy window.
    FBusy.clear();
    f->CloseProgress();
    delete f;
}

void TOvBusyCommand::End() {
    if (!FStarted || FEnded) return;
    FEnded = true;
    DetachPulse();
    CloseBusy();
    FBlock.reset();
    // The property is cleared last, so IsBusy stays true until input is accepted again; an invalid
    // QVariant removes the dynamic property.
    if (FOwner) FOwner->setProperty(kBusyProp, QVariant());
}
