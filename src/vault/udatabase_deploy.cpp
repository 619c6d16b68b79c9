// Deployment document and its export to the encrypted deployment file.
#include "vault/udatabase_deploy.h"

#include "base/uconfig.h"
#include "vault/ucrypto.h"
#include "vault/ucrypto_payload.h"
#include "vault/udatabase.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>

namespace {

// Appends members of one JSON object in the order they are written.
class JsonObjectWriter {
public:
    explicit JsonObjectWriter(QByteArray& out) : m_out(out) { m_out.append('{'); }
    void close() { m_out.append('}'); }

    void str(const char* key, const QString& value) { name(key).append(JsonEscUtf8(value.toUtf8())); }
    void num(const char* key, qint64 value) { name(key).append(QByteArray::number(value)); }
    void boolean(const char* key, bool value) { name(key).append(value ? "true" : "false"); }
    void null(const char* key) { name(key).append("null"); }
    void raw(const char* key, const QByteArray& json) { name(key).append(json); }
    // Writes the member name and hands back the buffer, for a value appended in place.
    QByteArray& member(const char* key) { return name(key); }
    // Base64 of the bytes, or null when there are none.
    void base64OrNull(const char* key, const QByteArray& bytes) {
        if (bytes.isEmpty())
            null(key);
        else
            name(key).append('"').append(bytes.toBase64()).append('"');
    }

private:
    QByteArray& name(const char* key) {
        if (!m_first) m_out.append(',');
        m_first = false;
        return m_out.append('"').append(key).append("\":");
    }
    QByteArray& m_out;
    bool m_first = true;
};

// Appends a JSON array of one object per item that keep() accepts; write() fills each object.
template <typename List, typename Keep, typename Write>
QByteArray& appendJsonArray(QByteArray& out, const List& list, Keep keep, Write write) {
    out.append('[');
    bool first = true;
    for (const auto& item : list) {
        if (!keep(item)) continue;
        if (!first) out.append(',');
        first = false;
        JsonObjectWriter o(out);
        write(o, item);
        o.close();
    }
    return out.append(']');
}

// A rough upper bound of the document size, so that the buffer holding passwords is not
// reallocated (and copies left behind) while it grows.
qsizetype estimateSize(const TGrupoList& grupos, const TClaveList& claves) {
    qsizetype n = 4096;
    const auto t = [](const QString& s) { return 2 * s.size() * 3; };
    const auto b = [](const QByteArray& a) { return a.size() * 4 / 3 + 8; };
    for (const TGrupoRec& g : grupos)
        n += 256 + t(g.Titulo) + t(g.Notas) + b(g.Icono);
    for (const TClaveRec& c : claves) {
        n += 1024 + t(c.Titulo) + t(c.Usuario) + t(c.Clave) + t(c.ClaveOtp) + t(c.OtpDesc) + t(c.Url) +
             t(c.PinUsoClave) + 2 * t(c.Notas) + t(c.TextoLibre) + t(c.Script) + t(c.KeyboardLayout) +
             t(c.BtMac) + b(c.Icono) + b(c.Adjunto) + t(c.AdjuntoNombre);
        for (const TScriptRec& s : c.Scripts)
            n += 128 + t(s.Descripcion) + t(s.Script) + t(s.Notas);
        for (const TSecuenciaRec& s : c.Secuencias)
            n += 128 + t(s.Descripcion) + 2 * t(s.PasosJson) + t(s.Notas);
        for (const TAdjuntoRec& a : c.Adjuntos)
            n += 128 + t(a.Nombre) + b(a.Datos) + t(a.Notas);
    }
    return n;
}

// Strict JSON (RFC 8259), as the phone's reader takes it. nlohmann's parser follows the RFC except
// that it skips a leading byte-order mark and takes a NUL byte for the end of the input; both are
// refused here. Its result is the parsed value (discarded when the text is not strict JSON).
nlohmann::json parseStrictJson(const QByteArray& utf8) {
    if (utf8.startsWith("\xEF\xBB\xBF") || utf8.contains('\0'))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
}

// UTF-8 of a text in which an unpaired surrogate (a lenient reader takes "\ud800") stands as U+FFFD,
// the replacement character, rather than as Qt's "?".
std::string utf8WithReplacement(const QString& s) {
    QString t = s;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c.isHighSurrogate() && i + 1 < t.size() && t.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            t[i] = QChar::ReplacementCharacter;
    }
    return t.toStdString();
}

// A value that Qt's lenient reader produced, as a value of the strict writer. Whole numbers that a
// double holds exactly are written as integers ("5." becomes 5), as Qt writes them.
nlohmann::ordered_json toStrictValue(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Bool:
        return v.toBool();
    case QJsonValue::Double: {
        const double d = v.toDouble();
        constexpr double kExact = 9007199254740992.0; // 2^53
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= kExact) return qint64(d);
        if (!std::isfinite(d)) return nullptr;
        return d;
    }
    case QJsonValue::String:
        return utf8WithReplacement(v.toString());
    case QJsonValue::Array: {
        nlohmann::ordered_json a = nlohmann::ordered_json::array();
        for (const QJsonValue& item : v.toArray())
            a.push_back(toStrictValue(item));
        return a;
    }
    case QJsonValue::Object: {
        nlohmann::ordered_json o = nlohmann::ordered_json::object();
        const QJsonObject obj = v.toObject();
        for (auto it = obj.begin(); it != obj.end(); ++it)
            o[utf8WithReplacement(it.key())] = toStrictValue(it.value());
        return o;
    }
    default:
        return nullptr;
    }
}

