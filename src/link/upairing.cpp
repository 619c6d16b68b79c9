/*
 * Links the vault to a phone. TPairingModel reads and writes the vault's device record through
 * TVaultDB, wipes the link secret bytes after each load, and sets FChanged on every successful
 * write. TFormPairing builds the widgets and, on show and after each action, calls RefreshStatus,
 * which draws a TPairingView from Refresh. Pairing runs CheckPairInput (saving UUID and notes,
 * checking PINs), PairMinutes, ConfigurePairing for the QR payload, the QR dialog and an optional
 * confirmation, in that order. Notes are saved again on exit and on close, and ShowPairingDialog
 * reports whether anything was written.
 */
#include "link/upairing.h"

#include "base/ovvalidar.h"
#include "base/uconfig.h"
#include "forms/fformnotesedit.h"
#include "forms/ovbitbtnicons.h"
#include "forms/ovdpiscale.h"
#include "forms/udialogs.h"
#include "forms/uilang_forms.h"
#include "forms/uprompt.h"
#include "link/uqrdialog.h"
#include "vault/ucrypto.h"
#include "vault/ucrypto_payload.h"
#include "vault/udatabase.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace {
// True only for exactly C_PAIR_PIN_LEN UTF-8 bytes, each an ASCII digit; a non-ASCII character
// adds bytes and fails the test.
bool isSixDigits(const QString& pin) {
    const QByteArray b = pin.toUtf8();
    if (b.size() != C_PAIR_PIN_LEN) return false;
    for (char c : b)
        if (c < '0' || c > '9') return false;
    return true;
}
} // namespace

// ---------------------------------------------------------------- TPairingModel

TPairingModel::TPairingModel(TVaultDB& db) : FDb(db) {}

bool TPairingModel::VaultOpen() const {
    return FDb.IsOpen();
}

// Text for the UUID group title, which tells whether the identifier is still editable.
QString TPairingModel::UuidCaption(bool linked) {
    return linked ? TranslateTR(QStringLiteral(
                        "UUID de la base de datos (origen Zandor Manager; solo lectura con vínculo)"))
                  : TranslateTR(QStringLiteral(
                        "UUID de la base de datos (generado en Zandor Manager; editable hasta emparejar)"));
}

// Builds the view from a fresh load of the device record; FLoadedPairNotas becomes the notes
// baseline used by SavePairNotas and RefreshStatus.
TPairingView TPairingModel::Refresh() {
    TPairingView v;
    TDispositivoRec rec;
    QString err;
    const bool ok = FDb.LoadDispositivo(rec, err);
    // The salt is not needed here and is wiped whether or not the load worked.
    WipeBytes(rec.PairSalt);
    if (!ok) {
        v.Status = TranslateTR(err);
        // A failed load is shown as linked so the UUID stays locked; Loaded stays false, which
        // makes RefreshStatus stop early.
        v.Linked = true;
        v.UuidCaption = UuidCaption(true);
        v.ConfirmedAt = TranslateTR(QStringLiteral("Confirmación: pendiente"));
        return v;
    }
    v.Loaded = true;
    v.Uuid = rec.Uuid;
    v.PairNotas = rec.PairNotas;
    FLoadedPairNotas = rec.PairNotas;
    // Linked means a link secret of exactly C_LINK_SECRET_LEN bytes; an empty one or one of any
    // other length counts as unlinked.
    v.Linked = rec.LinkSecret.size() == C_LINK_SECRET_LEN;
    WipeBytes(rec.LinkSecret);
    v.UuidCaption = UuidCaption(v.Linked);
    v.Status = v.Linked
                   ? TranslateTR(QStringLiteral("Estado: vínculo criptográfico listo. Tras el QR se pedirá "
                                                "confirmar el emparejamiento."))
                   : TranslateTR(QStringLiteral(
                         "Estado: sin vínculo. PIN + Configurar/mostrar QR → escanear en Zandor."));
    v.ConfirmEnabled = v.Linked;
    // A confirmation flag without a link is not shown as confirmed.
    v.Confirmed = v.Linked && rec.PairConfirmed;
    // A timestamp below 1 counts as absent and shows the pending text.
    if (v.Confirmed && rec.PairConfirmedAt >= 1)
        v.ConfirmedAt = FormatTR(QStringLiteral("Confirmado el: %s"), FormatFechaHoraMs(rec.PairConfirmedAt));
    else
        v.ConfirmedAt = TranslateTR(QStringLiteral("Confirmación: pendiente"));
    return v;
}

