// Records, conversions, dongle address rules and key-entry validators of the vault.
#include "vault/udatabase_records.h"

#include "base/ovlang.h"
#include "base/uconfig.h"
#include "vault/usqlite.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// Only the ASCII letters a to z change; every other character, accented ones included, is kept, so
// the result does not depend on locale.
QString asciiUpper(const QString& s) {
    QString r = s;
    for (QChar& c : r)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 32);
    return r;
}

QString asciiLower(const QString& s) {
    QString r = s;
    for (QChar& c : r)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + 32);
    return r;
}

bool isBlank(const QString& s) {
    return s.trimmed().isEmpty();
}

} // namespace

// ---- Constructors and list routines --------------------------------------------------------------

TClaveRec NewClaveRec() {
    return TClaveRec{};
}

// Only EnviarEnter takes a default, the value LoadDefaultEnviarEnter returns; NewClaveRec itself
// gives value-initialized fields.
void ApplyNewClaveDefaults(TClaveRec& rec) {
    rec.EnviarEnter = LoadDefaultEnviarEnter();
}

TGrupoRec NewGrupoRec() {
    return TGrupoRec{};
}
TAdjuntoRec NewAdjuntoRec() {
    return TAdjuntoRec{};
}
TScriptRec NewScriptRec() {
    return TScriptRec{};
}

// A new sequence starts with the steps text "[]" and the current time; SecuenciaPasosJsonOk
// rejects "[]", so it passes validation only once a step is added.
TSecuenciaRec NewSecuenciaRec() {
    TSecuenciaRec r;
    r.PasosJson = QStringLiteral("[]");
    r.CreatedAt = NowUnixMs();
    return r;
}

// Lowercase and without braces, in the form xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx.
QString NewStandardUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// Both parts are trimmed: an entry uuid " abc " and a file "a.txt" give "KP:abc|a.txt".
QString KeePassAdjuntoUuid(const QString& entryUuid, const QString& fileName) {
    return QStringLiteral("KP:") + entryUuid.trimmed() + QLatin1Char('|') + fileName.trimmed();
}

// Each attachment's Datos is cleared before the list itself.
void ClearAdjuntos(TAdjuntoArray& list) {
    for (auto& a : list)
        a.Datos.clear();
    list.clear();
}
void ClearScripts(TScriptArray& list) {
    list.clear();
}
void ClearSecuencias(TSecuenciaArray& list) {
    list.clear();
}

// Value types already copy independently; the routines stay for the callers that name them.
void CopyAdjuntos(const TAdjuntoArray& src, TAdjuntoArray& dst) {
    // Copying into a local and swapping leaves dst as it was if the copy throws, and also works
    // when src and dst are the same list.
    TAdjuntoArray copy = src;
    dst.swap(copy);
}
void CopyScripts(const TScriptArray& src, TScriptArray& dst) {
    TScriptArray copy = src;
    dst.swap(copy);
}
void CopySecuencias(const TSecuenciaArray& src, TSecuenciaArray& dst) {
    TSecuenciaArray copy = src;
    dst.swap(copy);
}

namespace {
// Same length and, item by item, equal by the given comparison.
template <typename Array, typename Eq> bool sameItems(const Array& a, const Array& b, Eq eq) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), eq);
}
} // namespace

// Ids and creation times are not compared.
bool SameAdjuntos(const TAdjuntoArray& a, const TAdjuntoArray& b) {
    return sameItems(a, b, [](const TAdjuntoRec& x, const TAdjuntoRec& y) {
        return x.Nombre == y.Nombre && x.KeepassUuid == y.KeepassUuid && x.Notas == y.Notas &&
               x.Orden == y.Orden && x.Datos == y.Datos;
    });
}

// Only the five fields listed are compared, item by item in list order.
bool SameScripts(const TScriptArray& a, const TScriptArray& b) {
    return sameItems(a, b, [](const TScriptRec& x, const TScriptRec& y) {
        return x.Descripcion == y.Descripcion && x.Notas == y.Notas && x.Script == y.Script &&
               x.PasoAPaso == y.PasoAPaso && x.Orden == y.Orden;
    });
}

