// The group tree: one root, at most ten levels below it, no cycles; subtrees are deleted with every
// key entry in them. Every walk over parent or child links is bounded, so a damaged vault whose links
// form a cycle gets a message instead of an endless loop.
#include "vault/udatabase.h"
#include "vault/udatabase_internal.h"

#include "base/ovlang.h"

using namespace vaultdb;

namespace {

// Reported by every parent or child walk in this file that passes kMaxWalkSteps, whether the links
// truly loop or only run too deep.
const QString kCycle = QStringLiteral("Jerarquía de grupos inválida (ciclo).");
const QString kNotFound = QStringLiteral("Grupo no encontrado.");
// Longest parent chain that is measured; a longer one counts as a cycle.
constexpr int kMaxWalkSteps = 12;

// The root's title comes from C_ROOT_GROUP_TITLE read as UTF-8; UpdateGrupo forces it back onto
// the root and FormatGrupoPathWith puts it at the head of every full path.
QString rootTitle() {
    return QString::fromUtf8(C_ROOT_GROUP_TITLE);
}

QString depthMessage() {
    return FormatTR(QStringLiteral("Profundidad máxima de grupos (%d) alcanzada."), C_MAX_GROUP_DEPTH);
}

// The column order here fixes the field indexes that ReadGrupoFromQuery reads, and the trailing
// space lets a clause be appended directly.
const QString kGrupoSelect = QStringLiteral(
    "SELECT id, titulo, notas, id_padre, created_at, icono, keepass_uuid, desactivado FROM grupos ");

// A NULL id_padre reads as 0, the mark of the root that every check here tests with IdPadre < 1; a
// NULL icon becomes an empty array and any nonzero desactivado reads as true.
void ReadGrupoFromQuery(const TSqlQuery& q, TGrupoRec& r) {
    r = NewGrupoRec();
    r.Id = ReadInt64Field(q.field(0));
    r.Titulo = q.field(1).asText();
    r.Notas = q.field(2).asText();
    const TSqlField padre = q.field(3);
    r.IdPadre = padre.isNull() ? 0 : ReadInt64Field(padre);
    r.CreatedAt = ReadTimestampField(q.field(4));
    const TSqlField icono = q.field(5);
    r.Icono = icono.isNull() ? QByteArray() : icono.asBlob();
    r.KeepassUuid = q.field(6).asText();
    r.Desactivado = ReadInt64Field(q.field(7)) != 0;
}

// The clause follows kGrupoSelect as text while values go in through bind, which may be empty for
// a clause without parameters; ReadRecordList swaps the rows into list only if the whole read
// succeeds.
bool loadGrupoList(TVaultDB& db, const QString& clause, const TBinder& bind, TGrupoList& list, QString& err) {
    return ReadRecordList(
        db, list, err, [](TGrupoList& l) { FreeGrupoList(l); },
        [&](TGrupoList& out) {
            TSqlQuery q(db.Conn(), kGrupoSelect + clause);
            if (bind) bind(q);
            while (q.next()) {
                out.emplace_back();
                ReadGrupoFromQuery(q, out.back());
            }
        });
}

// The single-group readers: the record is reset, then takes the first group the clause selects;
// none gives notFound as the message (empty for the look-up by identifier).
bool loadOneGrupo(TVaultDB& db, const QString& clause, const TBinder& bind, TGrupoRec& rec,
                  const QString& notFound, QString& err) {
    return LoadFirstRecord<TGrupoList>(
        [&](TGrupoList& found, QString& e) { return loadGrupoList(db, clause, bind, found, e); },
        NewGrupoRec(), rec, notFound, err);
}

// Loads a group that an operation may not apply to the root (rootMessage then).
bool loadNonRootGrupo(TVaultDB& db, qint64 id, TGrupoRec& g, const QString& rootMessage, QString& err) {
    err.clear();
    if (!db.GetGrupo(id, g, err)) return false; // also the message of a closed vault
    // An IdPadre below 1 marks the root, so the operation is refused with the caller's message
    // while g still holds the root record.
    if (g.IdPadre < 1) {
        err = rootMessage;
        return false;
    }
    return true;
}

} // namespace

