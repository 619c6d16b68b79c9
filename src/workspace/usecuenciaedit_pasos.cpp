/*
 * Converts login-sequence steps to and from JSON and holds the editable step list. Each step is
 * kept as the compact JSON text of one object with "type" first: LoadFromJson rewrites every
 * object through objectText, and Add builds new ones with the Paso*Json helpers, so BuildJson only
 * joins the stored texts. parseJsonValue feeds the grid cells and the one-line summaries, which
 * fall back to "?" or the raw text when a step does not parse. TSecuenciaEditData wraps the list
 * with description and notes, copies them to and from a TSecuenciaRec and checks them before OK.
 */
#include "workspace/usecuenciaedit_pasos.h"

#include "base/ovlang.h"
#include "base/ovvalidar.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>

// Token is what a stored step's "type" holds, Caption the shown name after translation, ValueLabel
// the value field's caption; a null label makes PasoValueLabel fall back to "Valor".
const TSecuenciaPasoTipo C_SECUENCIA_PASO_TIPOS[C_PASO_TIPO_COUNT] = {
    {"send_user", QT_TR_NOOP("Enviar usuario"), nullptr},
    {"send_password", QT_TR_NOOP("Enviar clave"), nullptr},
    {"send_url", QT_TR_NOOP("Enviar URL"), nullptr},
    {"send_otp", QT_TR_NOOP("Enviar OTP"), nullptr},
    {"send_texto_libre", QT_TR_NOOP("Enviar texto libre"), nullptr},
    {"windows_login", QT_TR_NOOP("Enviar login de Windows"), nullptr},
    {"windows_login_cad", QT_TR_NOOP("Enviar login Windows + CAD"), nullptr},
    {"key", QT_TR_NOOP("Tecla / atajo"), QT_TR_NOOP("Tecla (use «Elegir tecla…»)")},
    {"text", QT_TR_NOOP("Introducir texto"), QT_TR_NOOP("Introducir texto")},
    {"delay", QT_TR_NOOP("Espera (milisegundos)"), QT_TR_NOOP("Milisegundos")},
    {"pause", QT_TR_NOOP("Pausa (esperar confirmación)"), nullptr},
};

namespace {

const QString kType = QStringLiteral("type");
const QString kEllipsis = QStringLiteral("…");

// Any JSON value, scalars at the top included (the document reader takes only arrays and objects).
bool parseJsonValue(const QString& text, QJsonValue& out) {
    QJsonParseError pe;
    const QByteArray utf8 = text.toUtf8();
    QJsonDocument doc = QJsonDocument::fromJson(utf8, &pe);
    if (pe.error == QJsonParseError::NoError) {
        out = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
        return true;
    }
    // A scalar fails the document reader, so it is read again as the only element of an array:
    // "42" gives 42, while "1,2" gives two elements and is refused.
    doc = QJsonDocument::fromJson("[" + utf8 + "]", &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) return false;
    out = doc.array().at(0);
    return true;
}

QByteArray numberText(double d) {
    // Whole numbers below this bound print without a fraction, so 500.0 gives 500; others, like
    // 0.5, use the shortest text that reads back as the same double.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9007199254740992.0)
        return QByteArray::number(static_cast<qint64>(d));
    return QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
}

QByteArray valueText(const QJsonValue& v);

QByteArray memberText(const QString& name, const QJsonValue& v) {
    return JsonEscUtf8(name.toUtf8()) + ':' + valueText(v);
}

// "type" first, then the other members in the reader's order.
QByteArray objectText(const QJsonObject& o) {
    QByteArray out("{");
    bool first = true;
    auto add = [&](const QString& name, const QJsonValue& v) {
        if (!first) out.append(',');
        first = false;
        out.append(memberText(name, v));
    };
    // Example: {"ms":500,"type":"delay"} is written {"type":"delay","ms":500}, the shape
    // PasoDelayJson builds.
    if (o.contains(kType)) add(kType, o.value(kType));
    for (auto it = o.begin(); it != o.end(); ++it)
        if (it.key() != kType) add(it.key(), it.value());
    out.append('}');
    return out;
}

// Compact JSON with no spaces; arrays and objects recurse, and null or undefined values give null.
QByteArray valueText(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Bool:
        return v.toBool() ? "true" : "false";
    case QJsonValue::Double:
        return numberText(v.toDouble());
    case QJsonValue::String:
        return JsonEscUtf8(v.toString().toUtf8());
    case QJsonValue::Array: {
        QByteArray out("[");
        const QJsonArray a = v.toArray();
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (i) out.append(',');
            out.append(valueText(a.at(i)));
        }
        return out + ']';
    }
    case QJsonValue::Object:
        return objectText(v.toObject());
    default:
        return "null";
    }
}

