// The pairing dialog: its checks and messages, and the moves between unpaired, paired and confirmed
// that its buttons make in a real vault; the payload it shows is opened by the phone's side.
#include "link/upairing.h"

#include "base/ovvalidar.h"
#include "base/uconfig.h"
#include "forms/fformconfirm.h"
#include "forms/fformvalidar.h"
#include "forms/uprompt_script.h"
#include "link/uqrdialog.h"
#include "qr_decode.h"
#include "vault/phone_side.h"
#include "vault/udatabase.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Converts a UTF-8 literal so that accented Spanish messages compare equal to the QString texts
// the code under test produces.
QString S(const char* s) {
    return QString::fromUtf8(s);
}

// Identifier given to CreateVault in SetUp; later checks expect it in the UUID edit and in the
// phone's plaintext. It has 36 characters, the same length later required of a generated UUID.
const QString kVaultId = QStringLiteral("0f1e2d3c-4b5a-4697-8877-665544332211");

// The messages a validation dialog lists.
QStringList validarTexts(QDialog* d) {
    QStringList out;
    // A dialog of another class yields a one-item marker list instead of a null dereference, so
    // the caller's EXPECT_EQ fails with a readable value. Each message is read from column 1 of
    // the grid's rows.
    auto* f = qobject_cast<TFormValidar*>(d);
    if (!f) return {QStringLiteral("<not a validation dialog>")};
    for (int r = 0; r < f->gridMensajes->rowCount(); ++r)
        out << f->gridMensajes->item(r, 1)->text();
    return out;
}

// Each test gets a fresh temporary directory holding a new vault created with kVaultId. db is
// declared after dir, so it is destroyed first.
class Pairing : public ::testing::Test {
protected:
    // ASSERT inside SetUp stops the test body from running against a vault that could not be
    // created, and the error text is streamed into the failure.
    void SetUp() override {
        QString err;
        ASSERT_TRUE(db.CreateVault(dir.filePath("v.zandordb"), "clave-de-prueba", kVaultId, err))
            << err.toStdString();
    }
    // Reloads the device record from the vault on every call, so checks see what was written
    // rather than what the window shows.
    TDispositivoRec disp() {
        TDispositivoRec r;
        QString err;
        EXPECT_TRUE(db.LoadDispositivo(r, err));
        return r;
    }
    QTemporaryDir dir;
    TVaultDB db;
};

} // namespace