bool SameSecuencias(const TSecuenciaArray& a, const TSecuenciaArray& b) {
    return sameItems(a, b, [](const TSecuenciaRec& x, const TSecuenciaRec& y) {
        return x.Descripcion == y.Descripcion && x.Notas == y.Notas && x.PasosJson == y.PasosJson &&
               x.Orden == y.Orden;
    });
}

// The first attachment of the list is mirrored into the single Adjunto and AdjuntoNombre fields;
// an empty list clears both.
void SyncLegacyAdjuntoFromList(TClaveRec& rec) {
    if (rec.Adjuntos.empty()) {
        rec.Adjunto.clear();
        rec.AdjuntoNombre.clear();
        return;
    }
    rec.Adjunto = rec.Adjuntos.front().Datos;
    rec.AdjuntoNombre = rec.Adjuntos.front().Nombre;
}

// Same rule for scripts: the first entry supplies Script and ScriptPasoAPaso, and an empty list
// clears them.
void SyncLegacyScriptFromList(TClaveRec& rec) {
    if (rec.Scripts.empty()) {
        rec.Script.clear();
        rec.ScriptPasoAPaso = false;
        return;
    }
    rec.Script = rec.Scripts.front().Script;
    rec.ScriptPasoAPaso = rec.Scripts.front().PasoAPaso;
}

void FreeClaveList(TClaveList* list) {
    if (list) list->clear();
}
void FreeGrupoList(TGrupoList* list) {
    if (list) list->clear();
}
void FreeHistorialList(THistorialList* list) {
    if (list) list->clear();
}

// ---- Time and number conversions -----------------------------------------------------------------

qint64 NowUnixMs() {
    // Built from whole seconds, so the millisecond part is always 000.
    return QDateTime::currentSecsSinceEpoch() * 1000;
}

// Below 1 is no date, from C_MS_THRESHOLD up the value is milliseconds, and from C_SECS_2000 up to
// that threshold it is seconds; anything lower is also no date. Every valid result is in UTC.
QDateTime UnixMsToDateTime(qint64 value) {
    if (value < 1) return {};
    if (value >= C_MS_THRESHOLD) return QDateTime::fromMSecsSinceEpoch(value, QTimeZone::utc());
    if (value < C_SECS_2000) return {};
    return QDateTime::fromSecsSinceEpoch(value, QTimeZone::utc());
}

// Zero or negative means no expiry and is never expired; otherwise the UTC date is compared with
// today's local date, so an expiry falling today is not yet expired.
bool IsFechaCaducada(qint64 expiry) {
    if (expiry <= 0) return false;
    const QDateTime dt = UnixMsToDateTime(expiry);
    // A positive value too small for a real date reads as the zero date, which lies in the past.
    if (!dt.isValid()) return true;
    return dt.date() < QDate::currentDate();
}

// The reverse of TimestampDbToMs: a millisecond value is stored as whole seconds, dropping the
// remainder, while a smaller positive value is stored unchanged.
qint64 TimestampMsToDb(qint64 ms) {
    if (ms < 1) return 0;
    if (ms < C_MS_THRESHOLD) return ms;
    return ms / 1000;
}

// Stored milliseconds pass through, stored seconds from C_SECS_2000 up are scaled by 1000, and
// anything else, small positive values included, reads as 0.
qint64 TimestampDbToMs(qint64 stored) {
    if (stored <= 0) return 0;
    if (stored >= C_MS_THRESHOLD) return stored;
    if (stored >= C_SECS_2000) return stored * 1000;
    return 0;
}