// ---- Readers ---------------------------------------------------------------------------------------

bool TVaultDB::GetGrupo(qint64 id, TGrupoRec& rec, QString& err) {
    return loadOneGrupo(
        *this, QStringLiteral("WHERE id=:id"),
        [&](TSqlQuery& q) { BindIdParam(q, QStringLiteral(":id"), id); }, rec, kNotFound, err);
}

// Sorting by title without case and then by id gives groups with equal titles a fixed order; a
// parent id with no children, or none at all, gives an empty list and success.
bool TVaultDB::LoadGruposChildren(qint64 parentId, TGrupoList& list, QString& err) {
    return loadGrupoList(
        *this, QStringLiteral("WHERE id_padre=:pid ORDER BY titulo COLLATE NOCASE, id"),
        [&](TSqlQuery& q) { BindIdParam(q, QStringLiteral(":pid"), parentId); }, list, err);
}

bool TVaultDB::LoadAllGrupos(TGrupoList& list, QString& err) {
    return loadGrupoList(*this, QStringLiteral("ORDER BY titulo COLLATE NOCASE, id"), {}, list, err);
}

bool TVaultDB::LoadGrupoRows(TGrupoRowList& list, QString& err) {
    return ReadRecordList(
        *this, list, err, [](TGrupoRowList& l) { TGrupoRowList().swap(l); },
        [&](TGrupoRowList& out) {
            TSqlQuery q(FConn, QStringLiteral("SELECT id, titulo, id_padre FROM grupos "
                                              "ORDER BY titulo COLLATE NOCASE, id"));
            while (q.next()) {
                TGrupoRow& r = out.emplace_back();
                r.Id = ReadInt64Field(q.field(0));
                r.Titulo = q.field(1).asText();
                const TSqlField padre = q.field(2);
                r.IdPadre = padre.isNull() ? 0 : ReadInt64Field(padre);
            }
        });
}

// The list is emptied before the pattern check, so a blank query leaves it empty with
// SearchPattern's message.
bool TVaultDB::SearchGrupos(const QString& query, TGrupoList& list, QString& err) {
    FreeGrupoList(list);
    QString pattern;
    if (!SearchPattern(query, pattern, err)) return false;
    // The ESCAPE character matches EscapeSqlLike: a query of "50%" becomes the pattern "%50\%%",
    // which matches titles containing the literal text 50%.
    return loadGrupoList(
        *this, QStringLiteral("WHERE (titulo LIKE :q ESCAPE '\\') ORDER BY titulo COLLATE NOCASE, id"),
        [&](TSqlQuery& q) { q.bindText(QStringLiteral(":q"), pattern); }, list, err);
}

// The uuid is matched trimmed, and rec is reset on every path, the early blank return included.
bool TVaultDB::FindGrupoByKeepassUuid(const QString& uuid, TGrupoRec& rec, QString& err) {
    rec = NewGrupoRec();
    err.clear();
    const QString ku = uuid.trimmed();
    if (ku.isEmpty()) return false; // before any open check: not found is no error
    EnsureKeepassUuidIndexes();
    // A miss also returns false with no message; LIMIT 1 takes a single group when several share
    // the uuid.
    return loadOneGrupo(
        *this, QStringLiteral("WHERE keepass_uuid=:ku LIMIT 1"),
        [&](TSqlQuery& q) { q.bindText(QStringLiteral(":ku"), ku); }, rec, QString(), err);
}

