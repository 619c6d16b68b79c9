/*
 * Loads the upgrade catalogue and scripts from the compiled-in resources, cuts scripts into
 * statements and runs them, and walks the catalogue up to a target schema version.
 * ApplyDbUpdateScripts drives the path: LoadDbUpdateCatalog reads "ov_versiondb" through
 * LoadDbText and ParseDbUpdateCatalog. Each chosen script then goes through LoadSqlScript to
 * RunSqlScript, which splits it with SqlScriptStatements and runs each piece under its own
 * savepoint. Failures come back as false with a Spanish message in err, and ESqlError from the
 * connection is caught and turned into that message.
 */
#include "vault/udbversion.h"

#include "base/ovlang.h"
#include "vault/udbscriptsres.h"
#include "vault/usqlite.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// A run of dropped lines starts at a line whose trimmed, upper-cased text satisfies startsSkip and
// ends at the first line, possibly the same one, that ends in ';'. From "insert into
// ovversion\nvalues (7);\nSELECT 1;" only "SELECT 1;" stays, unchanged.
QString stripByLine(const QString& script, const std::function<bool(const QString&)>& startsSkip) {
    const QStringList lines = script.split(QLatin1Char('\n'));
    QStringList out;
    bool skipping = false;
    for (const QString& line : lines) {
        const QString t = line.trimmed().toUpper();
        if (!skipping && startsSkip(t)) skipping = true;
        if (skipping) {
            if (t.endsWith(QLatin1Char(';'))) skipping = false;
            continue;
        }
        out << line;
    }
    return out.join(QLatin1Char('\n'));
}

} // namespace

bool LoadDbText(const QString& name, QString& text, QString& err) {
    text.clear();
    err.clear();
    QString n = name.trimmed();
    if (n.isEmpty()) {
        err = QStringLiteral("Falta script SQL: (vacío)");
        return false;
    }
    // Only a trailing ".sql" goes, in any case: "Init.SQL" becomes "Init", while
    // "ov_versiondb.xml" keeps its extension.
    if (n.endsWith(QStringLiteral(".sql"), Qt::CaseInsensitive)) n.chop(4);
    if (TryLoadEmbeddedDbText(n, text)) return true;
    if (n == QStringLiteral("ov_versiondb.xml") &&
        TryLoadEmbeddedDbText(QStringLiteral("ov_versiondb"), text))
        return true;
    // Scripts are part of the program: never read SQL from a folder beside it.
    const QString resource = n.compare(QStringLiteral("ov_versiondb"), Qt::CaseInsensitive) == 0
                                 ? QStringLiteral(":/sql/ov_versiondb.xml")
                                 : QStringLiteral(":/sql/") + n + QStringLiteral(".sql");
    err = QStringLiteral("Falta script SQL: ") + resource;
    return false;
}

bool LoadSqlScript(const QString& name, QString& sql, QString& err) {
    return LoadDbText(name, sql, err);
}

QString ResolveSqlDir() {
    return QString();
}

QString ExtractXmlTag(const QString& source, const QString& tag) {
    const QString open = QLatin1Char('<') + tag + QLatin1Char('>');
    const QString close = QStringLiteral("</") + tag + QLatin1Char('>');
    const qsizetype a = source.indexOf(open);
    if (a < 0) return QString();
    const qsizetype start = a + open.size();
    const qsizetype b = source.indexOf(close, start);
    if (b < 0) return QString();
    return source.mid(start, b - start).trimmed();
}

bool LoadDbUpdateCatalog(TDbUpdateItems& items, QString& err) {
    items.clear();
    err.clear();
    QString xml;
    if (!LoadDbText(QStringLiteral("ov_versiondb"), xml, err)) return false;
    return ParseDbUpdateCatalog(xml, items, err);
}

