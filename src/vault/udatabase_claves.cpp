// Key entries: reading, searching, inserting, updating and deleting them with their attachments,
// scripts and sequences. The legacy single attachment and script columns mirror the first list item.
#include "vault/udatabase.h"

#include <memory>
#include <optional>

#include "base/ovlang.h"

namespace {

const QString kNotOpen = QStringLiteral("No hay base de datos abierta.");

QString errorText(const std::exception& e) {
    const QString s = QString::fromUtf8(e.what());
    return s.isEmpty() ? QStringLiteral("Error desconocido.") : s;
}

const QString kClaveColumns = QStringLiteral(
    "id, grupo_id, icono, titulo, usuario, clave, clave_otp, otp_desc, url, enviar_enter, enviar_tab, "
    "pin_uso_clave, fecha_caducidad, notas, texto_libre, script, script_paso_a_paso, requiere_biometria, "
    "ocultar_clave, keyboard_layout, created_at, updated_at, bt_mac, favorito, desactivada, adjunto, "
    "adjunto_nombre, keepass_uuid");

QByteArray blobOf(const TSqlField& f) {
    return f.exists() && !f.isNull() ? f.asBlob() : QByteArray();
}
bool flagOf(const TSqlField& f) {
    return ReadInt64Field(f) != 0;
}

// One key-entry row (columns in the order of kClaveColumns) into a fresh record; the child lists
// stay empty.
void ReadClaveFromQuery(const TSqlQuery& q, TClaveRec& r) {
    r = NewClaveRec();
    r.Id = ReadInt64Field(q.field(0 /* id */));
    r.GrupoId = ReadInt64Field(q.field(1 /* grupo_id */));
    r.Icono = blobOf(q.field(2 /* icono */));
    r.Titulo = q.field(3 /* titulo */).asText();
    r.Usuario = q.field(4 /* usuario */).asText();
    r.Clave = q.field(5 /* clave */).asText();
    r.ClaveOtp = q.field(6 /* clave_otp */).asText();
    r.OtpDesc = q.field(7 /* otp_desc */).asText();
    r.Url = q.field(8 /* url */).asText();
    r.EnviarEnter = flagOf(q.field(9 /* enviar_enter */));
    r.EnviarTab = flagOf(q.field(10 /* enviar_tab */));
    r.PinUsoClave = q.field(11 /* pin_uso_clave */).asText();
    r.FechaCaducidad = ReadCaducidadField(q.field(12 /* fecha_caducidad */));
    r.Notas = q.field(13 /* notas */).asText();
    r.TextoLibre = q.field(14 /* texto_libre */).asText();
    r.Script = q.field(15 /* script */).asText();
    r.ScriptPasoAPaso = flagOf(q.field(16 /* script_paso_a_paso */));
    r.RequiereBiometria = flagOf(q.field(17 /* requiere_biometria */));
    r.OcultarClave = flagOf(q.field(18 /* ocultar_clave */));
    r.KeyboardLayout = q.field(19 /* keyboard_layout */).asText();
    r.CreatedAt = ReadTimestampField(q.field(20 /* created_at */));
    r.UpdatedAt = ReadTimestampField(q.field(21 /* updated_at */));
    r.BtMac = q.field(22 /* bt_mac */).asText();
    r.Favorito = flagOf(q.field(23 /* favorito */));
    r.Desactivada = flagOf(q.field(24 /* desactivada */));
    r.Adjunto = blobOf(q.field(25 /* adjunto */));
    r.AdjuntoNombre = q.field(26 /* adjunto_nombre */).asText();
    r.KeepassUuid = q.field(27 /* keepass_uuid */).asText();
}

// Reads the child lists of many entries with one prepared statement per child table.
class ChildLoader {
public:
    explicit ChildLoader(TVaultDB& db) : m_db(db) {
        m_hasAdj = db.TableExists(QStringLiteral("clave_adjuntos"));
        m_hasScr = db.TableExists(QStringLiteral("clave_scripts"));
        m_hasSec = db.TableExists(QStringLiteral("clave_secuencias"));
    }

