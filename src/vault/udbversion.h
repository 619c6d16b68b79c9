#pragma once
// Schema scripts: loading the compiled-in scripts and their catalogue, running a script statement by
// statement under savepoints, and walking the upgrade catalogue.
#include <QString>
#include <functional>
#include <vector>

class TSqlConnection;

struct TDbUpdateItem {
    int VersionId = 0;
    QString ScriptName;
    QString Comment;
    QString Fecha;
};
using TDbUpdateItems = std::vector<TDbUpdateItem>;

// Returns the schema version the database has reached.
using TGetDbVersionFunc = std::function<int()>;

// Compiled-in text by name (".sql" is dropped; "ov_versiondb.xml" also tries "ov_versiondb").
// Scripts are read from the program's resources only, never from a folder on disk.
bool LoadDbText(const QString& name, QString& text, QString& err);
bool LoadSqlScript(const QString& name, QString& sql, QString& err);
// Always empty: no folder of scripts is consulted (a script that is not compiled in is an error).
QString ResolveSqlDir();

// Trimmed text between the first <tag> and the next </tag> after it; empty when either is missing.
QString ExtractXmlTag(const QString& source, const QString& tag);
bool LoadDbUpdateCatalog(TDbUpdateItems& items, QString& err);
// The entries of a catalogue text (those with a version above 0 and a script name), in file order.
bool ParseDbUpdateCatalog(const QString& xml, TDbUpdateItems& items, QString& err);

bool IsIgnorableSqlError(const QString& message);
// Removes the version-row INSERT statements ("INSERT ... OVVERSION" up to the line ending in ";").
QString StripOvversionInserts(const QString& script);
// Removes every statement whose text holds the given token (compared in upper case), by the same
// line rule as StripOvversionInserts.
QString StripStatementsContaining(const QString& script, const QString& token);

// The statements of a script in order: comment and blank lines dropped, split at ";", trimmed.
std::vector<QString> SqlScriptStatements(const QString& script);
// The name that a "CREATE TABLE IF NOT EXISTS" or "CREATE INDEX IF NOT EXISTS" statement creates, with
// its kind ("table", "index"); empty for any other statement.
QString CreatedIfMissingName(const QString& statement, QString* kind = nullptr);
// Runs the statements one by one under the savepoints "ovsp1", "ovsp2"...; skips ignorable errors;
// at the end commits the open transaction and starts a new one.
bool RunSqlScript(TSqlConnection& conn, const QString& script, QString& err);
bool ApplyDbUpdateScripts(TSqlConnection& conn, int currentVersion, int targetVersion,
                          const TGetDbVersionFunc& currentVersionFunc, QString& err);