QString stringMember(const QJsonObject& o, const char* name) {
    const QJsonValue v = o.value(QLatin1String(name));
    return v.isString() ? v.toString() : QString();
}

QString msText(const QJsonObject& o) {
    // A missing or non-numeric ms shows as "0 ms"; 500 shows as "500 ms".
    const QJsonValue v = o.value(QLatin1String("ms"));
    return QString::fromLatin1(numberText(v.isDouble() ? v.toDouble() : 0.0)) + QStringLiteral(" ms");
}

// The delay typed: a decimal integer (very long numbers count as above the maximum), -1 otherwise.
qint64 parseDelay(const QString& v) {
    static const QRegularExpression re(QStringLiteral("^([+-]?)([0-9]+)$"));
    const QRegularExpressionMatch m = re.match(v);
    if (!m.hasMatch()) return -1;
    QString digits = m.captured(2);
    // Leading zeros do not count, so "000500" gives 500; above 12 digits the value is taken as
    // past the maximum, which Add then caps.
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    const qint64 n = digits.size() > 12 ? C_SECUENCIA_DELAY_MAX + 1 : digits.toLongLong();
    // "-0" is accepted as 0; any other negative value is refused.
    if (m.captured(1) == QLatin1String("-") && n != 0) return -1;
    return n;
}

} // namespace

bool TipoNeedsValue(int index) {
    return index == C_PASO_KEY || index == C_PASO_TEXT || index == C_PASO_DELAY;
}

QString PasoValueLabel(int index) {
    // The label comes back untranslated; UpdatePasoValorUi translates it.
    if (index < 0 || index >= C_PASO_TIPO_COUNT || !C_SECUENCIA_PASO_TIPOS[index].ValueLabel)
        return QStringLiteral("Valor");
    return QString::fromUtf8(C_SECUENCIA_PASO_TIPOS[index].ValueLabel);
}

QString SecuenciaPasoTipoCaption(const QString& token) {
    for (const TSecuenciaPasoTipo& t : C_SECUENCIA_PASO_TIPOS)
        if (token == QLatin1String(t.Token)) return TranslateTR(QString::fromUtf8(t.Caption));
    // An unknown token shows as itself; an empty one finds no row and shows empty.
    return token;
}

QString ShortenUtf8(const QString& text, int limit, int keep) {
    // Lengths are UTF-8 bytes; the pairs used below, 24/21 and 80/77, leave room for the three
    // bytes of the ellipsis.
    if (Utf8Len(text) <= limit) return text;
    return Utf8Prefix(text, keep) + kEllipsis;
}

QString PasoTipoCell(const QString& step) {
    QJsonValue v;
    // Unparseable gives "?", a non-object an empty cell, a missing or non-string type an empty
    // caption.
    if (!parseJsonValue(step, v)) return QStringLiteral("?");
    if (!v.isObject()) return {};
    const QJsonValue t = v.toObject().value(kType);
    return SecuenciaPasoTipoCaption(t.isString() ? t.toString() : QString());
}