    void adjuntos(qint64 claveId, TAdjuntoArray& list) {
        ClearAdjuntos(list);
        if (!m_hasAdj) return;
        if (!m_qa)
            m_qa = std::make_unique<TSqlQuery>(
                m_db.Conn(),
                QStringLiteral("SELECT id, clave_id, keepass_uuid, nombre, datos, notas, orden, created_at "
                               "FROM clave_adjuntos WHERE clave_id=:id ORDER BY orden, id"));
        BindIdParam(*m_qa, QStringLiteral(":id"), claveId);
        m_qa->reset();
        while (m_qa->next()) {
            TAdjuntoRec a = NewAdjuntoRec();
            a.Id = ReadInt64Field(m_qa->field(0));
            a.ClaveId = ReadInt64Field(m_qa->field(1));
            a.KeepassUuid = m_qa->text(2);
            a.Nombre = m_qa->text(3);
            a.Datos = blobOf(m_qa->field(4));
            a.Notas = m_qa->text(5);
            a.Orden = qint32(ReadInt64Field(m_qa->field(6)));
            a.CreatedAt = ReadTimestampField(m_qa->field(7));
            list.push_back(std::move(a));
        }
    }

    void scripts(qint64 claveId, TScriptArray& list) {
        ClearScripts(list);
        if (!m_hasScr) return;
        if (!m_qs)
            m_qs = std::make_unique<TSqlQuery>(
                m_db.Conn(),
                QStringLiteral("SELECT id, clave_id, descripcion, notas, script, paso_a_paso, orden, "
                               "created_at FROM clave_scripts WHERE clave_id=:id ORDER BY orden, id"));
        BindIdParam(*m_qs, QStringLiteral(":id"), claveId);
        m_qs->reset();
        while (m_qs->next()) {
            TScriptRec s = NewScriptRec();
            s.Id = ReadInt64Field(m_qs->field(0));
            s.ClaveId = ReadInt64Field(m_qs->field(1));
            s.Descripcion = m_qs->text(2);
            s.Notas = m_qs->text(3);
            s.Script = m_qs->text(4);
            s.PasoAPaso = flagOf(m_qs->field(5));
            s.Orden = qint32(ReadInt64Field(m_qs->field(6)));
            s.CreatedAt = ReadTimestampField(m_qs->field(7));
            list.push_back(std::move(s));
        }
    }

    void secuencias(qint64 claveId, TSecuenciaArray& list) {
        ClearSecuencias(list);
        if (!m_hasSec) return;
        if (!m_qq)
            m_qq = std::make_unique<TSqlQuery>(
                m_db.Conn(),
                QStringLiteral("SELECT id, clave_id, descripcion, notas, pasos_json, orden, created_at "
                               "FROM clave_secuencias WHERE clave_id=:id ORDER BY orden, id"));
        BindIdParam(*m_qq, QStringLiteral(":id"), claveId);
        m_qq->reset();
        while (m_qq->next()) {
            TSecuenciaRec s = NewSecuenciaRec();
            s.Id = ReadInt64Field(m_qq->field(0));
            s.ClaveId = ReadInt64Field(m_qq->field(1));
            s.Descripcion = m_qq->text(2);
            s.Notas = m_qq->text(3);
            s.PasosJson = m_qq->text(4);
            s.Orden = qint32(ReadInt64Field(m_qq->field(5)));
            s.CreatedAt = ReadTimestampField(m_qq->field(6));
            list.push_back(std::move(s));
        }
    }