// An impossible date such as day 31 of month 2 gives 0, the no-date value.
qint64 UtcDayToUnixMs(int year, int month, int day) {
    const QDate d(year, month, day);
    if (!d.isValid()) return 0;
    return QDateTime(d, QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
}

// Stored as a YYYYMMDD number of the UTC day: 31/12/2030 becomes 2030*10000 + 12*100 + 31 =
// 20301231. Dates up to 1970-01-02 store 0.
qint64 CaducidadMsToDb(qint64 expiry) {
    if (expiry <= 0) return 0;
    const QDateTime dt = UnixMsToDateTime(expiry);
    if (!dt.isValid()) return 0;
    const QDate d = dt.date();
    if (d <= QDate(1970, 1, 2)) return 0;
    return qint64(d.year()) * 10000 + d.month() * 100 + d.day();
}

// Three stored forms are read in order: milliseconds, seconds within C_SECS_2000..C_SECS_2100, and
// YYYYMMDD from 19000101. For 20301231 the year is 2030, (20301231/100)%100 gives month 12 and the
// day is 31, returned as midnight UTC; an invalid day gives 0.
qint64 CaducidadDbToMs(qint64 stored) {
    if (stored <= 0) return 0;
    if (stored >= C_MS_THRESHOLD) return stored;
    if (stored >= C_SECS_2000 && stored <= C_SECS_2100) return stored * 1000;
    if (stored >= 19000101) {
        const qint64 y = stored / 10000;
        if (y > 9999) return 0;
        return UtcDayToUnixMs(int(y), int((stored / 100) % 100), int(stored % 100));
    }
    return 0;
}

// Day only, in UTC, as dd/MM/yyyy; no expiry or an unreadable value gives an empty text.
QString FormatFechaCaducidad(qint64 expiry) {
    if (expiry <= 0) return {};
    const QDateTime dt = UnixMsToDateTime(expiry);
    if (!dt.isValid()) return {};
    return dt.date().toString(QStringLiteral("dd/MM/yyyy"));
}

namespace {

// A Spanish source text like the others: stored as it is (history JSON), translated where it is shown.
QString sinFecha() {
    return QStringLiteral(OV_TR("(sin fecha)"));
}

} // namespace

// Seconds below the millisecond threshold are scaled up, and the text is in local time as
// dd/MM/yyyy HH:mm:ss.
QString FormatFechaHoraMs(qint64 value) {
    if (value <= 0) return sinFecha();
    qint64 ms = value;
    if (value < C_MS_THRESHOLD) {
        if (value < C_SECS_2000) return sinFecha();
        ms = value * 1000;
    }
    // Every history snapshot of one change (and of a whole import) formats the same instant: the last
    // text is kept, for that instant and that time zone.
    thread_local qint64 lastMs = -1;
    thread_local std::string lastZone;
    thread_local QString lastText;
    // The zone key is the TZ environment variable, so a change of TZ between calls formats anew
    // instead of reusing lastText.
    const char* zone = std::getenv("TZ");
    if (ms == lastMs && lastZone == (zone ? zone : "")) return lastText;
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    // An invalid date returns the placeholder without touching the cache.
    if (!dt.isValid()) return sinFecha();
    lastText = dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    lastMs = ms;
    lastZone = zone ? zone : "";
    return lastText;
}

// Only digits are kept, so separators do not matter: "31/12/2030" and "31-12-2030" both give
// 31122030, read as day 31, month 12, year 2030, at midnight UTC. No digits means no expiry and
// success; any other digit count than eight, or an impossible date, gives the error.
bool ParseFechaCaducidad(const QString& text, qint64& expiry, QString& err) {
    expiry = 0;
    err.clear();
    QString digits;
    for (QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
    if (digits.isEmpty()) return true;
    if (digits.size() == 8) {
        const int day = digits.mid(0, 2).toInt();
        const int month = digits.mid(2, 2).toInt();
        const int year = digits.mid(4, 4).toInt();
        if (QDate(year, month, day).isValid()) {
            expiry = UtcDayToUnixMs(year, month, day);
            return true;
        }
    }
    err = QStringLiteral("Fecha de caducidad no válida (DD/MM/YYYY).");
    return false;
}

// The first pass accepts only digits, '+', '.', 'E', 'e' and a '-' at the start or right after an
// exponent mark, and at least one digit is required.
bool TryParseInt64Flexible(const QString& text, qint64& value) {
    value = 0;
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    bool anyDigit = false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            anyDigit = true;
        } else if (c == QLatin1Char('+') || c == QLatin1Char('.') || c == QLatin1Char('E') ||
                   c == QLatin1Char('e')) {
        } else if (c == QLatin1Char('-') &&
                   (i == 0 || t[i - 1] == QLatin1Char('E') || t[i - 1] == QLatin1Char('e'))) {
        } else {
            return false;
        }
    }
    if (!anyDigit) return false;
    bool ok = false;
    // A plain integer is taken as it stands; otherwise the text is read as a double, so "1.5e3"
    // gives 1500.
    const qlonglong iv = t.toLongLong(&ok, 10);
    if (ok) {
        value = iv;
        return true;
    }
    const double d = t.toDouble(&ok);
    if (!ok || !std::isfinite(d)) return false;
    const double r = std::nearbyint(d); // default rounding mode: halves to even
    // 9223372036854775808.0 is 2^63, so only rounded values that fit in qint64 are converted.
    if (r >= 9223372036854775808.0 || r < -9223372036854775808.0) return false;
    value = qint64(r);
    return true;
}

