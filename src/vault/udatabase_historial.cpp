// Key-entry history: the snapshot JSON, its string writer, the append and the read.
#include "vault/udatabase.h"

#include <algorithm>

namespace {
// Appends a JSON string of the UTF-8 text to out (see JsonEscUtf8).
void appendJsonString(QByteArray& out, const QByteArray& utf8) {
    static const char kHex[] = "0123456789ABCDEF";
    out.append('"');
    // Most texts need no escape at all: copied whole.
    const bool plain = std::none_of(utf8.begin(), utf8.end(), [](char ch) {
        const unsigned char b = static_cast<unsigned char>(ch);
        return b < 0x20 || b == '"' || b == '\\';
    });
    if (plain) {
        out.append(utf8);
        out.append('"');
        return;
    }
    for (const char ch : utf8) {
        const unsigned char b = static_cast<unsigned char>(ch);
        switch (b) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case 0x08:
            out.append("\\b");
            break;
        case 0x09:
            out.append("\\t");
            break;
        case 0x0A:
            out.append("\\n");
            break;
        case 0x0C:
            out.append("\\f");
            break;
        case 0x0D:
            out.append("\\r");
            break;
        default:
            if (b < 0x20) {
                out.append("\\u00");
                out.append(kHex[b >> 4]);
                out.append(kHex[b & 0x0F]);
            } else {
                out.append(ch);
            }
        }
    }
    out.append('"');
}

// The same over UTF-16 text (every character that needs an escape is ASCII).
void appendJsonString(QString& out, const QString& text) {
    static const char kHex[] = "0123456789ABCDEF";
    out.append(QLatin1Char('"'));
    const bool plain = std::none_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x20 || u == u'"' || u == u'\\';
    });
    if (plain) {
        out.append(text);
        out.append(QLatin1Char('"'));
        return;
    }
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"':
            out.append(QLatin1String("\\\""));
            break;
        case u'\\':
            out.append(QLatin1String("\\\\"));
            break;
        case 0x08:
            out.append(QLatin1String("\\b"));
            break;
        case 0x09:
            out.append(QLatin1String("\\t"));
            break;
        case 0x0A:
            out.append(QLatin1String("\\n"));
            break;
        case 0x0C:
            out.append(QLatin1String("\\f"));
            break;
        case 0x0D:
            out.append(QLatin1String("\\r"));
            break;
        default:
            if (u < 0x20) {
                out.append(QLatin1String("\\u00"));
                out.append(QLatin1Char(kHex[u >> 4]));
                out.append(QLatin1Char(kHex[u & 0x0F]));
            } else {
                out.append(c);
            }
        }
    }
    out.append(QLatin1Char('"'));
}
} // namespace

QByteArray JsonEscUtf8(const QByteArray& utf8) {
    QByteArray out;
    out.reserve(utf8.size() + 2);
    appendJsonString(out, utf8);
    return out;
}

QString JsonEsc(const QString& s) {
    return QString::fromUtf8(JsonEscUtf8(s.toUtf8()));
}

