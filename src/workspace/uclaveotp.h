#pragma once
// The key-entry editor's one-time-password and credential QR rules, without widgets:
// - the "otpauth://" URI of a TOTP secret as the phone's authenticator apps scan it, with its
//   byte-wise percent encoding;
// - the plaintext of the credential payload for the paired phone: one line of fields in a fixed
//   order, values inserted as typed (no escaping), expiring one hour after it was made; it is
//   encrypted under the pairing link secret and wiped at once;
// - normalising a pasted or scanned OTP input into the editor's TOTP fields (secret, description,
//   and an empty title and user filled from the URI).
// Nothing here touches the vault beyond reading the link secret the caller hands in.
#include "link/uotpinput.h"

#include <QByteArray>
#include <QString>

// The bytes A-Z, a-z, 0-9, "-", ".", "_" and "~" of the UTF-8 text pass; every other byte becomes
// "%" and two upper-case hexadecimal digits.
QString UrlEncodeQr(const QString& text);

// "otpauth://totp/<label>?secret=<secret>[&issuer=<issuer>]": the secret trimmed, without blanks and
// upper-cased; the label trimmed, or "Zandor Manager"; the issuer trimmed and left out when empty.
QString BuildOtpAuthUri(const QString& ALabel, const QString& ASecret, const QString& AIssuer);

inline constexpr qint64 C_CRED_QR_VALIDITY_SEC = 3600;

// What the credential payload carries, as the editor shows it (texts as typed).
struct TCredQrFields {
    QString VaultId;
    qint64 Id = 0; // 0 for an entry not saved yet
    QString Titulo;
    QString Usuario;
    QString Clave;
    QString Otp;     // trimmed when written; left out when blank
    QString OtpDesc; // trimmed when written; left out when blank
    qint64 ExpUnix = 0;
};

// "RODAZOZ1|cred|v1|mode=full|vaultId=…|uuid=…|title=…|user=…|clave=…|exp=…[|otp=…][|otpDesc=…]".
QString BuildCredQrPlain(const TCredQrFields& f);

// The encrypted credential payload; the plaintext is wiped before returning. False with
// "No se pudo cifrar el QR CRED." when the encryption fails.
bool BuildCredQrPayload(const TCredQrFields& f, const QByteArray& linkSecret, QString& payload, QString& err);

// The editor's TOTP-related texts.
struct TOtpEditFields {
    QString Otp;
    QString OtpDesc;
    QString Titulo;
    QString Usuario;
};

// Normalises an OTP input into the fields: the clean secret; the parsed description replaces the
// description when there is one; an empty title takes the suggested title; an empty user takes the
// account when it differs from the suggested title. False with the parser's (Spanish) message and
// the fields untouched; false without message for a blank input.
bool ApplyOtpToFields(const QString& raw, TOtpEditFields& fields, TOtpParseInfo& info, QString& msg);

// The confirmation after an import, translated: with a description "OTP importado." / "Secret
// Base32 guardado." / "Descripción: …" on three lines, otherwise "OTP Base32 guardado (%d
// caracteres).".
QString OtpImportedMessage(const TOtpParseInfo& info);
