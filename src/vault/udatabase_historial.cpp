// Key-entry history: the snapshot JSON, its string writer, the append and the read.
#include "vault/udatabase.h"

#include <algorithm>
#include <botan/mem_ops.h>
#include <charconv>
#include <string>

namespace {
// Appends a JSON string of the UTF-8 text to out (see JsonEscUtf8). Out is a QByteArray or a
// std::string.
template <typename Out> void appendJsonString(Out& out, const char* utf8, qsizetype size) {
    static const char kHex[] = "0123456789ABCDEF";
    out.push_back('"');
    // Most texts need no escape at all: copied whole.
    const bool plain = std::none_of(utf8, utf8 + size, [](char ch) {
        const unsigned char b = static_cast<unsigned char>(ch);
        return b < 0x20 || b == '"' || b == '\\';
    });
    if (plain) {
        out.append(utf8, size);
        out.push_back('"');
        return;
    }
    for (qsizetype i = 0; i < size; ++i) {
        const char ch = utf8[i];
        const unsigned char b = static_cast<unsigned char>(ch);
        switch (b) {
        case '"':
            out.append("\\\"", 2);
            break;
        case '\\':
            out.append("\\\\", 2);
            break;
        case 0x08:
            out.append("\\b", 2);
            break;
        case 0x09:
            out.append("\\t", 2);
            break;
        case 0x0A:
            out.append("\\n", 2);
            break;
        case 0x0C:
            out.append("\\f", 2);
            break;
        case 0x0D:
            out.append("\\r", 2);
            break;
        default:
            if (b < 0x20) {
                out.append("\\u00", 4);
                out.push_back(kHex[b >> 4]);
                out.push_back(kHex[b & 0x0F]);
            } else {
                out.push_back(ch);
            }
        }
    }
    out.push_back('"');
}

// The same over UTF-16 text, into a std::string. ASCII text, most of it, is the same in UTF-8 and
// goes through the stack; any other is converted first.
void appendJsonString(std::string& out, const QString& text) {
    constexpr qsizetype kStack = 512;
    const auto* s = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    if (n <= kStack) {
        char buf[kStack];
        qsizetype i = 0;
        for (; i < n && s[i] < 0x80; ++i)
            buf[i] = char(s[i]);
        if (i == n) {
            appendJsonString(out, buf, n);
            Botan::secure_scrub_memory(buf, size_t(n));
            return;
        }
        Botan::secure_scrub_memory(buf, size_t(i));
    }
    QByteArray utf8 = text.toUtf8();
    appendJsonString(out, utf8.constData(), utf8.size());
    WipeBytes(utf8);
}
} // namespace

QByteArray JsonEscUtf8(const QByteArray& utf8) {
    QByteArray out;
    out.reserve(utf8.size() + 2);
    appendJsonString(out, utf8.constData(), utf8.size());
    return out;
}

QString JsonEsc(const QString& s) {
    return QString::fromUtf8(JsonEscUtf8(s.toUtf8()));
}

QByteArray ClaveToSnapshotJsonUtf8(const TClaveRec& rec) {
    // Written into a std::string (one history row per saved entry, whole imports included), then
    // copied once; the working copy holds the password and is wiped.
    // Written into one buffer kept by the thread (a whole import writes one snapshot per entry), then
    // copied once. The buffer is reserved for the worst case (every character escaped) so that it
    // never moves and leaves a copy, and it is wiped after each use: it holds the password.
    qsizetype texts = 0;
    for (const QString* t :
         {&rec.Titulo, &rec.Usuario, &rec.Clave, &rec.ClaveOtp, &rec.OtpDesc, &rec.Url, &rec.PinUsoClave,
          &rec.Notas, &rec.TextoLibre, &rec.Script, &rec.KeyboardLayout, &rec.BtMac, &rec.AdjuntoNombre})
        texts += t->size();
    thread_local std::string j;
    const size_t need = size_t(1024 + 6 * texts);
    if (j.capacity() < need) {
        std::string larger;
        larger.reserve(need);
        j.swap(larger); // the smaller one was wiped after its last use
    }
    struct TWipe {
        std::string& Text;
        ~TWipe() {
            Botan::secure_scrub_memory(Text.data(), Text.size());
            Text.clear();
        }
    } wipe{j};
    j.clear();
    bool first = true;
    auto key = [&]<size_t N>(const char(&k)[N]) {
        if (!first) j.push_back(',');
        first = false;
        j.push_back('"');
        j.append(k, N - 1);
        j.append("\":", 2);
    };
    auto str = [&]<size_t N>(const char(&k)[N], const QString& v) {
        key(k);
        appendJsonString(j, v);
    };
    auto num = [&]<size_t N>(const char(&k)[N], qint64 v) {
        key(k);
        char buf[24];
        const auto res = std::to_chars(buf, buf + sizeof buf, v);
        j.append(buf, size_t(res.ptr - buf));
    };
    auto flag = [&]<size_t N>(const char(&k)[N], bool v) { num(k, v ? 1 : 0); };

    j.push_back('{');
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
    j.push_back('}');
    return QByteArray(j.data(), qsizetype(j.size()));
}

QString ClaveToSnapshotJson(const TClaveRec& rec) {
    QByteArray utf8 = ClaveToSnapshotJsonUtf8(rec);
    const QString json = QString::fromUtf8(utf8);
    WipeBytes(utf8);
    return json;
}

void AppendHistorialClave(TSqlConnection& conn, const TClaveRec& rec, qint64 createdAtMs) {
    if (rec.Id < 1) return;
    TSqlQuery q(conn,
                QStringLiteral("INSERT INTO historial_claves (clave_id, titulo, snapshot_json, created_at) "
                               "VALUES (:cid, :t, :snap, :ca)"));
    BindIdParam(q, QStringLiteral(":cid"), rec.Id);
    q.bindText(QStringLiteral(":t"), rec.Titulo);
    QByteArray snapshot = ClaveToSnapshotJsonUtf8(rec);
    try {
        q.bindTextUtf8(QStringLiteral(":snap"), snapshot);
    } catch (...) {
        WipeBytes(snapshot);
        throw;
    }
    WipeBytes(snapshot); // SQLite holds its own copy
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
        err = VaultExceptionText(e);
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
        err = VaultExceptionText(e);
        return false;
    }
}
