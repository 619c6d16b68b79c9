// The main window's commands that change the vault or open another window: new group, new key
// entry, edit, delete, duplicate, pairing, emission and saving the device record.
#include "workspace/umain.h"

bool MainCommandsBuilt(TMainCommand cmd) {
    switch (cmd) {
    case mcNuevoGrupo:
    case mcNuevaClave:
    case mcEditar:
    case mcEliminar:
    case mcDuplicar:
    case mcEmparejar:
    case mcEmitir:
    case mcGuardarDisp:
        return false; // not built yet
    default:
        return false;
    }
}

void TFormMain::btnAddGrupoClick() {}
void TFormMain::btnAddClick() {}
void TFormMain::btnEditClick() {}
void TFormMain::btnDelClick() {}
void TFormMain::miDuplicarClick() {}
void TFormMain::btnEmparejarClick() {}
void TFormMain::btnEmitirClick() {}
void TFormMain::btnGuardarDispClick() {}