bool TPairingModel::EnsureUuidSaved(const QString& uuidText, QString& err) {
    err.clear();
    const QString u = uuidText.trimmed();
    if (u.isEmpty()) {
        err = QStringLiteral("Indique o genere un UUID antes de continuar.");
        return false;
    }
    TDispositivoRec before;
    QString ignored;
    // known is false when the vault is closed or the load failed; then any successful update
    // counts as a change.
    const bool known = FDb.IsOpen() && FDb.LoadDispositivo(before, ignored);
    WipeBytes(before.LinkSecret);
    if (!FDb.UpdateDispositivoUuid(u, err)) return false;
    // An unchanged identifier is not written, so it is no change of the dialog's.
    if (!known || before.Uuid.trimmed() != u) FChanged = true;
    return true;
}

bool TPairingModel::SavePairNotas(const QString& memoText, QString& err) {
    err.clear();
    // Text equal to the last loaded or saved notes returns true without touching the vault, even
    // when it is closed.
    if (memoText == FLoadedPairNotas) return true;
    if (!FDb.IsOpen()) {
        err = QStringLiteral("No hay base de datos abierta.");
        return false;
    }
    TDispositivoRec rec;
    // The whole record is reloaded and written back with only the notes replaced.
    if (!FDb.LoadDispositivo(rec, err)) return false;
    WipeBytes(rec.LinkSecret);
    rec.PairNotas = memoText;
    if (!FDb.SaveDispositivo(rec, err)) return false;
    // New baseline, so saving the same text again writes nothing.
    FLoadedPairNotas = memoText;
    FChanged = true;
    return true;
}

bool TPairingModel::CheckPairInput(const QString& uuidText, const QString& memoText, const QString& pin1,
                                   const QString& pin2, TOvValidar& validar, TPairFocus& focus) {
    // pfNone stays when a failure has no field to point at, such as a closed vault or a notes save
    // error.
    focus = TPairFocus::pfNone;
    const QString pin = pin1.trimmed();
    const QString pinAgain = pin2.trimmed();
    if (!FDb.IsOpen()) {
        validar.AddError(TranslateTR(QStringLiteral("No hay base de datos abierta.")));
    } else if (IsLinked()) {
        // The phone holds the current link secret; a new one would lock it out. Nothing is written.
        validar.AddError(TranslateTR(
            QStringLiteral("Si ya existe vínculo, no se permite un segundo PAIR sin revocar antes.")));
        return false;
    } else {
        QString err;
        // UUID and notes are saved before the PIN checks, and each failure only adds an error, so
        // all problems are reported together.
        if (!EnsureUuidSaved(uuidText, err)) validar.AddError(TranslateTR(err));
        if (!SavePairNotas(memoText, err)) validar.AddError(TranslateTR(err));
        // The length test counts UTF-8 bytes: "12345" gets the length message, "12a456" the digits
        // message, and "12ñ456", 7 bytes, the length message.
        if (pin.toUtf8().size() != C_PAIR_PIN_LEN)
            validar.AddError(TranslateTR(QStringLiteral("El PIN debe tener 6 dígitos.")));
        else if (!isSixDigits(pin))
            validar.AddError(TranslateTR(QStringLiteral("El PIN solo puede contener dígitos.")));
        if (pin != pinAgain) validar.AddError(TranslateTR(QStringLiteral("Los PIN no coinciden.")));
    }
    // Only OVERROR entries fail the check; other messages are left for the caller.
    if (validar.Contar(OVERROR) == 0) return true;
    // Focus goes to the first bad field in this order: empty UUID, first PIN, then a mismatched
    // repeat.
    if (uuidText.trimmed().isEmpty())
        focus = TPairFocus::pfUuid;
    else if (!isSixDigits(pin))
        focus = TPairFocus::pfPin1;
    else if (pin != pinAgain)
        focus = TPairFocus::pfPin2;
    return false;
}

// Asks the vault directly rather than the last view, so a change made since the last refresh
// counts.
bool TPairingModel::IsLinked() const {
    TDispositivoRec rec;
    QString ignored;
    const bool linked = FDb.LoadDispositivo(rec, ignored) && rec.LinkSecret.size() == C_LINK_SECRET_LEN;
    WipeBytes(rec.LinkSecret);
    WipeBytes(rec.PairSalt);
    return linked;
}

