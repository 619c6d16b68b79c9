/*
 * Asks for a deployment file's validity as days plus hours and checks its range. The constructor
 * fills the two spins from the stored default through DeployValiditySplit. Validar adds
 * DeployEmitValidar's findings to the base validation, and ValidityHours recombines the spins
 * through DeployValidityCombine. ShowDeployEmitDialog loads the stored default into the caller's
 * value before asking, so a cancelled dialog still leaves a usable value.
 */
#include "link/udeployemit.h"

#include "base/ovvalidar.h"
#include "base/uconfig.h"
#include "forms/ovdpiscale.h"
#include "forms/uilang_forms.h"
#include "forms/uprompt.h"

#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QVBoxLayout>
#include <memory>

void DeployEmitValidar(int days, int hours, TOvValidar& validar) {
    // The total is formed in 64 bits before the comparison, so days x 24 + hours cannot overflow
    // whatever ints arrive.
    const qint64 total = qint64(days) * 24 + hours;
    if (total < C_MIN_DEPLOY_VALIDITY_HOURS)
        validar.AddError(TranslateTR(QStringLiteral("Indique al menos 1 hora de caducidad.")));
    else if (total > C_MAX_DEPLOY_VALIDITY_HOURS)
        validar.AddError(TranslateTR(QStringLiteral("La caducidad máxima es 365 días.")));
}

QString FormatDeployValidityHuman(int hours) {
    int d = 0, h = 0;
    // A zero part is left out of the text: it gives hours alone, days alone, or both parts joined.
    DeployValiditySplit(hours, d, h);
    if (d > 0 && h > 0) return FormatTR(QStringLiteral("%d día(s) y %d hora(s)"), d, h);
    if (d > 0) return FormatTR(QStringLiteral("%d día(s)"), d);
    return FormatTR(QStringLiteral("%d hora(s)"), h);
}

TFormDeployEmit::TFormDeployEmit(QWidget* parent) : TFormBaseEdit(parent) {
    setWindowTitle(TranslateTR(QStringLiteral("Emitir despliegue (.zandor)")));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetDesignClientSize(640, 440);
    SetDesignMinimumSize(560, 400);

    QWidget* client = ClientArea();
    lblValidez = new QLabel(TranslateTR(QStringLiteral("Caducidad del fichero")), client);
    seValidezDias = new QSpinBox(client);
    seValidezDias->setObjectName(QStringLiteral("seValidezDias"));
    // The spins' own ranges still allow totals outside the limits, from 0 days 0 hours up to 365
    // days 23 hours. Validar, not the spins, rejects those.
    seValidezDias->setRange(0, 365);
    lblDias = new QLabel(TranslateTR(QStringLiteral("días")), client);
    seValidezHoras = new QSpinBox(client);
    seValidezHoras->setObjectName(QStringLiteral("seValidezHoras"));
    seValidezHoras->setRange(0, 23);
    lblHoras = new QLabel(TranslateTR(QStringLiteral("horas")), client);
    lblValidezHint = new QLabel(
        TranslateTR(QStringLiteral("Tras esa fecha el móvil no podrá importar este fichero. Las claves ya "
                                   "importadas no se borran solas. Mínimo 1 hora; máximo 365 días.")),
        client);
    lblValidezHint->setWordWrap(true);
    memoAvisos = new QPlainTextEdit(client);
    memoAvisos->setObjectName(QStringLiteral("memoAvisos"));
    memoAvisos->setReadOnly(true);
    QStringList avisos;
    // Marked for the catalogue: the bullet lines do not read as texts to the extractor.
    for (const char* l :
         {QT_TR_NOOP("Avisos importantes:"), "",
          QT_TR_NOOP("• Solo el móvil emparejado con esta base podrá descifrar el fichero."),
          QT_TR_NOOP(
              "• Revocar el vínculo invalida emisiones futuras; no cambia las contraseñas en los servidores. "
              "Tras una revocación deberá actualizar las claves y secretos correspondientes en "
              "zandormanager."),
          QT_TR_NOOP("• Envíe el fichero por el canal que prefiera (correo, USB, etc.).")})
        avisos << (*l ? TranslateTR(QString::fromUtf8(l)) : QString());
    // The empty entry becomes a blank line between the heading and the bullets; it is not passed
    // through TranslateTR.
    memoAvisos->setPlainText(avisos.join(QLatin1Char('\n')));
    // The caption and "días" both point at the days spin, so either mnemonic focuses it.
    lblValidez->setBuddy(seValidezDias);
    lblDias->setBuddy(seValidezDias);
    lblHoras->setBuddy(seValidezHoras);
    // Plain text, so a translated string is never read as rich text.
    for (QLabel* l : {lblValidez, lblDias, lblHoras, lblValidezHint})
        l->setTextFormat(Qt::PlainText);

    auto* lay = new QVBoxLayout(client);
    const int m = OvScalePxFromDesign(16);
    lay->setContentsMargins(m, m, m, m);
    lay->setSpacing(OvScalePxFromDesign(10));
    auto* row = new QHBoxLayout;
    row->addWidget(lblValidez);
    row->addSpacing(OvScalePxFromDesign(12));
    row->addWidget(seValidezDias);
    row->addWidget(lblDias);
    row->addSpacing(OvScalePxFromDesign(12));
    row->addWidget(seValidezHoras);
    row->addWidget(lblHoras);
    row->addStretch(1);
    lay->addLayout(row);
    lay->addWidget(lblValidezHint);
    lay->addWidget(memoAvisos, 1);

    int d = 0, h = 0;
    // The spins start from the stored default, split into whole days and the remaining hours.
    DeployValiditySplit(LoadDeployValidityHours(), d, h);
    seValidezDias->setValue(d);
    seValidezHoras->setValue(h);
}

int TFormDeployEmit::ValidityHours() const {
    return DeployValidityCombine(seValidezDias->value(), seValidezHoras->value());
}

void TFormDeployEmit::Validar() {
    TFormBaseEdit::Validar();
    // The check runs on the raw spin values rather than on the clamped ValidityHours, so a value
    // out of range is reported instead of being quietly clamped.
    DeployEmitValidar(seValidezDias->value(), seValidezHoras->value(), *Validaciones());
}

void TFormDeployEmit::FormShow() {
    // Selecting the days value lets typing replace it at once.
    seValidezDias->setFocus();
    seValidezDias->selectAll();
}

bool ShowDeployEmitDialog(int& hours) {
    // hours is set before the dialog runs, so on a false return the caller still holds the stored
    // default.
    hours = LoadDeployValidityHours();
    auto f = std::make_unique<TFormDeployEmit>();
    if (OvExecModal(f.get()) != mrOk) return false;
    hours = f->ValidityHours();
    return true;
}
