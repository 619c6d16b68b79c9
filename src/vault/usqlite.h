#pragma once
// A thin RAII layer over the SQLite C API: one connection, prepared statements with named parameters
// (":id"), savepoints and sqlite3_serialize/sqlite3_deserialize for an in-memory working copy.
// Every failure raises ESqlError carrying SQLite's own message; vault operations catch it at their
// boundary and hand the text back as their error.
//
// A connection keeps the statements it prepared: a TSqlQuery of the same SQL text takes a kept
// statement back (reset, bindings cleared) instead of preparing it again. Schema facts (does a table,
// an index, a column exist) are learnt once and kept until a statement that can change the schema
// (CREATE, DROP, ALTER, a rollback, any script run by exec) runs.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vault/ucrypto.h"

struct sqlite3;
struct sqlite3_stmt;

// Makes SQLite overwrite every block of memory it frees or moves (the pages of the open vault, the
// values of statements), so no decrypted secret stays behind in freed memory. Takes effect only before
// SQLite starts; the first connection calls it, and so does the library's own start-up.
void SqliteUseWipingAllocator();

class ESqlError : public std::runtime_error {
public:
    ESqlError(const QString& message, int code = 0);
    QString message() const { return m_message; }
    int code() const { return m_code; }

private:
    QString m_message;
    int m_code;
};

// SQLite's storage class of a value.
enum class TSqlType { Null, Integer, Float, Text, Blob };

// One column value of the current row, copied out of the statement (it stays valid after the next step).
class TSqlField {
public:
    TSqlField() = default; // a missing field: !exists(), reads as NULL
    // The bytes may be a secret: the last owner wipes them.
    ~TSqlField() { WipeBytes(m_bytes); }
    TSqlField(const TSqlField&) = default;
    TSqlField(TSqlField&&) = default;
    TSqlField& operator=(const TSqlField&) = default;
    TSqlField& operator=(TSqlField&&) = default;
    bool exists() const { return m_exists; }
    bool isNull() const { return m_type == TSqlType::Null; }
    TSqlType type() const { return m_type; }
    QString name() const { return m_name; }

    // Strict conversions: false when the value is NULL or cannot be read as that type
    // (a text must hold a whole number / a number; a blob never converts).
    bool tryInt64(qint64& value) const;
    bool tryDouble(double& value) const;
    // Lenient reads: 0 / empty when the conversion fails.
    qint64 asInt64() const;
    double asDouble() const;
    QString asText() const;    // numbers in their decimal form, blobs taken as UTF-8
    QByteArray asBlob() const; // texts as their UTF-8 bytes; NULL as an empty array

private:
    friend class TSqlQuery;
    bool m_exists = false;
    TSqlType m_type = TSqlType::Null;
    QString m_name;
    qint64 m_int = 0;
    double m_double = 0;
    QByteArray m_bytes; // text (UTF-8) or blob
};

// A prepared statement that a connection keeps for its SQL text, with the indexes of the parameter
// names met so far (internal to TSqlConnection and TSqlQuery).
struct TSqlKeptStatement {
    sqlite3_stmt* Stmt = nullptr;
    bool InUse = false;
    bool Dropped = false; // the connection let go of it while in use: finalized by its query
    std::vector<std::pair<QString, int>> Params;
    size_t NextParam = 0; // where the next name is looked for first: binds come in the same order
    // The bound texts, by parameter index: SQLite reads them in place until they are bound again or
    // released. Each keeps its room from one use to the next and is wiped when released.
    std::vector<std::string> Texts;
    void ReleaseTexts();
    ~TSqlKeptStatement();
};
using TSqlKeptRef = std::shared_ptr<TSqlKeptStatement>;

class TSqlConnection {
public:
    TSqlConnection() = default;
    ~TSqlConnection();
    TSqlConnection(const TSqlConnection&) = delete;
    TSqlConnection& operator=(const TSqlConnection&) = delete;

    // A new, empty in-memory database (temporary storage in memory too).
    void openMemory();
    // An in-memory database holding a copy of the given database image (the bytes of a database file).
    void openFromImage(const QByteArray& image);
    // A new in-memory database (as openMemory) loaded with the pages of a database image, which is
    // read where it is (one copy, into the database's own pages) and may be wiped once this returns.
    // The image's bytes 18 and 19 are changed when it is in WAL mode.
    void loadImage(uint8_t* image, size_t size);
    // An in-memory database that works in the given image itself (no copy): the buffer must come from
    // TPlainBuffer::AllocateForSqlite (or DecryptFileToBuffer's forSqlite) and belongs to SQLite from
    // here on, also when this throws; its spare capacity is room to grow. SQLite wipes and frees it
    // when the connection closes. The image's bytes 18 and 19 are changed when it is in WAL mode.
    void openImage(TPlainBuffer image);
    // The image of a database made by openImage, where SQLite keeps it: its committed state, without a
    // copy (null for other databases, whose pages live elsewhere). Valid until the next statement.
    const uint8_t* committedImage(size_t& size) const;
    // A database file (tests and tools only; the vault never writes its database to disk).
    void openFile(const QString& path);
    void close(); // rolls back an open transaction; never throws
    bool isOpen() const { return m_db != nullptr; }
    sqlite3* handle() const { return m_db; }

