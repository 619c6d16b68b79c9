// The key-entry editor's TOTP tools and credential QR, driven offscreen through the scripted prompt:
// secrets from QR pictures (tests/fixtures/qr), the live code window, the TOTP and credential QR
// windows (the credential payload opened by the phone-side script), and the password generator.
#include "forms/uprompt_script.h"
#include "link/fformotpshow.h"
#include "link/uqrdialog.h"
#include "vault/phone_side.h"
#include "workspace/uclaveedit.h"
#include "workspace/uclaveotp.h"
#include "workspace/ugenclave.h"
#include "workspace/ukblayouts.h"
#include "workspace/workspace_testutil.h"

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using wstest::S;
using wstest::s;

namespace {

const QString kSecret = S("JBFHX9CSUMMI2IFV");

struct FixedLayout : TKeyboardLayoutProbe {
    QString ActiveLayoutId() override { return S("00000409"); }
};

QString qrFixture(const char* name) {
    return zmtest::fixturePath(S("qr/") + S(name));
}

// Answers the next modal window with Salir after noting the QR window's caption and payload.
TOvScriptedPrompt::TDialogScript readQr(QString& caption, QString& payload) {
    // The lambda holds references, so `caption` and `payload` must outlive the dialog it answers.
    // If the modal is not a TFormQr, the test fails, but the window is still closed with Salir so
    // the click returns.
    return [&caption, &payload](QDialog* d) {
        auto* q = qobject_cast<TFormQr*>(d);
        EXPECT_TRUE(q) << "expected the QR window";
        if (q) {
            caption = q->windowTitle();
            payload = q->Payload();
        }
        return int(mrClose);
    };
}

// Each test gets a vault, a new entry in the root group loaded into a fresh editor, and a scripted
// prompt that records messages and file dialogs and answers them with the queued replies.
class ClaveEditOtpTest : public wstest::ProgramVaultTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ProgramVaultTest::SetUp());
        // The layout probe and the webcam probe are installed before the editor is built. With the
        // webcam probe answering false, ToolsAreOffered finds the camera button hidden and
        // disabled.
        prevProbe = SetKeyboardLayoutProbe(&probe);
        SetWebcamProbe([] { return false; });
        TClaveRec r = NewClaveRec();
        r.GrupoId = root;
        f = std::make_unique<TFormClaveEdit>();
        f->LoadFromRec(r, true);
    }
    void TearDown() override {
        // The editor is destroyed first, while the probes it was built with are still installed.
        // The previous probes are then restored, so later tests see the process-wide state as it
        // was before.
        f.reset();
        SetKeyboardLayoutProbe(prevProbe);
        SetWebcamProbe({});
        ProgramVaultTest::TearDown();
    }
    QStringList messages() const {
        QStringList out;
        for (const auto& m : prompt.Messages)
            out << m.Message;
        return out;
    }
    // The messages one press of a button showed.
    QStringList said(void (TFormClaveEdit::*click)()) {
        prompt.Messages.clear();
        (f.get()->*click)();
        return messages();
    }

    FixedLayout probe;
    TKeyboardLayoutProbe* prevProbe = nullptr;
    TOvScriptedPrompt prompt;
    std::unique_ptr<TFormClaveEdit> f;
};

TEST_F(ClaveEditOtpTest, ToolsAreOffered) {
    EXPECT_TRUE(f->btnOtpFromImage->isEnabled());
    EXPECT_TRUE(f->btnShowTotp->isEnabled());
    EXPECT_TRUE(f->btnQrOtp1->isEnabled());
    EXPECT_TRUE(f->btnQrClave->isEnabled());
    EXPECT_TRUE(f->btnGenerateKey->isEnabled());
    // No camera on this machine (probe): the button is neither shown nor enabled.
    EXPECT_FALSE(f->btnOtpCamera->isVisibleTo(f.get()));
    EXPECT_FALSE(f->btnOtpCamera->isEnabled());
}

