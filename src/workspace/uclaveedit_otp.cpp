// The key-entry editor's TOTP tools and password generator: reading a TOTP secret from a picture
// or the camera, the live code, the TOTP and credential QR codes, and the generator dialog. They
// come with the QR scanner, the QR window and the generator window; until then their buttons stay
// disabled (OtpToolsReady, GeneratorReady) and the handlers do nothing. The TOTP secret itself is
// typed, checked and stored by the editor (ParseOtpInput on Aceptar).
#include "workspace/uclaveedit.h"

bool TFormClaveEdit::OtpToolsReady() {
    return false;
}

bool TFormClaveEdit::GeneratorReady() {
    return false;
}

void TFormClaveEdit::btnOtpFromImageClick() {}

void TFormClaveEdit::btnOtpCameraClick() {}

void TFormClaveEdit::btnShowTotpClick() {}

void TFormClaveEdit::btnQrOtpClick() {}

void TFormClaveEdit::btnQrClaveClick() {}

bool TFormClaveEdit::RunGenClaveDialog(QString& clave) {
    clave.clear();
    return false;
}