// Scanning resumes after each "</version>" and stops at the first opening tag without a closing
// one. A block whose versionid is missing or not a number gets 0 and is skipped, as is one without
// a script; the date and comment may be empty.
bool ParseDbUpdateCatalog(const QString& xml, TDbUpdateItems& items, QString& err) {
    items.clear();
    err.clear();
    const QString open = QStringLiteral("<version>");
    const QString close = QStringLiteral("</version>");
    qsizetype pos = 0;
    for (;;) {
        const qsizetype a = xml.indexOf(open, pos);
        if (a < 0) break;
        const qsizetype b = xml.indexOf(close, a + open.size());
        if (b < 0) break;
        const QString block = xml.mid(a + open.size(), b - a - open.size());
        pos = b + close.size();
        TDbUpdateItem it;
        bool ok = false;
        it.VersionId = ExtractXmlTag(block, QStringLiteral("versionid")).toInt(&ok);
        if (!ok) it.VersionId = 0;
        it.ScriptName = ExtractXmlTag(block, QStringLiteral("script"));
        it.Comment = ExtractXmlTag(block, QStringLiteral("comentario"));
        it.Fecha = ExtractXmlTag(block, QStringLiteral("fecha"));
        if (it.VersionId > 0 && !it.ScriptName.isEmpty()) items.push_back(it);
    }
    if (items.empty()) {
        err = QStringLiteral("ov_versiondb.xml sin entradas de versión.");
        return false;
    }
    return true;
}

// Lower-cased substring test on English and Spanish wording. Adding a column or creating an object
// that already exists counts as done, so RunSqlScript lets a re-run script go on.
bool IsIgnorableSqlError(const QString& message) {
    const QString m = message.toLower();
    return m.contains(QStringLiteral("duplicate column")) || m.contains(QStringLiteral("already exists")) ||
           m.contains(QStringLiteral("columna duplicada")) || m.contains(QStringLiteral("campo duplicado")) ||
           (m.contains(QStringLiteral("duplicate")) && m.contains(QStringLiteral("column")));
}

QString StripOvversionInserts(const QString& script) {
    // Every open strips the same schema script: the last result is kept.
    thread_local QString lastScript, lastResult;
    if (!lastScript.isNull() && script == lastScript) return lastResult;
    lastResult = stripByLine(script, [](const QString& t) {
        return t.contains(QStringLiteral("INSERT")) && t.contains(QStringLiteral("OVVERSION"));
    });
    lastScript = script;
    return lastResult;
}

// Lines gather until one ends in ';', and the group is kept only if none of its code lines holds
// the token: with token "foo", "CREATE TABLE a(\n  foo INT);" goes whole. Blank and "--" lines
// between statements pass straight through; inside a statement they share its fate.
QString StripStatementsContaining(const QString& script, const QString& token) {
    // A statement may span lines: find where each statement starts and drop the whole statement.
    const QString tok = token.toUpper();
    const QStringList lines = script.split(QLatin1Char('\n'));
    QStringList out, current;
    bool hit = false;
    for (const QString& line : lines) {
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(QStringLiteral("--"))) {
            if (current.isEmpty())
                out << line;
            else
                current << line;
            continue;
        }
        current << line;
        if (t.toUpper().contains(tok)) hit = true;
        if (t.endsWith(QLatin1Char(';'))) {
            if (!hit) out << current;
            current.clear();
            hit = false;
        }
    }
    if (!hit) out << current;
    return out.join(QLatin1Char('\n'));
}

// Each kept line gets a trailing space before joining, so words on adjacent lines do not fuse:
// "SELECT a\nFROM t;\n-- note\nSELECT 1;" gives "SELECT a FROM t" and "SELECT 1".
std::vector<QString> SqlScriptStatements(const QString& script) {
    QStringList kept;
    for (const QString& line : script.split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(QStringLiteral("--"))) continue;
        kept << t + QLatin1Char(' ');
    }
    std::vector<QString> out;
    for (const QString& part : kept.join(QString()).split(QLatin1Char(';'))) {
        const QString stmt = part.trimmed();
        if (!stmt.isEmpty()) out.push_back(stmt);
    }
    return out;
}