    // Fills the child lists of a record read from its row; a failing child load leaves that list
    // empty without a message.
    void complete(TClaveRec& r) {
        if (r.Id < 1) return;
        try {
            adjuntos(r.Id, r.Adjuntos);
        } catch (const std::exception&) {
            ClearAdjuntos(r.Adjuntos);
        }
        if (!r.Adjuntos.empty()) {
            SyncLegacyAdjuntoFromList(r);
        } else if (!r.Adjunto.isEmpty()) {
            // An entry stored before the attachment list existed.
            TAdjuntoRec a = NewAdjuntoRec();
            a.ClaveId = r.Id;
            a.KeepassUuid = NewStandardUuid();
            a.Nombre = r.AdjuntoNombre;
            a.Datos = r.Adjunto;
            a.CreatedAt = r.CreatedAt;
            r.Adjuntos.push_back(std::move(a));
        }
        try {
            scripts(r.Id, r.Scripts);
        } catch (const std::exception&) {
            ClearScripts(r.Scripts);
        }
        if (!r.Scripts.empty()) {
            SyncLegacyScriptFromList(r);
        } else if (!r.Script.trimmed().isEmpty()) {
            TScriptRec s = NewScriptRec();
            s.ClaveId = r.Id;
            s.Descripcion = QStringLiteral("Script");
            s.Script = r.Script;
            s.PasoAPaso = r.ScriptPasoAPaso;
            s.CreatedAt = r.CreatedAt;
            r.Scripts.push_back(std::move(s));
        }
        try {
            secuencias(r.Id, r.Secuencias);
        } catch (const std::exception&) {
            ClearSecuencias(r.Secuencias);
        }
    }

private:
    TVaultDB& m_db;
    bool m_hasAdj = false, m_hasScr = false, m_hasSec = false;
    std::unique_ptr<TSqlQuery> m_qa, m_qs, m_qq;
};

using TBinder = std::function<void(TSqlQuery&)>;

// Every reader of key-entry lists: the list is emptied first, then filled with completed records.
bool loadClaveList(TVaultDB& db, const QString& clause, const TBinder& bind, TClaveList& list, QString& err) {
    FreeClaveList(list);
    err.clear();
    if (!db.IsOpen()) {
        err = kNotOpen;
        return false;
    }
    try {
        TClaveList out;
        {
            TSqlQuery q(db.Conn(),
                        QStringLiteral("SELECT ") + kClaveColumns + QStringLiteral(" FROM claves ") + clause);
            if (bind) bind(q);
            while (q.next()) {
                out.emplace_back();
                ReadClaveFromQuery(q, out.back());
            }
        }
        ChildLoader children(db);
        for (auto& r : out)
            children.complete(r);
        list.swap(out);
        return true;
    } catch (const std::exception& e) {
        FreeClaveList(list);
        err = errorText(e);
        return false;
    }
}

// Checks shared by insert and update, in their fixed order; they bring the legacy fields in line.
bool checkClave(TVaultDB& db, TClaveRec& r, QString& err) {
    if (r.Titulo.trimmed().isEmpty()) {
        err = QStringLiteral("El título es obligatorio.");
        return false;
    }
    if (r.GrupoId < 1) {
        err = QStringLiteral("Debe indicar un grupo.");
        return false;
    }
    if (!IsValidBtMac(r.BtMac)) {
        err = QStringLiteral("MAC Bluetooth no válida (use AA:BB:CC:DD:EE:FF).");
        return false;
    }
    TDispositivoRec dev;
    if (!db.LoadDispositivo(dev, err)) return false;
    if (!ValidateClaveMacAgainstWhitelist(r.BtMac, dev.MacAutorizadas, err)) return false;
    if (Utf8Len(r.TextoLibre) > C_CLAVE_TEXTO_MAX) {
        err = FormatTR(QStringLiteral("El texto libre no puede superar %d caracteres."), C_CLAVE_TEXTO_MAX);
        return false;
    }
    SyncLegacyScriptFromList(r);
    if (Utf8Len(r.Script) > C_CLAVE_TEXTO_MAX) {
        err = FormatTR(QStringLiteral("El script no puede superar %d caracteres."), C_CLAVE_TEXTO_MAX);
        return false;
    }
    SyncLegacyAdjuntoFromList(r);
    if (!ValidateClaveAdjunto(r, err)) return false;
    if (!ValidateClaveScripts(r, err)) return false;
    if (!ValidateClaveSecuencias(r, err)) return false;
    return true;
}

// Binds every column that insert and update both write.
void bindClaveColumns(TSqlQuery& q, const TClaveRec& r) {
    BindIdParam(q, QStringLiteral(":gid"), r.GrupoId);
    SetBlobParam(q, QStringLiteral(":ic"), r.Icono);
    q.bindText(QStringLiteral(":t"), r.Titulo);
    q.bindText(QStringLiteral(":u"), r.Usuario);
    q.bindText(QStringLiteral(":c"), r.Clave);
    q.bindText(QStringLiteral(":o"), r.ClaveOtp);
    q.bindText(QStringLiteral(":od"), r.OtpDesc);
    q.bindText(QStringLiteral(":url"), r.Url);
    q.bindInt64(QStringLiteral(":ee"), r.EnviarEnter ? 1 : 0);
    q.bindInt64(QStringLiteral(":et"), r.EnviarTab ? 1 : 0);
    q.bindText(QStringLiteral(":pin"), r.PinUsoClave);
    SetFechaCaducidadParam(q, QStringLiteral(":fc"), r.FechaCaducidad);
    q.bindText(QStringLiteral(":nt"), r.Notas);
    q.bindText(QStringLiteral(":tl"), r.TextoLibre);
    q.bindText(QStringLiteral(":sc"), r.Script);
    q.bindInt64(QStringLiteral(":spa"), r.ScriptPasoAPaso ? 1 : 0);
    q.bindInt64(QStringLiteral(":rb"), r.RequiereBiometria ? 1 : 0);
    q.bindInt64(QStringLiteral(":oc"), r.OcultarClave ? 1 : 0);
    q.bindText(QStringLiteral(":kl"), r.KeyboardLayout);
    BindTimestampParam(q, QStringLiteral(":ua"), r.UpdatedAt);
    q.bindText(QStringLiteral(":mac"), NormalizeBtMac(r.BtMac));
    q.bindInt64(QStringLiteral(":fav"), r.Favorito ? 1 : 0);
    q.bindInt64(QStringLiteral(":des"), r.Desactivada ? 1 : 0);
    SetBlobParam(q, QStringLiteral(":adj"), r.Adjunto);
    q.bindText(QStringLiteral(":adjn"), r.AdjuntoNombre);
    q.bindText(QStringLiteral(":ku"), r.KeepassUuid.trimmed());
}

// Writes the three child lists of a saved entry, then its history snapshot.
bool writeChildrenAndHistory(TVaultDB& db, const TClaveRec& r, qint64 now, QString& err) {
    if (!db.ReplaceAdjuntosForClave(r.Id, r.Adjuntos, err)) return false;
    if (!db.ReplaceScriptsForClave(r.Id, r.Scripts, err)) return false;
    if (!db.ReplaceSecuenciasForClave(r.Id, r.Secuencias, err)) return false;
    AppendHistorialClave(db.Conn(), r, now);
    return true;
}

} // namespace