QString PasoSummary(const QString& step) {
    QJsonValue v;
    // Unparseable steps show their raw text; only key, text and delay steps have a detail.
    if (!parseJsonValue(step, v)) return step;
    if (!v.isObject()) return {};
    const QJsonObject o = v.toObject();
    const QString type = stringMember(o, "type");
    if (type == QLatin1String("key")) return stringMember(o, "token");
    if (type == QLatin1String("text")) return stringMember(o, "value");
    if (type == QLatin1String("delay")) return msText(o);
    return {};
}

QString SecuenciaPasosSummary(const QString& pasosJson) {
    const QString t = pasosJson.trimmed();
    if (t.isEmpty()) return {};
    QJsonValue v;
    QString result;
    // Text that is not JSON is shown as it is, shortened; valid JSON that is not an array gives
    // nothing.
    if (!parseJsonValue(t, v)) {
        result = t;
    } else {
        if (!v.isArray()) return {};
        // Example: a key {TAB}, a 500 ms delay and a send_password step give "{TAB} → 500 ms → "
        // followed by the translated "Enviar clave".
        QStringList pieces;
        for (const QJsonValue& e : v.toArray()) {
            // Non-objects are skipped; a key without a string token or an empty text falls back to
            // the caption, and longer text is cut to 21 bytes plus the ellipsis.
            if (!e.isObject()) continue;
            const QJsonObject o = e.toObject();
            const QString type = stringMember(o, "type");
            QString piece;
            if (type == QLatin1String("key")) {
                const QJsonValue tok = o.value(QLatin1String("token"));
                piece = tok.isString() ? tok.toString() : SecuenciaPasoTipoCaption(type);
            } else if (type == QLatin1String("text")) {
                const QString val = stringMember(o, "value");
                piece = val.isEmpty() ? SecuenciaPasoTipoCaption(type) : ShortenUtf8(val, 24, 21);
            } else if (type == QLatin1String("delay")) {
                piece = msText(o);
            } else {
                piece = SecuenciaPasoTipoCaption(type);
            }
            if (!piece.isEmpty()) pieces << piece;
        }
        result = pieces.join(QStringLiteral(" → "));
    }
    return ShortenUtf8(result, 80, 77);
}

QString PasoTypeOnlyJson(const QString& type) {
    return QString::fromUtf8("{\"type\":" + JsonEscUtf8(type.toUtf8()) + '}');
}

QString PasoKeyJson(const QString& token) {
    return QString::fromUtf8("{\"type\":\"key\",\"token\":" + JsonEscUtf8(token.toUtf8()) + '}');
}

QString PasoTextJson(const QString& text) {
    return QString::fromUtf8("{\"type\":\"text\",\"value\":" + JsonEscUtf8(text.toUtf8()) + '}');
}

QString PasoDelayJson(qint64 ms) {
    // ms arrives already capped by Add and is written as a plain integer.
    return QStringLiteral("{\"type\":\"delay\",\"ms\":%1}").arg(ms);
}

// ---------------------------------------------------------------- TSecuenciaPasos

void TSecuenciaPasos::LoadFromJson(const QString& json) {
    // Cleared first, so blank, unparseable or non-array JSON loads as no steps; non-object
    // elements are dropped.
    FPasos.clear();
    if (json.trimmed().isEmpty()) return;
    QJsonValue v;
    if (!parseJsonValue(json.trimmed(), v) || !v.isArray()) return;
    for (const QJsonValue& e : v.toArray())
        if (e.isObject()) FPasos << QString::fromUtf8(objectText(e.toObject()));
}

QString TSecuenciaPasos::BuildJson() const {
    return QLatin1Char('[') + FPasos.join(QLatin1Char(',')) + QLatin1Char(']');
}

