// Key entries: reading, searching, inserting, updating and deleting them with their attachments,
// scripts and sequences. The legacy single attachment and script columns mirror the first list item.
#include "vault/udatabase.h"
#include "vault/udatabase_internal.h"

#include <algorithm>
#include <memory>

#include "base/ovlang.h"

using namespace vaultdb;

namespace {

bool isBlank(const QString& s) {
    return s.trimmed().isEmpty();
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
        readRows(m_hasAdj, m_qa, claveId,
                 "SELECT id, clave_id, keepass_uuid, nombre, datos, notas, orden, created_at "
                 "FROM clave_adjuntos WHERE clave_id=:id ORDER BY orden, id",
                 [&](const TSqlQuery& q) {
                     TAdjuntoRec a = NewAdjuntoRec();
                     a.Id = ReadInt64Field(q.field(0));
                     a.ClaveId = ReadInt64Field(q.field(1));
                     a.KeepassUuid = q.text(2);
                     a.Nombre = q.text(3);
                     a.Datos = blobOf(q.field(4));
                     a.Notas = q.text(5);
                     a.Orden = qint32(ReadInt64Field(q.field(6)));
                     a.CreatedAt = ReadTimestampField(q.field(7));
                     list.push_back(std::move(a));
                 });
    }

    void scripts(qint64 claveId, TScriptArray& list) {
        ClearScripts(list);
        readRows(m_hasScr, m_qs, claveId,
                 "SELECT id, clave_id, descripcion, notas, script, paso_a_paso, orden, created_at "
                 "FROM clave_scripts WHERE clave_id=:id ORDER BY orden, id",
                 [&](const TSqlQuery& q) {
                     TScriptRec s = NewScriptRec();
                     s.Id = ReadInt64Field(q.field(0));
                     s.ClaveId = ReadInt64Field(q.field(1));
                     s.Descripcion = q.text(2);
                     s.Notas = q.text(3);
                     s.Script = q.text(4);
                     s.PasoAPaso = flagOf(q.field(5));
                     s.Orden = qint32(ReadInt64Field(q.field(6)));
                     s.CreatedAt = ReadTimestampField(q.field(7));
                     list.push_back(std::move(s));
                 });
    }

    void secuencias(qint64 claveId, TSecuenciaArray& list) {
        ClearSecuencias(list);
        readRows(m_hasSec, m_qq, claveId,
                 "SELECT id, clave_id, descripcion, notas, pasos_json, orden, created_at "
                 "FROM clave_secuencias WHERE clave_id=:id ORDER BY orden, id",
                 [&](const TSqlQuery& q) {
                     TSecuenciaRec s = NewSecuenciaRec();
                     s.Id = ReadInt64Field(q.field(0));
                     s.ClaveId = ReadInt64Field(q.field(1));
                     s.Descripcion = q.text(2);
                     s.Notas = q.text(3);
                     s.PasosJson = q.text(4);
                     s.Orden = qint32(ReadInt64Field(q.field(5)));
                     s.CreatedAt = ReadTimestampField(q.field(6));
                     list.push_back(std::move(s));
                 });
    }

    // Fills the child lists of a record read from its row, in this order; a failing child load
    // leaves that list empty without a message.
    void complete(TClaveRec& r) {
        if (r.Id < 1) return;
        AttachAdjuntosToRec(r);
        AttachScriptsToRec(r);
        AttachSecuenciasToRec(r);
    }

    // The stored list, mirrored into the legacy fields; without rows, an entry stored before the
    // attachment list existed gets its legacy attachment as the one item (a new identifier on every
    // load).
    void AttachAdjuntosToRec(TClaveRec& r) {
        try {
            adjuntos(r.Id, r.Adjuntos);
        } catch (const std::exception&) {
            ClearAdjuntos(r.Adjuntos);
        }
        if (!r.Adjuntos.empty()) {
            SyncLegacyAdjuntoFromList(r);
        } else if (!r.Adjunto.isEmpty()) {
            TAdjuntoRec a = NewAdjuntoRec();
            a.ClaveId = r.Id;
            a.KeepassUuid = NewStandardUuid();
            a.Nombre = r.AdjuntoNombre;
            a.Datos = r.Adjunto;
            a.CreatedAt = r.CreatedAt;
            r.Adjuntos.push_back(std::move(a));
        }
    }

