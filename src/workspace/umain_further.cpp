// The main window's buttons that open windows of their own: favourites preview, KeePass import,
// settings and the about box.
#include "workspace/umain.h"

bool MainFurtherCommandsBuilt(TMainCommand cmd) {
    switch (cmd) {
    case mcFavoritos:
    case mcImport:
    case mcAjustes:
    case mcAcercaDe:
        return false; // not built yet
    default:
        return false;
    }
}

void TFormMain::btnFavoritosClick() {}
void TFormMain::btnImportClick() {}
void TFormMain::btnAjustesClick() {}
void TFormMain::btnAcercaClick() {}
