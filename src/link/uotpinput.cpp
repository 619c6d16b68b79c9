/*
 * Turns the text an administrator types, pastes or scans into a cleaned Base32 secret, and for
 * otpauth URIs also into issuer, account, description and title. ParseOtpInput cleans bare text
 * with CleanBase32. For a URI it splits at the first "?", fetches "secret" and "issuer" through
 * ExtractQueryParam, decodes the label, and joins the parts with BuildDesc. ExtractQueryParam
 * percent-decodes with UrlDecodeSimple. A single static probe function, replaced through
 * SetWebcamProbe, decides HasWebcamDriver before the system camera list is asked.
 */
#include "link/uotpinput.h"

#include <QCameraDevice>
#include <QMediaDevices>

namespace {

bool startsWithNoCase(const QString& text, const char* prefix) {
    return text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

// Value 0 to 15 of one hexadecimal digit in either case, or -1 for anything else.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Names compare without regard to ASCII letter case only (no locale rules).
bool sameAsciiNoCase(QStringView a, QStringView b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= u'A' && x <= u'Z') x += 32;
        if (y >= u'A' && y <= u'Z') y += 32;
        if (x != y) return false;
    }
    return true;
}

// Clearing Secret keeps a failed parse from leaving a partial secret; returning false lets callers
// write return fail(...).
bool fail(TOtpParseInfo& info, QString& msg, const char* text) {
    info.Secret.clear();
    msg = QString::fromUtf8(text);
    return false;
}

// Built on first use and empty until SetWebcamProbe installs a function.
TWebcamProbe& webcamProbe() {
    static TWebcamProbe probe;
    return probe;
}

} // namespace

// Example: "jbsw y3dp-ehpk 3pxp==" gives "JBSWY3DPEHPK3PXP": the blank and dash are dropped and
// the two trailing "=" cut. An "=" inside the text stays.
QString CleanBase32(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        char16_t c = ch.unicode();
        if (c >= u'a' && c <= u'z') c -= 32;
        if ((c >= u'A' && c <= u'Z') || (c >= u'2' && c <= u'7') || c == u'=') out.append(QChar(c));
    }
    while (out.endsWith(QLatin1Char('=')))
        out.chop(1);
    return out;
}

bool IsPlausibleBase32Secret(const QString& text) {
    return CleanBase32(text).size() >= 8;
}

QByteArray UrlDecodeSimple(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        // Both digits must exist and be hexadecimal, so "%4" at the end or "%zz" is copied as is.
        // "%20" becomes 2*16+0 = 32, a blank.
        if (c == '%' && i + 2 < text.size() && hexDigit(text.at(i + 1)) >= 0 &&
            hexDigit(text.at(i + 2)) >= 0) {
            out.append(static_cast<char>(hexDigit(text.at(i + 1)) * 16 + hexDigit(text.at(i + 2))));
            i += 2;
        } else if (c == '+') {
            out.append(' ');
        } else {
            out.append(c);
        }
    }
    return out;
}

QString UrlDecodeSimple(const QString& text) {
    return QString::fromUtf8(UrlDecodeSimple(text.toUtf8()));
}

QString ExtractQueryParam(const QString& query, const QString& name) {
    const QList<QStringView> parts = QStringView(query).split(QLatin1Char('&'));
    for (const QStringView part : parts) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        // The name is compared as written, undecoded, and the first match wins. The value after
        // the first "=" is decoded, so "a=b=c" yields "b=c" for "a". Parts without "=" are
        // skipped.
        if (sameAsciiNoCase(part.left(eq), name)) return UrlDecodeSimple(part.mid(eq + 1).toString());
    }
    return {};
}

// Example: issuer " Mail " and account "user1" give "Mail: user1"; with either one missing, a
// non-blank label wins.
QString BuildDesc(const QString& issuer, const QString& account, const QString& label) {
    const QString i = issuer.trimmed(), a = account.trimmed(), l = label.trimmed();
    if (!i.isEmpty() && !a.isEmpty()) return i + QStringLiteral(": ") + a;
    if (!l.isEmpty()) return l;
    if (!i.isEmpty()) return i;
    return a;
}

bool ParseOtpInput(const QString& raw, TOtpParseInfo& info, QString& msg) {
    // Reset so nothing from an earlier call survives.
    info = TOtpParseInfo();
    msg.clear();
    const QString t = raw.trimmed();
    if (t.isEmpty()) return fail(info, msg, QT_TR_NOOP("El campo OTP está vacío."));

    if (!startsWithNoCase(t, "otpauth://")) {
        // A web or other address (a QR code that holds a link) is no secret, however many letters
        // its cleaning would keep.
        info.Secret = t.contains(QLatin1String("://")) ? QString() : CleanBase32(t);
        // Also rejects any text containing "://", whose secret was set empty above.
        if (info.Secret.size() < 8)
            return fail(info, msg, QT_TR_NOOP("Indique un secret Base32 o una URI otpauth://totp/…?secret=…"));
        return true;
    }

    const qsizetype pq = t.indexOf(QLatin1Char('?'));
    if (pq < 0) return fail(info, msg, QT_TR_NOOP("URI otpauth sin parámetro secret."));
    const QString query = t.mid(pq + 1);
    const QString secret = ExtractQueryParam(query, QStringLiteral("secret"));
    // Also fails for "secret=" with nothing after it.
    if (secret.isEmpty()) return fail(info, msg, QT_TR_NOOP("URI otpauth sin secret=…"));
    info.Secret = CleanBase32(secret);
    if (info.Secret.size() < 8) return fail(info, msg, QT_TR_NOOP("El secret de la URI no parece Base32 válido."));

    // The label sits between the type ("otpauth://totp/") and the query.
    qsizetype start;
    if (startsWithNoCase(t, "otpauth://totp/") || startsWithNoCase(t, "otpauth://hotp/"))
        start = 15;
    else
        start = t.indexOf(QLatin1String("://")) + 3;
    QString label = pq > start ? t.mid(start, pq - start) : QString();
    const qsizetype slash = label.indexOf(QLatin1Char('/'));
    if (slash >= 0) label = label.mid(slash + 1);
    label = UrlDecodeSimple(label);

    // The split happens after decoding, so an encoded colon also separates; "Mail:user1" gives
    // issuer "Mail" and account "user1".
    const qsizetype colon = label.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        info.Issuer = label.left(colon).trimmed();
        info.Account = label.mid(colon + 1).trimmed();
    } else {
        info.Account = label.trimmed();
    }
    const QString issuerParam = ExtractQueryParam(query, QStringLiteral("issuer"));
    // A non-blank issuer parameter overrides the issuer taken from the label.
    if (!issuerParam.trimmed().isEmpty()) info.Issuer = issuerParam.trimmed();

    // The whole decoded label goes to BuildDesc, which uses it only when issuer or account is
    // missing.
    info.Desc = BuildDesc(info.Issuer, info.Account, label);
    if (!info.Issuer.isEmpty())
        info.SuggestedTitle = info.Issuer;
    else if (!info.Account.isEmpty())
        info.SuggestedTitle = info.Account;
    else
        info.SuggestedTitle = info.Desc;
    return true;
}

void SetWebcamProbe(TWebcamProbe probe) {
    webcamProbe() = std::move(probe);
}

bool HasWebcamDriver() {
    // An installed probe decides alone; an empty function converts to false, so the system camera
    // list is asked.
    if (webcamProbe()) return webcamProbe()();
    return !QMediaDevices::videoInputs().isEmpty();
}