// ---- Readers ---------------------------------------------------------------------------------------

bool TVaultDB::LoadClaves(TClaveList& list, QString& err) {
    return loadClaveList(*this, QStringLiteral("ORDER BY grupo_id, titulo COLLATE NOCASE, id"), {}, list,
                         err);
}

bool TVaultDB::LoadClavesByGrupo(qint64 grupoId, TClaveList& list, QString& err) {
    FreeClaveList(list);
    err.clear();
    if (grupoId < 1) {
        err = QStringLiteral("Grupo no válido.");
        return false;
    }
    return loadClaveList(
        *this, QStringLiteral("WHERE grupo_id=:gid ORDER BY titulo COLLATE NOCASE, id"),
        [&](TSqlQuery& q) { BindIdParam(q, QStringLiteral(":gid"), grupoId); }, list, err);
}

bool TVaultDB::SearchClaves(const QString& query, TClaveList& list, QString& err) {
    FreeClaveList(list);
    err.clear();
    const QString text = query.trimmed();
    if (text.isEmpty()) {
        err = QStringLiteral("Indique un texto de búsqueda.");
        return false;
    }
    const QString pattern = QLatin1Char('%') + EscapeSqlLike(text) + QLatin1Char('%');
    return loadClaveList(
        *this,
        QStringLiteral("WHERE (titulo LIKE :q ESCAPE '\\') OR (usuario LIKE :q ESCAPE '\\') "
                       "ORDER BY titulo COLLATE NOCASE, id"),
        [&](TSqlQuery& q) { q.bindText(QStringLiteral(":q"), pattern); }, list, err);
}

bool TVaultDB::GetClave(qint64 id, TClaveRec& rec, QString& err) {
    rec = NewClaveRec();
    TClaveList found;
    if (!loadClaveList(
            *this, QStringLiteral("WHERE id=:id"),
            [&](TSqlQuery& q) { BindIdParam(q, QStringLiteral(":id"), id); }, found, err))
        return false;
    if (found.empty()) {
        err = QStringLiteral("Clave no encontrada.");
        return false;
    }
    rec = std::move(found.front());
    return true;
}

