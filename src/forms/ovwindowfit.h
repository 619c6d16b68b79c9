#pragma once
// A window measured after its texts are in place: never smaller than its layout needs (texts that
// wrap count at the window's width), a remembered or designed size raised until every scroll box
// shows its whole content, both within the work area. Also the keyboard side of a window: no
// invisible Tab stops and a visible sign on every control that has the focus.
#include <QRect>
#include <QSize>
#include <optional>

class QWidget;

// The work area windows are fitted into: the one set for tests (the offscreen platform has a small
// fixed screen), else the available geometry of the window's screen (the primary screen for null).
QRect OvWindowWorkArea(const QWidget* window);
void OvSetWorkAreaOverride(std::optional<QRect> area);

// Room for a window's frame (title bar and borders) before the window manager reports it.
QSize OvFrameAllowance(const QWidget* window);

// What the window's layout needs at least at the given width (its current width when negative):
// the layout's minimum, taller where word-wrapped texts need more lines at that width.
QSize OvLayoutMinimumSize(const QWidget* window, int width = -1);
// The same with every scroll box of the window showing its whole content without scroll bars.
QSize OvContentsNeedSize(QWidget* window, int width = -1);

// Raises the window's minimum to its layout's and its size to its whole contents, within the work
// area less the frame. The minimum is kept for the window's width from then on (word-wrapped texts
// grow taller on a narrower window). designMinimum: the size the window never goes below.
void OvFitWindowToContents(QWidget* window, const QSize& designMinimum);

// Keyboard: scroll boxes that only hold other controls take no focus themselves, and memos, grids
// and lists draw a frame in the palette's highlight colour while they have the focus. Idempotent.
void OvPrepareKeyboardFocus(QWidget* window);