// The match must begin at the very start, and the name must be followed by whitespace or "(", so a
// quoted or schema-qualified name gives empty. "create index if not exists ix_a on t(a)" gives
// "ix_a" and "index".
QString CreatedIfMissingName(const QString& statement, QString* kind) {
    static const QRegularExpression re(
        QStringLiteral("^CREATE\\s+(TABLE|INDEX)\\s+IF\\s+NOT\\s+EXISTS\\s+([A-Za-z_][A-Za-z0-9_]*)[\\s(]"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(statement);
    if (!m.hasMatch()) return QString();
    if (kind) *kind = m.captured(1).toLower();
    return m.captured(2);
}

// A failed statement is rolled back to its own savepoint and the savepoint released, so the
// statements before it stay applied. An ignorable message moves on to the next statement; any
// other ends the run with the message and the statement's first 80 UTF-8 bytes.
bool RunSqlScript(TSqlConnection& conn, const QString& script, QString& err) {
    err.clear();
    int n = 0;
    for (const QString& stmt : SqlScriptStatements(script)) {
        ++n;
        const QString sp = QStringLiteral("ovsp") + QString::number(n);
        const auto failWith = [&](const QString& msg) {
            err = msg + QStringLiteral(" [") + QString::fromUtf8(stmt.toUtf8().left(80)) + QLatin1Char(']');
            return false;
        };
        try {
            conn.exec(QStringLiteral("SAVEPOINT ") + sp);
        } catch (const ESqlError& e) {
            if (IsIgnorableSqlError(e.message())) continue;
            return failWith(e.message());
        }
        try {
            conn.exec(stmt);
            conn.exec(QStringLiteral("RELEASE ") + sp);
        } catch (const ESqlError& e) {
            try {
                conn.exec(QStringLiteral("ROLLBACK TO ") + sp);
            } catch (...) {
            }
            try {
                conn.exec(QStringLiteral("RELEASE ") + sp);
            } catch (...) {
            }
            if (IsIgnorableSqlError(e.message())) continue;
            return failWith(e.message());
        }
    }
    try {
        if (conn.inTransaction()) conn.commit();
        conn.begin();
    } catch (const ESqlError& e) {
        err = e.message();
        return false;
    }
    return true;
}

// Entries run in catalogue order when they are above the version reached so far and not above
// targetVersion: from 3 with target 5 and entries 2, 4, 5, 6, scripts 4 and 5 run. After each one
// the version is read back through currentVersionFunc, or taken as the entry's own when none is
// given; a script that leaves it lower stops the walk.
bool ApplyDbUpdateScripts(TSqlConnection& conn, int currentVersion, int targetVersion,
                          const TGetDbVersionFunc& currentVersionFunc, QString& err) {
    err.clear();
    TDbUpdateItems items;
    if (!LoadDbUpdateCatalog(items, err)) return false;
    int running = currentVersion;
    for (const TDbUpdateItem& it : items) {
        if (it.VersionId <= running || it.VersionId > targetVersion) continue;
        QString sql, loadErr;
        if (!LoadSqlScript(it.ScriptName, sql, loadErr)) {
            err = loadErr;
            return false;
        }
        QString runErr;
        if (!RunSqlScript(conn, sql, runErr)) {
            err = FormatTR(QStringLiteral("Error en %s (v%d): %s"), it.ScriptName, it.VersionId, runErr);
            return false;
        }
        running = currentVersionFunc ? currentVersionFunc() : it.VersionId;
        if (running < it.VersionId) {
            err = FormatTR(QStringLiteral("El script %s no registró ovversion idversiondb=%d."),
                           it.ScriptName, it.VersionId);
            return false;
        }
    }
    return true;
}