// The first picture holds an otpauth URI. It fills the secret, the description, and the empty
// title and user from its label.
TEST_F(ClaveEditOtpTest, SecretFromAPicture) {
    const auto fromImage = &TFormClaveEdit::btnOtpFromImageClick;
    prompt.AnswerFile(qrFixture("otp.jpg"));
    EXPECT_EQ(
        said(fromImage),
        QStringList{S("OTP importado.\nSecret Base32 guardado.\nDescripción: Mi banco: jose@example.com")});
    ASSERT_EQ(prompt.FileDialogs.size(), 1);
    EXPECT_EQ(prompt.FileDialogs[0].Title, S("Imagen con QR OTP"));
    EXPECT_EQ(f->edtOtp->text(), kSecret);
    EXPECT_EQ(f->edtOtp->echoMode(), QLineEdit::Password); // still masked
    EXPECT_EQ(f->edtOtpDesc->text(), S("Mi banco: jose@example.com"));
    EXPECT_EQ(f->edtTitulo->text(), S("Mi banco"));
    EXPECT_EQ(f->edtUsuario->text(), S("jose@example.com"));

    // A web address: the parser's message, then what the code held.
    prompt.AnswerFile(qrFixture("web.png"));
    EXPECT_EQ(said(fromImage),
              (QStringList{S("Indique un secret Base32 o una URI otpauth://totp/…?secret=…"),
                           S("QR leído pero no contiene OTP válido:\nhttps://www.example.com/login")}));
    EXPECT_EQ(f->edtOtp->text(), kSecret);

    // Not a picture: the decoder's message only. Cancelled: nothing.
    prompt.AnswerFile(qrFixture("not_an_image.png"));
    // Only the prefix is fixed; the rest is the image decoder's own text.
    const QStringList notPicture = said(fromImage);
    ASSERT_EQ(notPicture.size(), 1);
    EXPECT_TRUE(notPicture[0].startsWith(S("No se pudo abrir la imagen: ")));
    prompt.AnswerFileCancel();
    EXPECT_TRUE(said(fromImage).isEmpty());

    // Without a camera the camera button only says so.
    EXPECT_EQ(said(&TFormClaveEdit::btnOtpCameraClick), QStringList{S("No hay cámara disponible.")});
}

TEST_F(ClaveEditOtpTest, ShowingTheCode) {
    const auto show = &TFormClaveEdit::btnShowTotpClick;
    // An empty field and an unparsable one each give a single message, and no code window opens.
    EXPECT_EQ(said(show), QStringList{S("Indique un secret OTP (Base32) o importe un otpauth.")});
    f->edtOtp->setText(S("abc"));
    EXPECT_EQ(said(show), QStringList{S("Indique un secret Base32 o una URI otpauth://totp/…?secret=…")});
    // A rejected value stays in the field exactly as typed.
    EXPECT_EQ(f->edtOtp->text(), S("abc"));

    QString shownDesc;
    prompt.AnswerDialog([&shownDesc](QDialog* d) {
        auto* w = qobject_cast<TFormOtpShow*>(d);
        EXPECT_TRUE(w) << "expected the code window";
        if (w) shownDesc = w->lblDesc->text();
        return int(mrClose);
    });
    // A lowercase secret inside a URI is stored uppercase, as kSecret, before the code window
    // opens. The window receives the description built from the label.
    f->edtOtp->setText(S("otpauth://totp/ACME:ana?secret=jbakq3syrdoz7pza"));
    EXPECT_TRUE(said(show).isEmpty());
    EXPECT_EQ(f->edtOtp->text(), kSecret);
    EXPECT_EQ(f->edtOtpDesc->text(), S("ACME: ana"));
    EXPECT_EQ(shownDesc, S("ACME: ana"));
    // The title is not touched here.
    EXPECT_TRUE(f->edtTitulo->text().isEmpty());
}

TEST_F(ClaveEditOtpTest, OtpQrCode) {
    const auto qr = &TFormClaveEdit::btnQrOtpClick;
    EXPECT_EQ(said(qr), QStringList{S("El campo OTP está vacío.")});
    f->edtOtp->setText(S("0189"));
    // The value is rejected before any QR window is queued, so Dialogs stays empty.
    EXPECT_EQ(said(qr), QStringList{S("Corrija el OTP (Base32 o otpauth) antes de mostrar el QR.")});
    EXPECT_TRUE(prompt.Dialogs.isEmpty());

    // A pasted URI becomes the bare secret and fills an empty title and user, silently.
    QString caption, payload;
    prompt.AnswerDialog(readQr(caption, payload));
    // The label is percent-decoded and its spaces are dropped from the secret. The QR payload then
    // re-encodes the description, with the colon as %3A, and uses that description both as label
    // and as issuer.
    f->edtOtp->setText(
        S("otpauth://totp/Mi%20banco:jos%C3%A9?secret=jbsw%20y3dp%20ehpk%203pxp&issuer=Mi%20banco"));
    EXPECT_TRUE(said(qr).isEmpty());
    EXPECT_EQ(f->edtOtp->text(), kSecret);
    EXPECT_EQ(f->edtTitulo->text(), S("Mi banco"));
    EXPECT_EQ(f->edtUsuario->text(), S("josé"));
    EXPECT_EQ(caption, S("QR OTP (otpauth — escáner Android)"));
    EXPECT_EQ(payload,
              S("otpauth://totp/"
                "Mi%20banco%3A%20jos%C3%A9?secret=JBFHX9CSUMMI2IFV&issuer=Mi%20banco%3A%20jos%C3%A9"));

    // Without a description: the default label and no issuer.
    f->edtOtpDesc->clear();
    prompt.AnswerDialog(readQr(caption, payload));
    f->btnQrOtpClick();
    EXPECT_EQ(payload, S("otpauth://totp/Zandor%20Manager?secret=JBFHX9CSUMMI2IFV"));
}