// The backslash is escaped first so that the backslashes added for % and _ are not doubled: "a_b%"
// becomes "a\_b\%".
QString EscapeSqlLike(const QString& text) {
    QString r = text;
    r.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    r.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    r.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return r;
}

// ---- Field readers and parameter binders ----------------------------------------------------------

namespace {
// Same rounding and range rule as the double path of TryParseInt64Flexible: a non-finite or
// out-of-range value gives false and leaves out untouched.
bool roundToInt64(double d, qint64& out) {
    if (!std::isfinite(d)) return false;
    const double r = std::nearbyint(d);
    if (r >= 9223372036854775808.0 || r < -9223372036854775808.0) return false;
    out = qint64(r);
    return true;
}
} // namespace

// Tries in order the text through TryParseInt64Flexible, then for a stored real only its rounded
// double, otherwise the integer form and then any double; missing, NULL or unreadable gives 0.
qint64 ReadInt64Field(const TSqlField& field) {
    if (!field.exists() || field.isNull()) return 0;
    qint64 v = 0;
    if (TryParseInt64Flexible(field.asText().trimmed(), v)) return v;
    double d = 0;
    if (field.type() == TSqlType::Float) return field.tryDouble(d) && roundToInt64(d, v) ? v : 0;
    if (field.tryInt64(v)) return v;
    if (field.tryDouble(d) && roundToInt64(d, v)) return v;
    return 0;
}

// Unlike ReadInt64Field the text form comes last: a real is rounded, a nonzero integer is taken,
// and a zero integer still goes on to the double and text readings before the final 0.
qint64 ReadInt64FieldRaw(const TSqlField& field) {
    if (!field.exists() || field.isNull()) return 0;
    qint64 v = 0;
    double d = 0;
    // A stored real is rounded, never truncated.
    if (field.type() == TSqlType::Float) return field.tryDouble(d) && roundToInt64(d, v) ? v : 0;
    if (field.tryInt64(v) && v != 0) return v;
    if (field.tryDouble(d) && roundToInt64(d, v)) return v;
    bool ok = false;
    v = field.asText().trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

qint64 ReadTimestampField(const TSqlField& field) {
    return TimestampDbToMs(ReadInt64FieldRaw(field));
}
qint64 ReadCaducidadField(const TSqlField& field) {
    return CaducidadDbToMs(ReadInt64FieldRaw(field));
}

void BindIdParam(TSqlQuery& q, const QString& name, qint64 value) {
    q.bindInt64(name, value);
}

void BindTimestampParam(TSqlQuery& q, const QString& name, qint64 ms) {
    q.bindInt64(name, TimestampMsToDb(ms));
}

// The two expiry binders differ only for a positive expiry too early to be a date: the first stores
// 0, the second (the one the key-entry writers use) NULL. Both read back as no expiry.
void BindCaducidadParam(TSqlQuery& q, const QString& name, qint64 expiry) {
    if (expiry > 0)
        q.bindInt64(name, CaducidadMsToDb(expiry));
    else
        q.bindNull(name);
}

void SetFechaCaducidadParam(TSqlQuery& q, const QString& name, qint64 expiry) {
    const qint64 stored = CaducidadMsToDb(expiry);
    if (stored > 0)
        q.bindInt64(name, stored);
    else
        q.bindNull(name);
}

// An empty array is stored as NULL, which ReadGrupoFromQuery reads back as an empty icon.
void SetBlobParam(TSqlQuery& q, const QString& name, const QByteArray& bytes) {
    if (bytes.isEmpty())
        q.bindNull(name);
    else
        q.bindBlob(name, bytes);
}

// ---- Dongle addresses and whitelist ---------------------------------------------------------------

QString NormalizeBtMac(const QString& text) {
    // Uppercases, keeps only hex digits and, when exactly twelve remain, inserts colons:
    // "aa-bb-cc-dd-ee-ff" becomes "AA:BB:CC:DD:EE:FF". Any other count returns the bare hex
    // digits, which callers test for length.
    const QString up = asciiUpper(text.trimmed());
    QString hex;
    for (QChar c : up)
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
            (c >= QLatin1Char('A') && c <= QLatin1Char('F')))
            hex.append(c);
    if (hex.size() != 12) return hex;
    QString r;
    for (int i = 0; i < 12; i += 2) {
        if (i) r.append(QLatin1Char(':'));
        r.append(hex.mid(i, 2));
    }
    return r;
}