QString ClaveToSnapshotJson(const TClaveRec& rec) {
    // Built in UTF-16 and converted once: the escapes concern ASCII characters only, which stand for
    // themselves in both forms.
    QString j;
    j.reserve(640);
    bool first = true;
    auto key = [&](const char* k) {
        if (!first) j.append(QLatin1Char(','));
        first = false;
        j.append(QLatin1Char('"'));
        j.append(QLatin1String(k));
        j.append(QLatin1String("\":"));
    };
    auto str = [&](const char* k, const QString& v) {
        key(k);
        appendJsonString(j, v);
    };
    auto num = [&](const char* k, qint64 v) {
        key(k);
        j.append(QString::number(v));
    };
    auto flag = [&](const char* k, bool v) { num(k, v ? 1 : 0); };

    j.append(QLatin1Char('{'));
    str("titulo", rec.Titulo);
    str("usuario", rec.Usuario);
    str("clave", rec.Clave);
    str("clave_otp", rec.ClaveOtp);
    str("otp_desc", rec.OtpDesc);
    str("url", rec.Url);
    flag("enviar_enter", rec.EnviarEnter);
    flag("enviar_tab", rec.EnviarTab);
    str("pin_uso_clave", rec.PinUsoClave);
    str("fecha_caducidad", FormatFechaCaducidad(rec.FechaCaducidad));
    str("notas", rec.Notas);
    str("texto_libre", rec.TextoLibre);
    str("script", rec.Script);
    flag("script_paso_a_paso", rec.ScriptPasoAPaso);
    flag("requiere_biometria", rec.RequiereBiometria);
    flag("ocultar_clave", rec.OcultarClave);
    str("keyboard_layout", rec.KeyboardLayout);
    str("bt_mac", rec.BtMac);
    flag("desactivada", rec.Desactivada);
    str("adjunto_nombre", rec.AdjuntoNombre);
    num("adjunto_bytes", rec.Adjunto.size());
    num("grupo_id", rec.GrupoId);
    str("updated_at", FormatFechaHoraMs(rec.UpdatedAt));
    j.append(QLatin1Char('}'));
    return j;
}

QByteArray ClaveToSnapshotJsonUtf8(const TClaveRec& rec) {
    return ClaveToSnapshotJson(rec).toUtf8();
}

void AppendHistorialClave(TSqlConnection& conn, const TClaveRec& rec, qint64 createdAtMs) {
    if (rec.Id < 1) return;
    TSqlQuery q(conn,
                QStringLiteral("INSERT INTO historial_claves (clave_id, titulo, snapshot_json, created_at) "
                               "VALUES (:cid, :t, :snap, :ca)"));
    BindIdParam(q, QStringLiteral(":cid"), rec.Id);
    q.bindText(QStringLiteral(":t"), rec.Titulo);
    q.bindTextUtf8(QStringLiteral(":snap"), ClaveToSnapshotJsonUtf8(rec));
    BindTimestampParam(q, QStringLiteral(":ca"), createdAtMs);
    q.exec();
}

bool TVaultDB::LoadHistorialClave(qint64 claveId, THistorialList& list, QString& err) {
    FreeHistorialList(list);
    err.clear();
    if (!IsOpen()) {
        err = QStringLiteral("No hay base de datos abierta.");
        return false;
    }
    try {
        TSqlQuery q(FConn, QStringLiteral(
                               "SELECT id, clave_id, titulo, snapshot_json, created_at FROM historial_claves "
                               "WHERE clave_id=:id ORDER BY created_at DESC, id DESC"));
        BindIdParam(q, QStringLiteral(":id"), claveId);
        THistorialList out;
        while (q.next()) {
            THistorialClaveRec h;
            h.Id = ReadInt64Field(q.field(0));
            h.ClaveId = ReadInt64Field(q.field(1));
            h.Titulo = q.field(2).asText();
            h.Snapshot = q.field(3).asText();
            h.CreatedAt = ReadTimestampField(q.field(4));
            out.push_back(std::move(h));
        }
        list.swap(out);
        return true;
    } catch (const std::exception& e) {
        FreeHistorialList(list);
        err = QString::fromUtf8(e.what());
        if (err.isEmpty()) err = QStringLiteral("Error desconocido.");
        return false;
    }
}

bool TVaultDB::CountHistorialAnterior(qint64& count, QString& err) {
    count = 0;
    err.clear();
    if (!IsOpen()) {
        err = QStringLiteral("No hay base de datos abierta.");
        return false;
    }
    try {
        TSqlQuery q(FConn,
                    QStringLiteral("SELECT COUNT(*) - COUNT(DISTINCT clave_id) FROM historial_claves"));
        if (q.next()) count = ReadInt64Field(q.field(0));
        return true;
    } catch (const std::exception& e) {
        err = QString::fromUtf8(e.what());
        if (err.isEmpty()) err = QStringLiteral("Error desconocido.");
        return false;
    }
}