int TPairingModel::PairMinutes(const QString& validityText) {
    bool ok = false;
    const qint64 v = validityText.trimmed().toLongLong(&ok);
    // Empty or non-numeric text falls back to the stored validity; either value then goes through
    // ClampPairValidityMinutes.
    return ClampPairValidityMinutes(ok ? v : LoadPairValidityMinutes());
}

bool TPairingModel::ConfigurePairing(const QString& pin, int minutes, QString& payload, QString& err) {
    // The PIN is trimmed here as it was when CheckPairInput checked it; payload receives the QR
    // text.
    if (!FDb.ConfigurePairing(pin.trimmed(), minutes, payload, err)) return false;
    FChanged = true;
    return true;
}

bool TPairingModel::SetConfirmed(bool confirmed, QString& err) {
    if (!FDb.SetPairingConfirmed(confirmed, err)) return false;
    FChanged = true;
    return true;
}

bool TPairingModel::Revoke(QString& err) {
    // Checks the vault first so a closed vault gets its own message before RevokePairing is
    // called.
    if (!FDb.IsOpen()) {
        err = QStringLiteral("No hay base de datos abierta.");
        return false;
    }
    if (!FDb.RevokePairing(err)) return false;
    FChanged = true;
    return true;
}

// ---------------------------------------------------------------- TFormPairing

