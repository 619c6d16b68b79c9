#pragma once
// The password generator dialog: length and character families for the generator of
// vault/ugenpass.h, remembered per user in the dialog's own store ("TFormGenClave"), and the last
// generated password handed to the key-entry editor. TGenClaveOptions holds the options and their
// stored form; the window shows them and stores them whenever it closes, accepted or not. Nothing
// here touches the vault.
#include "forms/fformbase.h"
#include "vault/ugenpass.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class TOvPersistencia;

inline constexpr int C_GENCLAVE_DEFAULT_LEN = 16;

struct TGenClaveOptions {
    int KeyLen = C_GENCLAVE_DEFAULT_LEN;
    bool UseUpper = true;
    bool UseLower = true;
    bool UseDigits = true;
    bool UseSpecial = true;
    QString Specials = C_DEFAULT_SPECIALS;

    // The stored options over these ones as defaults: the length clamped to 4..32, a blank set of
    // specials replaced by the default set.
    void Load(const TOvPersistencia& store);
    // The options as they are (the specials untrimmed).
    void Save(TOvPersistencia& store) const;
    // A new password, or an empty text with the generator's message.
    QString Generate(QString& err) const;
};

class TFormGenClave : public TFormBaseEdit {
    Q_OBJECT
public:
    explicit TFormGenClave(QWidget* parent = nullptr);

    QGroupBox* gbGenClave = nullptr;
    QLabel* lblKeyLen = nullptr;
    QSpinBox* seKeyLen = nullptr;
    QCheckBox* chkUpper = nullptr;
    QCheckBox* chkLower = nullptr;
    QCheckBox* chkDigits = nullptr;
    QCheckBox* chkSpecial = nullptr;
    QLineEdit* edtSpecials = nullptr;
    QPushButton* btnGenerateKey = nullptr;
    QLineEdit* edtClaveGenerada = nullptr;

    TGenClaveOptions Options() const;
    void ShowOptions(const TGenClaveOptions& o);

    void btnGenerateKeyClick();
    void btAceptarClick() override;

protected:
    void FormShow() override;
    void DoClose() override;
};

// Runs the dialog; true with the last generated password (empty when none was generated) when it
// was accepted, false with an empty text otherwise.
bool ShowGenClaveDialog(QString& AClave);