// A blank address counts as valid; any other must reduce to twelve hex digits.
bool IsValidBtMac(const QString& text) {
    if (isBlank(text)) return true;
    return NormalizeBtMac(text).remove(QLatin1Char(':')).size() == 12;
}

bool IsMacListSeparator(QChar c) {
    return c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') ||
           c == QLatin1Char(' ') || c == QLatin1Char(',') || c == QLatin1Char(';');
}

namespace {
// Splits on IsMacListSeparator, normalizes each piece and keeps only those that reduce to twelve
// hex digits, in input order with duplicates kept: "aa:bb:cc:dd:ee:ff, junk" gives one entry.
QStringList validWhitelistEntries(const QString& whitelist) {
    QStringList out;
    QString piece;
    auto flush = [&]() {
        if (!isBlank(piece)) {
            const QString n = NormalizeBtMac(piece);
            if (QString(n).remove(QLatin1Char(':')).size() == 12) out.append(n);
        }
        piece.clear();
    };
    for (QChar c : whitelist) {
        if (IsMacListSeparator(c))
            flush();
        else
            piece.append(c);
    }
    // The final flush takes the last piece, which has no separator after it.
    flush();
    return out;
}
} // namespace

// Each valid entry goes on its own line, joined with CR LF; invalid pieces are dropped.
QString MacListCsvToLines(const QString& whitelist) {
    return validWhitelistEntries(whitelist).join(QStringLiteral("\r\n"));
}

// No escaping is needed, since normalized entries hold only hex digits and colons.
QString MacListCsvToJsonArray(const QString& whitelist) {
    const QStringList macs = validWhitelistEntries(whitelist);
    QString r = QStringLiteral("[");
    for (qsizetype i = 0; i < macs.size(); ++i) {
        if (i) r.append(QLatin1Char(','));
        r.append(QLatin1Char('"') + macs[i] + QLatin1Char('"'));
    }
    r.append(QLatin1Char(']'));
    return r;
}