// A null uuid means the vault's own identifier is passed, so only the PIN checks vary. Focus
// starts at pfUuid, so the pfNone rows prove that CheckPairInput overwrites it. The
// "1234"/"999999" row shows that all failures are gathered and focus goes to the first bad field.
TEST_F(Pairing, ChecksBeforePairingAreCollectedTogether) {
    const struct {
        const char* uuid;
        const char* pin1;
        const char* pin2;
        QStringList messages;
        TPairFocus focus;
    } cases[] = {
        {"", "123456", "123456", {S("Indique o genere un UUID antes de continuar.")}, TPairFocus::pfUuid},
        {"corto", "123456", "123456", {S("El UUID es demasiado corto.")}, TPairFocus::pfNone},
        {nullptr, "12345", "12345", {S("El PIN debe tener 6 dígitos.")}, TPairFocus::pfPin1},
        {nullptr, "12a456", "12a456", {S("El PIN solo puede contener dígitos.")}, TPairFocus::pfPin1},
        {nullptr,
         "1234",
         "999999",
         {S("El PIN debe tener 6 dígitos."), S("Los PIN no coinciden.")},
         TPairFocus::pfPin1},
        {nullptr, "123456", "123457", {S("Los PIN no coinciden.")}, TPairFocus::pfPin2},
        {nullptr, " 123456 ", "123456", {}, TPairFocus::pfNone},
    };
    for (const auto& c : cases) {
        // A fresh model per row, refreshed from the vault, so Changed() reflects only this row's
        // call.
        TPairingModel m(db);
        m.Refresh();
        TOvValidar v;
        TPairFocus focus = TPairFocus::pfUuid;
        // The notes argument is an empty QString. With an unchanged identifier this means nothing
        // needs writing, which the Changed() check below relies on.
        const bool ok =
            m.CheckPairInput(c.uuid ? S(c.uuid) : kVaultId, QString(), S(c.pin1), S(c.pin2), v, focus);
        QStringList got;
        for (int i = 0; i < v.Mensajes(); ++i)
            got << v.GetItem(i)->Mensaje();
        EXPECT_EQ(got, c.messages) << c.pin1;
        EXPECT_EQ(ok, c.messages.isEmpty()) << c.pin1;
        EXPECT_EQ(int(focus), int(c.focus)) << c.pin1;
        EXPECT_FALSE(m.Changed()) << c.pin1; // nothing written: same identifier, same notes
    }
    // An identifier that passes its check is written before the PIN is looked at.
    TPairingModel m(db);
    m.Refresh();
    TOvValidar v;
    TPairFocus focus;
    EXPECT_FALSE(m.CheckPairInput(S("nuevo-identificador"), S("Pixel 8 de Ana"), S("1"), S("1"), v, focus));
    EXPECT_EQ(disp().Uuid, S("nuevo-identificador"));
    EXPECT_EQ(disp().PairNotas, S("Pixel 8 de Ana"));
    EXPECT_TRUE(m.Changed());

    // After closing the vault, the only message collected is the missing-database one, even though
    // the PINs are valid.
    db.CloseVault();
    TOvValidar closed;
    EXPECT_FALSE(m.CheckPairInput(kVaultId, QString(), S("123456"), S("123456"), closed, focus));
    ASSERT_EQ(closed.Mensajes(), 1);
    EXPECT_EQ(closed.GetItem(0)->Mensaje(), S("No hay base de datos abierta."));
}

// 45 is stored first because it is the fallback for empty or non-numeric text. Blanks are trimmed,
// 0 is raised to 1, and 99999 is cut to 10080, which is seven days in minutes.
TEST(PairingMinutes, TextToClampedMinutes) {
    SavePairValidityMinutes(45);
    const struct {
        const char* text;
        int minutes;
    } cases[] = {{"", 45}, {"abc", 45}, {" 30 ", 30}, {"0", 1}, {"99999", 10080}, {"10080", 10080}};
    for (const auto& c : cases)
        EXPECT_EQ(TPairingModel::PairMinutes(S(c.text)), c.minutes) << c.text;
}

