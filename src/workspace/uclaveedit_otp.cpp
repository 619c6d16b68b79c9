// The key-entry editor's TOTP tools and password generator: the TOTP secret read from a picture or
// the camera, the live code, the TOTP and credential QR codes (drawn locally), and the generator
// dialog. The rules (URI, credential plaintext, how an input fills the fields) live in uclaveotp.h;
// here they meet the editor's controls. Nothing is stored: the record changes only on Aceptar.
#include "workspace/uclaveedit.h"

#include "forms/ufiledialogpath_dialog.h"
#include "forms/uprompt.h"
#include "link/fformotpcamera.h"
#include "link/fformotpshow.h"
#include "link/uotpinput.h"
#include "link/uqrdecode.h"
#include "link/uqrdialog.h"
#include "vault/udatabase.h"
#include "workspace/uclaveotp.h"
#include "workspace/ugenclave.h"

#include <QDateTime>
#include <QLineEdit>

bool TFormClaveEdit::ApplyOtpFromRaw(const QString& Raw, bool SilentOk) {
    TOtpEditFields f{edtOtp->text(), edtOtpDesc->text(), edtTitulo->text(), edtUsuario->text()};
    TOtpParseInfo info;
    QString msg;
    if (!ApplyOtpToFields(Raw, f, info, msg)) {
        if (!SilentOk && !msg.isEmpty()) ShowMessageTR(msg);
        return false;
    }
    // The edits keep their echo mode: the secret stays masked unless it was revealed.
    edtOtp->setText(f.Otp);
    if (edtOtpDesc->text() != f.OtpDesc) edtOtpDesc->setText(f.OtpDesc);
    if (edtTitulo->text() != f.Titulo) edtTitulo->setText(f.Titulo);
    if (edtUsuario->text() != f.Usuario) edtUsuario->setText(f.Usuario);
    if (!SilentOk) ShowMessageTR(OtpImportedMessage(info));
    return true;
}

void TFormClaveEdit::btnOtpFromImageClick() {
    TOvFileDialog dlg;
    dlg.Kind = TOvFileDialogKind::fdOpen;
    dlg.Title = TranslateTR(QStringLiteral("Imagen con QR OTP"));
    dlg.Filter = TranslateTR(QStringLiteral("Imágenes|*.png;*.jpg;*.jpeg;*.bmp;*.gif|Todos|*.*"));
    if (!ExecuteFileDialog(&dlg, this) || dlg.FileName.isEmpty()) return;
    QString text, msg;
    if (!DecodeQrFromFile(dlg.FileName, text, msg)) {
        ShowMessageTR(msg);
        return;
    }
    if (!ApplyOtpFromRaw(text, false))
        ShowMessageTR(TranslateTR(QStringLiteral("QR leído pero no contiene OTP válido:")) +
                      QLatin1Char('\n') + text);
}

void TFormClaveEdit::btnOtpCameraClick() {
    if (!HasWebcamDriver()) {
        ShowMessageTR(QStringLiteral("No hay cámara disponible."));
        return;
    }
    QString raw;
    if (CaptureOtpFromCamera(raw)) ApplyOtpFromRaw(raw, false);
}

void TFormClaveEdit::btnShowTotpClick() {
    if (edtOtp->text().trimmed().isEmpty()) {
        ShowMessageTR(QStringLiteral("Indique un secret OTP (Base32) o importe un otpauth."));
        return;
    }
    TOtpParseInfo info;
    QString msg;
    if (!ParseOtpInput(edtOtp->text(), info, msg)) {
        ShowMessageTR(msg);
        return;
    }
    edtOtp->setText(info.Secret);
    if (edtOtpDesc->text().trimmed().isEmpty()) edtOtpDesc->setText(info.Desc);
    ShowTotpCodeDialog(edtOtpDesc->text(), info.Secret);
}

void TFormClaveEdit::btnQrOtpClick() {
    if (!ApplyOtpFromRaw(edtOtp->text(), true)) {
        ShowMessageTR(edtOtp->text().trimmed().isEmpty()
                          ? QStringLiteral("El campo OTP está vacío.")
                          : QStringLiteral("Corrija el OTP (Base32 o otpauth) antes de mostrar el QR."));
        return;
    }
    const QString desc = edtOtpDesc->text().trimmed();
    ShowQrDialog(QStringLiteral("QR OTP (otpauth — escáner Android)"),
                 BuildOtpAuthUri(desc, edtOtp->text().trimmed(), desc));
}

void TFormClaveEdit::btnQrClaveClick() {
    QString payload, err;
    if (!FData.CredQrPayload(Fields(), payload, err)) {
        ShowMessageTR(err);
        return;
    }
    ShowQrDialog(QStringLiteral("QR clave (CRED — móvil emparejado)"), payload);
}

bool TFormClaveEdit::RunGenClaveDialog(QString& clave) {
    return ShowGenClaveDialog(clave);
}