// Depth counts parent links up to the root: for root <- A <- B, reading B gives 1, reading A gives
// 2, and the root stops the walk, so depth is 2; the root itself has depth 0.
bool TVaultDB::GetGrupoDepth(qint64 id, int& depth, QString& err) {
    depth = 0;
    err.clear();
    if (id < 1) {
        err = QStringLiteral("Grupo no válido.");
        return false;
    }
    qint64 cur = id;
    int steps = 0;
    for (;;) {
        TGrupoRec g;
        // A parent id that no longer exists ends the walk with GetGrupo's not-found message.
        if (!GetGrupo(cur, g, err)) return false;
        if (g.IdPadre < 1) return true;
        ++depth;
        // A chain of up to kMaxWalkSteps links is measured; one more link returns kCycle with
        // depth already past that bound.
        if (++steps > kMaxWalkSteps) {
            err = kCycle;
            return false;
        }
        cur = g.IdPadre;
    }
}

namespace {
// The direct children of a group met at the given level of a walk down the tree. The walks stop at
// the same bound as the parent walks, so a cycle in stored data is reported, not followed.
bool childrenAtLevel(TVaultDB& db, qint64 id, int level, TGrupoList& children, QString& err) {
    // level counts how far below the starting group the walk is; past kMaxWalkSteps it stops with
    // kCycle instead of recursing without end.
    if (level > kMaxWalkSteps) {
        err = kCycle;
        return false;
    }
    return db.LoadGruposChildren(id, children, err);
}

// Height of the subtree below a group.
bool subtreeHeight(TVaultDB& db, qint64 id, int level, int& extra, QString& err) {
    // A leaf gives 0 and each group takes one more than its highest child: for A with child B with
    // child C, C gives 0, B gives 1 and A gives 2.
    extra = 0;
    TGrupoList children;
    if (!childrenAtLevel(db, id, level, children, err)) return false;
    for (const auto& c : children) {
        int h = 0;
        if (!subtreeHeight(db, c.Id, level + 1, h, err)) return false;
        extra = std::max(extra, h + 1);
    }
    return true;
}
} // namespace

// Only the sign of id is checked here; an id that matches no group has no children and returns 0
// with success.
bool TVaultDB::GetGrupoSubtreeExtraDepth(qint64 id, int& extra, QString& err) {
    extra = 0;
    err.clear();
    if (id < 1) {
        err = QStringLiteral("Grupo no válido.");
        return false;
    }
    return subtreeHeight(*this, id, 0, extra, err);
}

// Lookup errors are dropped: a group that cannot be read ends the walk, and FormatGrupoPathWith
// returns whatever path it has built.
QString TVaultDB::FormatGrupoPath(qint64 grupoId) {
    return FormatGrupoPathWith(grupoId, [this](qint64 id, qint64& parent, QString& title) {
        TGrupoRec g;
        QString e;
        if (!GetGrupo(id, g, e)) return false;
        parent = g.IdPadre;
        title = g.Titulo;
        return true;
    });
}

// The path grows upward, each title prefixed: for root <- A <- B, B gives "B", A gives "A / B",
// and the root adds its title in front. An id below 1, the root itself or a failed first lookup
// yield the root title alone; a failure higher up leaves the path without it.
QString TVaultDB::FormatGrupoPathWith(qint64 grupoId,
                                      const std::function<bool(qint64, qint64&, QString&)>& find) {
    QString path;
    qint64 cur = grupoId;
    int titles = 0;
    while (cur > 0) {
        qint64 parent = 0;
        QString title;
        if (!find(cur, parent, title)) break;
        if (parent >= 1) {
            path = path.isEmpty() ? title : title + QStringLiteral(" / ") + path;
            // After kMaxWalkSteps + 1 titles the walk stops, so a looping chain gives a path
            // without its upper part instead of running forever.
            if (++titles >= kMaxWalkSteps + 1) break; // a cycle: the upper part is left out
            cur = parent;
        } else {
            path = path.isEmpty() ? rootTitle() : rootTitle() + QStringLiteral(" / ") + path;
            break;
        }
    }
    return path.isEmpty() ? rootTitle() : path;
}

// ---- Writers ---------------------------------------------------------------------------------------