// Scripted answers are queued in the order the window asks: first the success message, then the QR
// dialog, then the confirmation question.
TEST_F(Pairing, PairConfirmRepairUncheckRevokeThroughTheWindow) {
    TOvScriptedPrompt prompt;
    TFormPairing f(db);
    f.show();
    EXPECT_EQ(f.edtUuid->text(), kVaultId);
    // The identifier is masked like a password, yet it stays editable until a pairing exists.
    EXPECT_EQ(f.edtUuid->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(f.edtUuid->isReadOnly());
    EXPECT_TRUE(f.btnGenUuid->isEnabled());
    EXPECT_FALSE(f.chkConfirmed->isEnabled());
    EXPECT_EQ(f.lblStatus->text(),
              S("Estado: sin vínculo. PIN + Configurar/mostrar QR → escanear en Zandor."));
    EXPECT_EQ(f.gbUuid->title(),
              S("UUID de la base de datos (generado en Zandor Manager; editable hasta emparejar)"));

    // Pair with a validity out of range: corrected in the edit, stored, and the QR opens on the phone.
    f.edtPin1->setText(S("482913"));
    f.edtPin2->setText(S("482913"));
    f.edtValidezMin->setText(S("0"));
    prompt.AnswerMessage(mrOk);
    // Captured inside the QR dialog so that the phone side can open exactly what was shown.
    // Decoding the rendered picture must give back the same payload text.
    QString shownPayload;
    prompt.AnswerDialog([&](QDialog* d) {
        auto* qr = qobject_cast<TFormQr*>(d);
        EXPECT_TRUE(qr);
        if (qr) {
            shownPayload = qr->Payload();
            EXPECT_EQ(zmtest::decodeQr(qr->Picture()), shownPayload);
        }
        return int(mrClose);
    });
    prompt.AnswerDialog([&](QDialog* d) {
        auto* c = qobject_cast<TFormConfirm*>(d);
        EXPECT_TRUE(c);
        if (c) {
            EXPECT_EQ(d->windowTitle(), S("Confirmar emparejamiento"));
            EXPECT_EQ(c->lblMensaje->text(), S(rsConfirmPairDoneMsg));
            EXPECT_EQ(c->btAceptar->text(), S("&Sí, emparejado"));
            EXPECT_EQ(c->btCancelar->text(), S("&Aún no"));
        }
        return int(mrOk);
    });
    f.btnPair->click();
    EXPECT_EQ(f.edtValidezMin->text(), S("1"));
    EXPECT_EQ(LoadPairValidityMinutes(), 1);
    // Both PIN edits are emptied after a successful pairing.
    EXPECT_TRUE(f.edtPin1->text().isEmpty());
    EXPECT_TRUE(f.edtPin2->text().isEmpty());
    ASSERT_EQ(prompt.Messages.size(), 1);
    EXPECT_EQ(prompt.Messages[0].Message,
              S("Vínculo listo. Muestre el QR, guarde el fichero o copie el texto.\nEn el móvil: Emparejar / "
                "recibir → escanear QR o abrir el fichero.\nComunique el PIN por otro canal."));
    ASSERT_EQ(prompt.Dialogs.size(), 2);
    EXPECT_EQ(prompt.Dialogs[0].Title, S("QR emparejamiento (PAIR)"));
    // The phone side opens the payload with the PIN. Its plaintext must carry the vault identifier
    // and the 32-byte link secret as upper-case hex, which is 64 characters.
    const zmtest::PhoneResult phone = zmtest::runPhoneSide({"pair", shownPayload, "482913"});
    ASSERT_TRUE(phone.ok) << phone.error.toStdString();
    EXPECT_TRUE(phone.plaintext.contains("vaultId=" + kVaultId.toUtf8()));
    TDispositivoRec d = disp();
    EXPECT_EQ(d.LinkSecret.size(), 32);
    EXPECT_TRUE(phone.plaintext.contains("linkSecret=" + d.LinkSecret.toHex().toUpper()));
    // Confirmed because the confirmation question was answered mrOk. The check box becomes enabled
    // and the identifier is locked.
    EXPECT_TRUE(d.PairConfirmed);
    EXPECT_TRUE(f.chkConfirmed->isEnabled());
    EXPECT_TRUE(f.chkConfirmed->isChecked());
    EXPECT_TRUE(f.edtUuid->isReadOnly());
    EXPECT_FALSE(f.btnGenUuid->isEnabled());
    EXPECT_TRUE(f.lblConfirmedAt->text().startsWith(S("Confirmado el: ")));
    EXPECT_EQ(f.lblStatus->text(),
              S("Estado: vínculo criptográfico listo. Tras el QR se pedirá confirmar el emparejamiento."));
    EXPECT_TRUE(f.Changed());

    // Pairing again while linked is refused: the phone keeps a working link, nothing is written.
    const QByteArray firstSecret = d.LinkSecret;
    f.edtPin1->setText(S("111111"));
    f.edtPin2->setText(S("111111"));
    f.memoPairNotas->setPlainText(S("Otro teléfono"));
    prompt.AnswerDialog([](QDialog* dlg) {
        EXPECT_EQ(validarTexts(dlg),
                  QStringList{S("Si ya existe vínculo, no se permite un segundo PAIR sin revocar antes.")});
        return int(mrCancel);
    });
    f.btnPair->click();
    d = disp();
    EXPECT_EQ(d.LinkSecret, firstSecret);
    EXPECT_TRUE(d.PairConfirmed);
    EXPECT_TRUE(d.PairNotas.isEmpty());
    EXPECT_EQ(prompt.Messages.size(), 1) << "no QR shown";
    EXPECT_EQ(prompt.Dialogs.size(), 3);
    EXPECT_EQ(f.edtPin1->text(), S("111111"));
    // Cleared so later refreshes and saves do not store the second phone's notes.
    f.memoPairNotas->clear();

    // The check box clears and records the confirmation.
    f.chkConfirmed->click();
    EXPECT_FALSE(disp().PairConfirmed);
    EXPECT_EQ(f.lblConfirmedAt->text(), S("Confirmación: pendiente"));
    f.chkConfirmed->click();
    EXPECT_TRUE(disp().PairConfirmed);
    f.chkConfirmed->click();
    EXPECT_FALSE(disp().PairConfirmed);

    // The identifier cannot change while paired.
    const int dialogs = prompt.Dialogs.size();
    prompt.AnswerDialog([](QDialog* d) {
        EXPECT_EQ(validarTexts(d), QStringList{S("Revocue el emparejamiento para poder cambiar el UUID.")});
        return int(mrCancel);
    });
    f.btnGenUuid->setEnabled(true); // reachable only by code; the handler checks again
    f.btnGenUuid->click();
    EXPECT_EQ(prompt.Dialogs.size(), dialogs + 1);
    EXPECT_EQ(disp().Uuid, kVaultId);

    // Revoking: declined first, then accepted.
    prompt.AnswerDialog([](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), S("Revocar emparejamiento"));
        return int(mrCancel);
    });
    f.btnRevoke->click();
    EXPECT_EQ(disp().LinkSecret.size(), 32);
    prompt.AnswerDialog(int(mrOk));
    prompt.AnswerDialog([](QDialog* d) {
        EXPECT_EQ(validarTexts(d), QStringList{S("Vínculo revocado. Ya puede editar o generar el UUID.")});
        return int(mrOk);
    });
    f.btnRevoke->click();
    EXPECT_TRUE(disp().LinkSecret.isEmpty());
    EXPECT_FALSE(f.edtUuid->isReadOnly());
    EXPECT_TRUE(f.btnGenUuid->isEnabled());
    EXPECT_FALSE(f.chkConfirmed->isEnabled());

    // Now a new identifier can be generated; it is written at once.
    f.btnGenUuid->click();
    EXPECT_EQ(disp().Uuid.size(), 36);
    EXPECT_NE(disp().Uuid, kVaultId);
    EXPECT_EQ(f.edtUuid->text(), disp().Uuid);

    // After the revocation a new pairing is made; declining the question leaves it unconfirmed.
    f.edtPin1->setText(S("111111"));
    f.edtPin2->setText(S("111111"));
    prompt.AnswerMessage(mrOk);
    prompt.AnswerDialog(int(mrClose));
    prompt.AnswerDialog(int(mrCancel));
    f.btnPair->click();
    d = disp();
    EXPECT_EQ(d.LinkSecret.size(), 32);
    EXPECT_NE(d.LinkSecret, firstSecret);
    EXPECT_FALSE(d.PairConfirmed);
    EXPECT_FALSE(f.chkConfirmed->isChecked());
    EXPECT_EQ(f.lblConfirmedAt->text(), S("Confirmación: pendiente"));
    EXPECT_EQ(prompt.Unanswered, 0);
}

