#include <QDir>
#include <QTemporaryDir>
#include <array>
#include <cstring>
#include <gtest/gtest.h>

#include "common/testutil.h"
#include "vault/usqlite.h"
#if defined(ZM_TEST_ASAN)
#include <sanitizer/asan_interface.h>
#include <sqlite3.h>
#endif

TEST(USqlite, NamedParametersAndValueTypes) {
    TSqlConnection c;
    c.openMemory();
    c.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT, b BLOB, n INTEGER, r REAL)");
    TSqlQuery ins(c, "INSERT INTO t (a, b, n, r) VALUES (:a, :b, :n, :n * 1.5)");
    ins.bindText(":a", QStringLiteral("Raíz"));
    ins.bindBlob("b", QByteArray("\x00\x01\x02", 3));
    ins.bindInt64(":n", 4);
    ins.exec();
    EXPECT_EQ(c.lastInsertRowId(), 1);
    ins.bindText(":a", QString());    // a null QString is '' not NULL
    ins.bindBlob(":b", QByteArray()); // empty bytes are stored as NULL
    ins.bindNull(":n");
    ins.exec();
    EXPECT_THROW(ins.bindInt64(":nope", 1), ESqlError);

    TSqlQuery q(c, "SELECT a, b, n, r, typeof(b) AS tb FROM t ORDER BY id");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.text(0), QStringLiteral("Raíz"));
    EXPECT_EQ(q.blob(1), QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(q.int64(2), 4);
    EXPECT_EQ(q.field("R").type(), TSqlType::Float);
    EXPECT_DOUBLE_EQ(q.field("r").asDouble(), 6.0);
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.field("a").type(), TSqlType::Text);
    EXPECT_TRUE(q.field("a").asText().isEmpty());
    EXPECT_EQ(q.field("tb").asText(), "null");
    EXPECT_TRUE(q.isNull(2));
    EXPECT_FALSE(q.field("missing").exists());
    EXPECT_FALSE(q.next());

    // Conversions of a text field.
    TSqlQuery t(c, "SELECT ' 42 ' AS i, 'x' AS s, 2.5 AS f");
    ASSERT_TRUE(t.next());
    qint64 v = 0;
    EXPECT_TRUE(t.field("i").tryInt64(v));
    EXPECT_EQ(v, 42);
    EXPECT_FALSE(t.field("s").tryInt64(v));
    EXPECT_EQ(t.field("s").asInt64(), 0);
    EXPECT_EQ(t.field("f").asText(), "2.5");
}

// Bound texts are read by SQLite where the statement keeps them: each row keeps its own values
// whatever their lengths and characters, whether the statement is bound again in one query or
// taken up again by the next one, and a text bound in different orders lands on its own parameter.
TEST(USqlite, BoundTextsKeepTheirValuesWhateverTheirLengths) {
    TSqlConnection c;
    c.openMemory();
    c.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT, b TEXT, c TEXT)");
    const QString sql = "INSERT INTO t (a, b, c) VALUES (:a, :b, :c)";
    const QStringList texts = {"",
                               "x",
                               "corto",
                               QString(15, 'q'),
                               QString(16, 'w'),
                               QString(300, 'e'),
                               QString(5000, 'r'),
                               QString::fromUtf8("ñandú"),
                               QString::fromUtf8("Raíz €"),
                               QString(300, 'n') + QString::fromUtf8("ñ"),
                               "tab	here"};
    std::vector<std::array<QString, 3>> expected;
    {
        TSqlQuery q(c, sql); // one query bound again for every row
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const std::array<QString, 3> row = {texts[i], texts[(i + 3) % texts.size()],
                                                texts[texts.size() - 1 - i]};
            q.bindText(":a", row[0]);
            q.bindText(":c", row[2]);
            q.bindText(":b", row[1]);
            q.exec();
            expected.push_back(row);
        }
    }
    for (qsizetype i = 0; i < texts.size(); ++i) { // a new query each row, on the kept statement
        TSqlQuery q(c, sql);
        const std::array<QString, 3> row = {texts[(i + 5) % texts.size()], texts[i], QString()};
        q.bindText(":a", row[0]);
        q.bindTextUtf8(":b", row[1].toUtf8());
        q.bindText(":c", row[2]);
        q.exec();
        expected.push_back(row);
    }
    TSqlQuery sel(c, "SELECT a, b, c FROM t ORDER BY id");
    for (const auto& row : expected) {
        ASSERT_TRUE(sel.next());
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(sel.field(k).type(), TSqlType::Text);
            EXPECT_EQ(sel.text(k), row[size_t(k)]);
        }
    }
    EXPECT_FALSE(sel.next());
}