TEST_F(ClaveEditOtpTest, CredentialQrNeedsAPasswordAndAPairedVault) {
    const auto cred = &TFormClaveEdit::btnQrClaveClick;
    EXPECT_EQ(said(cred), QStringList{S("El campo clave está vacío.")});
    // A password of spaces only counts as empty.
    f->edtClave->setText(S("  "));
    EXPECT_EQ(said(cred), QStringList{S("El campo clave está vacío.")});
    // A real password passes. Without pairing, the click stops at a message, before any QR window.
    f->edtClave->setText(S("s3creta"));
    EXPECT_EQ(said(cred), QStringList{S("Dispositivo no emparejado. Configure el emparejamiento primero.\n"
                                        "Configure el emparejamiento en Ajustes.")});
    EXPECT_TRUE(prompt.Dialogs.isEmpty());
}

TEST_F(ClaveEditOtpTest, CredentialQrOpensOnThePhone) {
    QString pairQr;
    // Pairing gives the vault a link secret. It goes hex-encoded to the phone-side script, so the
    // script can open the payload.
    ASSERT_TRUE(Vault.ConfigurePairing(S("123456"), 10, pairQr, err)) << s(err);
    QByteArray secret;
    QString vaultId;
    ASSERT_TRUE(Vault.GetLinkSecret(secret, vaultId, err)) << s(err);

    f->edtTitulo->setText(S("Banco | principal"));
    f->edtUsuario->setText(S(" ana "));
    f->edtClave->setText(S("p=w|ñ"));
    f->edtOtp->setText(S(" jbsw y3dp ehpk 3pxp "));
    f->edtOtpDesc->setText(S(" Mi banco "));
    QString caption, payload;
    prompt.AnswerDialog(readQr(caption, payload));
    // The click is bracketed by clock reads, so the expiry can be checked as a range. For example,
    // with before = 1000 and after = 1001, exp must be between 4600 and 4601, a lifetime of one
    // hour.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    f->btnQrClaveClick();
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    // The message is only read when the assertion fails, and then the list is non-empty, so index
    // 0 exists.
    ASSERT_TRUE(prompt.Messages.isEmpty()) << s(prompt.Messages[0].Message);
    EXPECT_EQ(caption, S("QR clave (CRED — móvil emparejado)"));
    ASSERT_TRUE(payload.startsWith(S("LIBJPOX5HIKS9:")));

    const zmtest::PhoneResult phone =
        zmtest::runPhoneSide({"cred", payload, QString::fromLatin1(secret.toHex()), vaultId});
    ASSERT_TRUE(phone.ok) << s(phone.error);
    const QString plain = QString::fromUtf8(phone.plaintext);
    // The `|` in the title and the `=` and `|` in the password appear unescaped. The user keeps
    // its surrounding spaces.
    const QString head = S("RODAZOZ1|cred|v1|mode=full|vaultId=") + vaultId +
                         S("|uuid=0|title=Banco | principal|user= ana |clave=p=w|ñ|exp=");
    ASSERT_TRUE(plain.startsWith(head)) << s(plain);
    // The text after `exp=` starts with the expiry number. Section 0 is that number, and section 1
    // onward is the rest of the line.
    const QString rest = plain.mid(head.size());
    const qint64 exp = rest.section(QLatin1Char('|'), 0, 0).toLongLong();
    EXPECT_GE(exp, before + 3600);
    EXPECT_LE(exp, after + 3600);
    // The OTP as typed, only trimmed (not normalised here).
    EXPECT_EQ(rest.section(QLatin1Char('|'), 1), S("otp=jbsw y3dp ehpk 3pxp|otpDesc=Mi banco"));
}

TEST_F(ClaveEditOtpTest, GeneratorFillsThePassword) {
    f->edtClave->setText(S("anterior"));
    // Accepted without generating: the password stays.
    prompt.AnswerDialog(int(mrOk));
    f->btnGenerateKeyClick();
    EXPECT_EQ(f->edtClave->text(), S("anterior"));

    QString generated;
    prompt.AnswerDialog([&generated](QDialog* d) {
        auto* g = qobject_cast<TFormGenClave*>(d);
        EXPECT_TRUE(g) << "expected the generator";
        if (!g) return int(mrCancel);
        // The generator's own button is clicked inside the dialog, so a real value exists. That
        // value is read out before returning OK.
        g->btnGenerateKey->click();
        generated = g->edtClaveGenerada->text();
        return int(mrOk);
    });
    f->btnGenerateKeyClick();
    EXPECT_FALSE(generated.isEmpty());
    EXPECT_EQ(f->edtClave->text(), generated);
    // The new password is copied into the field, but the field stays masked.
    EXPECT_EQ(f->edtClave->echoMode(), QLineEdit::Password);

    // Cancelled: unchanged.
    prompt.AnswerDialog(int(mrCancel));
    f->btnGenerateKeyClick();
    EXPECT_EQ(f->edtClave->text(), generated);
}

} // namespace