// Both PIN failures appear in one dialog. Focus goes to the first PIN, the typed PIN is kept, and
// no link secret is written.
TEST_F(Pairing, RefusedPairingFocusesTheFieldAndWritesNoLink) {
    TOvScriptedPrompt prompt;
    TFormPairing f(db);
    f.show();
    f.edtPin1->setText(S("12345"));
    f.edtPin2->setText(S("54321"));
    prompt.AnswerDialog([](QDialog* d) {
        EXPECT_EQ(validarTexts(d),
                  (QStringList{S("El PIN debe tener 6 dígitos."), S("Los PIN no coinciden.")}));
        return int(mrCancel);
    });
    f.btnPair->click();
    EXPECT_TRUE(disp().LinkSecret.isEmpty());
    EXPECT_EQ(f.focusWidget(), f.edtPin1);
    EXPECT_EQ(f.edtPin1->text(), S("12345")); // kept for correction
    EXPECT_FALSE(f.Changed());
    EXPECT_EQ(prompt.Dialogs.size(), 1);
}

// Each block builds its own window on the same vault, so notes saved by one block are visible to
// disp() in the next.
TEST_F(Pairing, NotesAreSavedOnEveryWayOut) {
    TOvScriptedPrompt prompt;
    {
        // The close box saves and closes.
        TFormPairing f(db);
        f.show();
        f.memoPairNotas->setPlainText(S("Teléfono de guardia"));
        f.reject();
        EXPECT_FALSE(f.isVisible());
        EXPECT_EQ(disp().PairNotas, S("Teléfono de guardia"));
        EXPECT_TRUE(f.Changed());
    }
    {
        // Typed notes survive a refresh made by another button.
        TFormPairing f(db);
        f.show();
        f.memoPairNotas->setPlainText(S("sin guardar"));
        // Enabled by code only to reach the handler on an unpaired vault. The vault's refusal is
        // answered, and the notes are still stored before the refusal.
        f.chkConfirmed->setEnabled(true);
        prompt.AnswerDialog(int(mrOk)); // the vault refuses to confirm an unpaired vault
        f.chkConfirmed->click();
        EXPECT_EQ(disp().PairNotas, S("sin guardar")); // the box saves the notes first
        f.memoPairNotas->setPlainText(S("otra vez sin guardar"));
        prompt.AnswerDialog(int(mrOk)); // the question
        prompt.AnswerDialog(int(mrOk)); // the warning
        f.btnRevoke->click();           // nothing to revoke: succeeds, warns, refreshes
        EXPECT_EQ(f.memoPairNotas->toPlainText(), S("otra vez sin guardar"));
        // The exit button saves and closes.
        f.btSalir->click();
        EXPECT_FALSE(f.isVisible());
        EXPECT_EQ(disp().PairNotas, S("otra vez sin guardar"));
    }
    {
        // The exit button keeps the window open when the notes cannot be saved.
        TFormPairing f(db);
        f.show();
        f.memoPairNotas->setPlainText(S("no se guardará"));
        // Closing the vault makes saving fail. The exit button then shows the error and stays
        // open, while reject() closes regardless.
        db.CloseVault();
        prompt.AnswerDialog([](QDialog* d) {
            EXPECT_EQ(validarTexts(d), QStringList{S("No hay base de datos abierta.")});
            return int(mrCancel);
        });
        f.btSalir->click();
        EXPECT_TRUE(f.isVisible());
        // The close box still closes.
        f.reject();
        EXPECT_FALSE(f.isVisible());
    }
    EXPECT_EQ(prompt.Unanswered, 0);
}

