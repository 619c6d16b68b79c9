#include "vault/usqlite.h"

#include <QFile>
#include <algorithm>
#include <botan/mem_ops.h>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sqlite3.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <unistd.h>

// ---------------------------------------------------------------------------------------------------
// The wiping allocator

namespace {

// Each block starts with a header that keeps the malloc alignment: its size, and the length of its
// own mapping for a large block (0 for one from malloc).
constexpr size_t kMemHeader = 16;
// Blocks from this size on (the database image, large records) get their own mapping: growing one
// moves its pages (mremap) instead of copying them and wiping the old block. A sanitizer build takes
// every block from malloc, where the sanitizer watches its bounds and its use after free.
#if defined(ZM_SANITIZE)
constexpr size_t kMapFrom = SIZE_MAX;
#else
constexpr size_t kMapFrom = size_t(1) << 20;
#endif
// One freed mapping up to this length is kept, wiped, for the next large block: the next open,
// import or growing image reuses memory already in place instead of faulting in fresh pages.
constexpr size_t kKeepMappingUpTo = size_t(64) << 20;

size_t* header(void* p) {
    return reinterpret_cast<size_t*>(static_cast<unsigned char*>(p) - kMemHeader);
}

size_t blockSize(void* p) {
    return header(p)[0];
}

size_t pageRound(size_t n) {
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return (n + page - 1) / page * page;
}

// The kept mapping; SQLite may allocate from several threads.
std::mutex keptLock;
void* keptBase = nullptr;
size_t keptLength = 0;

// A mapping of at least `length` bytes, the kept one when it is long enough; its length in `length`.
void* takeMapping(size_t& length) {
    {
        std::lock_guard<std::mutex> g(keptLock);
        if (keptBase && keptLength >= length) {
            void* m = keptBase;
            length = keptLength;
            keptBase = nullptr;
            keptLength = 0;
            return m;
        }
    }
    void* m = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    madvise(m, length, MADV_HUGEPAGE);
    return m;
}

// Gives a wiped mapping back: kept when it is the longest one within the limit, unmapped otherwise.
void giveMapping(void* base, size_t length) {
    if (length <= kKeepMappingUpTo) {
        std::lock_guard<std::mutex> g(keptLock);
        if (length > keptLength) {
            std::swap(base, keptBase);
            std::swap(length, keptLength);
        }
    }
    if (base) munmap(base, length);
}

void* wipingMalloc(int n) {
    if (n < 0) return nullptr;
    const size_t want = size_t(n) + kMemHeader;
    unsigned char* b = nullptr;
    size_t mapped = 0;
    if (size_t(n) >= kMapFrom) {
        mapped = pageRound(want);
        b = static_cast<unsigned char*>(takeMapping(mapped));
        if (!b) return nullptr;
    } else {
        b = static_cast<unsigned char*>(std::malloc(want));
        if (!b) return nullptr;
    }
    reinterpret_cast<size_t*>(b)[0] = size_t(n);
    reinterpret_cast<size_t*>(b)[1] = mapped;
    return b + kMemHeader;
}

void wipingFree(void* p) {
    if (!p) return;
    Botan::secure_scrub_memory(p, blockSize(p));
    unsigned char* b = static_cast<unsigned char*>(p) - kMemHeader;
    if (const size_t mapped = header(p)[1])
        giveMapping(b, mapped);
    else
        std::free(b);
}

// A block that grows: a mapped one moves into the kept mapping when that is long enough, or else
// moves its pages to a longer mapping; a small one moves to a new block. What it leaves is wiped.
void* wipingRealloc(void* p, int n) {
    if (!p) return wipingMalloc(n);
    if (n < 0) return nullptr;
    const size_t old = blockSize(p);
    if (size_t(n) <= old) return p;
    const size_t mapped = header(p)[1];
    const size_t want = pageRound(size_t(n) + kMemHeader);
    if (mapped && want <= mapped) {
        header(p)[0] = size_t(n);
        return p;
    }
    if (mapped) {
        bool keptFits = false;
        {
            std::lock_guard<std::mutex> g(keptLock);
            keptFits = keptBase && keptLength >= want;
        }
        if (!keptFits) {
            void* m = mremap(static_cast<unsigned char*>(p) - kMemHeader, mapped, want, MREMAP_MAYMOVE);
            if (m == MAP_FAILED) return nullptr;
            madvise(m, want, MADV_HUGEPAGE);
            p = static_cast<unsigned char*>(m) + kMemHeader;
            header(p)[0] = size_t(n);
            header(p)[1] = want;
            return p;
        }
    }
    void* q = wipingMalloc(n);
    if (!q) return nullptr;
    std::memcpy(q, p, old);
    wipingFree(p);
    return q;
}

int wipingSize(void* p) {
    return p ? int(blockSize(p)) : 0;
}

int wipingRoundup(int n) {
    return (n + 7) & ~7;
}

int wipingInit(void*) {
    return SQLITE_OK;
}

void wipingShutdown(void*) {}

bool installWipingAllocator() {
#if defined(__GLIBC__) && !defined(ZM_SANITIZE)
    // glibc raises its own mapping threshold (up to 32 MiB) the first time it frees a large block, and
    // from then on keeps such blocks in its heap for reuse. The database's large blocks no longer pass
    // through it, so it is given that threshold from the start: the rest of the program (the browser's
    // row lists, record lists) reuses warm memory instead of faulting in fresh pages on every reload.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
    static const sqlite3_mem_methods methods = {wipingMalloc,  wipingFree, wipingRealloc,  wipingSize,
                                                wipingRoundup, wipingInit, wipingShutdown, nullptr};
    const bool ok = sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
    // No memory statistics either: they would take a global lock on every allocation.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return ok;
}

// At start-up, before anything can start SQLite.
const bool wipingAllocatorAtStart = (SqliteUseWipingAllocator(), true);

} // namespace