    // The current database image. On a plain ":memory:" connection it includes this connection's own
    // uncommitted changes (read through the page cache). The caller wipes it when done.
    QByteArray serialize() const;
    // The same image in a buffer of its own (one copy; wiped when freed, unless encrypted in place).
    TPlainBuffer serializeToBuffer() const;
    // Whether serialize() shows this connection's uncommitted changes (a database made by openMemory
    // or loadImage does; one opened from a deserialized buffer shows its last commit only).
    bool serializesUncommitted() const;

    // Schema facts (see above): a table or index (type "table", "index") of that exact name, a column
    // of a table (ASCII case-insensitive names).
    bool objectExists(const char* type, const QString& name);
    bool columnExists(const QString& table, const QString& column);

    // Counts the row changes made to one table (and every rollback, which may undo some), so that a
    // caller can tell whether what it read from that table may have changed since. Kept across opens.
    void watchTable(const QString& table);
    quint64 watchedTableGeneration() const { return m_watchedGeneration; }

    // Runs one or more statements without parameters.
    void exec(const QString& sql);
    // Runs one statement without parameters, through the kept statements.
    void run(const QString& sql);
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const;
    qint64 lastInsertRowId() const;
    int changes() const;
    QString lastError() const;

private:
    friend class TSqlQuery;
    void openRaw(const QByteArray& name, int flags);
    void checkOpen() const;
    // The kept statements: take one back (null when none is free for that text), give one back.
    TSqlKeptRef takeStatement(const QString& sql);
    void keepStatement(const QString& sql, TSqlKeptRef stmt);
    void dropStatements();
    // A statement that can change the schema is about to run.
    void schemaMayChange();
    static void onRowChange(void* self, int op, const char* db, const char* table, qint64 rowid);

    // SQL texts are long and mostly differ early or in length: hashing their head and their length is
    // enough (equal heads are told apart by the full comparison).
    struct TSqlTextHash {
        size_t operator()(const QString& sql) const noexcept {
            return qHash(QStringView(sql).left(64), size_t(sql.size()));
        }
    };
    sqlite3* m_db = nullptr;
    std::unordered_map<QString, TSqlKeptRef, TSqlTextHash> m_kept;
    // Schema facts: tables and indexes by name, columns by "table\ncolumn" (column in lower case).
    QHash<QString, bool> m_tables, m_indexes, m_columns;
    QByteArray m_watchedTable;
    quint64 m_watchedGeneration = 0;
};

class TSqlQuery {
public:
    TSqlQuery(TSqlConnection& conn, const QString& sql);
    ~TSqlQuery();
    TSqlQuery(const TSqlQuery&) = delete;
    TSqlQuery& operator=(const TSqlQuery&) = delete;

    // Parameter names may be given with or without the leading ':'. A name the statement does not
    // hold raises ESqlError. Binding after a step resets the statement (bindings are kept).
    void bindInt64(const QString& name, qint64 value);
    void bindDouble(const QString& name, double value);
    void bindText(const QString& name, const QString& value);       // a null QString binds '' (never NULL)
    void bindTextUtf8(const QString& name, const QByteArray& utf8); // text already in UTF-8
    void bindNull(const QString& name);
    // A non-empty array binds as BLOB; an empty one binds NULL.
    void bindBlob(const QString& name, const QByteArray& value);
    void clearBindings();

    // Steps to the next row: true when a row is there, false at the end.
    bool next();
    // Runs the statement to its end (for statements without rows).
    void exec();
    // Starts over (bindings are kept).
    void reset();

    int columnCount() const;
    QString columnName(int index) const;
    int columnIndex(const QString& name) const; // -1 when missing (ASCII case-insensitive)
    TSqlField field(int index) const;
    TSqlField field(const QString& name) const; // !exists() when the column is missing
    // Shortcuts on the current row.
    qint64 int64(int index) const { return field(index).asInt64(); }
    QString text(int index) const { return field(index).asText(); }
    QByteArray blob(int index) const { return field(index).asBlob(); }
    bool isNull(int index) const { return field(index).isNull(); }

private:
    int paramIndex(const QString& name) const;
    void prepareForBind();
    // Either UTF-8 bytes, or ASCII text in UTF-16 (ascii not null).
    void bindUtf8(const QString& name, const char* utf8, qsizetype size, const char16_t* ascii);
    void check(int rc) const;
    TSqlConnection& m_conn;
    TSqlKeptRef m_kept;
    sqlite3_stmt* m_stmt = nullptr;
    QString m_sql;
    bool m_stepped = false;
    bool m_hasRow = false;
    bool m_changesSchema = false; // CREATE, DROP, ALTER or ROLLBACK
};

// SAVEPOINT on construction; release() keeps the work, otherwise the destructor rolls back to the
// savepoint and releases it (errors in that clean-up are swallowed).
class TSqlSavepoint {
public:
    TSqlSavepoint(TSqlConnection& conn, const QString& name);
    ~TSqlSavepoint();
    TSqlSavepoint(const TSqlSavepoint&) = delete;
    TSqlSavepoint& operator=(const TSqlSavepoint&) = delete;
    void release();
    void rollback(); // ROLLBACK TO + RELEASE now; never throws
    bool active() const { return m_active; }

private:
    TSqlConnection& m_conn;
    QString m_name;
    bool m_active = false;
};
