#pragma once
// Window bounds of a form kept in its per-form store.
#include "base/ovpersistencia.h"

#include <QRect>
#include <optional>

class QWidget;

// Where a form stored with the given client size (and position, when stored) comes back on a
// work area: the outer size is clamped to the work area less 20 pixels and to the minimum (or frame
// + 100); a position whose corner lies off the work area starts again 40 pixels in; the window is
// then pulled inside. frameW/frameH are outer minus client sizes. Returns the outer rectangle.
QRect OvComputeRestoredBounds(const QRect& workArea, int clientW, int clientH, std::optional<int> left,
                              std::optional<int> top, int frameW, int frameH, int minW, int minH);

// Stores the form's position, client size and window state (normal 0, minimised 1, maximised 2).
void SaveFormBounds(TOvPersistencia* persist, QWidget* form);
// Puts the form where it was stored (nothing without stored bounds); a stored maximised state is
// restored, a minimised one is not. defW/defH take no part; minW/minH are client minimums (0: none).
void RestoreFormBounds(TOvPersistencia* persist, QWidget* form, int defW = 0, int defH = 0, int minW = 0,
                       int minH = 0);
