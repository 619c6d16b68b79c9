// Schema of the vault: the schema script, the version register, upgrades and stable identifiers.
#include "vault/udatabase.h"

#include "base/ovlang.h"
#include "vault/udatabase_internal.h"
#include "vault/udbversion.h"


bool TVaultDB::TableExists(const QString& tableName) {
    return FConn.objectExists("table", tableName);
}

bool TVaultDB::ColumnExists(const QString& tableName, const QString& columnName) {
    return FConn.columnExists(tableName, columnName);
}

// Returns true when running the script could change the vault. That happens when any statement is
// not a create-if-missing one, or when any object it creates is absent. For example, a script of
// two CREATE TABLE IF NOT EXISTS and one CREATE INDEX IF NOT EXISTS, all present, gives false.
bool TVaultDB::schemaScriptWouldChange(const QString& script) {
    // The script's statements and what each creates, worked out once per script text.
    struct TScriptFacts {
        QString Script;
        bool OnlyCreatesIfMissing = false;
        std::vector<std::pair<QString, QString>> Objects; // (kind, name)
    };
    // The parse is cached per thread, so threads never share or overwrite each other's cached
    // facts.
    thread_local TScriptFacts facts;
    // The isNull test makes the first call on a thread parse the script even when the given text
    // compares equal to the unset cache.
    if (facts.Script != script || facts.Script.isNull()) {
        facts = TScriptFacts();
        facts.Script = script;
        facts.OnlyCreatesIfMissing = true;
        for (const QString& stmt : SqlScriptStatements(script)) {
            QString kind;
            const QString name = CreatedIfMissingName(stmt, &kind);
            // One statement that is not create-if-missing settles the answer to true, so the rest
            // of the script is not examined.
            if (name.isEmpty()) {
                facts.OnlyCreatesIfMissing = false;
                break;
            }
            facts.Objects.emplace_back(kind, name);
        }
    }
    if (!facts.OnlyCreatesIfMissing) return true;
    for (const auto& [kind, name] : facts.Objects)
        if (!FConn.objectExists(kind == QLatin1String("index") ? "index" : "table", name)) return true;
    return false;
}

// Loads the schema script and trims it for an existing vault. It runs the script only when it
// could change something; otherwise it only commits. Then it makes sure the root group exists.
void TVaultDB::EnsureSchema() {
    QString sql, err;
    if (!LoadSqlScript(QStringLiteral("databaseddl"), sql, err))
        throw EVaultError(QStringLiteral("DDL: ") + err);
    if (TableExists(QStringLiteral("claves"))) {
        // An existing vault: it is marked with a version only by its own upgrades.
        sql = StripOvversionInserts(sql);
        // Before version 7 the key table has no group column; upgrade 7 adds it and builds this index.
        if (!ColumnExists(QStringLiteral("claves"), QStringLiteral("grupo_id")))
            sql = StripStatementsContaining(sql, QStringLiteral("idx_claves_grupo"));
    }
    if (schemaScriptWouldChange(sql)) {
        if (!RunSqlScript(FConn, sql, err)) throw EVaultError(QStringLiteral("DDL: ") + err);
    } else {
        // Every table and index of the script stands already: running it would change nothing.
        CommitWork();
    }
    // The root group is ensured on both paths.
    qint64 rootId = 0;
    if (!EnsureRootGrupo(rootId, err)) throw EVaultError(err);
}

// Gives the highest recorded version, or 0 when the version table is absent or has no rows.
int TVaultDB::ReadIdVersionDb() {
    if (!TableExists(QStringLiteral("ovversion"))) return 0;
    TSqlQuery q(FConn, QStringLiteral("SELECT idversiondb FROM ovversion ORDER BY idversiondb DESC LIMIT 1"));
    if (!q.next()) return 0;
    return int(q.int64(0));
}