TEST(USqlite, ErrorsCarrySqliteMessage) {
    TSqlConnection c;
    c.openMemory();
    c.exec("CREATE TABLE t (x)");
    try {
        c.exec("CREATE TABLE t (x)");
        FAIL();
    } catch (const ESqlError& e) {
        EXPECT_TRUE(e.message().contains("already exists")) << e.what();
    }
    EXPECT_THROW(TSqlQuery(c, "SELEC 1"), ESqlError);
    TSqlConnection closed;
    EXPECT_THROW(closed.exec("SELECT 1"), ESqlError);
}

TEST(USqlite, SavepointRollsBackUnlessReleased) {
    TSqlConnection c;
    c.openMemory();
    c.exec("CREATE TABLE t (x)");
    c.begin();
    {
        TSqlSavepoint sp(c, "op1");
        c.exec("INSERT INTO t VALUES (1)");
        sp.release();
    }
    {
        TSqlSavepoint sp(c, "op2");
        c.exec("INSERT INTO t VALUES (2)");
    } // not released: rolled back
    EXPECT_TRUE(c.inTransaction());
    c.commit();
    TSqlQuery q(c, "SELECT group_concat(x) FROM t");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.text(0), "1");
}

TEST(USqlite, SerializeAndDeserializeImage) {
    TSqlConnection a;
    a.openMemory();
    a.exec("CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('uno'), ('dos')");
    const QByteArray image = a.serialize();
    ASSERT_GE(image.size(), 512);
    EXPECT_TRUE(image.startsWith("SQLite format 3"));

    TSqlConnection b;
    b.openFromImage(image);
    b.exec("INSERT INTO t VALUES ('tres')"); // resizable working copy
    TSqlQuery q(b, "SELECT count(*) FROM t");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.int64(0), 3);
    TSqlConnection c;
    c.openFromImage(b.serialize());
    TSqlQuery q2(c, "SELECT count(*) FROM t");
    ASSERT_TRUE(q2.next());
    EXPECT_EQ(q2.int64(0), 3);

    TSqlConnection d;
    EXPECT_THROW(d.openFromImage(QByteArray(4096, 'x')), ESqlError);
    EXPECT_FALSE(d.isOpen());
}

TEST(USqlite, ImageOfADatabaseInWalModeOpens) {
    // A vault written by a program that kept its database file in WAL mode: the closed file holds every
    // page and its header says WAL.
    QTemporaryDir dir;
    const QString file = dir.filePath("wal.sqlite");
    {
        TSqlConnection w;
        w.openFile(file);
        w.exec("PRAGMA journal_mode=WAL; CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('guardado')");
    }
    const QByteArray image = zmtest::readAll(file);
    ASSERT_GE(image.size(), 20);
    ASSERT_EQ(image[18], 2); // WAL
    TSqlConnection c;
    c.openFromImage(image);
    c.exec("INSERT INTO t VALUES ('nuevo')");
    TSqlQuery q(c, "SELECT group_concat(x, ',') FROM t");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.text(0), "guardado,nuevo");
    EXPECT_EQ(zmtest::readAll(file), image); // the source file is never touched
}

// Statements are kept per text and schema facts are learnt once: both follow every change of the
// schema, whichever way it is made, and a rollback that undoes one.
TEST(USqlite, KeptStatementsAndSchemaFactsFollowSchemaChanges) {
    TSqlConnection c;
    c.openMemory();
    c.exec("CREATE TABLE t (x)");
    c.begin();
    EXPECT_TRUE(c.objectExists("table", "t"));
    EXPECT_FALSE(c.objectExists("table", "u"));
    EXPECT_FALSE(c.columnExists("t", "Y"));
    c.run("CREATE TABLE u (y)");
    EXPECT_TRUE(c.objectExists("table", "u"));
    c.run("ALTER TABLE t ADD COLUMN y");
    EXPECT_TRUE(c.columnExists("t", "Y"));
    c.run("INSERT INTO t VALUES (1, 2)");
    {
        TSqlQuery q(c, "SELECT * FROM t");
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.columnCount(), 2);
        // The same text while the first is still in use: a statement of its own.
        TSqlQuery q2(c, "SELECT * FROM t");
        ASSERT_TRUE(q2.next());
        EXPECT_EQ(q2.int64(1), 2);
        EXPECT_EQ(q.int64(0), 1);
    }
    {
        TSqlSavepoint sp(c, "s");
        c.run("DROP TABLE u");
        EXPECT_FALSE(c.objectExists("table", "u"));
    } // rolled back
    EXPECT_TRUE(c.objectExists("table", "u"));
    c.exec("DROP TABLE u; CREATE INDEX i ON t (x)");
    EXPECT_FALSE(c.objectExists("table", "u"));
    EXPECT_TRUE(c.objectExists("index", "i"));
    c.run("ALTER TABLE t RENAME TO t2");
    EXPECT_THROW(
        {
            TSqlQuery q(c, "SELECT * FROM t");
            q.next();
        },
        ESqlError);
    // Bindings never outlive a use of a kept statement.
    {
        TSqlQuery q(c, "SELECT :v");
        q.bindText(":v", "secreto");
        ASSERT_TRUE(q.next());
    }
    TSqlQuery again(c, "SELECT :v");
    ASSERT_TRUE(again.next());
    EXPECT_TRUE(again.isNull(0));
}