bool TSecuenciaPasos::Add(int tipo, const QString& value, QString& msg) {
    // A type outside the table fails with an empty message.
    msg.clear();
    if (tipo < 0 || tipo >= C_PASO_TIPO_COUNT) return false;
    const QString val = value.trimmed();
    QString step;
    switch (tipo) {
    case C_PASO_KEY: {
        if (val.isEmpty()) {
            msg = QStringLiteral("Pulse «Elegir tecla…» o indique una tecla (p. ej. Enter o Tab).");
            return false;
        }
        // "Enter" becomes "{Enter}"; a value already starting with '{' is kept as typed.
        const QString token =
            val.startsWith(QLatin1Char('{')) ? val : QLatin1Char('{') + val + QLatin1Char('}');
        if (!SecuenciaKeyTokenOk(token)) {
            msg = QString::fromUtf8(
                QT_TR_NOOP("Las macros de flujo ({PAUSE}, {STOP}, {DELAY:…}, {MSG:…}) no son "
                           "teclas de secuencia; use los tipos Espera o Pausa."));
            return false;
        }
        step = PasoKeyJson(token);
        break;
    }
    case C_PASO_TEXT:
        if (val.isEmpty()) {
            msg = QStringLiteral("Indique el texto a introducir.");
            return false;
        }
        step = PasoTextJson(val);
        break;
    case C_PASO_DELAY: {
        // Anything but a non-negative integer is refused; larger values are capped, not refused.
        const qint64 ms = parseDelay(val);
        if (ms < 0) {
            msg = QStringLiteral("Indique la espera en milisegundos.");
            return false;
        }
        step = PasoDelayJson(std::min<qint64>(ms, C_SECUENCIA_DELAY_MAX));
        break;
    }
    default:
        // Types without a value store only their token, whatever was typed.
        step = PasoTypeOnlyJson(QString::fromLatin1(C_SECUENCIA_PASO_TIPOS[tipo].Token));
    }
    FPasos << step;
    return true;
}

bool TSecuenciaPasos::MoveUp(int i) {
    // -1, meaning no selection, is refused here like any index outside the list.
    if (i < 1 || i >= Count()) return false;
    FPasos.swapItemsAt(i, i - 1);
    return true;
}

bool TSecuenciaPasos::MoveDown(int i) {
    if (i < 0 || i >= Count() - 1) return false;
    FPasos.swapItemsAt(i, i + 1);
    return true;
}

bool TSecuenciaPasos::Remove(int i) {
    if (i < 0 || i >= Count()) return false;
    FPasos.removeAt(i);
    return true;
}

// ---------------------------------------------------------------- TSecuenciaEditData

void TSecuenciaEditData::Load(const TSecuenciaRec& rec) {
    Descripcion = rec.Descripcion;
    Notas = rec.Notas;
    // Steps are normalized on load, so storing an untouched sequence may still change its JSON
    // text.
    Pasos.LoadFromJson(rec.PasosJson);
}

void TSecuenciaEditData::Store(TSecuenciaRec& rec) const {
    // Only the description is trimmed; notes are stored as given.
    rec.Descripcion = Descripcion.trimmed();
    rec.Notas = Notas;
    rec.PasosJson = Pasos.BuildJson();
}

void TSecuenciaEditData::Validate(TOvValidar& v) const {
    if (Descripcion.trimmed().isEmpty())
        v.AddError(TranslateTR(QStringLiteral("Indique una descripción para la secuencia.")));
    // Without steps the size and JSON checks are skipped; an oversized list also skips the JSON
    // check.
    if (Pasos.Count() == 0) {
        v.AddError(TranslateTR(QStringLiteral("Indique al menos un paso en la secuencia.")));
        return;
    }
    const QString json = Pasos.BuildJson();
    // Counts the UTF-8 bytes of the built JSON, brackets and commas included.
    if (Utf8Len(json) > C_SECUENCIA_PASOS_MAX) {
        v.AddError(FormatTR(QStringLiteral("Los pasos de la secuencia no pueden superar %d caracteres."),
                            C_SECUENCIA_PASOS_MAX));
        return;
    }
    if (!SecuenciaPasosJsonOk(json))
        v.AddError(TranslateTR(QStringLiteral("El JSON de pasos de la secuencia no es válido.")));
}

QVariantList TSecuenciaEditData::Values() const {
    return {Descripcion.trimmed(), Notas, Pasos.BuildJson()};
}