bool TVaultDB::FindClaveByKeepassUuid(const QString& uuid, TClaveRec& rec, QString& err) {
    rec = NewClaveRec();
    err.clear();
    const QString ku = uuid.trimmed();
    if (ku.isEmpty()) return false;
    if (IsOpen()) EnsureKeepassUuidIndexes();
    TClaveList found;
    if (!loadClaveList(
            *this, QStringLiteral("WHERE keepass_uuid=:ku LIMIT 1"),
            [&](TSqlQuery& q) { q.bindText(QStringLiteral(":ku"), ku); }, found, err))
        return false;
    if (found.empty()) return false;
    rec = std::move(found.front());
    return true;
}

// ---- Child lists -----------------------------------------------------------------------------------

bool TVaultDB::LoadAdjuntosForClave(qint64 claveId, TAdjuntoArray& list, QString& err) {
    ClearAdjuntos(list);
    err.clear();
    if (!IsOpen()) {
        err = kNotOpen;
        return false;
    }
    try {
        ChildLoader(*this).adjuntos(claveId, list);
        return true;
    } catch (const std::exception& e) {
        ClearAdjuntos(list);
        err = errorText(e);
        return false;
    }
}

bool TVaultDB::LoadScriptsForClave(qint64 claveId, TScriptArray& list, QString& err) {
    ClearScripts(list);
    err.clear();
    if (!IsOpen()) {
        err = kNotOpen;
        return false;
    }
    try {
        ChildLoader(*this).scripts(claveId, list);
        return true;
    } catch (const std::exception& e) {
        ClearScripts(list);
        err = errorText(e);
        return false;
    }
}

bool TVaultDB::LoadSecuenciasForClave(qint64 claveId, TSecuenciaArray& list, QString& err) {
    ClearSecuencias(list);
    err.clear();
    if (!IsOpen()) {
        err = kNotOpen;
        return false;
    }
    try {
        ChildLoader(*this).secuencias(claveId, list);
        return true;
    } catch (const std::exception& e) {
        ClearSecuencias(list);
        err = errorText(e);
        return false;
    }
}

bool TVaultDB::ReplaceAdjuntosForClave(qint64 claveId, const TAdjuntoArray& list, QString& err) {
    err.clear();
    if (!IsOpen()) {
        err = kNotOpen;
        return false;
    }
    try {
        if (!TableExists(QStringLiteral("clave_adjuntos"))) return true;
        TSqlQuery del(FConn, QStringLiteral("DELETE FROM clave_adjuntos WHERE clave_id=:id"));
        BindIdParam(del, QStringLiteral(":id"), claveId);
        del.exec();
        TSqlQuery ins(
            FConn, QStringLiteral("INSERT INTO clave_adjuntos (clave_id, keepass_uuid, nombre, datos, notas, "
                                  "orden, created_at) VALUES (:cid, :ku, :n, :d, :nt, :ord, :ca)"));
        const qint64 now = NowMs();
        for (size_t i = 0; i < list.size(); ++i) {
            const TAdjuntoRec& a = list[i];
            if (a.Datos.isEmpty()) continue; // its position stays free
            const QString ku = a.KeepassUuid.trimmed();
            BindIdParam(ins, QStringLiteral(":cid"), claveId);
            ins.bindText(QStringLiteral(":ku"), ku.isEmpty() ? NewStandardUuid() : ku);
            ins.bindText(QStringLiteral(":n"), a.Nombre.trimmed());
            SetBlobParam(ins, QStringLiteral(":d"), a.Datos);
            ins.bindText(QStringLiteral(":nt"), a.Notas);
            ins.bindInt64(QStringLiteral(":ord"), qint64(i));
            BindTimestampParam(ins, QStringLiteral(":ca"), a.CreatedAt >= 1 ? a.CreatedAt : now);
            ins.exec();
        }
        return true;
    } catch (const std::exception& e) {
        err = errorText(e);
        return false;
    }
}