TEST(USqlite, LoadImageCopiesOnceAndRefusesWhatIsNoDatabase) {
    TSqlConnection a;
    a.openMemory();
    a.exec("PRAGMA journal_mode=MEMORY; CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('uno')");
    QByteArray image = a.serialize();
    TSqlConnection b;
    b.loadImage(reinterpret_cast<uint8_t*>(image.data()), size_t(image.size()));
    std::memset(image.data(), 0, size_t(image.size())); // the database has its own pages
    b.exec("INSERT INTO t VALUES ('dos')");
    TSqlQuery q(b, "SELECT group_concat(x, ',') FROM t");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.text(0), "uno,dos");
    EXPECT_TRUE(b.serializesUncommitted());

    QByteArray garbage(8192, 'x');
    TSqlConnection c;
    EXPECT_THROW(c.loadImage(reinterpret_cast<uint8_t*>(garbage.data()), size_t(garbage.size())), ESqlError);
    EXPECT_FALSE(c.isOpen());
}

// The vault's database works in the decrypted buffer itself: no copy on opening, its committed state
// read where SQLite keeps it, growth in place, and no journal file anywhere.
TEST(USqlite, OpenImageWorksInTheHandedBuffer) {
    TSqlConnection a;
    a.openMemory();
    a.exec("CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('uno')");
    const QByteArray image = a.serialize();

    QTemporaryDir cwd;
    const QString oldCwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(cwd.path()));
    TPlainBuffer buf = TPlainBuffer::AllocateForSqlite(size_t(image.size()), size_t(image.size()) * 4);
    ASSERT_FALSE(buf.empty());
    std::memcpy(buf.data(), image.constData(), size_t(image.size()));
    const uint8_t* where = buf.data();
    TSqlConnection b;
    b.openImage(std::move(buf));
    EXPECT_TRUE(buf.empty());
    size_t size = 0;
    EXPECT_EQ(b.committedImage(size), where);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(where), qsizetype(size)), image);

    // Changes (a rolled-back savepoint among them) reach the buffer at commit, grown where it is.
    b.begin();
    b.exec("SAVEPOINT s; INSERT INTO t VALUES ('descartada'); ROLLBACK TO s; RELEASE s");
    b.exec("INSERT INTO t VALUES ('dos'); CREATE TABLE u (y BLOB)");
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(b.committedImage(size)), qsizetype(size)), image);
    b.commit();
    EXPECT_EQ(b.committedImage(size), where);
    EXPECT_GT(size, size_t(image.size()));
    TSqlConnection c;
    c.openFromImage(QByteArray(reinterpret_cast<const char*>(where), qsizetype(size)));
    TSqlQuery q(c, "SELECT group_concat(x, ',') FROM t");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.text(0), "uno,dos");
    EXPECT_TRUE(QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    ASSERT_TRUE(QDir::setCurrent(oldCwd));

    // What is no database is refused, and the buffer is SQLite's (freed) all the same.
    TPlainBuffer garbage = TPlainBuffer::AllocateForSqlite(8192, 8192);
    std::memset(garbage.data(), 'x', 8192);
    TSqlConnection d;
    EXPECT_THROW(d.openImage(std::move(garbage)), ESqlError);
    EXPECT_FALSE(d.isOpen());
}

#if defined(ZM_TEST_ASAN)
// Under the sanitizer every block SQLite takes, the database image's large ones included, comes from
// memory the sanitizer watches: a byte past its end, or the block once freed, is poisoned.
TEST(USqlite, TheSanitizerWatchesSqliteBlocksOfEverySize) {
    SqliteUseWipingAllocator();
    for (const sqlite3_uint64 n : {sqlite3_uint64(96), sqlite3_uint64(1) << 20, sqlite3_uint64(24) << 20}) {
        SCOPED_TRACE(n);
        auto* p = static_cast<unsigned char*>(sqlite3_malloc64(n));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(__asan_region_is_poisoned(p, n), nullptr);
        EXPECT_TRUE(__asan_address_is_poisoned(p + n));
        sqlite3_free(p);
        EXPECT_TRUE(__asan_address_is_poisoned(p));
    }
}
#endif
