// Key-entry operations on realistic vaults (see bench_common.h) of 1,000 and 10,000 entries, each
// next to an anchor that owes nothing to our code:
//   insert one entry, delete one entry, empty the vault (each ends in one file write): OpenSSL's
//   AES-256-GCM over the same database bytes, write and fsync;
//   load all entries, search, find by KeePass identifier: SQLite alone (the C API on a copy of the same
//   database) running the bare queries and reading every column.
// Run by hand:
//     ./bench_vault_entries [rounds] [entries ...]
// A change should cost little more than its one file write: insert and delete within 1.5x their anchor.
#include <QTemporaryDir>
#include <sqlite3.h>

#include "bench_common.h"

namespace {

const QString kPw = QStringLiteral("bench-password");

// A raw SQLite connection on a copy of the database image.
struct TRawDb {
    sqlite3* Db = nullptr;
    explicit TRawDb(const QByteArray& image) {
        sqlite3_open(":memory:", &Db);
        auto* buf = static_cast<unsigned char*>(sqlite3_malloc64(sqlite3_uint64(image.size())));
        std::memcpy(buf, image.constData(), size_t(image.size()));
        sqlite3_deserialize(Db, "main", buf, image.size(), image.size(),
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
    }
    ~TRawDb() { sqlite3_close(Db); }

    // Prepares a query once, runs it for each text parameter (or once without) and reads every column
    // of every row; milliseconds.
    double Read(const char* sql, const std::vector<QByteArray>& params = {}) const {
        QElapsedTimer t;
        t.start();
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(Db, sql, -1, &st, nullptr);
        volatile size_t bytes = 0;
        for (size_t i = 0; i < std::max<size_t>(1, params.size()); ++i) {
            if (!params.empty()) {
                sqlite3_reset(st);
                sqlite3_bind_text(st, 1, params[i].constData(), int(params[i].size()), SQLITE_TRANSIENT);
            }
            while (sqlite3_step(st) == SQLITE_ROW)
                for (int c = 0; c < sqlite3_column_count(st); ++c) {
                    sqlite3_column_blob(st, c);
                    bytes = bytes + size_t(sqlite3_column_bytes(st, c));
                }
        }
        sqlite3_finalize(st);
        return bench::Ms(t);
    }
};

void runSize(int count, int rounds) {
    QTemporaryDir dir;
    TVaultDB db;
    QString err;
    std::vector<QString> uuids;
    if (!db.CreateVault(dir.filePath(QStringLiteral("b.zandordb")), kPw, QString(), err) ||
        !bench::FillRealistic(db, count, err, &uuids)) {
        std::fprintf(stderr, "setup: %s\n", qPrintable(err));
        return;
    }
    qint64 root = 0;
    db.EnsureRootGrupo(root, err);
    QByteArray keyIcon;
    LoadDefaultIconBytes(keyIcon);
    const bench::TAnchor anchor;
    const QString anchorFile = dir.filePath(QStringLiteral("anchor.bin"));
    std::printf("%d entries\n", count);

    bench::TPaired insert, remove, load, search, find;
    QElapsedTimer t;
    for (int r = 0; r < rounds; ++r) {
        TClaveRec e = bench::EditorEntry(root, 100000 + r, keyIcon);
        t.restart();
        if (!db.InsertClave(e, err)) std::fprintf(stderr, "insert: %s\n", qPrintable(err));
        const double ins = bench::Ms(t);
        QByteArray image = db.Conn().serialize();
        insert.Add(ins, anchor.Save(image, anchorFile));

        t.restart();
        if (!db.DeleteClave(e.Id, err)) std::fprintf(stderr, "delete: %s\n", qPrintable(err));
        const double del = bench::Ms(t);
        image = db.Conn().serialize();
        remove.Add(del, anchor.Save(image, anchorFile));

        const TRawDb raw(image);
        TClaveList list;
        t.restart();
        db.LoadClaves(list, err);
        load.Add(bench::Ms(t), raw.Read("SELECT * FROM claves ORDER BY grupo_id, titulo COLLATE NOCASE, id"));

        t.restart();
        db.SearchClaves(QStringLiteral("banco"), list, err);
        search.Add(bench::Ms(t), raw.Read("SELECT * FROM claves WHERE titulo LIKE '%banco%' OR usuario LIKE "
                                          "'%banco%' ORDER BY titulo COLLATE NOCASE, id"));

        // 200 look-ups by identifier, as the KeePass import makes them.
        const int lookups = std::min(200, int(uuids.size()));
        std::vector<QByteArray> keys;
        for (int i = 0; i < lookups; ++i)
            keys.push_back(uuids[size_t(i) * uuids.size() / size_t(lookups)].toUtf8());
        TClaveRec found;
        t.restart();
        for (const QByteArray& k : keys)
            db.FindClaveByKeepassUuid(QString::fromUtf8(k), found, err);
        const double ours = bench::Ms(t);
        find.Add(ours, raw.Read("SELECT * FROM claves WHERE keepass_uuid = ?1 LIMIT 1", keys));
    }
    insert.Print("insert one entry (one file write)", 1.5);
    remove.Print("delete one entry (one file write)", 1.5);
    load.Print("load all entries", 0);
    search.Print("search", 0);
    find.Print("200 finds by KeePass identifier", 0);

    if (count >= 10000) {
        const int writes = db.VaultFileWriteCount();
        t.restart();
        const bool ok = db.ClearAllContent(err);
        const double clear = bench::Ms(t);
        bench::TPaired all;
        all.Add(clear, anchor.Save(db.Conn().serialize(), anchorFile));
        all.Print("empty the vault", 0);
        std::printf("  (emptying %s with %d file write(s))\n", ok ? "ok" : qPrintable(err),
                    db.VaultFileWriteCount() - writes);
    }
    db.CloseVault();
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir settings;
    bench::UseThrowawaySettings(settings.path());
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::max(1, atoi(argv[i])));
    if (sizes.empty()) sizes = {1000, 10000};
    for (const int n : sizes)
        runSize(n, rounds);
    return 0;
}