bool TVaultDB::ReplaceScriptsForClave(qint64 claveId, const TScriptArray& list, QString& err) {
    err.clear();
    if (!IsOpen()) {
        err = kNotOpen;
        return false;
    }
    try {
        if (!TableExists(QStringLiteral("clave_scripts"))) return true;
        TSqlQuery del(FConn, QStringLiteral("DELETE FROM clave_scripts WHERE clave_id=:id"));
        BindIdParam(del, QStringLiteral(":id"), claveId);
        del.exec();
        TSqlQuery ins(FConn,
                      QStringLiteral("INSERT INTO clave_scripts (clave_id, descripcion, notas, script, "
                                     "paso_a_paso, orden, created_at) VALUES (:cid, :d, :nt, :sc, :spa, "
                                     ":ord, :ca)"));
        const qint64 now = NowMs();
        for (size_t i = 0; i < list.size(); ++i) {
            const TScriptRec& s = list[i];
            if (s.Script.trimmed().isEmpty() && s.Descripcion.trimmed().isEmpty()) continue;
            BindIdParam(ins, QStringLiteral(":cid"), claveId);
            ins.bindText(QStringLiteral(":d"), s.Descripcion.trimmed());
            ins.bindText(QStringLiteral(":nt"), s.Notas);
            ins.bindText(QStringLiteral(":sc"), s.Script);
            ins.bindInt64(QStringLiteral(":spa"), s.PasoAPaso ? 1 : 0);
            ins.bindInt64(QStringLiteral(":ord"), qint64(i));
            BindTimestampParam(ins, QStringLiteral(":ca"), s.CreatedAt >= 1 ? s.CreatedAt : now);
            ins.exec();
        }
        return true;
    } catch (const std::exception& e) {
        err = errorText(e);
        return false;
    }
}

bool TVaultDB::ReplaceSecuenciasForClave(qint64 claveId, const TSecuenciaArray& list, QString& err) {
    err.clear();
    if (!IsOpen()) {
        err = kNotOpen;
        return false;
    }
    try {
        if (!TableExists(QStringLiteral("clave_secuencias"))) return true;
        TSqlQuery del(FConn, QStringLiteral("DELETE FROM clave_secuencias WHERE clave_id=:id"));
        BindIdParam(del, QStringLiteral(":id"), claveId);
        del.exec();
        TSqlQuery ins(
            FConn, QStringLiteral("INSERT INTO clave_secuencias (clave_id, descripcion, notas, pasos_json, "
                                  "orden, created_at) VALUES (:cid, :d, :nt, :pj, :ord, :ca)"));
        const qint64 now = NowMs();
        for (size_t i = 0; i < list.size(); ++i) {
            const TSecuenciaRec& s = list[i];
            if (s.Descripcion.trimmed().isEmpty() && s.PasosJson.trimmed().isEmpty()) continue;
            BindIdParam(ins, QStringLiteral(":cid"), claveId);
            ins.bindText(QStringLiteral(":d"), s.Descripcion.trimmed());
            ins.bindText(QStringLiteral(":nt"), s.Notas);
            ins.bindText(QStringLiteral(":pj"), s.PasosJson);
            ins.bindInt64(QStringLiteral(":ord"), qint64(i));
            BindTimestampParam(ins, QStringLiteral(":ca"), s.CreatedAt >= 1 ? s.CreatedAt : now);
            ins.exec();
        }
        return true;
    } catch (const std::exception& e) {
        err = errorText(e);
        return false;
    }
}

// ---- Writers ---------------------------------------------------------------------------------------