bool TVaultDB::InsertGrupo(TGrupoRec& rec, QString& err) {
    // The work copy lets rec change only when the whole operation succeeds; on failure the
    // caller's record stays as passed.
    TGrupoRec work = rec;
    const bool ok = RunOp(err, [&](QString& e) -> bool {
        if (work.Titulo.trimmed().isEmpty()) {
            e = QStringLiteral("El título del grupo es obligatorio.");
            return false;
        }
        if (work.IdPadre < 1) {
            e = QStringLiteral("Solo puede haber un grupo raíz.");
            return false;
        }
        int parentDepth = 0;
        // Reading the parent's depth also proves the parent exists and that its chain reaches the
        // root within the walk bound; the new group sits one below it, so a parent already at
        // C_MAX_GROUP_DEPTH is refused.
        if (!GetGrupoDepth(work.IdPadre, parentDepth, e)) return false;
        if (parentDepth >= C_MAX_GROUP_DEPTH) {
            e = depthMessage();
            return false;
        }
        // The blank uuid is replaced before binding, so each group this writes stores a non-blank
        // keepass_uuid.
        if (work.KeepassUuid.trimmed().isEmpty()) work.KeepassUuid = NewStandardUuid();
        const qint64 now = NowMs();
        TSqlQuery q(FConn,
                    QStringLiteral("INSERT INTO grupos (titulo, notas, id_padre, created_at, icono, "
                                   "keepass_uuid, desactivado) VALUES (:t, :n, :pid, :ca, :ic, :ku, :des)"));
        q.bindText(QStringLiteral(":t"), work.Titulo.trimmed());
        q.bindText(QStringLiteral(":n"), work.Notas);
        BindIdParam(q, QStringLiteral(":pid"), work.IdPadre);
        BindTimestampParam(q, QStringLiteral(":ca"), now);
        SetBlobParam(q, QStringLiteral(":ic"), work.Icono);
        q.bindText(QStringLiteral(":ku"), work.KeepassUuid.trimmed());
        q.bindInt64(QStringLiteral(":des"), work.Desactivado ? 1 : 0);
        q.exec();
        // Id, creation time and the trimmed uuid go back into work, so after success rec matches
        // the stored row.
        work.Id = FConn.lastInsertRowId();
        work.CreatedAt = now;
        work.KeepassUuid = work.KeepassUuid.trimmed();
        return true;
    });
    if (ok) rec = std::move(work);
    return ok;
}

bool TVaultDB::UpdateGrupo(TGrupoRec& rec, QString& err) {
    TGrupoRec work = rec;
    const bool ok = RunOp(err, [&](QString& e) -> bool {
        TGrupoRec stored;
        // The stored row is read to learn whether this id is the root; an id that is not found
        // fails with the not-found message.
        if (!GetGrupo(work.Id, stored, e)) return false;
        if (stored.IdPadre < 1) {
            // The root keeps its name, its place and its deployment.
            work.Titulo = rootTitle();
            work.IdPadre = 0;
            work.Desactivado = false;
        }
        if (work.Titulo.trimmed().isEmpty()) {
            e = QStringLiteral("El título del grupo es obligatorio.");
            return false;
        }
        if (work.KeepassUuid.trimmed().isEmpty()) work.KeepassUuid = NewStandardUuid();
        // id_padre is not in the SET list, so the parent never changes here; MoveGrupo is what
        // writes it.
        TSqlQuery q(FConn,
                    QStringLiteral("UPDATE grupos SET titulo=:t, notas=:n, icono=:ic, keepass_uuid=:ku, "
                                   "desactivado=:des WHERE id=:id"));
        q.bindText(QStringLiteral(":t"), work.Titulo.trimmed());
        q.bindText(QStringLiteral(":n"), work.Notas);
        SetBlobParam(q, QStringLiteral(":ic"), work.Icono);
        q.bindText(QStringLiteral(":ku"), work.KeepassUuid.trimmed());
        q.bindInt64(QStringLiteral(":des"), work.Desactivado ? 1 : 0);
        BindIdParam(q, QStringLiteral(":id"), work.Id);
        q.exec();
        work.KeepassUuid = work.KeepassUuid.trimmed();
        return true;
    });
    if (ok) rec = std::move(work);
    return ok;
}