// The steps under "pasos": the stored text as it is when it is a strict JSON array; when only Qt's
// lenient reader takes it as an array (numbers such as "5." or ".5", raw control characters in
// strings, unknown escapes, a byte-order mark, unpaired surrogates), its strict compact form; an empty
// list when it is no array at all. One sequence can never make the whole document unreadable.
QByteArray pasosForDocument(const QString& pasos) {
    const QByteArray utf8 = pasos.toUtf8();
    const nlohmann::json strict = parseStrictJson(utf8);
    if (!strict.is_discarded()) return strict.is_array() ? utf8 : QByteArrayLiteral("[]");
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(utf8, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isArray()) return QByteArrayLiteral("[]");
    // Invalid UTF-8 cannot come out of a QString (the handler only guards the writer).
    const std::string out =
        toStrictValue(doc.array()).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return QByteArray(out.data(), qsizetype(out.size()));
}

} // namespace

QString BytesToBase64Json(const QByteArray& data) {
    return data.isEmpty() ? QString() : QString::fromLatin1(data.toBase64());
}

QByteArray AdjuntosToJsonArray(const TAdjuntoArray& list) {
    QByteArray out;
    return appendJsonArray(
        out, list, [](const TAdjuntoRec& a) { return !a.Datos.isEmpty(); },
        [](JsonObjectWriter& o, const TAdjuntoRec& a) {
            o.str("nombre", a.Nombre);
            o.raw("datos", '"' + a.Datos.toBase64() + '"');
            o.str("notas", a.Notas);
            o.num("orden", a.Orden);
        });
}

QByteArray ScriptsToJsonArray(const TScriptArray& list) {
    QByteArray out;
    return appendJsonArray(
        out, list, [](const TScriptRec& s) { return !s.Script.trimmed().isEmpty(); },
        [](JsonObjectWriter& o, const TScriptRec& s) {
            o.str("descripcion", s.Descripcion);
            o.str("script", s.Script);
            o.str("notas", s.Notas);
            o.boolean("pasoAPaso", s.PasoAPaso);
            o.num("orden", s.Orden);
        });
}

QByteArray SecuenciasToJsonArray(const TSecuenciaArray& list) {
    QByteArray out;
    return appendJsonArray(
        out, list, [](const TSecuenciaRec& s) { return !s.Descripcion.trimmed().isEmpty(); },
        [](JsonObjectWriter& o, const TSecuenciaRec& s) {
            const QString pasos = s.PasosJson.trimmed();
            o.str("descripcion", s.Descripcion);
            o.str("pasosJson", pasos);
            o.raw("pasos", pasosForDocument(pasos));
            o.str("notas", s.Notas);
            o.num("orden", s.Orden);
            o.num("createdAt", s.CreatedAt);
        });
}

namespace {

bool excludedIn(qint64 grupoId, const QHash<qint64, const TGrupoRec*>& byId) {
    qint64 id = grupoId;
    for (int step = 0; step < C_DEPLOY_MAX_GROUP_WALK; ++step) {
        const TGrupoRec* g = byId.value(id, nullptr);
        if (!g) return false;
        if (g->Desactivado) return true;
        if (g->IdPadre < 1) return false;
        id = g->IdPadre;
    }
    return false;
}

QHash<qint64, const TGrupoRec*> indexGrupos(const TGrupoList& grupos) {
    QHash<qint64, const TGrupoRec*> byId;
    byId.reserve(static_cast<qsizetype>(grupos.size()));
    for (const TGrupoRec& g : grupos)
        if (!byId.contains(g.Id)) byId.insert(g.Id, &g);
    return byId;
}

} // namespace

bool GrupoExcludedFromDeploy(qint64 grupoId, const TGrupoList& grupos) {
    return excludedIn(grupoId, indexGrupos(grupos));
}