TFormPairing::TFormPairing(TVaultDB& db, QWidget* parent) : TFormBaseSalir(parent), FModel(db) {
    setWindowTitle(QStringLiteral("Zandor Manager — Emparejamiento móvil"));
    OvCaption(this);
    // Design size, scaled like the margins below.
    SetDesignClientSize(959, 737);
    // The exit button saves the notes first and closes only when that worked.
    OvSetButtonModalResult(btSalir, mrNone);

    QWidget* client = ClientArea();
    auto* lay = new QVBoxLayout(client);
    const int m = OvScalePxFromDesign(12);
    lay->setContentsMargins(m, m, m, m);
    lay->setSpacing(OvScalePxFromDesign(10));

    lblHelp = OvCaption(
        new QLabel(QString::fromUtf8(QT_TR_NOOP(
                       "El UUID lo genera Zandor Manager (al crear la BD o con Generar). En Zandor: "
                       "Emparejar / recibir → escanear QR + PIN. Al cerrar el QR se pedirá "
                       "confirmación del vínculo. Después registre claves y exporte el fichero "
                       ".zandor. No envíe el PIN por el mismo canal que el QR.")),
                   client));
    lblHelp->setObjectName(QStringLiteral("lblHelp"));
    lblHelp->setWordWrap(true);
    lblHelp->setTextFormat(Qt::PlainText);
    lay->addWidget(lblHelp);

    QFont bold = font();
    bold.setBold(true);
    lblStatus = OvCaption(new QLabel(QStringLiteral("Estado: —"), client));
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setFont(bold);
    lblStatus->setWordWrap(true);
    lblStatus->setTextFormat(Qt::PlainText);
    lay->addWidget(lblStatus);

    // Identifier.
    gbUuid = OvCaption(new QGroupBox(QStringLiteral("Identificador del dispositivo"), client));
    gbUuid->setObjectName(QStringLiteral("gbUuid"));
    auto* gu = new QHBoxLayout(gbUuid);
    lblUuid = OvCaption(new QLabel(QStringLiteral("Identificador"), gbUuid));
    edtUuid = new QLineEdit(gbUuid);
    edtUuid->setObjectName(QStringLiteral("edtUuid"));
    lblUuid->setBuddy(edtUuid);
    btnShowUuid = new QToolButton(gbUuid);
    btnShowUuid->setObjectName(QStringLiteral("btnShowUuid"));
    btnShowUuid->setCheckable(true);
    // The identifier starts hidden; btnShowUuid toggles it.
    ApplyRevealEdit(edtUuid, btnShowUuid, false);
    btnGenUuid = OvCaption(new QPushButton(QStringLiteral("Generar identificador"), gbUuid));
    btnGenUuid->setObjectName(QStringLiteral("btnGenUuid"));
    gu->addWidget(lblUuid);
    gu->addWidget(edtUuid, 1);
    gu->addWidget(btnShowUuid);
    gu->addWidget(btnGenUuid);
    lay->addWidget(gbUuid);

    // Notes.
    gbPairNotas = OvCaption(new QGroupBox(QStringLiteral("Notas del dispositivo móvil"), client));
    gbPairNotas->setObjectName(QStringLiteral("gbPairNotas"));
    auto* gn = new QVBoxLayout(gbPairNotas);
    memoPairNotas = new QPlainTextEdit(gbPairNotas);
    memoPairNotas->setObjectName(QStringLiteral("memoPairNotas"));
    memoPairNotas->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    memoPairNotas->setTabChangesFocus(true);
    memoPairNotas->setToolTip(TranslateTR(
        QStringLiteral("Descripción o registro del teléfono / dispositivo con el que se empareja")));
    // Double-click opens the notes editor, titled after the group's current caption.
    EditNotesOnDoubleClick(memoPairNotas, [this] {
        return NotesSectionCaption(gbPairNotas->title(), QStringLiteral("Notas del dispositivo móvil"));
    });
    gn->addWidget(memoPairNotas);
    // Stretch 1 gives the notes box all spare height.
    lay->addWidget(gbPairNotas, 1);

    // PIN and validity.
    gbPin = OvCaption(new QGroupBox(QStringLiteral("PIN de emparejamiento (6 dígitos)"), client));
    gbPin->setObjectName(QStringLiteral("gbPin"));
    auto* gp = new QGridLayout(gbPin);
    // Each validator accepts zero to n digits so partial input stays typeable; the dialog owns it.
    auto digits = [this](int n) {
        return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,%1}").arg(n)), this);
    };
    lblPin1 = OvCaption(new QLabel(QStringLiteral("PIN"), gbPin));
    edtPin1 = new QLineEdit(gbPin);
    edtPin1->setObjectName(QStringLiteral("edtPin1"));
    lblPin2 = OvCaption(new QLabel(QStringLiteral("Repetir PIN"), gbPin));
    edtPin2 = new QLineEdit(gbPin);
    edtPin2->setObjectName(QStringLiteral("edtPin2"));
    for (QLineEdit* e : {edtPin1, edtPin2}) {
        e->setEchoMode(QLineEdit::Password);
        e->setMaxLength(C_PAIR_PIN_LEN);
        e->setValidator(digits(C_PAIR_PIN_LEN));
    }
    lblValidezMin = OvCaption(new QLabel(QStringLiteral("Validez del QR (minutos)"), gbPin));
    edtValidezMin = OvCaption(new QLineEdit(gbPin));
    edtValidezMin->setObjectName(QStringLiteral("edtValidezMin"));
    edtValidezMin->setAlignment(Qt::AlignRight);
    // At most five digits can be typed; PairMinutes clamps the value before it is used.
    edtValidezMin->setMaxLength(5);
    edtValidezMin->setValidator(digits(5));
    edtValidezMin->setToolTip(QStringLiteral("Tiempo de validez del QR en minutos"));
    edtValidezMin->setText(QString::number(LoadPairValidityMinutes()));
    lblPin1->setBuddy(edtPin1);
    lblPin2->setBuddy(edtPin2);
    lblValidezMin->setBuddy(edtValidezMin);
    // Six digits and five digits need little room: keep the edits narrow.
    const int pinW =
        edtPin1->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) + OvScalePxFromDesign(24);
    for (QLineEdit* e : {edtPin1, edtPin2, edtValidezMin})
        e->setMaximumWidth(pinW);
    btnPair = OvCaption(new QPushButton(QStringLiteral("Mostrar QR de vinculación"), gbPin));
    btnPair->setObjectName(QStringLiteral("btnPair"));
    btnRevoke = OvCaption(new QPushButton(QStringLiteral("Revocar vínculo"), gbPin));
    btnRevoke->setObjectName(QStringLiteral("btnRevoke"));
    gp->addWidget(lblPin1, 0, 0);
    gp->addWidget(edtPin1, 0, 1);
    gp->addWidget(lblPin2, 1, 0);
    gp->addWidget(edtPin2, 1, 1);
    gp->addWidget(lblValidezMin, 2, 0);
    gp->addWidget(edtValidezMin, 2, 1);
    // The empty stretching column 2 pushes the buttons to the right edge.
    gp->setColumnStretch(2, 1);
    gp->addWidget(btnPair, 0, 3);
    gp->addWidget(btnRevoke, 1, 3);
    lay->addWidget(gbPin);

    chkConfirmed =
        OvCaption(new QCheckBox(QStringLiteral("Emparejamiento efectivo en el dispositivo móvil"), client));
    chkConfirmed->setObjectName(QStringLiteral("chkConfirmed"));
    lay->addWidget(chkConfirmed);
    lblConfirmedAt = OvCaption(new QLabel(QStringLiteral("Confirmación: pendiente"), client));
    lblConfirmedAt->setObjectName(QStringLiteral("lblConfirmedAt"));
    lblConfirmedAt->setFont(bold);
    lblConfirmedAt->setTextFormat(Qt::PlainText);
    lay->addWidget(lblConfirmedAt);

    // Not auto-default, so focusing one of these buttons does not make it take Enter.
    for (QPushButton* b : {btnGenUuid, btnPair, btnRevoke})
        b->setAutoDefault(false);
    OvSetEnterAction(btnPair);
    connect(btnShowUuid, &QToolButton::clicked, this, [this] { btnShowUuidClick(); });
    connect(btnGenUuid, &QPushButton::clicked, this, [this] { btnGenUuidClick(); });
    connect(btnPair, &QPushButton::clicked, this, [this] { btnPairClick(); });
    connect(btnRevoke, &QPushButton::clicked, this, [this] { btnRevokeClick(); });
    connect(chkConfirmed, &QCheckBox::clicked, this, [this] { chkConfirmedClick(); });

    // Tab order follows the layout from top to bottom.
    setTabOrder(edtUuid, btnShowUuid);
    setTabOrder(btnShowUuid, btnGenUuid);
    setTabOrder(btnGenUuid, memoPairNotas);
    setTabOrder(memoPairNotas, edtPin1);
    setTabOrder(edtPin1, edtPin2);
    setTabOrder(edtPin2, edtValidezMin);
    setTabOrder(edtValidezMin, btnPair);
    setTabOrder(btnPair, btnRevoke);
    setTabOrder(btnRevoke, chkConfirmed);
}