// Checks run in order before any write: not the root, not its own parent, an unchanged parent
// returning true with no write, an existing new parent, no move into its own subtree, and the
// depth limit; only then does the single UPDATE run through RunOp.
bool TVaultDB::MoveGrupo(qint64 grupoId, qint64 nuevoPadreId, QString& err) {
    TGrupoRec g;
    if (!loadNonRootGrupo(*this, grupoId, g, QStringLiteral("No se puede mover el grupo raíz."), err))
        return false;
    if (grupoId == nuevoPadreId) {
        err = QStringLiteral("Un grupo no puede ser padre de sí mismo.");
        return false;
    }
    if (g.IdPadre == nuevoPadreId) return true; // nothing to change, nothing to save
    TGrupoRec cur;
    if (!GetGrupo(nuevoPadreId, cur, err)) return false;
    // Walks from the new parent up to the root; meeting grupoId means the target lies inside the
    // moved subtree. Moving A under its grandchild C reads C, then B, then A and is refused.
    for (int steps = 0;;) {
        if (cur.Id == grupoId) {
            err = QStringLiteral("No se puede mover un grupo dentro de sí mismo o de un subgrupo.");
            return false;
        }
        if (cur.IdPadre < 1) break;
        if (++steps > kMaxWalkSteps) {
            err = kCycle;
            return false;
        }
        const qint64 next = cur.IdPadre;
        if (!GetGrupo(next, cur, err)) return false;
    }
    int parentDepth = 0, height = 0;
    if (!GetGrupoDepth(nuevoPadreId, parentDepth, err)) return false;
    if (!GetGrupoSubtreeExtraDepth(grupoId, height, err)) return false;
    // The deepest moved group lands at parentDepth + 1 + height: a new parent at depth 3 and a
    // subtree of height 2 put it at 6, which must not exceed C_MAX_GROUP_DEPTH.
    if (parentDepth + height + 1 > C_MAX_GROUP_DEPTH) {
        err = depthMessage();
        return false;
    }
    return RunOp(err, [&](QString&) -> bool {
        TSqlQuery q(FConn, QStringLiteral("UPDATE grupos SET id_padre=:pid WHERE id=:id"));
        BindIdParam(q, QStringLiteral(":pid"), nuevoPadreId);
        BindIdParam(q, QStringLiteral(":id"), grupoId);
        q.exec();
        return true;
    });
}

bool TVaultDB::UpdateAndMoveGrupo(TGrupoRec& rec, QString& err) {
    TGrupoRec work = rec;
    const bool ok = RunOp(err, [&](QString& e) -> bool {
        TGrupoRec stored;
        if (!GetGrupo(work.Id, stored, e)) return false;
        // The requested parent is kept aside before UpdateGrupo, which sets IdPadre to 0 in work
        // when the stored group is the root.
        const qint64 padre = work.IdPadre;
        // Both run inside this operation's savepoint and share its one write.
        if (!UpdateGrupo(work, e)) return false;
        // A root, or a parent equal to the stored one, skips MoveGrupo; any other parent goes
        // through all of MoveGrupo's checks.
        if (stored.IdPadre < 1 || padre == stored.IdPadre) return true; // the root keeps its place
        return MoveGrupo(work.Id, padre, e);
    });
    if (ok) rec = std::move(work);
    return ok;
}

