// Key-entry history: the snapshot JSON and its string writer.
#include "vault/udatabase_records.h"

QByteArray JsonEscUtf8(const QByteArray& utf8) {
    static const char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out.append('"');
    for (const char ch : utf8) {
        const unsigned char b = static_cast<unsigned char>(ch);
        switch (b) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case 0x08: out.append("\\b"); break;
        case 0x09: out.append("\\t"); break;
        case 0x0A: out.append("\\n"); break;
        case 0x0C: out.append("\\f"); break;
        case 0x0D: out.append("\\r"); break;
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
    return out;
}

QString JsonEsc(const QString& s) { return QString::fromUtf8(JsonEscUtf8(s.toUtf8())); }

QString ClaveToSnapshotJson(const TClaveRec& rec) {
    QByteArray j;
    j.reserve(512);
    bool first = true;
    auto key = [&](const char* k) {
        if (!first) j.append(',');
        first = false;
        j.append('"');
        j.append(k);
        j.append("\":");
    };
    auto str = [&](const char* k, const QString& v) {
        key(k);
        j.append(JsonEscUtf8(v.toUtf8()));
    };
    auto num = [&](const char* k, qint64 v) {
        key(k);
        j.append(QByteArray::number(v));
    };
    auto flag = [&](const char* k, bool v) { num(k, v ? 1 : 0); };

    j.append('{');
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
    j.append('}');
    return QString::fromUtf8(j);
}