void TFormPairing::FormShow() {
    // State is refreshed before the first PIN field gets focus.
    RefreshStatus();
    edtPin1->setFocus();
}

// A linked vault locks the identifier and disables generation.
void TFormPairing::ApplyUuidEditMode(bool linked) {
    SetEditReadonly(edtUuid, linked);
    btnGenUuid->setEnabled(!linked);
    gbUuid->setTitle(TPairingModel::UuidCaption(linked));
}

void TFormPairing::RefreshStatus() {
    // While set, chkConfirmedClick ignores clicks, so filling in the checkbox writes nothing.
    FUpdatingUi = true;
    // Notes typed but not saved yet stay in the memo; they are written on leaving or pairing.
    const bool notesPending = memoPairNotas->toPlainText() != FModel.LoadedPairNotas();
    const QString pending = memoPairNotas->toPlainText();
    const TPairingView v = FModel.Refresh();
    lblStatus->setText(v.Status);
    if (!v.Loaded) {
        chkConfirmed->setEnabled(false);
        // On a failed load the identifier is locked and the other widgets keep what they showed.
        ApplyUuidEditMode(true);
        FUpdatingUi = false;
        return;
    }
    edtUuid->setText(v.Uuid);
    // The memo is overwritten unless it holds unsaved edits that differ from the stored notes;
    // typed "A" over stored "B" stays.
    if (!notesPending || pending == v.PairNotas) memoPairNotas->setPlainText(v.PairNotas);
    ApplyUuidEditMode(v.Linked);
    chkConfirmed->setEnabled(v.ConfirmEnabled);
    chkConfirmed->setChecked(v.Confirmed);
    lblConfirmedAt->setText(v.ConfirmedAt);
    FUpdatingUi = false;
}

void TFormPairing::btnGenUuidClick() {
    // Read-only means linked or unreadable, so the identifier may not change.
    if (edtUuid->isReadOnly()) {
        MostrarErrorValidacion(
            this, TranslateTR(QStringLiteral("Revocue el emparejamiento para poder cambiar el UUID.")));
        return;
    }
    // The new identifier is saved at once, not on exit.
    edtUuid->setText(NewStandardUuid());
    QString err;
    if (!FModel.EnsureUuidSaved(edtUuid->text(), err)) {
        MostrarErrorValidacion(this, TranslateTR(err));
        return;
    }
    RefreshStatus();
}