namespace {
// Deletes a subtree bottom-up, one group per operation; runs inside the caller's bulk scope, so the
// vault file is written once at the end.
bool deleteSubtree(TVaultDB& db, qint64 id, int level, QString& err) {
    TGrupoList children;
    // Children are removed first, so a group's own row goes only after every group below it.
    if (!childrenAtLevel(db, id, level, children, err)) return false;
    for (const auto& c : children) {
        db.BusyPulse();
        if (!deleteSubtree(db, c.Id, level + 1, err)) return false;
    }
    db.BusyPulse();
    return db.RunOp(err, [&](QString&) -> bool {
        // The optional tables are checked first, so a vault lacking any of them skips that delete;
        // historial_claves is always expected.
        const bool hasAdj = db.TableExists(QStringLiteral("clave_adjuntos"));
        const bool hasScr = db.TableExists(QStringLiteral("clave_scripts"));
        const bool hasSec = db.TableExists(QStringLiteral("clave_secuencias"));
        auto run = [&](const QString& sql) {
            TSqlQuery q(db.Conn(), sql);
            BindIdParam(q, QStringLiteral(":id"), id);
            q.exec();
        };
        // Every dependent row is found through claves, so these deletes must run before the
        // group's claves rows are removed, or the subquery would match nothing.
        const QString inGroup =
            QStringLiteral(" WHERE clave_id IN (SELECT id FROM claves WHERE grupo_id=:id)");
        run(QStringLiteral("DELETE FROM historial_claves") + inGroup);
        if (hasAdj) run(QStringLiteral("DELETE FROM clave_adjuntos") + inGroup);
        if (hasScr) run(QStringLiteral("DELETE FROM clave_scripts") + inGroup);
        if (hasSec) run(QStringLiteral("DELETE FROM clave_secuencias") + inGroup);
        run(QStringLiteral("DELETE FROM claves WHERE grupo_id=:id"));
        run(QStringLiteral("DELETE FROM grupos WHERE id=:id"));
        db.BusyPulse();
        return true;
    });
}

// The outcome of a bulk operation: its own message first, then the message of the final save.
bool endBulk(TVaultBulkScope& scope, bool ok, QString& err) {
    // With ok and a good save, err keeps what the operation left; a failed save after success
    // gives saveErr alone, and after a failure both messages are joined by JoinLinesTR.
    QString saveErr;
    const bool saved = scope.End(saveErr);
    if (!saved) err = ok ? saveErr : JoinLinesTR(err, saveErr);
    return ok && saved;
}
} // namespace

bool TVaultDB::DeleteGrupoWithContents(qint64 id, QString& err) {
    TGrupoRec g;
    // The root is refused before the bulk scope is created, so that path has no scope to end.
    if (!loadNonRootGrupo(*this, id, g, QStringLiteral("No se puede eliminar el grupo raíz."), err))
        return false;
    TVaultBulkScope scope(*this);
    const bool ok = deleteSubtree(*this, id, 0, err);
    return endBulk(scope, ok, err);
}

// The root group stays: each child subtree is deleted the way DeleteGrupoWithContents does it,
// then the root's own entries through DeleteClave, all inside one bulk scope whose result endBulk
// reports.
bool TVaultDB::ClearAllContent(QString& err) {
    err.clear();
    if (!IsOpen()) {
        err = NotOpenMessage();
        return false;
    }
    TVaultBulkScope scope(*this);
    auto work = [&]() -> bool {
        qint64 rootId = 0;
        if (!EnsureRootGrupo(rootId, err)) return false;
        TGrupoList children;
        if (!LoadGruposChildren(rootId, children, err)) return false;
        for (const auto& c : children) {
            BusyPulse();
            // Each child goes as DeleteGrupoWithContents takes it, with the same walk bound.
            if (!deleteSubtree(*this, c.Id, 0, err)) return false;
        }
        TClaveList claves;
        if (!LoadClavesByGrupo(rootId, claves, err)) return false;
        // The root's entries are deleted in the reverse of the order LoadClavesByGrupo returned
        // them, stopping at the first failure.
        for (auto it = claves.rbegin(); it != claves.rend(); ++it) {
            BusyPulse();
            if (!DeleteClave(it->Id, err)) return false;
        }
        return true;
    };
    const bool ok = work();
    return endBulk(scope, ok, err);
}
