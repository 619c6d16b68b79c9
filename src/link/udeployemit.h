#pragma once
// The validity of a deployment file: how long the paired phone may still import it, asked as whole
// days plus hours (1 hour to 365 days) before the file is written. The dialog neither stores the
// value nor touches the vault: the caller keeps the chosen hours as the new default and writes the
// file.
#include "forms/fformbase.h"

class QLabel;
class QPlainTextEdit;
class QSpinBox;
class TOvValidar;

// The findings for a validity of days x 24 + hours: below 1 hour, above 365 days.
void DeployEmitValidar(int days, int hours, TOvValidar& validar);
// "%d día(s) y %d hora(s)", "%d día(s)" or "%d hora(s)", translated, for hours clamped to 1..8760.
QString FormatDeployValidityHuman(int hours);

class TFormDeployEmit : public TFormBaseEdit {
    Q_OBJECT
public:
    explicit TFormDeployEmit(QWidget* parent = nullptr);

    QLabel* lblValidez = nullptr;
    QSpinBox* seValidezDias = nullptr;
    QLabel* lblDias = nullptr;
    QSpinBox* seValidezHoras = nullptr;
    QLabel* lblHoras = nullptr;
    QLabel* lblValidezHint = nullptr;
    QPlainTextEdit* memoAvisos = nullptr;

    // The two spins combined, clamped to 1..8760.
    int ValidityHours() const;
    void Validar() override;

protected:
    void FormShow() override;
};

// Sets hours to the stored default, then asks; true on OK, with hours the chosen validity.
bool ShowDeployEmitDialog(int& hours);