// Does nothing when the vault is already at or past the target. Otherwise it runs the upgrade
// scripts, which reread the version through the callback. It then demands the target was reached:
// from 5 to 7, stopping at 6, gives the incomplete-migration error.
bool TVaultDB::ApplyUpgradeTo(int target, QString& err) {
    err.clear();
    const int current = ReadIdVersionDb();
    if (current >= target) return true;
    if (!ApplyDbUpdateScripts(
            FConn, current, target, [this]() { return ReadIdVersionDb(); }, err))
        return false;
    const int reached = ReadIdVersionDb();
    if (reached < target) {
        err = FormatTR(QStringLiteral("Migración incompleta: BD en versión %d, se esperaba %d."), reached,
                       target);
        return false;
    }
    return true;
}

// Steps run in a fixed order: a version above the maximum is rejected, anything below the current
// version is upgraded, the range is checked again, and the root group and UUIDs are filled.
// FDbVersion is set only when every step succeeds.
bool TVaultDB::EnsureCompatible(QString& err) {
    err.clear();
    int v = ReadIdVersionDb();
    if (v > C_DBVERSIONMAX) {
        err = FormatTR(QStringLiteral("La base de datos es versión %d; esta app solo abre versiones %d–%d. "
                                      "Actualice Zandor Manager."),
                       v, C_DBVERSIONMIN, C_DBVERSIONMAX);
        return false;
    }
    if (v < C_DBVERSION) {
        if (!ApplyUpgradeTo(C_DBVERSION, err)) return false;
        v = ReadIdVersionDb();
    }
    // This recheck catches a vault still below the minimum, or outside the range, after the
    // upgrade.
    if (v < C_DBVERSIONMIN || v > C_DBVERSIONMAX) {
        err = FormatTR(QStringLiteral("Versión de base de datos incompatible (%d). Esta app admite %d–%d."),
                       v, C_DBVERSIONMIN, C_DBVERSIONMAX);
        return false;
    }
    qint64 rootId = 0;
    if (!EnsureRootGrupo(rootId, err)) return false;
    if (!FillEmptyKeepassUuids(err)) return false;
    if (!FillEmptyAdjuntoUuids(err)) return false;
    FDbVersion = v;
    return true;
}

namespace {
// Gives every row of the table whose keepass_uuid is blank a new UUID; returns how many changed.
int fillUuids(TSqlConnection& conn, const QString& table) {
    std::vector<qint64> ids;
    {
        TSqlQuery q(conn,
                    QStringLiteral("SELECT id FROM %1 WHERE keepass_uuid IS NULL OR trim(keepass_uuid)=''")
                        .arg(table));
        while (q.next())
            ids.push_back(q.int64(0));
    }
    if (ids.empty()) return 0;
    TSqlQuery u(conn, QStringLiteral("UPDATE %1 SET keepass_uuid=:u WHERE id=:id").arg(table));
    for (const qint64 id : ids) {
        // A new UUID is made for each row, so rows never share one.
        u.bindText(QStringLiteral(":u"), NewStandardUuid());
        u.bindInt64(QStringLiteral(":id"), id);
        u.exec();
    }
    return int(ids.size());
}
} // namespace

bool TVaultDB::FillEmptyKeepassUuids(QString& err) {
    err.clear();
    try {
        // Without the column on claves, grupos is not examined either. A commit happens only when
        // some row changed.
        if (!ColumnExists(QStringLiteral("claves"), QStringLiteral("keepass_uuid"))) return true;
        int changed = fillUuids(FConn, QStringLiteral("claves"));
        if (ColumnExists(QStringLiteral("grupos"), QStringLiteral("keepass_uuid")))
            changed += fillUuids(FConn, QStringLiteral("grupos"));
        if (changed > 0) CommitWork();
        return true;
    } catch (const std::exception& e) {
        // Any std::exception becomes error text and false, so callers see no throw.
        err = VaultExceptionText(e);
        return false;
    }
}

bool TVaultDB::FillEmptyAdjuntoUuids(QString& err) {
    err.clear();
    try {
        // A vault without the attachments table has nothing to fill.
        if (!TableExists(QStringLiteral("clave_adjuntos"))) return true;
        if (fillUuids(FConn, QStringLiteral("clave_adjuntos")) > 0) CommitWork();
        return true;
    } catch (const std::exception& e) {
        err = VaultExceptionText(e);
        return false;
    }
}
