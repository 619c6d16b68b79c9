#pragma once
// The start-up splash: a small borderless window with the program's picture and "Iniciando Zandor
// Manager…", shown while the program starts and while a main window loads its vault.
#include <QWidget>

class QLabel;

class TFormSplash : public QWidget {
    Q_OBJECT
public:
    explicit TFormSplash(QWidget* parent = nullptr);
    QLabel* imgIcon = nullptr;
    QLabel* lblMsg = nullptr;
};

// Loads the splash picture into a picture label: the compiled-in "icono_zandor_color", else
// "recursos/icono_zandor_color.png" beside the program or one folder above, else the application
// icon. A picture that cannot be read is skipped.
void LoadSplashIconImage(QLabel* picture);
// Shows the splash (once) and lets it paint.
void ShowStartupSplash();
// Hides and frees the splash; nothing when none is shown.
void HideStartupSplash();
// The splash being shown, or null.
TFormSplash* StartupSplash();
