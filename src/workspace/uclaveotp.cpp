/*
 * Builds the two QR texts of the key-entry editor and maps a scanned or pasted OTP input onto its
 * fields. UrlEncodeQr percent-encodes each part of the otpauth URI that BuildOtpAuthUri assembles.
 * BuildCredQrPlain lays out the credential line, and BuildCredQrPayload hands it to EncryptCredQr
 * and then wipes it. ApplyOtpToFields runs ParseOtpInput and fills the fields only after a
 * successful parse; the TOtpParseInfo it returns then feeds OtpImportedMessage.
 */
#include "workspace/uclaveotp.h"

#include "base/ovlang.h"
#include "vault/ucrypto_payload.h"

namespace {
// The test runs on the unsigned byte, so UTF-8 lead and continuation bytes (0x80 and above) are
// always percent-encoded.
bool passesUnencoded(unsigned char b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
           b == '.' || b == '_' || b == '~';
}
} // namespace

QString UrlEncodeQr(const QString& text) {
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    // In the worst case each byte becomes three characters, so this one reservation covers the
    // whole output.
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (passesUnencoded(b)) {
            out.append(c);
        } else {
            out.append('%');
            // The high nibble comes first: a space (0x20) gives "%20", and "é" (UTF-8 C3 A9) gives
            // "%C3%A9".
            out.append(hex[b >> 4]);
            out.append(hex[b & 0x0F]);
        }
    }
    // The output holds only ASCII characters, so the Latin-1 conversion loses nothing.
    return QString::fromLatin1(out);
}

QString BuildOtpAuthUri(const QString& ALabel, const QString& ASecret, const QString& AIssuer) {
    // Only spaces are removed; for example " jbsw y3dp " becomes "JBSWY3DP".
    const QString secret = ASecret.trimmed().remove(QLatin1Char(' ')).toUpper();
    QString label = ALabel.trimmed();
    if (label.isEmpty()) label = QStringLiteral("Zandor Manager");
    const QString issuer = AIssuer.trimmed();
    // The label is encoded as a whole, so a ":" inside it is sent as "%3A".
    QString uri = QStringLiteral("otpauth://totp/") + UrlEncodeQr(label) + QStringLiteral("?secret=") +
                  UrlEncodeQr(secret);
    // The QR OTP button passes the same trimmed description as both label and issuer.
    if (!issuer.isEmpty()) uri += QStringLiteral("&issuer=") + UrlEncodeQr(issuer);
    return uri;
}

QString BuildCredQrPlain(const TCredQrFields& f) {
    QString s = QStringLiteral("RODAZOZ1|cred|v1|mode=full|vaultId=") + f.VaultId;
    s += QStringLiteral("|uuid=") + QString::number(f.Id);
    s += QStringLiteral("|title=") + f.Titulo;
    s += QStringLiteral("|user=") + f.Usuario;
    s += QStringLiteral("|clave=") + f.Clave;
    // ExpUnix is written as the caller set it; nothing here computes the expiry.
    s += QStringLiteral("|exp=") + QString::number(f.ExpUnix);
    const QString otp = f.Otp.trimmed();
    // Only the two OTP values are trimmed; the title, user and password are written exactly as
    // typed.
    if (!otp.isEmpty()) s += QStringLiteral("|otp=") + otp;
    const QString otpDesc = f.OtpDesc.trimmed();
    if (!otpDesc.isEmpty()) s += QStringLiteral("|otpDesc=") + otpDesc;
    return s;
}

bool BuildCredQrPayload(const TCredQrFields& f, const QByteArray& linkSecret, QString& payload,
                        QString& err) {
    payload.clear();
    err.clear();
    QString plain = BuildCredQrPlain(f);
    const bool ok = EncryptCredQr(plain, linkSecret, f.VaultId, payload);
    // The plaintext holds the password and the TOTP secret.
    plain.fill(QChar(u'\0'));
    if (!ok) {
        // The payload is cleared on failure, so the caller never receives partial output.
        payload.clear();
        err = QStringLiteral("No se pudo cifrar el QR CRED.");
    }
    return ok;
}

bool ApplyOtpToFields(const QString& raw, TOtpEditFields& fields, TOtpParseInfo& info, QString& msg) {
    // Resetting first means a blank or unparsable input returns a default info.
    info = TOtpParseInfo();
    msg.clear();
    // This return leaves msg empty, so ApplyOtpFromRaw shows nothing for a blank field.
    if (raw.trimmed().isEmpty()) return false;
    if (!ParseOtpInput(raw, info, msg)) return false;
    fields.Otp = info.Secret;
    if (!info.Desc.isEmpty()) fields.OtpDesc = info.Desc;
    if (fields.Titulo.trimmed().isEmpty() && !info.SuggestedTitle.isEmpty())
        fields.Titulo = info.SuggestedTitle;
    // An account equal to the suggested title is not copied, so the same text does not fill both
    // title and user.
    if (fields.Usuario.trimmed().isEmpty() && !info.Account.isEmpty() && info.Account != info.SuggestedTitle)
        fields.Usuario = info.Account;
    return true;
}

QString OtpImportedMessage(const TOtpParseInfo& info) {
    if (!info.Desc.isEmpty())
        return TranslateTR(QStringLiteral("OTP importado.")) + QLatin1Char('\n') +
               TranslateTR(QStringLiteral("Secret Base32 guardado.")) + QLatin1Char('\n') +
               FormatTR(QStringLiteral("Descripción: %s"), info.Desc);
    // For example, a 32-character secret without a description gives "OTP Base32 guardado (32
    // caracteres).".
    return FormatTR(QStringLiteral("OTP Base32 guardado (%d caracteres)."), int(info.Secret.size()));
}