void TFormPairing::btnPairClick() {
    TOvValidar validar;
    TPairFocus focus = TPairFocus::pfNone;
    // Also saves the UUID and notes as part of the check.
    const bool ok = FModel.CheckPairInput(edtUuid->text(), memoPairNotas->toPlainText(), edtPin1->text(),
                                          edtPin2->text(), validar, focus);
    if (!ok || validar.Mensajes() > 0) {
        // ValidacionesImpidenContinuar is called first, with the messages, even when the check
        // failed. A failed check stops in any case, and a passing one stops only when that call
        // says so.
        if (ValidacionesImpidenContinuar(this, &validar) || !ok) {
            switch (focus) {
            case TPairFocus::pfUuid:
                edtUuid->setFocus();
                break;
            case TPairFocus::pfPin1:
                edtPin1->setFocus();
                break;
            case TPairFocus::pfPin2:
                edtPin2->setFocus();
                break;
            case TPairFocus::pfNone:
                break;
            }
            return;
        }
    }
    // The field is rewritten with the minutes actually used.
    const int minutes = TPairingModel::PairMinutes(edtValidezMin->text());
    edtValidezMin->setText(QString::number(minutes));
    QString payload, err;
    if (!FModel.ConfigurePairing(edtPin1->text(), minutes, payload, err)) {
        MostrarErrorValidacion(this, TranslateTR(err));
        return;
    }
    // PINs are cleared only after the link is configured.
    edtPin1->clear();
    edtPin2->clear();
    QStringList lines;
    for (const char* l : {"Vínculo listo. Muestre el QR, guarde el fichero o copie el texto.",
                          "En el móvil: Emparejar / recibir → escanear QR o abrir el fichero.",
                          "Comunique el PIN por otro canal."})
        lines << TranslateTR(QString::fromUtf8(l));
    MessageDlgTR(QString(), lines.join(QLatin1Char('\n')), TMsgDlgType::mtCustom, mbOK);
    // The QR dialog comes before the confirmation prompt, so the phone can scan first; declining
    // leaves the link unconfirmed.
    ShowQrDialog(QStringLiteral("QR emparejamiento (PAIR)"), payload);
    if (ConfirmEsEx(QString::fromUtf8(rsConfirmPairDoneCaption), QString::fromUtf8(rsConfirmPairDoneMsg),
                    QString::fromUtf8(rsConfirmPairDoneOk), QString::fromUtf8(rsConfirmPairDoneCancel))) {
        if (!FModel.SetConfirmed(true, err)) MostrarErrorValidacion(this, TranslateTR(err));
    }
    // Runs also after a failed or declined confirmation, so the status shows the new link.
    RefreshStatus();
}

void TFormPairing::btnRevokeClick() {
    QString err;
    if (!FModel.VaultOpen()) {
        MostrarErrorValidacion(this, TranslateTR(QStringLiteral("No hay base de datos abierta.")));
        return;
    }
    // Cancelling writes nothing.
    if (!ConfirmEs(QStringLiteral("Revocar emparejamiento"), QString::fromUtf8(rsConfirmRevocarPairing)))
        return;
    if (!FModel.Revoke(err)) {
        MostrarErrorValidacion(this, TranslateTR(err));
        return;
    }
    MostrarAvisoValidacion(
        this, TranslateTR(QStringLiteral("Vínculo revocado. Ya puede editar o generar el UUID.")));
    RefreshStatus();
}

void TFormPairing::chkConfirmedClick() {
    if (FUpdatingUi) return;
    QString err;
    // Notes are saved first; on failure RefreshStatus puts the checkbox back to what the vault
    // holds.
    if (!FModel.SavePairNotas(memoPairNotas->toPlainText(), err)) {
        MostrarErrorValidacion(this, TranslateTR(err));
        RefreshStatus();
        return;
    }
    // The box's new state is written as is, on or off.
    if (!FModel.SetConfirmed(chkConfirmed->isChecked(), err)) MostrarErrorValidacion(this, TranslateTR(err));
    RefreshStatus();
}

void TFormPairing::btnShowUuidClick() {
    ApplyRevealEdit(edtUuid, btnShowUuid, btnShowUuid->isChecked());
}

void TFormPairing::btSalirClick() {
    QString err;
    // A failed save shows the error and keeps the dialog open.
    if (!FModel.SavePairNotas(memoPairNotas->toPlainText(), err)) {
        MostrarErrorValidacion(this, TranslateTR(err));
        return;
    }
    // mrClose tells CloseQuery the notes were already saved.
    SetModalResult(mrClose);
}

bool TFormPairing::CloseQuery() {
    // The exit button saved already; any other way out tries once and closes in any case.
    if (ModalResult() != mrClose) {
        QString ignored;
        FModel.SavePairNotas(memoPairNotas->toPlainText(), ignored);
    }
    return true;
}

bool ShowPairingDialog() {
    // The dialog works on the global Vault and is destroyed when this returns; the result is the
    // form's Changed after the modal run.
    auto f = std::make_unique<TFormPairing>(Vault);
    OvExecModalInAppLanguage(f.get());
    return f->Changed();
}