bool MacIsInWhitelist(const QString& address, const QString& whitelist) {
    if (isBlank(address) || !IsValidBtMac(address)) return false;
    const QString n = NormalizeBtMac(address);
    const QStringList macs = validWhitelistEntries(whitelist);
    for (const QString& m : macs)
        if (m.compare(n, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// A blank address passes, and so does any valid one when the whitelist has no valid entry; only
// then is membership required.
bool ValidateClaveMacAgainstWhitelist(const QString& address, const QString& whitelist, QString& err) {
    err.clear();
    if (isBlank(address)) return true;
    if (!IsValidBtMac(address)) {
        err = QStringLiteral("MAC Bluetooth no válida (use AA:BB:CC:DD:EE:FF).");
        return false;
    }
    if (validWhitelistEntries(whitelist).isEmpty()) return true;
    if (MacIsInWhitelist(address, whitelist)) return true;
    err = FormatTR(
        QStringLiteral("El dongle preferente de la clave (%s) no está en la lista blanca de MACs "
                       "autorizadas del dispositivo.\r\nAñádalo a la lista o elija una MAC autorizada."),
        NormalizeBtMac(address));
    return false;
}

// ---- Key-entry validators --------------------------------------------------------------------------

namespace {
// Size is checked first, then that data and name come together: data without a name, or a name
// without data, is refused.
bool checkAdjunto(const QByteArray& datos, const QString& nombre, QString& err) {
    if (datos.size() > C_CLAVE_ADJUNTO_MAX) {
        err = FormatTR(QStringLiteral("El fichero adjunto no puede superar %d KB."),
                       C_CLAVE_ADJUNTO_MAX / 1024);
        return false;
    }
    if (datos.isEmpty() && !isBlank(nombre)) {
        err = QStringLiteral("Indique un fichero adjunto o borre el nombre registrado.");
        return false;
    }
    if (!datos.isEmpty() && isBlank(nombre)) {
        err = QStringLiteral("Falta el nombre del fichero adjunto.");
        return false;
    }
    return true;
}
} // namespace

// The legacy pair is refreshed from the list first, so it repeats the first attachment; then every
// list item and the pair are checked.
bool ValidateClaveAdjunto(TClaveRec& rec, QString& err) {
    err.clear();
    SyncLegacyAdjuntoFromList(rec);
    for (const auto& a : rec.Adjuntos)
        if (!checkAdjunto(a.Datos, a.Nombre, err)) return false;
    return checkAdjunto(rec.Adjunto, rec.AdjuntoNombre, err);
}

// Each script needs a description, non-blank content and a Utf8Len of at most C_CLAVE_TEXTO_MAX;
// the legacy Script, refreshed from the first entry, is checked last.
bool ValidateClaveScripts(TClaveRec& rec, QString& err) {
    err.clear();
    SyncLegacyScriptFromList(rec);
    const auto tooLong = [] {
        return FormatTR(QStringLiteral("El script no puede superar %d caracteres."), C_CLAVE_TEXTO_MAX);
    };
    for (const auto& s : rec.Scripts) {
        if (isBlank(s.Descripcion)) {
            err = QStringLiteral("Indique una descripción para el script.");
            return false;
        }
        if (isBlank(s.Script)) {
            err = QStringLiteral("Indique el contenido del script.");
            return false;
        }
        if (Utf8Len(s.Script) > C_CLAVE_TEXTO_MAX) {
            err = tooLong();
            return false;
        }
    }
    if (Utf8Len(rec.Script) > C_CLAVE_TEXTO_MAX) {
        err = tooLong();
        return false;
    }
    return true;
}

bool ValidateClaveSecuencias(const TClaveRec& rec, QString& err) {
    err.clear();
    for (const auto& s : rec.Secuencias) {
        if (isBlank(s.Descripcion)) {
            err = QStringLiteral("Indique una descripción para la secuencia.");
            return false;
        }
        const QString pasos = s.PasosJson.trimmed();
        if (Utf8Len(pasos) > C_SECUENCIA_PASOS_MAX) {
            err = FormatTR(QStringLiteral("Los pasos de la secuencia no pueden superar %d caracteres."),
                           C_SECUENCIA_PASOS_MAX);
            return false;
        }
        // The empty-steps message is chosen for an empty or "[]" text; any other rejection, bad
        // JSON or a bad step alike, gives the JSON message.
        if (!SecuenciaPasosJsonOk(pasos)) {
            if (pasos.isEmpty() || pasos == QLatin1String("[]"))
                err = QStringLiteral("Indique al menos un paso en la secuencia.");
            else
                err = QStringLiteral("El JSON de pasos de la secuencia no es válido.");
            return false;
        }
    }
    return true;
}

// Checks run in a fixed order and stop at the first failure: dongle address, free text length,
// legacy script length, then attachments, scripts and sequences. rec is changed: its legacy
// attachment and script fields are rewritten from the lists.
bool CheckClaveRules(TClaveRec& rec, const QString& whitelist, QString& err) {
    err.clear();
    if (!ValidateClaveMacAgainstWhitelist(rec.BtMac, whitelist, err)) return false;
    if (Utf8Len(rec.TextoLibre) > C_CLAVE_TEXTO_MAX) {
        err = FormatTR(QStringLiteral("El texto libre no puede superar %d caracteres."), C_CLAVE_TEXTO_MAX);
        return false;
    }
    SyncLegacyScriptFromList(rec);
    if (Utf8Len(rec.Script) > C_CLAVE_TEXTO_MAX) {
        err = FormatTR(QStringLiteral("El script no puede superar %d caracteres."), C_CLAVE_TEXTO_MAX);
        return false;
    }
    SyncLegacyAdjuntoFromList(rec);
    return ValidateClaveAdjunto(rec, err) && ValidateClaveScripts(rec, err) &&
           ValidateClaveSecuencias(rec, err);
}

// Braces around the token are dropped, so "{enter}" is read as ENTER; PAUSE, STOP and tokens
// starting DELAY: or MSG: are refused, and "{}" leaves nothing and is refused too.
bool SecuenciaKeyTokenOk(const QString& token) {
    QString t = token.trimmed();
    if (t.isEmpty()) return false;
    if (t.size() > 1 && t.startsWith(QLatin1Char('{')) && t.endsWith(QLatin1Char('}')))
        t = t.mid(1, t.size() - 2);
    t = t.trimmed();
    if (t.isEmpty()) return false;
    t = asciiUpper(t);
    if (t == QLatin1String("PAUSE") || t == QLatin1String("STOP")) return false;
    if (t.startsWith(QLatin1String("DELAY:")) || t.startsWith(QLatin1String("MSG:"))) return false;
    return true;
}

namespace {
// A step is an object with a string type, trimmed and read without case; a key step takes its
// token from "token", or from "value" when token is not a string.
bool stepOk(const QJsonValue& v) {
    if (!v.isObject()) return false;
    const QJsonObject o = v.toObject();
    const QJsonValue tv = o.value(QLatin1String("type"));
    if (!tv.isString()) return false;
    const QString type = asciiLower(tv.toString().trimmed());
    if (type == QLatin1String("key")) {
        QJsonValue tok = o.value(QLatin1String("token"));
        if (!tok.isString()) tok = o.value(QLatin1String("value"));
        return tok.isString() && SecuenciaKeyTokenOk(tok.toString().trimmed());
    }
    if (type == QLatin1String("text")) {
        const QJsonValue val = o.value(QLatin1String("value"));
        return val.isString() && !isBlank(val.toString());
    }
    // toInteger(-1) gives -1 for a missing or non-integer ms, so only a whole number of zero or
    // more passes.
    if (type == QLatin1String("delay")) {
        const QJsonValue ms = o.value(QLatin1String("ms"));
        return ms.toInteger(-1) >= 0;
    }
    // These types need no other field and pass on their type alone; an unknown type fails.
    static const char* const kPlain[] = {"pause",         "send_user",        "send_password",
                                         "send_url",      "send_otp",         "send_texto_libre",
                                         "windows_login", "windows_login_cad"};
    for (const char* p : kPlain)
        if (type == QLatin1String(p)) return true;
    return false;
}
} // namespace

// Checks from cheapest to dearest: UTF-8 size against C_SECUENCIA_PASOS_MAX, a bracketed shape
// other than "[]", a JSON parse that yields an array, then every step through stepOk.
bool SecuenciaPasosJsonOk(const QString& pasos) {
    const QString t = pasos.trimmed();
    const QByteArray utf8 = t.toUtf8();
    if (utf8.size() > C_SECUENCIA_PASOS_MAX) return false;
    if (t.size() < 2 || !t.startsWith(QLatin1Char('[')) || !t.endsWith(QLatin1Char(']')) ||
        t == QLatin1String("[]"))
        return false;
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(utf8, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isArray()) return false;
    const QJsonArray arr = doc.array();
    // Catches arrays such as "[ ]" that pass the shape check but hold nothing.
    if (arr.isEmpty()) return false;
    for (const QJsonValue& v : arr)
        if (!stepOk(v)) return false;
    return true;
}