    // Likewise for scripts; the legacy script becomes an item described "Script".
    void AttachScriptsToRec(TClaveRec& r) {
        try {
            scripts(r.Id, r.Scripts);
        } catch (const std::exception&) {
            ClearScripts(r.Scripts);
        }
        if (!r.Scripts.empty()) {
            SyncLegacyScriptFromList(r);
        } else if (!isBlank(r.Script)) {
            TScriptRec s = NewScriptRec();
            s.ClaveId = r.Id;
            s.Descripcion = QStringLiteral("Script");
            s.Script = r.Script;
            s.PasoAPaso = r.ScriptPasoAPaso;
            s.CreatedAt = r.CreatedAt;
            r.Scripts.push_back(std::move(s));
        }
    }

    // Sequences have no legacy column: the stored list as it is.
    void AttachSecuenciasToRec(TClaveRec& r) {
        try {
            secuencias(r.Id, r.Secuencias);
        } catch (const std::exception&) {
            ClearSecuencias(r.Secuencias);
        }
    }

private:
    // Runs the child query of one entry (prepared once per loader); a missing table reads as empty.
    template <typename ReadRow>
    void readRows(bool hasTable, std::unique_ptr<TSqlQuery>& q, qint64 claveId, const char* sql,
                  ReadRow readRow) {
        if (!hasTable) return;
        if (!q) q = std::make_unique<TSqlQuery>(m_db.Conn(), QString::fromLatin1(sql));
        BindIdParam(*q, QStringLiteral(":id"), claveId);
        q->reset();
        while (q->next())
            readRow(*q);
    }

    TVaultDB& m_db;
    bool m_hasAdj = false, m_hasScr = false, m_hasSec = false;
    std::unique_ptr<TSqlQuery> m_qa, m_qs, m_qq;
};

// Every reader of key-entry lists: the list is emptied first, then filled with completed records.
bool loadClaveList(TVaultDB& db, const QString& clause, const TBinder& bind, TClaveList& list, QString& err) {
    return ReadRecordList(
        db, list, err, [](TClaveList& l) { FreeClaveList(l); },
        [&](TClaveList& out) {
            {
                // The statement of each clause is made once (and then found among the kept statements).
                thread_local QHash<QString, QString> sqlOf;
                QString& sql = sqlOf[clause];
                if (sql.isEmpty())
                    sql =
                        QStringLiteral("SELECT ") + kClaveColumns + QStringLiteral(" FROM claves ") + clause;
                TSqlQuery q(db.Conn(), sql);
                if (bind) bind(q);
                while (q.next()) {
                    out.emplace_back();
                    ReadClaveFromQuery(q, out.back());
                }
            }
            if (!out.empty()) {
                ChildLoader children(db);
                for (auto& r : out)
                    children.complete(r);
            }
        });
}

// The single-entry readers: the record is reset, then takes the first entry the clause selects;
// none gives notFound as the message (empty for the look-up by identifier).
bool loadOneClave(TVaultDB& db, const QString& clause, const TBinder& bind, TClaveRec& rec,
                  const QString& notFound, QString& err) {
    return LoadFirstRecord<TClaveList>(
        [&](TClaveList& found, QString& e) { return loadClaveList(db, clause, bind, found, e); },
        NewClaveRec(), rec, notFound, err);
}

