// The key-entry editor's "Historial de cambios" button opens the change-history viewer of the
// search and history dialogs; until that viewer is part of the program the button stays disabled.
#include "workspace/uclaveedit.h"

bool TFormClaveEdit::HistorialReady() {
    return false;
}

void TFormClaveEdit::ShowHistorial(qint64 /*claveId*/, const QString& /*titulo*/) {}
