/*
 * Generates a random password from a length and the chosen character classes, and hands it back to
 * the caller. TGenClaveOptions carries the settings between the dialog's widgets and the
 * persistence store, and passes them to GeneratePassword. The form reads its widgets into options
 * with Options and writes them back with ShowOptions. It loads the stored options when it is built
 * and saves them whenever DoClose runs. ShowGenClaveDialog runs the form modally and returns the
 * generated text only on OK.
 */
#include "workspace/ugenclave.h"

#include "base/ovpersistencia.h"
#include "forms/ovbitbtnicons.h"
#include "forms/ovdpiscale.h"
#include "forms/uilang_forms.h"
#include "forms/uprompt.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <memory>

namespace {
// The names under which each option is stored; Load and Save must use the same ones.
const QString kKeyLen = QStringLiteral("KeyLen");
const QString kUseUpper = QStringLiteral("UseUpper");
const QString kUseLower = QStringLiteral("UseLower");
const QString kUseDigits = QStringLiteral("UseDigits");
const QString kUseSpecial = QStringLiteral("UseSpecial");
const QString kSpecials = QStringLiteral("Specials");
} // namespace

void TGenClaveOptions::Load(const TOvPersistencia& store) {
    // Each read falls back to the value already held, so a missing entry keeps it; the length is
    // clamped into the generator's range.
    KeyLen = int(OvClampInt(store.ReadDataInteger(kKeyLen, KeyLen), C_GENPASS_MIN_LEN, C_GENPASS_MAX_LEN));
    UseUpper = store.ReadDataBoolean(kUseUpper, UseUpper);
    UseLower = store.ReadDataBoolean(kUseLower, UseLower);
    UseDigits = store.ReadDataBoolean(kUseDigits, UseDigits);
    UseSpecial = store.ReadDataBoolean(kUseSpecial, UseSpecial);
    Specials = store.ReadDataString(kSpecials, Specials);
    // A blank set of specials becomes the default, so this option never reads back empty.
    if (Specials.trimmed().isEmpty()) Specials = C_DEFAULT_SPECIALS;
}

void TGenClaveOptions::Save(TOvPersistencia& store) const {
    store.SaveDataInteger(kKeyLen, KeyLen);
    store.SaveDataBoolean(kUseUpper, UseUpper);
    store.SaveDataBoolean(kUseLower, UseLower);
    store.SaveDataBoolean(kUseDigits, UseDigits);
    store.SaveDataBoolean(kUseSpecial, UseSpecial);
    store.SaveDataString(kSpecials, Specials);
}

QString TGenClaveOptions::Generate(QString& err) const {
    // Callers treat a non-empty err as a failure.
    return GeneratePassword(KeyLen, UseUpper, UseLower, UseDigits, UseSpecial, Specials, err);
}

// ---------------------------------------------------------------- TFormGenClave