QByteArray BuildDeployJson(const TDispositivoRec& dispositivo, const QString& vaultId,
                           const TGrupoList& grupos, const TClaveList& claves, qint64 issuedAtSec,
                           int validityHours) {
    const qint64 hours = ClampDeployValidityHours(validityHours);
    const QHash<qint64, const TGrupoRec*> byId = indexGrupos(grupos);

    QByteArray out;
    out.reserve(estimateSize(grupos, claves));
    JsonObjectWriter top(out);
    top.num("dataVersion", C_EXPORT_DATAVERSION);
    top.str("vaultId", vaultId);
    top.str("licenseeName", C_DEPLOY_LICENSEE_NAME);
    top.str("licenseUuid", C_DEPLOY_LICENSE_UUID);
    top.str("dispositivoUsuario", dispositivo.Usuario.trimmed());
    top.str("dispositivoNombre", dispositivo.Nombre.trimmed());
    top.num("issuedAt", issuedAtSec);
    top.num("expiresAt", issuedAtSec + hours * 3600);
    top.boolean("permiteEdicion", dispositivo.PermiteEdicion);
    top.boolean("permiteBackup", dispositivo.PermiteBackup);
    top.boolean("permiteAnadirClaves", dispositivo.PermiteAnadirClaves);
    top.raw("macAutorizadas", MacListCsvToJsonArray(dispositivo.MacAutorizadas).toUtf8());

    appendJsonArray(
        top.member("grupos"), grupos, [&byId](const TGrupoRec& g) { return !excludedIn(g.Id, byId); },
        [](JsonObjectWriter& o, const TGrupoRec& g) {
            o.num("id", g.Id);
            o.str("titulo", g.Titulo);
            o.str("notas", g.Notas);
            if (g.IdPadre < 1)
                o.null("idPadre");
            else
                o.num("idPadre", g.IdPadre);
            o.num("createdAt", g.CreatedAt);
            o.base64OrNull("icono", g.Icono);
        });

    // The key entries go straight into the document buffer: they hold the passwords.
    const auto keepClave = [&byId](const TClaveRec& c) {
        return !c.Desactivada && !excludedIn(c.GrupoId, byId);
    };
    appendJsonArray(top.member("claves"), claves, keepClave, [](JsonObjectWriter& o, const TClaveRec& c) {
        o.str("uuid", QString::number(c.Id));
        o.str("titulo", c.Titulo);
        o.str("usuario", c.Usuario);
        o.str("clave", c.Clave);
        o.str("otp", c.ClaveOtp);
        o.str("otpDesc", c.OtpDesc);
        o.str("url", c.Url);
        o.boolean("sendEnter", c.EnviarEnter);
        o.boolean("sendTab", c.EnviarTab);
        o.boolean("requiereBiometria", c.RequiereBiometria);
        o.boolean("noVisibleClave", c.OcultarClave);
        o.str("pinUsoClave", c.PinUsoClave);
        o.num("fechaCaducidad", c.FechaCaducidad);
        o.num("createdAt", c.CreatedAt);
        o.num("updatedAt", c.UpdatedAt);
        o.str("notas", c.Notas);
        o.str("textoLibre", c.TextoLibre);
        o.str("script", c.Script);
        o.boolean("scriptPasoAPaso", c.ScriptPasoAPaso);
        o.raw("scripts", ScriptsToJsonArray(c.Scripts));
        o.raw("secuencias", SecuenciasToJsonArray(c.Secuencias));
        o.str("keyboardLayout", c.KeyboardLayout);
        o.str("btMac", c.BtMac);
        o.boolean("favorito", c.Favorito);
        o.num("grupoId", c.GrupoId);
        o.base64OrNull("icono", c.Icono);
        o.base64OrNull("adjunto", c.Adjunto);
        if (c.Adjunto.isEmpty())
            o.null("adjuntoNombre");
        else
            o.str("adjuntoNombre", c.AdjuntoNombre);
        o.str("adjuntoNotas", c.Notas);
        o.raw("adjuntos", AdjuntosToJsonArray(c.Adjuntos));
    });
    top.close();
    return out;
}

bool TVaultDB::ExportDeployToFile(const QString& fileName, int validityHours, QString& err) {
    err.clear();
    QByteArray secret;
    QString vaultId;
    if (!GetLinkSecret(secret, vaultId, err)) return false;
    // The phone gets only what the vault file holds.
    if (!saveBeforeEmitting(err)) {
        WipeBytes(secret);
        return false;
    }
    QByteArray json;
    auto wipeAll = [&] {
        WipeBytes(secret);
        WipeBytes(json);
    };
    try {
        TDispositivoRec disp;
        if (!LoadDispositivo(disp, err)) {
            wipeAll();
            return false;
        }
        WipeBytes(disp.LinkSecret);
        WipeBytes(disp.PairSalt);
        TGrupoList grupos;
        TClaveList claves;
        if (!LoadAllGrupos(grupos, err) || !LoadClaves(claves, err)) {
            FreeGrupoList(grupos);
            FreeClaveList(claves);
            wipeAll();
            return false;
        }
        const qint64 issuedAt = NowMs() / 1000;
        json = BuildDeployJson(disp, vaultId, grupos, claves, issuedAt, validityHours);
        FreeGrupoList(grupos);
        FreeClaveList(claves);
        if (!EncryptDeployFile(json, secret, vaultId, fileName)) {
            wipeAll();
            err = QStringLiteral("No se pudo cifrar el fichero de despliegue.");
            return false;
        }
    } catch (const std::exception& e) {
        // A write error (folder gone, disk full, no rights) or a database error: reported, never thrown
        // into the window. The previous file, if any, is left as it was.
        wipeAll();
        err = VaultExceptionText(e);
        return false;
    }
    wipeAll();
    return true;
}
