/*
 * Saves and restores a form's window geometry as integers in a TOvPersistencia store under the tag
 * constants. SaveFormBounds stores the outer frame's corner, the client size and a state code.
 * RestoreFormBounds reads them back, measures the current frame thickness and passes everything to
 * OvComputeRestoredBounds against the form's work area from OvWindowWorkArea. It then moves the
 * form, resizes its client area and maximises it again when state 2 was stored.
 */
#include "forms/ovpersistencia_bounds.h"

#include "forms/ovwindowfit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {
QString tag(const char* t) {
    return QString::fromLatin1(t);
}

QRect workAreaOf(QWidget* form) {
    return OvWindowWorkArea(form);
}
} // namespace

QRect OvComputeRestoredBounds(const QRect& r, int clientW, int clientH, std::optional<int> left,
                              std::optional<int> top, int frameW, int frameH, int minW, int minH) {
    // The ceilings leave 20 pixels of the work area free, with a floor of 100: a 1920×1040 area
    // allows at most 1900×1020.
    const int maxW = std::max(r.width() - 20, 100);
    const int maxH = std::max(r.height() - 20, 100);
    frameW = std::max(frameW, 0);
    frameH = std::max(frameH, 0);
    int outerW = clientW + frameW;
    int outerH = clientH + frameH;
    // For example a stored client of 800×600 with a 16×39 frame and no minimum gives 816×639,
    // which lies between 116×139 and the ceiling.
    outerW = int(OvClampInt(outerW, minW > 0 ? minW + frameW : frameW + 100, maxW));
    outerH = int(OvClampInt(outerH, minH > 0 ? minH + frameH : frameH + 100, maxH));
    // QRect's right()/bottom() are inclusive; the edges here are exclusive ones.
    const int rRight = r.left() + r.width();
    const int rBottom = r.top() + r.height();
    int l = left.value_or(r.left() + 40);
    int t = top.value_or(r.top() + 40);
    // A corner closer than 40 pixels to the far edge starts over: on an area from 0 to 1920, a
    // left of 1900 becomes 40.
    if (l + 40 > rRight) l = r.left() + 40;
    if (t + 40 > rBottom) t = r.top() + 40;
    l = std::max(l, r.left());
    t = std::max(t, r.top());
    // The window is pulled back inside: a left of 1500 with width 816 becomes 1920−816 = 1104.
    if (l + outerW > rRight) l = rRight - outerW;
    if (t + outerH > rBottom) t = rBottom - outerH;
    // When the window is wider than the area, this keeps its left and top edges visible.
    l = std::max(l, r.left());
    t = std::max(t, r.top());
    return QRect(l, t, outerW, outerH);
}

void SaveFormBounds(TOvPersistencia* persist, QWidget* form) {
    // Without a native window the frame geometry is not meaningful, so nothing is saved.
    if (!persist || !form || !form->windowHandle()) return;
    const QRect frame = form->frameGeometry();
    const QRect client = form->geometry();
    int left = frame.x(), top = frame.y(), w = client.width(), h = client.height();
    int state = 0;
    if (form->isMinimized() || form->isMaximized()) {
        state = form->isMaximized() ? 2 : 1;
        const QRect normal = form->normalGeometry();
        if (normal.isValid()) {
            // normalGeometry is a client rectangle, so the frame's offset is taken off to get the
            // outer corner. Normal sizes below 100 are ignored and the current client size is
            // kept.
            left = normal.x() - (client.x() - frame.x());
            top = normal.y() - (client.y() - frame.y());
            if (normal.width() >= 100) w = normal.width();
            if (normal.height() >= 100) h = normal.height();
        }
    }
    persist->SaveDataInteger(tag(C_TAG_LEFT), left);
    persist->SaveDataInteger(tag(C_TAG_TOP), top);
    persist->SaveDataInteger(tag(C_TAG_WIDTH), w);
    persist->SaveDataInteger(tag(C_TAG_HEIGHT), h);
    persist->SaveDataInteger(tag(C_TAG_STATE), state);
}

void RestoreFormBounds(TOvPersistencia* persist, QWidget* form, int, int, int minW, int minH) {
    if (!persist || !form || !persist->HasSavedFormBounds()) return;
    const QRect r = workAreaOf(form);
    // A missing width or height reads as 0 and is then raised to the minimum, or to frame + 100.
    const int cw = int(persist->ReadDataInteger(tag(C_TAG_WIDTH), 0));
    const int ch = int(persist->ReadDataInteger(tag(C_TAG_HEIGHT), 0));
    int frameW = 0, frameH = 0;
    if (form->windowHandle()) {
        frameW = form->frameGeometry().width() - form->geometry().width();
        frameH = form->frameGeometry().height() - form->geometry().height();
    }
    // A missing or unreadable position takes the default place.
    const std::optional<int> left = int(persist->ReadDataInteger(tag(C_TAG_LEFT), r.left() + 40));
    const std::optional<int> top = int(persist->ReadDataInteger(tag(C_TAG_TOP), r.top() + 40));
    // The form's own minimum size counts as well, so a restored window never undercuts it.
    minW = std::max(minW, form->minimumWidth());
    minH = std::max(minH, form->minimumHeight());
    const QRect outer = OvComputeRestoredBounds(r, cw, ch, left, top, frameW, frameH, minW, minH);
    form->move(outer.topLeft());
    // resize takes the client size, so the frame measured above is taken back off the outer size.
    form->resize(outer.width() - std::max(frameW, 0), outer.height() - std::max(frameH, 0));
    // Only state 2 is acted on; a stored minimised state (1) comes back as a normal window.
    if (persist->ReadDataInteger(tag(C_TAG_STATE), 0) == 2)
        form->setWindowState(form->windowState() | Qt::WindowMaximized);
}