bool TVaultDB::InsertClave(TClaveRec& rec, QString& err) {
    // The work happens on a copy: a refused or failed insert leaves the caller's record as it was.
    TClaveRec work = rec;
    bool written = false;
    const bool ok = RunOp(err, [&](QString& e) -> bool {
        if (!checkClave(*this, work, e)) return false;
        if (work.KeepassUuid.trimmed().isEmpty()) work.KeepassUuid = NewStandardUuid();
        const qint64 now = NowMs();
        work.CreatedAt = now;
        work.UpdatedAt = now;
        {
            TSqlQuery q(
                FConn,
                QStringLiteral(
                    "INSERT INTO claves (grupo_id, icono, titulo, usuario, clave, clave_otp, otp_desc, "
                    "url, enviar_enter, enviar_tab, pin_uso_clave, fecha_caducidad, notas, texto_libre, "
                    "script, script_paso_a_paso, requiere_biometria, ocultar_clave, keyboard_layout, "
                    "created_at, updated_at, bt_mac, favorito, desactivada, adjunto, adjunto_nombre, "
                    "keepass_uuid) VALUES (:gid, :ic, :t, :u, :c, :o, :od, :url, :ee, :et, :pin, :fc, "
                    ":nt, :tl, :sc, :spa, :rb, :oc, :kl, :ca, :ua, :mac, :fav, :des, :adj, :adjn, :ku)"));
            bindClaveColumns(q, work);
            BindTimestampParam(q, QStringLiteral(":ca"), now);
            q.exec();
        }
        work.Id = FConn.lastInsertRowId();
        work.KeepassUuid = work.KeepassUuid.trimmed();
        if (!writeChildrenAndHistory(*this, work, now, e)) return false;
        written = true;
        return true;
    });
    // Once the rows are written they stay, even when only the file save failed: the record then
    // tells the caller which entry it is.
    if (written) rec = std::move(work);
    return ok;
}

bool TVaultDB::UpdateClave(TClaveRec& rec, QString& err) {
    TClaveRec work = rec;
    bool written = false;
    const bool ok = RunOp(err, [&](QString& e) -> bool {
        if (!checkClave(*this, work, e)) return false;
        const qint64 now = NowMs();
        if (work.KeepassUuid.trimmed().isEmpty()) work.KeepassUuid = NewStandardUuid();
        work.UpdatedAt = now;
        {
            TSqlQuery q(
                FConn,
                QStringLiteral("UPDATE claves SET grupo_id=:gid, icono=:ic, titulo=:t, usuario=:u, clave=:c, "
                               "clave_otp=:o, otp_desc=:od, url=:url, enviar_enter=:ee, enviar_tab=:et, "
                               "pin_uso_clave=:pin, fecha_caducidad=:fc, notas=:nt, texto_libre=:tl, "
                               "script=:sc, script_paso_a_paso=:spa, requiere_biometria=:rb, "
                               "ocultar_clave=:oc, keyboard_layout=:kl, updated_at=:ua, bt_mac=:mac, "
                               "favorito=:fav, desactivada=:des, adjunto=:adj, adjunto_nombre=:adjn, "
                               "keepass_uuid=:ku WHERE id=:id"));
            bindClaveColumns(q, work);
            BindIdParam(q, QStringLiteral(":id"), work.Id);
            q.exec();
        }
        // Writing children and history for a row that does not exist would leave orphans behind.
        if (FConn.changes() == 0) {
            e = QStringLiteral("Clave no encontrada.");
            return false;
        }
        work.KeepassUuid = work.KeepassUuid.trimmed();
        if (!writeChildrenAndHistory(*this, work, now, e)) return false;
        written = true;
        return true;
    });
    if (written) rec = std::move(work);
    return ok;
}

bool TVaultDB::DeleteClave(qint64 id, QString& err) {
    return RunOp(err, [&](QString&) -> bool {
        auto run = [&](const QString& sql) {
            TSqlQuery q(FConn, sql);
            BindIdParam(q, QStringLiteral(":id"), id);
            q.exec();
        };
        run(QStringLiteral("DELETE FROM historial_claves WHERE clave_id=:id"));
        for (const char* t : {"clave_adjuntos", "clave_scripts", "clave_secuencias"})
            if (TableExists(QString::fromLatin1(t)))
                run(QStringLiteral("DELETE FROM %1 WHERE clave_id=:id").arg(QString::fromLatin1(t)));
        run(QStringLiteral("DELETE FROM claves WHERE id=:id"));
        BusyPulse();
        return true;
    });
}

// ---- Index for the KeePass import's look-ups --------------------------------------------------------

void TVaultDB::EnsureKeepassUuidIndexes() {
    if (!IsOpen()) return;
    try {
        FConn.exec(
            QStringLiteral("CREATE INDEX IF NOT EXISTS idx_claves_keepass_uuid ON claves (keepass_uuid)"));
        FConn.exec(
            QStringLiteral("CREATE INDEX IF NOT EXISTS idx_grupos_keepass_uuid ON grupos (keepass_uuid)"));
    } catch (const std::exception&) {
        // Only a speed-up: a vault without the index answers the same look-ups by a scan.
    }
}