// Checks shared by insert and update, in their fixed order; they bring the legacy fields in line.
bool checkClave(TVaultDB& db, TClaveRec& r, QString& err) {
    if (isBlank(r.Titulo)) {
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
    QString whitelist;
    if (!db.LoadMacAutorizadas(whitelist, err)) return false;
    return CheckClaveRules(r, whitelist, err);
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

} // namespace

// ---- Readers ---------------------------------------------------------------------------------------

bool TVaultDB::LoadClaves(TClaveList& list, QString& err) {
    return loadClaveList(*this, QStringLiteral("ORDER BY grupo_id, titulo COLLATE NOCASE, id"), {}, list,
                         err);
}

namespace {
void readClaveRows(TSqlQuery& q, TClaveRowList& out) {
    while (q.next()) {
        TClaveRow& r = out.emplace_back();
        r.Id = ReadInt64Field(q.field(0));
        r.GrupoId = ReadInt64Field(q.field(1));
        r.Titulo = q.field(2).asText();
        r.Usuario = q.field(3).asText();
        r.FechaCaducidad = ReadCaducidadField(q.field(4));
    }
}
} // namespace

bool TVaultDB::LoadClaveRows(TClaveRowList& list, QString& err) {
    return ReadRecordList(
        *this, list, err, [](TClaveRowList& l) { TClaveRowList().swap(l); },
        [&](TClaveRowList& out) {
            TSqlQuery q(FConn,
                        QStringLiteral("SELECT id, grupo_id, titulo, usuario, fecha_caducidad FROM claves "
                                       "ORDER BY grupo_id, titulo COLLATE NOCASE, id"));
            readClaveRows(q, out);
        });
}

bool TVaultDB::LoadClaveRowsOfGrupos(const QList<qint64>& grupoIds, TClaveRowList& list, QString& err) {
    QList<qint64> ids = grupoIds;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ReadRecordList(
        *this, list, err, [](TClaveRowList& l) { TClaveRowList().swap(l); },
        [&](TClaveRowList& out) {
            for (const qint64 id : ids) {
                TSqlQuery q(
                    FConn, QStringLiteral("SELECT id, grupo_id, titulo, usuario, fecha_caducidad FROM claves "
                                          "WHERE grupo_id=:gid ORDER BY titulo COLLATE NOCASE, id"));
                q.bindInt64(QStringLiteral(":gid"), id);
                readClaveRows(q, out);
            }
        });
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
    QString pattern;
    if (!SearchPattern(query, pattern, err)) return false;
    return loadClaveList(
        *this,
        QStringLiteral("WHERE (titulo LIKE :q ESCAPE '\\') OR (usuario LIKE :q ESCAPE '\\') "
                       "ORDER BY titulo COLLATE NOCASE, id"),
        [&](TSqlQuery& q) { q.bindText(QStringLiteral(":q"), pattern); }, list, err);
}

bool TVaultDB::GetClave(qint64 id, TClaveRec& rec, QString& err) {
    return loadOneClave(
        *this, QStringLiteral("WHERE id=:id"),
        [&](TSqlQuery& q) { BindIdParam(q, QStringLiteral(":id"), id); }, rec,
        QStringLiteral("Clave no encontrada."), err);
}

bool TVaultDB::FindClaveByKeepassUuid(const QString& uuid, TClaveRec& rec, QString& err) {
    rec = NewClaveRec();
    err.clear();
    const QString ku = uuid.trimmed();
    if (ku.isEmpty()) return false; // before any open check: not found is no error
    if (!IsOpen()) {
        err = NotOpenMessage();
        return false;
    }
    EnsureKeepassUuidIndexes();
    // Mostly asked for identifiers that are not there (an import of new entries): the row is looked
    // for first and read whole only when it exists.
    qint64 id = 0;
    try {
        TSqlQuery q(FConn, QStringLiteral("SELECT id FROM claves WHERE keepass_uuid=:ku LIMIT 1"));
        q.bindText(QStringLiteral(":ku"), ku);
        if (!q.next()) return false;
        id = q.int64(0);
    } catch (const std::exception& e) {
        err = VaultExceptionText(e);
        return false;
    }
    return loadOneClave(
        *this, QStringLiteral("WHERE id=:id"),
        [&](TSqlQuery& q) { BindIdParam(q, QStringLiteral(":id"), id); }, rec, QString(), err);
}

bool TVaultDB::LoadClaveKeepassUuids(QSet<QString>& uuids, QString& err) {
    uuids.clear();
    err.clear();
    if (!IsOpen()) {
        err = NotOpenMessage();
        return false;
    }
    try {
        TSqlQuery q(FConn,
                    QStringLiteral("SELECT DISTINCT keepass_uuid FROM claves WHERE keepass_uuid <> ''"));
        while (q.next())
            uuids.insert(q.text(0));
        return true;
    } catch (const std::exception& e) {
        uuids.clear();
        err = VaultExceptionText(e);
        return false;
    }
}

// ---- Child lists -----------------------------------------------------------------------------------

namespace {

// The frame of the three child-list readers: the list is emptied first, then read whole; a database
// error leaves it empty with the message.
template <typename List, typename Read>
bool loadChildList(TVaultDB& db, List& list, QString& err, Read read) {
    list.clear();
    err.clear();
    if (!db.IsOpen()) {
        err = NotOpenMessage();
        return false;
    }
    try {
        ChildLoader loader(db);
        read(loader);
        return true;
    } catch (const std::exception& e) {
        list.clear();
        err = VaultExceptionText(e);
        return false;
    }
}

// The frame of the three child-list writers: a missing table is not written; otherwise the entry's
// rows are deleted and every kept item is inserted with its position in the list as its order, so
// a skipped item leaves a gap. keep(item) tells whether an item is stored, bind(query, item) binds
// its own columns. An entry whose row was just inserted (newEntry) has no rows to delete.
template <typename List, typename Keep, typename Bind>
bool replaceChildList(TVaultDB& db, const QString& table, const QString& insertSql, qint64 claveId,
                      const List& list, bool newEntry, QString& err, Keep keep, Bind bind) {
    err.clear();
    if (!db.IsOpen()) {
        err = NotOpenMessage();
        return false;
    }
    // A new entry without items (most of them) has nothing to delete and nothing to write.
    if (newEntry && std::none_of(list.begin(), list.end(), keep)) return true;
    try {
        if (!db.TableExists(table)) return true;
        thread_local QHash<QString, QString> deleteSqlOf; // made once per table
        QString& deleteSql = deleteSqlOf[table];
        if (deleteSql.isEmpty())
            deleteSql = QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE clave_id=:id");
        if (!newEntry) {
            TSqlQuery del(db.Conn(), deleteSql);
            BindIdParam(del, QStringLiteral(":id"), claveId);
            del.exec();
        }
        if (std::none_of(list.begin(), list.end(), keep)) return true;
        TSqlQuery ins(db.Conn(), insertSql);
        const qint64 now = TVaultDB::NowMs();
        for (size_t i = 0; i < list.size(); ++i) {
            const auto& item = list[i];
            if (!keep(item)) continue;
            BindIdParam(ins, QStringLiteral(":cid"), claveId);
            bind(ins, item);
            ins.bindInt64(QStringLiteral(":ord"), qint64(i));
            BindTimestampParam(ins, QStringLiteral(":ca"), item.CreatedAt >= 1 ? item.CreatedAt : now);
            ins.exec();
        }
        return true;
    } catch (const std::exception& e) {
        err = VaultExceptionText(e);
        return false;
    }
}

} // namespace

bool TVaultDB::LoadAdjuntosForClave(qint64 claveId, TAdjuntoArray& list, QString& err) {
    return loadChildList(*this, list, err, [&](ChildLoader& c) { c.adjuntos(claveId, list); });
}

bool TVaultDB::LoadScriptsForClave(qint64 claveId, TScriptArray& list, QString& err) {
    return loadChildList(*this, list, err, [&](ChildLoader& c) { c.scripts(claveId, list); });
}

bool TVaultDB::LoadSecuenciasForClave(qint64 claveId, TSecuenciaArray& list, QString& err) {
    return loadChildList(*this, list, err, [&](ChildLoader& c) { c.secuencias(claveId, list); });
}

namespace {

bool replaceAdjuntos(TVaultDB& db, qint64 claveId, const TAdjuntoArray& list, bool newEntry, QString& err) {
    return replaceChildList(
        db, QStringLiteral("clave_adjuntos"),
        QStringLiteral("INSERT INTO clave_adjuntos (clave_id, keepass_uuid, nombre, datos, notas, orden, "
                       "created_at) VALUES (:cid, :ku, :n, :d, :nt, :ord, :ca)"),
        claveId, list, newEntry, err, [](const TAdjuntoRec& a) { return !a.Datos.isEmpty(); },
        [](TSqlQuery& q, const TAdjuntoRec& a) {
            // Every attachment row has a stable identifier; a new one goes to the row only.
            const QString ku = a.KeepassUuid.trimmed();
            q.bindText(QStringLiteral(":ku"), ku.isEmpty() ? NewStandardUuid() : ku);
            q.bindText(QStringLiteral(":n"), a.Nombre.trimmed());
            SetBlobParam(q, QStringLiteral(":d"), a.Datos);
            q.bindText(QStringLiteral(":nt"), a.Notas);
        });
}

bool replaceScripts(TVaultDB& db, qint64 claveId, const TScriptArray& list, bool newEntry, QString& err) {
    return replaceChildList(
        db, QStringLiteral("clave_scripts"),
        QStringLiteral("INSERT INTO clave_scripts (clave_id, descripcion, notas, script, paso_a_paso, orden, "
                       "created_at) VALUES (:cid, :d, :nt, :sc, :spa, :ord, :ca)"),
        claveId, list, newEntry, err,
        [](const TScriptRec& s) { return !isBlank(s.Script) || !isBlank(s.Descripcion); },
        [](TSqlQuery& q, const TScriptRec& s) {
            q.bindText(QStringLiteral(":d"), s.Descripcion.trimmed());
            q.bindText(QStringLiteral(":nt"), s.Notas);
            q.bindText(QStringLiteral(":sc"), s.Script);
            q.bindInt64(QStringLiteral(":spa"), s.PasoAPaso ? 1 : 0);
        });
}

bool replaceSecuencias(TVaultDB& db, qint64 claveId, const TSecuenciaArray& list, bool newEntry,
                       QString& err) {
    return replaceChildList(
        db, QStringLiteral("clave_secuencias"),
        QStringLiteral("INSERT INTO clave_secuencias (clave_id, descripcion, notas, pasos_json, orden, "
                       "created_at) VALUES (:cid, :d, :nt, :pj, :ord, :ca)"),
        claveId, list, newEntry, err,
        [](const TSecuenciaRec& s) { return !isBlank(s.Descripcion) || !isBlank(s.PasosJson); },
        [](TSqlQuery& q, const TSecuenciaRec& s) {
            q.bindText(QStringLiteral(":d"), s.Descripcion.trimmed());
            q.bindText(QStringLiteral(":nt"), s.Notas);
            q.bindText(QStringLiteral(":pj"), s.PasosJson);
        });
}

// Writes the three child lists of a saved entry, then its history snapshot.
bool writeChildrenAndHistory(TVaultDB& db, const TClaveRec& r, qint64 now, bool newEntry, QString& err) {
    if (!replaceAdjuntos(db, r.Id, r.Adjuntos, newEntry, err)) return false;
    if (!replaceScripts(db, r.Id, r.Scripts, newEntry, err)) return false;
    if (!replaceSecuencias(db, r.Id, r.Secuencias, newEntry, err)) return false;
    AppendHistorialClave(db.Conn(), r, now);
    return true;
}

} // namespace

bool TVaultDB::ReplaceAdjuntosForClave(qint64 claveId, const TAdjuntoArray& list, QString& err) {
    return replaceAdjuntos(*this, claveId, list, false, err);
}

bool TVaultDB::ReplaceScriptsForClave(qint64 claveId, const TScriptArray& list, QString& err) {
    return replaceScripts(*this, claveId, list, false, err);
}

bool TVaultDB::ReplaceSecuenciasForClave(qint64 claveId, const TSecuenciaArray& list, QString& err) {
    return replaceSecuencias(*this, claveId, list, false, err);
}

// ---- Writers ---------------------------------------------------------------------------------------

namespace {
// The highest entry identifier that rows of the child lists refer to (0 without any). A new entry
// above it has no child rows yet, so writing its lists needs no deletion first; rows left behind
// by a damaged file under a reused identifier are still deleted.
qint64 highestChildClaveId(TVaultDB& db) {
    qint64 highest = 0;
    for (const char* t : {"clave_adjuntos", "clave_scripts", "clave_secuencias"}) {
        const QString table = QString::fromLatin1(t);
        if (!db.TableExists(table)) continue;
        TSqlQuery q(db.Conn(), QStringLiteral("SELECT MAX(clave_id) FROM ") + table);
        if (q.next() && !q.field(0).isNull()) highest = std::max(highest, ReadInt64Field(q.field(0)));
    }
    return highest;
}

// The rows of one new entry, inside the caller's operation: checks, the entry's row, its lists and
// its history snapshot. The record gets its identifier and times. childFloor is
// highestChildClaveId as it stood before the operation's first new entry.
bool insertClaveRows(TVaultDB& db, TClaveRec& work, qint64 childFloor, QString& e) {
    if (!checkClave(db, work, e)) return false;
    if (work.KeepassUuid.trimmed().isEmpty()) work.KeepassUuid = NewStandardUuid();
    const qint64 now = TVaultDB::NowMs();
    work.CreatedAt = now;
    work.UpdatedAt = now;
    {
        TSqlQuery q(db.Conn(),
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
    work.Id = db.Conn().lastInsertRowId();
    work.KeepassUuid = work.KeepassUuid.trimmed();
    return writeChildrenAndHistory(db, work, now, work.Id > childFloor, e);
}
} // namespace

bool TVaultDB::InsertClave(TClaveRec& rec, QString& err) {
    // The work happens on a copy: a refused or failed insert leaves the caller's record as it was.
    TClaveRec work = rec;
    const bool ok =
        RunOp(err, [&](QString& e) { return insertClaveRows(*this, work, highestChildClaveId(*this), e); });
    // Only a whole success changes the record: a failed file write rolled the rows back as well.
    if (ok) rec = std::move(work);
    return ok;
}

bool TVaultDB::InsertClaves(TClaveList& recs, QString& err, int* failedIndex) {
    if (failedIndex) *failedIndex = -1;
    TClaveList work = recs;
    int failed = -1;
    const bool ok = RunOp(err, [&](QString& e) {
        // The lists written for this operation's entries lie below each next new identifier.
        const qint64 childFloor = highestChildClaveId(*this);
        for (size_t i = 0; i < work.size(); ++i) {
            failed = int(i);
            if (!insertClaveRows(*this, work[i], childFloor, e)) return false;
        }
        failed = -1;
        return true;
    });
    if (ok)
        recs.swap(work);
    else if (failedIndex)
        *failedIndex = failed;
    return ok;
}

bool TVaultDB::UpdateClave(TClaveRec& rec, QString& err) {
    TClaveRec work = rec;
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
        if (!writeChildrenAndHistory(*this, work, now, false, e)) return false;
        return true;
    });
    if (ok) rec = std::move(work);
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
        // Learnt once per schema version: no statement runs while both indexes stand.
        if (!FConn.objectExists("index", QStringLiteral("idx_claves_keepass_uuid")))
            FConn.run(QStringLiteral(
                "CREATE INDEX IF NOT EXISTS idx_claves_keepass_uuid ON claves (keepass_uuid)"));
        if (!FConn.objectExists("index", QStringLiteral("idx_grupos_keepass_uuid")))
            FConn.run(QStringLiteral(
                "CREATE INDEX IF NOT EXISTS idx_grupos_keepass_uuid ON grupos (keepass_uuid)"));
    } catch (const std::exception&) {
        // Only a speed-up: a vault without the index answers the same look-ups by a scan.
    }
}
