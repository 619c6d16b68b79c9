#pragma once
// The list of public icon websites the key-entry and group editors offer: the administrator opens
// one in the browser, downloads a picture and loads it with the editor's "Cargar icono" button.
// The list is a constant table; OpenIconWebSource opens one site through the prompt seam and
// reports a browser that cannot be started. Nothing is stored.
#include "forms/fformbase.h"

class QLabel;
class QTableWidget;

struct TWebIconSource {
    const char* Title;
    const char* Url;
};
inline constexpr int C_WEB_ICON_SOURCE_COUNT = 10;
extern const TWebIconSource C_WEB_ICON_SOURCES[C_WEB_ICON_SOURCE_COUNT];

// Opens site index (0-based) in the default browser. An index outside the list or an empty address
// does nothing (false); a browser that does not start gets "No se pudo abrir el navegador." and the
// address (false).
bool OpenIconWebSource(int index);

class TFormIconWeb : public TFormBaseSalir {
    Q_OBJECT
public:
    explicit TFormIconWeb(QWidget* parent = nullptr);

    QLabel* lblIntro = nullptr;
    QTableWidget* grid = nullptr;
    QPushButton* btnAbrir = nullptr;

    // Rows: one per site with its number (1 to 10) and title; the first one selected.
    void FillSources();
    // Opens the site of the current row; the window stays open.
    void OpenSelected();

    bool FormKeyDown(QKeyEvent* e) override;

protected:
    // Opens on the list, where Enter and Space open the selected site.
    void FormShow() override;
};

void ShowIconWebSourcesDialog();
