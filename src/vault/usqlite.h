#pragma once
// A thin RAII layer over the SQLite C API: one connection, prepared statements with named parameters
// (":id"), savepoints and sqlite3_serialize/sqlite3_deserialize for an in-memory working copy.
// Every failure raises ESqlError carrying SQLite's own message; vault operations catch it at their
// boundary and hand the text back as their error.
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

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
    // A database file (tests and tools only; the vault never writes its database to disk).
    void openFile(const QString& path);
    void close(); // rolls back an open transaction; never throws
    bool isOpen() const { return m_db != nullptr; }
    sqlite3* handle() const { return m_db; }

    // The current database image. On a plain ":memory:" connection it includes this connection's own
    // uncommitted changes (read through the page cache). The caller wipes it when done.
    QByteArray serialize() const;

    // Runs one or more statements without parameters.
    void exec(const QString& sql);
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const;
    qint64 lastInsertRowId() const;
    int changes() const;
    QString lastError() const;

private:
    void openRaw(const QByteArray& name, int flags);
    void checkOpen() const;
    sqlite3* m_db = nullptr;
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
    void bindText(const QString& name, const QString& value); // a null QString binds '' (never NULL)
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
    void check(int rc) const;
    TSqlConnection& m_conn;
    sqlite3_stmt* m_stmt = nullptr;
    QString m_sql;
    bool m_stepped = false;
    bool m_hasRow = false;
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