void SqliteUseWipingAllocator() {
    // Only possible before SQLite starts; later it is refused and changes nothing.
    static const bool installed = installWipingAllocator();
    Q_UNUSED(installed);
}

ESqlError::ESqlError(const QString& message, int code)
    : std::runtime_error(message.toStdString()), m_message(message), m_code(code) {}

// ---------------------------------------------------------------------------------------------------
// TSqlField

bool TSqlField::tryInt64(qint64& value) const {
    value = 0;
    switch (m_type) {
    case TSqlType::Integer:
        value = m_int;
        return true;
    case TSqlType::Float:
        if (!std::isfinite(m_double) || m_double >= 9.2233720368547758e18 ||
            m_double < -9.2233720368547758e18)
            return false;
        value = qint64(m_double);
        return true;
    case TSqlType::Text: {
        bool ok = false;
        const qint64 v = QString::fromUtf8(m_bytes).trimmed().toLongLong(&ok, 10);
        if (ok) value = v;
        return ok;
    }
    default:
        return false;
    }
}

bool TSqlField::tryDouble(double& value) const {
    value = 0;
    switch (m_type) {
    case TSqlType::Integer:
        value = double(m_int);
        return true;
    case TSqlType::Float:
        value = m_double;
        return true;
    case TSqlType::Text: {
        bool ok = false;
        const double v = QString::fromUtf8(m_bytes).trimmed().toDouble(&ok);
        if (ok) value = v;
        return ok;
    }
    default:
        return false;
    }
}

qint64 TSqlField::asInt64() const {
    qint64 v = 0;
    if (tryInt64(v)) return v;
    double d = 0;
    if (tryDouble(d) && std::isfinite(d) && std::fabs(d) < 9.2e18) return qint64(std::llround(d));
    return 0;
}

double TSqlField::asDouble() const {
    double v = 0;
    return tryDouble(v) ? v : 0.0;
}

QString TSqlField::asText() const {
    switch (m_type) {
    case TSqlType::Integer:
        return QString::number(m_int);
    case TSqlType::Float:
        return QString::number(m_double, 'g', 15);
    case TSqlType::Text:
    case TSqlType::Blob:
        return QString::fromUtf8(m_bytes);
    default:
        return QString();
    }
}