TFormGenClave::TFormGenClave(QWidget* parent) : TFormBaseEdit(parent) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    OvCaption(this)->setWindowTitle(QStringLiteral("Generador de claves"));
    SetButtonBarDesignHeight(58);
    for (QPushButton* b : {btAceptar, btCancelar})
        b->setFixedHeight(OvScalePxFromDesign(48));
    SetDesignClientSize(675, 280);
    SetDesignMinimumSize(640, 280);

    QWidget* c = ClientArea();
    gbGenClave = OvCaption(new QGroupBox(QStringLiteral("Generar clave (patrón aleatorio)"), c));
    gbGenClave->setObjectName(QStringLiteral("gbGenClave"));

    lblKeyLen = OvCaption(new QLabel(QStringLiteral("Longitud"), gbGenClave));
    seKeyLen = new QSpinBox(gbGenClave);
    seKeyLen->setObjectName(QStringLiteral("seKeyLen"));
    seKeyLen->setRange(C_GENPASS_MIN_LEN, C_GENPASS_MAX_LEN);
    seKeyLen->setValue(C_GENCLAVE_DEFAULT_LEN);
    lblKeyLen->setBuddy(seKeyLen);

    chkUpper = OvCaption(new QCheckBox(QStringLiteral("Mayúsculas"), gbGenClave));
    chkUpper->setObjectName(QStringLiteral("chkUpper"));
    chkLower = OvCaption(new QCheckBox(QStringLiteral("Minúsculas"), gbGenClave));
    chkLower->setObjectName(QStringLiteral("chkLower"));
    chkDigits = OvCaption(new QCheckBox(QStringLiteral("Números"), gbGenClave));
    chkDigits->setObjectName(QStringLiteral("chkDigits"));
    chkSpecial = OvCaption(new QCheckBox(QStringLiteral("Especiales"), gbGenClave));
    chkSpecial->setObjectName(QStringLiteral("chkSpecial"));
    for (QCheckBox* b : {chkUpper, chkLower, chkDigits, chkSpecial})
        b->setChecked(true);
    edtSpecials = new QLineEdit(C_DEFAULT_SPECIALS, gbGenClave);
    edtSpecials->setObjectName(QStringLiteral("edtSpecials"));
    // Room for the whole default set and a few more.
    edtSpecials->setMinimumWidth(edtSpecials->fontMetrics().horizontalAdvance(C_DEFAULT_SPECIALS) * 3 / 2 +
                                 OvScalePxFromDesign(24));

    btnGenerateKey = OvCaption(new QPushButton(QStringLiteral("Generar clave"), gbGenClave));
    btnGenerateKey->setObjectName(QStringLiteral("btnGenerateKey"));
    // Not auto-default, so focusing it does not make it the dialog's default button in place of
    // OK.
    btnGenerateKey->setAutoDefault(false);
    OvSetEnterAction(btnGenerateKey);
    edtClaveGenerada = new QLineEdit(gbGenClave);
    edtClaveGenerada->setObjectName(QStringLiteral("edtClaveGenerada"));
    // Fixed-width letters keep look-alike characters (l, 1, I, O, 0) apart.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed-width font, at the edit's own point size.
    fixed.setPointSizeF(edtClaveGenerada->font().pointSizeF());
    edtClaveGenerada->setFont(fixed);

    auto* grid = new QGridLayout(gbGenClave);
    grid->setHorizontalSpacing(OvScalePxFromDesign(16));
    grid->setVerticalSpacing(OvScalePxFromDesign(12));
    auto* lenRow = new QHBoxLayout();
    lenRow->setSpacing(OvScalePxFromDesign(12));
    lenRow->addWidget(lblKeyLen);
    lenRow->addWidget(seKeyLen);
    lenRow->addStretch(1);
    // The length row spans all five columns; column 4, the specials edit, takes the spare width.
    grid->addLayout(lenRow, 0, 0, 1, 5);
    grid->addWidget(chkUpper, 1, 0);
    grid->addWidget(chkLower, 1, 1);
    grid->addWidget(chkDigits, 1, 2);
    grid->addWidget(chkSpecial, 1, 3);
    grid->addWidget(edtSpecials, 1, 4);
    grid->setColumnStretch(4, 1);
    auto* genRow = new QHBoxLayout();
    genRow->setSpacing(OvScalePxFromDesign(12));
    genRow->addWidget(btnGenerateKey);
    genRow->addWidget(edtClaveGenerada, 1);
    grid->addLayout(genRow, 2, 0, 1, 5);

    auto* lay = new QVBoxLayout(c);
    const int m = OvScalePxFromDesign(16);
    lay->setContentsMargins(m, m / 2, m, m);
    lay->addWidget(gbGenClave);
    lay->addStretch(1);

    // The tab order follows the layout: the length, the four classes, the specials, then the
    // button and the result.
    setTabOrder(seKeyLen, chkUpper);
    setTabOrder(chkUpper, chkLower);
    setTabOrder(chkLower, chkDigits);
    setTabOrder(chkDigits, chkSpecial);
    setTabOrder(chkSpecial, edtSpecials);
    setTabOrder(edtSpecials, btnGenerateKey);
    setTabOrder(btnGenerateKey, edtClaveGenerada);

    connect(btnGenerateKey, &QPushButton::clicked, this, &TFormGenClave::btnGenerateKeyClick);

    // The stored options over the designed ones; the result starts empty and read-only.
    TGenClaveOptions o = Options();
    // The widgets' values are Load's fallbacks, so they are checked first; otherwise a blank
    // specials text or a too-short length would be kept when a stored entry is missing.
    if (o.Specials.trimmed().isEmpty()) o.Specials = C_DEFAULT_SPECIALS;
    if (o.KeyLen < C_GENPASS_MIN_LEN) o.KeyLen = C_GENCLAVE_DEFAULT_LEN;
    o.Load(*Persistencia());
    ShowOptions(o);
    edtClaveGenerada->clear();
    SetEditReadonly(edtClaveGenerada, true);
}

TGenClaveOptions TFormGenClave::Options() const {
    TGenClaveOptions o;
    o.KeyLen = seKeyLen->value();
    o.UseUpper = chkUpper->isChecked();
    o.UseLower = chkLower->isChecked();
    o.UseDigits = chkDigits->isChecked();
    o.UseSpecial = chkSpecial->isChecked();
    o.Specials = edtSpecials->text();
    return o;
}

void TFormGenClave::ShowOptions(const TGenClaveOptions& o) {
    seKeyLen->setValue(o.KeyLen);
    chkUpper->setChecked(o.UseUpper);
    chkLower->setChecked(o.UseLower);
    chkDigits->setChecked(o.UseDigits);
    chkSpecial->setChecked(o.UseSpecial);
    edtSpecials->setText(o.Specials);
}

void TFormGenClave::btnGenerateKeyClick() {
    // A length typed but not yet confirmed in the spin box counts.
    seKeyLen->interpretText();
    QString err;
    const QString clave = Options().Generate(err);
    // On failure the message is shown and the previous result stays.
    if (!err.isEmpty()) {
        ShowMessageTR(err);
        return;
    }
    edtClaveGenerada->setText(clave);
}

void TFormGenClave::btAceptarClick() {
    // The caller reads the result field after this OK.
    SetModalResult(mrOk);
}

void TFormGenClave::FormShow() {
    seKeyLen->setFocus();
}

void TFormGenClave::DoClose() {
    // The options are stored, including a typed but unconfirmed length, whenever DoClose runs.
    seKeyLen->interpretText();
    Options().Save(*Persistencia());
    TFormBaseEdit::DoClose();
}

bool ShowGenClaveDialog(QString& AClave) {
    // Cleared first, so any false return leaves it empty.
    AClave.clear();
    auto f = std::make_unique<TFormGenClave>();
    if (OvExecModalInAppLanguage(f.get()) != mrOk) return false;
    // The result field's text, which is empty if nothing was generated before OK.
    AClave = f->edtClaveGenerada->text();
    return true;
}