// ShowPairingDialog takes no vault, so this test creates the vault on the global Vault and closes
// it at the end so that no state remains for other tests.
TEST(PairingDialog, ReportsWhetherItWroteAnything) {
    QTemporaryDir dir;
    QString err;
    ASSERT_TRUE(Vault.CreateVault(dir.filePath("g.zandordb"), "clave-de-prueba", kVaultId, err));
    TOvScriptedPrompt prompt;
    prompt.AnswerDialog([](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), S("Zandor Manager — Emparejamiento móvil"));
        qobject_cast<TFormPairing*>(d)->btSalir->click();
        return -1;
    });
    // Leaving without edits writes nothing, so the result is false. Typing a note and leaving
    // stores it and gives true.
    EXPECT_FALSE(ShowPairingDialog());
    prompt.AnswerDialog([](QDialog* d) {
        auto* f = qobject_cast<TFormPairing*>(d);
        f->memoPairNotas->setPlainText(S("nota"));
        f->btSalir->click();
        return -1;
    });
    EXPECT_TRUE(ShowPairingDialog());
    TDispositivoRec rec;
    ASSERT_TRUE(Vault.LoadDispositivo(rec, err));
    EXPECT_EQ(rec.PairNotas, S("nota"));
    Vault.CloseVault();
}