QByteArray TSqlField::asBlob() const {
    switch (m_type) {
    case TSqlType::Text:
    case TSqlType::Blob:
        return m_bytes;
    case TSqlType::Integer:
    case TSqlType::Float:
        return asText().toUtf8();
    default:
        return QByteArray();
    }
}

// ---------------------------------------------------------------------------------------------------
// TSqlConnection

TSqlConnection::~TSqlConnection() {
    close();
}

void TSqlConnection::openRaw(const QByteArray& name, int flags) {
    SqliteUseWipingAllocator();
    close();
    sqlite3* db = nullptr;
    // One connection is used by one thread at a time: no locking on every call.
    const int rc = sqlite3_open_v2(name.constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg =
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        if (db) sqlite3_close_v2(db);
        throw ESqlError(msg, rc);
    }
    m_db = db;
    ++m_watchedGeneration;
    if (!m_watchedTable.isEmpty()) sqlite3_update_hook(m_db, &TSqlConnection::onRowChange, this);
    try {
        // Nothing of the working copy may reach the temporary folder.
        exec(QStringLiteral("PRAGMA temp_store=MEMORY"));
    } catch (...) {
        close();
        throw;
    }
}

void TSqlConnection::openMemory() {
    openRaw(QByteArrayLiteral(":memory:"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

void TSqlConnection::openFromImage(const QByteArray& image) {
    openMemory();
    if (image.isEmpty()) return;
    const sqlite3_int64 size = image.size();
    auto* buf = static_cast<unsigned char*>(sqlite3_malloc64(sqlite3_uint64(size)));
    if (!buf) {
        close();
        throw ESqlError(QString::fromUtf8(sqlite3_errstr(SQLITE_NOMEM)), SQLITE_NOMEM);
    }
    std::memcpy(buf, image.constData(), size_t(size));
    // An image saved in WAL mode cannot be deserialized; its pages are complete, so read it as a
    // rollback-journal database.
    if (size >= 20 && buf[18] == 2 && buf[19] == 2) buf[18] = buf[19] = 1;
    const int rc = sqlite3_deserialize(m_db, "main", buf, size, size,
                                       SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
    if (rc != SQLITE_OK) {
        const QString msg = QString::fromUtf8(sqlite3_errmsg(m_db));
        close();
        throw ESqlError(msg, rc);
    }
    try {
        // Touch the schema so that a damaged image fails here, not in the middle of an operation.
        exec(QStringLiteral("PRAGMA journal_mode=MEMORY; SELECT count(*) FROM sqlite_master"));
    } catch (...) {
        close();
        throw;
    }
}

void TSqlConnection::loadImage(uint8_t* image, size_t size) {
    close();
    if (!image || size == 0) {
        openMemory();
        return;
    }
    // An image saved in WAL mode cannot be deserialized; its pages are complete, so read it as a
    // rollback-journal database.
    if (size >= 20 && image[18] == 2 && image[19] == 2) image[18] = image[19] = 1;
    // The image, read in place (never written, never freed by SQLite), is the source of a backup
    // into the new database's own pages.
    sqlite3* src = nullptr;
    int rc = sqlite3_open_v2(":memory:", &src,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    auto failWith = [&](int code, const QString& msg) {
        if (src) sqlite3_close_v2(src);
        close();
        throw ESqlError(msg, code);
    };
    if (rc != SQLITE_OK) failWith(rc, QString::fromUtf8(src ? sqlite3_errmsg(src) : sqlite3_errstr(rc)));
    rc = sqlite3_deserialize(src, "main", image, sqlite3_int64(size), sqlite3_int64(size),
                             SQLITE_DESERIALIZE_READONLY);
    if (rc == SQLITE_OK) {
        // The backup reads the image's pages where they are instead of copying each into a page cache
        // of the source first.
        const QByteArray pragma = "PRAGMA mmap_size=" + QByteArray::number(qint64(size));
        rc = sqlite3_exec(src, pragma.constData(), nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) failWith(rc, QString::fromUtf8(sqlite3_errmsg(src)));
    try {
        openMemory();
    } catch (const ESqlError& e) {
        failWith(e.code(), e.message());
    }
    sqlite3_backup* b = sqlite3_backup_init(m_db, "main", src, "main");
    if (!b) failWith(sqlite3_errcode(m_db), QString::fromUtf8(sqlite3_errmsg(m_db)));
    rc = sqlite3_backup_step(b, -1);
    const int rcFinish = sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE || rcFinish != SQLITE_OK) {
        const int code = rc != SQLITE_DONE ? rc : rcFinish;
        failWith(code, QString::fromUtf8(sqlite3_errstr(code)));
    }
    sqlite3_close_v2(src);
    src = nullptr;
    // Read the schema once, here, so that a damaged image fails now and not in the middle of an
    // operation.
    rc = sqlite3_exec(m_db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) failWith(rc, QString::fromUtf8(sqlite3_errmsg(m_db)));
}

void TSqlConnection::openImage(TPlainBuffer image) {
    close();
    if (image.empty()) {
        openMemory();
        return;
    }
    const size_t size = image.size();
    const size_t capacity = image.capacity();
    uint8_t* buf = image.data();
    // An image saved in WAL mode cannot be deserialized; its pages are complete, so read it as a
    // rollback-journal database.
    if (size >= 20 && buf[18] == 2 && buf[19] == 2) buf[18] = buf[19] = 1;
    openMemory();
    // From here on SQLite owns the buffer: it frees it on close, or at once when this fails.
    buf = image.Release();
    int rc = sqlite3_deserialize(m_db, "main", buf, sqlite3_int64(size), sqlite3_int64(capacity),
                                 SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
    if (rc != SQLITE_OK) {
        const QString msg = QString::fromUtf8(sqlite3_errmsg(m_db));
        close();
        throw ESqlError(msg, rc);
    }
    // A vault may grow beyond SQLite's default limit of an in-memory image (1 GiB).
    sqlite3_int64 limit = sqlite3_int64(1) << 46;
    sqlite3_file_control(m_db, "main", SQLITE_FCNTL_SIZE_LIMIT, &limit);
    try {
        // The journal must stay in memory: a journal file would hold pages in the clear. Reading the
        // schema here makes a damaged image fail now and not in the middle of an operation.
        exec(QStringLiteral("PRAGMA journal_mode=MEMORY; SELECT count(*) FROM sqlite_master"));
        TSqlQuery q(*this, QStringLiteral("PRAGMA journal_mode"));
        if (!q.next() || q.text(0).compare(QLatin1String("memory"), Qt::CaseInsensitive) != 0)
            throw ESqlError(QStringLiteral("journal_mode"), SQLITE_ERROR);
    } catch (...) {
        close();
        throw;
    }
}

const uint8_t* TSqlConnection::committedImage(size_t& size) const {
    size = 0;
    if (!m_db) return nullptr;
    sqlite3_int64 n = 0;
    const unsigned char* p = sqlite3_serialize(m_db, "main", &n, SQLITE_SERIALIZE_NOCOPY);
    if (p) size = size_t(n);
    return p;
}

void TSqlConnection::openFile(const QString& path) {
    openRaw(QFile::encodeName(path), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

void TSqlConnection::close() {
    if (!m_db) return;
    dropStatements();
    schemaMayChange();
    ++m_watchedGeneration;
    if (!sqlite3_get_autocommit(m_db)) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void TSqlConnection::checkOpen() const {
    if (!m_db)
        throw ESqlError(QStringLiteral("La conexión con la base de datos no está abierta."), SQLITE_MISUSE);
}

QByteArray TSqlConnection::serialize() const {
    checkOpen();
    sqlite3_int64 size = 0;
    // A deserialized database exposes its buffer directly: one copy instead of two.
    if (const unsigned char* direct = sqlite3_serialize(m_db, "main", &size, SQLITE_SERIALIZE_NOCOPY))
        return QByteArray(reinterpret_cast<const char*>(direct), qsizetype(size));
    size = 0;
    unsigned char* data = sqlite3_serialize(m_db, "main", &size, 0);
    if (!data) {
        if (size == 0) return QByteArray();
        throw ESqlError(QString::fromUtf8(sqlite3_errstr(SQLITE_NOMEM)), SQLITE_NOMEM);
    }
    QByteArray out(reinterpret_cast<const char*>(data), qsizetype(size));
    volatile unsigned char* p = data;
    for (sqlite3_int64 i = 0; i < size; ++i)
        p[i] = 0;
    sqlite3_free(data);
    return out;
}

TPlainBuffer TSqlConnection::serializeToBuffer() const {
    checkOpen();
    sqlite3_int64 size = 0;
    unsigned char* data = sqlite3_serialize(m_db, "main", &size, 0);
    if (!data) {
        if (size == 0) return TPlainBuffer();
        throw ESqlError(QString::fromUtf8(sqlite3_errstr(SQLITE_NOMEM)), SQLITE_NOMEM);
    }
    return TPlainBuffer::Adopt(data, size_t(size), &sqlite3_free);
}

bool TSqlConnection::serializesUncommitted() const {
    checkOpen();
    // Only a deserialized database hands out its buffer directly, and that buffer holds the last commit.
    sqlite3_int64 size = 0;
    return sqlite3_serialize(m_db, "main", &size, SQLITE_SERIALIZE_NOCOPY) == nullptr;
}

void TSqlKeptStatement::ReleaseTexts() {
    for (std::string& t : Texts) {
        Botan::secure_scrub_memory(t.data(), t.size());
        t.clear();
    }
}

TSqlKeptStatement::~TSqlKeptStatement() {
    sqlite3_finalize(Stmt);
    ReleaseTexts();
}

TSqlKeptRef TSqlConnection::takeStatement(const QString& sql) {
    const auto it = m_kept.find(sql);
    if (it == m_kept.end() || it->second->InUse) return nullptr;
    it->second->InUse = true;
    return it->second;
}

void TSqlConnection::keepStatement(const QString& sql, TSqlKeptRef stmt) {
    if (!stmt || stmt->Dropped || !m_db || sqlite3_db_handle(stmt->Stmt) != m_db)
        return; // finalized when freed
    // Bound copies of secrets are released at once, not when the statement is used again.
    sqlite3_reset(stmt->Stmt);
    sqlite3_clear_bindings(stmt->Stmt);
    stmt->ReleaseTexts();
    if (stmt->InUse) {
        stmt->InUse = false; // a kept one, back from its query
        return;
    }
    // A new one: kept unless one is kept for that text already, or too many are (texts made on the fly).
    if (m_kept.size() < 200) m_kept.emplace(sql, std::move(stmt));
}

void TSqlConnection::dropStatements() {
    for (auto& [sql, stmt] : m_kept)
        stmt->Dropped = true; // one still in use goes with its query
    m_kept.clear();
}

void TSqlConnection::schemaMayChange() {
    m_tables.clear();
    m_indexes.clear();
    m_columns.clear();
}

bool TSqlConnection::objectExists(const char* type, const QString& name) {
    QHash<QString, bool>& facts = qstrcmp(type, "index") == 0 ? m_indexes : m_tables;
    const auto it = facts.constFind(name);
    if (it != facts.constEnd()) return it.value();
    TSqlQuery q(*this,
                QStringLiteral("SELECT 1 AS ok FROM sqlite_master WHERE type = :t AND name = :n LIMIT 1"));
    q.bindText(QStringLiteral(":t"), QLatin1String(type));
    q.bindText(QStringLiteral(":n"), name);
    const bool found = q.next();
    facts.insert(name, found);
    return found;
}

bool TSqlConnection::columnExists(const QString& table, const QString& column) {
    const QString key = table + QLatin1Char('\n') + column.toLower();
    const auto it = m_columns.constFind(key);
    if (it != m_columns.constEnd()) return it.value();
    bool found = false;
    {
        // The table-valued pragma takes the name as a parameter, never as SQL text.
        TSqlQuery q(*this, QStringLiteral("SELECT name FROM pragma_table_info(:t)"));
        q.bindText(QStringLiteral(":t"), table);
        while (!found && q.next())
            found = q.text(0).compare(column, Qt::CaseInsensitive) == 0;
    }
    m_columns.insert(key, found);
    return found;
}

void TSqlConnection::watchTable(const QString& table) {
    m_watchedTable = table.toUtf8();
    ++m_watchedGeneration;
    if (m_db) sqlite3_update_hook(m_db, &TSqlConnection::onRowChange, this);
}

void TSqlConnection::onRowChange(void* self, int, const char*, const char* table, qint64) {
    auto* c = static_cast<TSqlConnection*>(self);
    if (table && c->m_watchedTable == table) ++c->m_watchedGeneration;
}

void TSqlConnection::run(const QString& sql) {
    TSqlQuery q(*this, sql);
    q.exec();
}

void TSqlConnection::exec(const QString& sql) {
    checkOpen();
    // Any script may change the schema or undo changes.
    schemaMayChange();
    ++m_watchedGeneration;
    char* err = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_exec(m_db, utf8.constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const QString msg = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_free(err);
        throw ESqlError(msg, rc);
    }
}

void TSqlConnection::begin() {
    run(QStringLiteral("BEGIN"));
}
void TSqlConnection::commit() {
    run(QStringLiteral("COMMIT"));
}
void TSqlConnection::rollback() {
    run(QStringLiteral("ROLLBACK"));
}

bool TSqlConnection::inTransaction() const {
    return m_db && !sqlite3_get_autocommit(m_db);
}

qint64 TSqlConnection::lastInsertRowId() const {
    checkOpen();
    return sqlite3_last_insert_rowid(m_db);
}

int TSqlConnection::changes() const {
    checkOpen();
    return sqlite3_changes(m_db);
}

QString TSqlConnection::lastError() const {
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
}

// ---------------------------------------------------------------------------------------------------
// TSqlQuery

TSqlQuery::TSqlQuery(TSqlConnection& conn, const QString& sql) : m_conn(conn), m_sql(sql) {
    if (!conn.isOpen())
        throw ESqlError(QStringLiteral("La conexión con la base de datos no está abierta."), SQLITE_MISUSE);
    // Whether running this statement may change the schema or undo changes: by its first word.
    {
        qsizetype i = 0;
        while (i < sql.size() && sql.at(i).isSpace())
            ++i;
        const QStringView head = QStringView(sql).mid(i, 8);
        for (const char* word : {"CREATE", "DROP", "ALTER", "ROLLBACK"})
            if (head.startsWith(QLatin1String(word), Qt::CaseInsensitive)) m_changesSchema = true;
    }
    m_kept = conn.takeStatement(sql);
    if (!m_kept) {
        const QByteArray utf8 = sql.toUtf8();
        sqlite3_stmt* stmt = nullptr;
        const int rc =
            sqlite3_prepare_v2(conn.handle(), utf8.constData(), int(utf8.size()) + 1, &stmt, nullptr);
        if (rc != SQLITE_OK) {
            const QString msg = QString::fromUtf8(sqlite3_errmsg(conn.handle()));
            sqlite3_finalize(stmt);
            throw ESqlError(msg, rc);
        }
        if (!stmt) throw ESqlError(QStringLiteral("Sentencia SQL vacía."), SQLITE_MISUSE);
        m_kept = std::make_shared<TSqlKeptStatement>();
        m_kept->Stmt = stmt;
    }
    m_stmt = m_kept->Stmt;
}

TSqlQuery::~TSqlQuery() {
    m_conn.keepStatement(m_sql, std::move(m_kept));
}

void TSqlQuery::check(int rc) const {
    if (rc != SQLITE_OK) throw ESqlError(QString::fromUtf8(sqlite3_errmsg(m_conn.handle())), rc);
}

int TSqlQuery::paramIndex(const QString& name) const {
    // Names met before on this statement: usually the same literal, so the same characters.
    auto& params = m_kept->Params;
    const size_t count = params.size();
    for (size_t k = 0, i = m_kept->NextParam; k < count; ++k, i = i + 1 < count ? i + 1 : 0) {
        const auto& [known, idx] = params[i];
        if (known.constData() == name.constData() && known.size() == name.size()) {
            m_kept->NextParam = i + 1 < count ? i + 1 : 0;
            return idx;
        }
    }
    for (const auto& [known, idx] : params)
        if (known == name) return idx;
    // Parameter names are short ASCII words: built on the stack, no conversion.
    char buf[64];
    qsizetype n = 0;
    if (!name.startsWith(QLatin1Char(':'))) buf[n++] = ':';
    bool ascii = true;
    for (const QChar c : name) {
        if (c.unicode() == 0 || c.unicode() > 0x7F || n >= qsizetype(sizeof buf) - 1) {
            ascii = false;
            break;
        }
        buf[n++] = char(c.unicode());
    }
    buf[n] = '\0';
    const QString full = name.startsWith(QLatin1Char(':')) ? name : QLatin1Char(':') + name;
    const int idx = ascii ? sqlite3_bind_parameter_index(m_stmt, buf)
                          : sqlite3_bind_parameter_index(m_stmt, full.toUtf8().constData());
    if (idx <= 0) throw ESqlError(QStringLiteral("Parámetro SQL desconocido: %1").arg(full), SQLITE_RANGE);
    params.emplace_back(name, idx);
    m_kept->NextParam = 0;
    return idx;
}

void TSqlQuery::prepareForBind() {
    if (m_stepped) reset();
}

void TSqlQuery::bindInt64(const QString& name, qint64 value) {
    prepareForBind();
    check(sqlite3_bind_int64(m_stmt, paramIndex(name), value));
}

void TSqlQuery::bindDouble(const QString& name, double value) {
    prepareForBind();
    check(sqlite3_bind_double(m_stmt, paramIndex(name), value));
}

void TSqlQuery::bindText(const QString& name, const QString& value) {
    // Short ASCII text, most values, is the same in UTF-8: copied as it is. The value may be a secret;
    // every copy made here is wiped.
    const auto* s = reinterpret_cast<const char16_t*>(value.constData());
    const qsizetype n = value.size();
    if (std::all_of(s, s + n, [](char16_t c) { return c < 0x80; })) {
        bindUtf8(name, nullptr, n, s);
        return;
    }
    QByteArray utf8 = value.toUtf8();
    try {
        bindTextUtf8(name, utf8);
    } catch (...) {
        WipeBytes(utf8);
        throw;
    }
    WipeBytes(utf8);
}

void TSqlQuery::bindTextUtf8(const QString& name, const QByteArray& utf8) {
    bindUtf8(name, utf8.constData(), utf8.size(), nullptr);
}

void TSqlQuery::bindUtf8(const QString& name, const char* utf8, qsizetype size, const char16_t* ascii) {
    prepareForBind();
    const int idx = paramIndex(name);
    // The text goes to the statement's own room for this parameter, which SQLite reads in place.
    // Sized once for every parameter: the rooms never move while SQLite points into them (short
    // texts live inside the string objects themselves).
    std::vector<std::string>& texts = m_kept->Texts;
    if (texts.empty()) texts.resize(size_t(sqlite3_bind_parameter_count(m_stmt)) + 1);
    if (texts.size() <= size_t(idx)) throw ESqlError(QStringLiteral("bind"), SQLITE_RANGE);
    std::string& room = texts[size_t(idx)];
    if (room.capacity() < size_t(size)) {
        // Growing moves the text: the old room is wiped before it goes.
        Botan::secure_scrub_memory(room.data(), room.size());
        std::string larger;
        larger.reserve(size_t(size));
        room.swap(larger);
    }
    if (room.size() > size_t(size))
        Botan::secure_scrub_memory(room.data() + size, room.size() - size_t(size));
    room.resize(size_t(size));
    if (ascii)
        for (qsizetype i = 0; i < size; ++i)
            room[size_t(i)] = char(ascii[i]);
    else if (size > 0)
        std::memcpy(room.data(), utf8, size_t(size));
    check(sqlite3_bind_text64(m_stmt, idx, room.data(), sqlite3_uint64(size), SQLITE_STATIC, SQLITE_UTF8));
}

void TSqlQuery::bindNull(const QString& name) {
    prepareForBind();
    check(sqlite3_bind_null(m_stmt, paramIndex(name)));
}

void TSqlQuery::bindBlob(const QString& name, const QByteArray& value) {
    prepareForBind();
    const int idx = paramIndex(name);
    if (value.isEmpty()) {
        check(sqlite3_bind_null(m_stmt, idx));
        return;
    }
    check(
        sqlite3_bind_blob64(m_stmt, idx, value.constData(), sqlite3_uint64(value.size()), SQLITE_TRANSIENT));
}

void TSqlQuery::clearBindings() {
    prepareForBind();
    sqlite3_clear_bindings(m_stmt);
}

bool TSqlQuery::next() {
    if (m_changesSchema && !m_stepped) {
        m_conn.schemaMayChange();
        ++m_conn.m_watchedGeneration; // a rollback may undo changes of any table
    }
    m_stepped = true;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        m_hasRow = true;
        return true;
    }
    m_hasRow = false;
    if (rc == SQLITE_DONE) return false;
    const QString msg = QString::fromUtf8(sqlite3_errmsg(m_conn.handle()));
    sqlite3_reset(m_stmt);
    throw ESqlError(msg, rc);
}

void TSqlQuery::exec() {
    if (m_stepped) reset();
    while (next()) {
    }
}

void TSqlQuery::reset() {
    sqlite3_reset(m_stmt);
    m_stepped = false;
    m_hasRow = false;
}

int TSqlQuery::columnCount() const {
    return sqlite3_column_count(m_stmt);
}

QString TSqlQuery::columnName(int index) const {
    const char* n = sqlite3_column_name(m_stmt, index);
    return n ? QString::fromUtf8(n) : QString();
}

int TSqlQuery::columnIndex(const QString& name) const {
    const int n = columnCount();
    for (int i = 0; i < n; ++i)
        if (columnName(i).compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

TSqlField TSqlQuery::field(int index) const {
    TSqlField f;
    if (!m_hasRow || index < 0 || index >= columnCount()) return f;
    f.m_exists = true;
    f.m_name = columnName(index);
    switch (sqlite3_column_type(m_stmt, index)) {
    case SQLITE_INTEGER:
        f.m_type = TSqlType::Integer;
        f.m_int = sqlite3_column_int64(m_stmt, index);
        break;
    case SQLITE_FLOAT:
        f.m_type = TSqlType::Float;
        f.m_double = sqlite3_column_double(m_stmt, index);
        break;
    case SQLITE_TEXT: {
        f.m_type = TSqlType::Text;
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
        const int n = sqlite3_column_bytes(m_stmt, index);
        f.m_bytes = p ? QByteArray(p, n) : QByteArray("");
        break;
    }
    case SQLITE_BLOB: {
        f.m_type = TSqlType::Blob;
        const auto* p = static_cast<const char*>(sqlite3_column_blob(m_stmt, index));
        const int n = sqlite3_column_bytes(m_stmt, index);
        f.m_bytes = (p && n > 0) ? QByteArray(p, n) : QByteArray();
        break;
    }
    default:
        f.m_type = TSqlType::Null;
        break;
    }
    return f;
}

TSqlField TSqlQuery::field(const QString& name) const {
    return field(columnIndex(name));
}

// ---------------------------------------------------------------------------------------------------
// TSqlSavepoint

TSqlSavepoint::TSqlSavepoint(TSqlConnection& conn, const QString& name) : m_conn(conn), m_name(name) {
    m_conn.run(QStringLiteral("SAVEPOINT ") + m_name);
    m_active = true;
}

TSqlSavepoint::~TSqlSavepoint() {
    rollback();
}

void TSqlSavepoint::release() {
    if (!m_active) return;
    m_conn.run(QStringLiteral("RELEASE ") + m_name);
    m_active = false;
}

void TSqlSavepoint::rollback() {
    if (!m_active) return;
    m_active = false;
    if (!m_conn.isOpen()) return;
    try {
        m_conn.run(QStringLiteral("ROLLBACK TO ") + m_name);
    } catch (...) {
    }
    try {
        m_conn.run(QStringLiteral("RELEASE ") + m_name);
    } catch (...) {
    }
}
